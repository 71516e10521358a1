/*
 * Tests the audio engine held by a TVzCore: its start and shutdown with the log lines each writes,
 * the failure when no audio device opens, and the range checks of the platform volume objects. Two
 * pure functions combine a music level or a sound volume with the master volume into a level, and
 * their cases pin the rounding and clamping. Managers join the engine's lists on Initialize and
 * leave on Finalize. Setting the master volume recomputes every listed entry from its own level,
 * so repeated changes do not compound. Live-object counts taken before each fixture test show that
 * shutdown frees every platform object.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/VzAudio.h"
#include "platform/audio/Audio.h"
#include "tests/common/log_capture.h"

namespace {

// Keeps, in order, only the captured log texts whose source is Audio.
std::vector<std::string> AudioTexts(const TVzLogCapture& Log) {
  std::vector<std::string> texts;
  for (const TVzLogLine& line : Log.Lines())
    if (line.Source == "Audio") texts.push_back(line.Text);
  return texts;
}

// Sets an environment variable for its lifetime.
class TEnvOverride {
 public:
  TEnvOverride(const char* Name, const char* Value) : m_Name(Name) {
    // The old value is copied into a string because the pointer that getenv returns may not stay
    // valid after setenv.
    if (const char* old = std::getenv(Name)) m_Old = old;
    setenv(Name, Value, 1);
  }
  // Puts back the earlier value, or removes the variable if it had none.
  ~TEnvOverride() {
    if (m_Old)
      setenv(m_Name.c_str(), m_Old->c_str(), 1);
    else
      unsetenv(m_Name.c_str());
  }

 private:
  std::string m_Name;
  std::optional<std::string> m_Old;
};

class AudioEngineTest : public ::testing::Test {
 protected:
  // Counts the live platform audio objects before each test, so that a Finalize can be checked to
  // bring the count back.
  void SetUp() override { m_LiveBefore = audio::LiveObjects(); }

  TVzAudio& Audio() { return *m_Core.Audio(); }

  TVzCore m_Core;
  int m_LiveBefore = 0;
};

TEST_F(AudioEngineTest, LifeCycleLogsItsLinesAndReleasesEverything) {
  TVzLogCapture log;
  ASSERT_EQ(Audio().Initialize(&m_Core), grOk);
  EXPECT_EQ(AudioTexts(log),
            (std::vector<std::string>{"Initialization Started.", "Initialization Finished."}));
  EXPECT_TRUE(Audio().Initialized());
  EXPECT_FLOAT_EQ(Audio().Volume(), 1.0f);
  ASSERT_NE(Audio().Loader(), nullptr);
  ASSERT_NE(Audio().Performance(), nullptr);
  EXPECT_TRUE(Audio().Performance()->AudioInitialized());
  EXPECT_EQ(Audio().Performance()->DefaultPathType(), audio::kPathSharedStereoPlusReverb);
  EXPECT_EQ(Audio().Performance()->Channels(), 64);
  EXPECT_GT(Audio().Performance()->SampleRate(), 0);

  log.Clear();
  ASSERT_EQ(Audio().Finalize(), grOk);
  EXPECT_EQ(AudioTexts(log),
            (std::vector<std::string>{"Finalization Started", "Finalization Finished"}));
  // After Finalize the loader and the performance are gone and the live count is back where SetUp
  // found it.
  EXPECT_EQ(Audio().Loader(), nullptr);
  EXPECT_EQ(Audio().Performance(), nullptr);
  EXPECT_EQ(audio::LiveObjects(), m_LiveBefore);

  log.Clear();
  // A second Finalize is refused as redundant and logs nothing.
  EXPECT_EQ(Audio().Finalize(), grRedundantCall);
  EXPECT_TRUE(AudioTexts(log).empty());

  // The engine comes up again after a finalisation, with the volume back at full.
  Audio().SetVolume(0.25f);
  ASSERT_EQ(Audio().Initialize(&m_Core), grOk);
  EXPECT_FLOAT_EQ(Audio().Volume(), 1.0f);
  // Initializing an engine that is already up is redundant.
  EXPECT_EQ(Audio().Initialize(&m_Core), grRedundantCall);
}

TEST_F(AudioEngineTest, NoAudioDeviceFailsAndHoldsNothing) {
  {
    // Names an SDL driver that does not exist, so no device can open while the override lives.
    TEnvOverride noDevice("SDL_AUDIODRIVER", "vorz-no-such-driver");
    TVzLogCapture log;
    // A failed Initialize logs the start and an error line and leaves nothing allocated, so the
    // later Finalize is redundant.
    EXPECT_EQ(Audio().Initialize(&m_Core), grFail);
    EXPECT_EQ(AudioTexts(log), (std::vector<std::string>{"Initialization Started.",
                                                         "(E) Failed to initialize audio."}));
    EXPECT_FALSE(Audio().Initialized());
    EXPECT_EQ(Audio().Loader(), nullptr);
    EXPECT_EQ(Audio().Performance(), nullptr);
    EXPECT_EQ(audio::LiveObjects(), m_LiveBefore);

    log.Clear();
    EXPECT_EQ(Audio().Finalize(), grRedundantCall);
    EXPECT_TRUE(AudioTexts(log).empty());
  }
  // Once a device is there again, the engine initialises.
  EXPECT_EQ(Audio().Initialize(&m_Core), grOk);
}

TEST(AudioPerformanceTest, InitAudioRefusesBadArgumentsAndASecondCall) {
  audio::Performance performance;
  // Each of the first three calls changes one argument from the accepted kNoWindow, 1, 64,
  // kFeatureAll. After a success a second call is refused until CloseDown, after which the same
  // call succeeds again.
  EXPECT_FALSE(performance.InitAudio(os::kNoWindow, 99, 64, audio::kFeatureAll));
  EXPECT_FALSE(performance.InitAudio(os::kNoWindow, 1, 0, audio::kFeatureAll));
  EXPECT_FALSE(performance.InitAudio(os::kNoWindow, 1, 64, 0x40));
  ASSERT_TRUE(performance.InitAudio(os::kNoWindow, 1, 64, audio::kFeatureAll));
  EXPECT_FALSE(performance.InitAudio(os::kNoWindow, 1, 64, audio::kFeatureAll));
  performance.CloseDown();
  EXPECT_FALSE(performance.AudioInitialized());
  EXPECT_TRUE(performance.InitAudio(os::kNoWindow, 1, 64, audio::kFeatureAll));
}

TEST(AudioVolumeControlTest, LevelsOutsideTheirRangeAreRefused) {
  audio::VolumeControl music;
  // Music levels run from -10000 to 0, and a refused level leaves the last accepted one in place.
  EXPECT_TRUE(music.SetVolume(-10000));
  EXPECT_FALSE(music.SetVolume(-10001));
  EXPECT_FALSE(music.SetVolume(1));
  EXPECT_EQ(music.Volume(), -10000);

  audio::AudioPath path;
  // Path levels run from -4000 to 0 and the fade time may not be negative; a refused call changes
  // neither.
  EXPECT_TRUE(path.SetVolume(-4000, 250));
  EXPECT_FALSE(path.SetVolume(-4001, 0));
  EXPECT_FALSE(path.SetVolume(0, -1));
  EXPECT_EQ(path.Volume(), -4000);
  EXPECT_EQ(path.FadeMilliseconds(), 250);

  EXPECT_FLOAT_EQ(audio::GainOf(0), 1.0f);
  EXPECT_NEAR(audio::GainOf(-2000), 0.1f, 1e-6f);
}

struct TMusicCase {
  int Level;
  float Master;
  int Expected;
};

// The cases fit level = 10000 × ((1 + own/10000) × master − 1), rounded half to even and clamped
// to -10000..0. For -333 at 0.7: 0.9667 × 0.7 − 1 = −0.3233, which gives −3233.
TEST(AudioVolumeArithmeticTest, MusicScalesItsOwnLevel) {
  const TMusicCase cases[] = {
      {0, 1.0f, 0},                                 // full stays full
      {-2000, 1.0f, -2000},                         // an own level at master 1 stays
      {-2000, 0.5f, -6000},                         // v = 0.8, 0.4 - 1
      {0, 0.5f, -5000},       {-333, 0.7f, -3233},  // rounds to the nearest
      {0, 0.96875f, -312},                          // -312.5: ties to even
      {0, 0.90625f, -938},                          // -937.5: ties to even
      {0, 0.0f, -10000},                            // silence
      {-10000, 0.5f, -10000}, {0, -0.5f, -10000},   // -15000 clamped
      {0, 1.5f, 0},                                 // +5000 clamped
      {-1000, 2.0f, 0},                             // +8000 clamped
  };
  for (const TMusicCase& c : cases)
    EXPECT_EQ(VzMusicLevel(c.Level, c.Master), c.Expected)
        << "level " << c.Level << " master " << c.Master;
}

struct TSoundCase {
  float Own;
  float Master;
  int Expected;
};

// The cases fit level = 4000 × (own × master − 1), rounded half to even and clamped to -4000..0.
// For 0.1 at 0.5: 0.05 − 1 = −0.95, which gives −3800.
TEST(AudioVolumeArithmeticTest, SoundScalesItsOwnVolume) {
  const TSoundCase cases[] = {
      {1.0f, 1.0f, 0},         {0.5f, 1.0f, -2000},  {1.0f, 0.5f, -2000},
      {0.5f, 0.5f, -3000},     {0.1f, 0.5f, -3800},  {1.0f, 0.984375f, -62},  // -62.5: ties to even
      {1.0f, 0.953125f, -188},                        // -187.5: ties to even
      {0.0f, 1.0f, -4000},     {1.0f, -1.0f, -4000},  // -8000 clamped
      {2.0f, 1.0f, 0},                                // +4000 clamped
  };
  for (const TSoundCase& c : cases)
    EXPECT_EQ(VzSoundLevel(c.Own, c.Master), c.Expected)
        << "own " << c.Own << " master " << c.Master;
}

TEST_F(AudioEngineTest, SettingTheVolumeReappliesEveryAttachedManager) {
  TVzMusicMgr music;
  TVzSoundMgr sounds;
  ASSERT_EQ(music.Initialize(&m_Core), grOk);
  ASSERT_EQ(sounds.Initialize(&m_Core), grOk);
  // Initialize adds each manager to the list of the core's engine.
  EXPECT_EQ(Audio().MusicMgrs(), (std::vector<TVzMusicMgr*>{&music}));
  EXPECT_EQ(Audio().SoundMgrs(), (std::vector<TVzSoundMgr*>{&sounds}));

  TVzMusic& theme = music.Add("Theme");
  theme.Loaded = true;
  theme.Level = -2000;
  theme.Control = std::make_unique<audio::VolumeControl>();
  TVzMusic& unloaded = music.Add("Unloaded");
  unloaded.Control = std::make_unique<audio::VolumeControl>();
  unloaded.Control->SetVolume(-1000);
  // This entry is loaded but has no control to set.
  music.Add("NoControl").Loaded = true;

  TVzSound& shot = sounds.Add("Shot");
  shot.Volume = 0.5f;
  shot.Path = std::make_unique<audio::AudioPath>();
  shot.Path->SetVolume(-100, 500);
  shot.Instances.resize(2);
  shot.Instances[0].Volume = 0.25f;
  shot.Instances[0].Playing = true;
  shot.Instances[0].Path = std::make_unique<audio::AudioPath>();
  shot.Instances[1].Volume = 0.25f;
  shot.Instances[1].Path = std::make_unique<audio::AudioPath>();  // stopped
  TVzSound& pathless = sounds.Add("Pathless");
  pathless.Instances.resize(1);
  pathless.Instances[0].Playing = true;
  pathless.Instances[0].Volume = 1.0f;
  pathless.Instances[0].Path = std::make_unique<audio::AudioPath>();

  Audio().SetVolume(0.5f);
  EXPECT_FLOAT_EQ(Audio().Volume(), 0.5f);
  // Theme at −2000 and master 0.5 gives −6000. The unloaded entry keeps the −1000 set by hand.
  // Shot's own path gets 0.5 × 0.5, which gives −3000, and its 500 ms fade drops to 0. Its playing
  // instance gets 0.25 × 0.5, giving −3500, while the stopped one stays at 0. The pathless sound's
  // instance is still updated: 1 × 0.5 gives −2000.
  EXPECT_EQ(theme.Control->Volume(), -6000);
  EXPECT_EQ(unloaded.Control->Volume(), -1000);
  EXPECT_EQ(shot.Path->Volume(), -3000);
  EXPECT_EQ(shot.Path->FadeMilliseconds(), 0);
  EXPECT_EQ(shot.Instances[0].Path->Volume(), -3500);
  EXPECT_EQ(shot.Instances[1].Path->Volume(), 0);
  EXPECT_EQ(pathless.Instances[0].Path->Volume(), -2000);

  // Each change starts from the entries' own levels and volumes: nothing compounds, and the
  // master volume can be turned back up.
  Audio().SetVolume(0.5f);
  EXPECT_EQ(theme.Control->Volume(), -6000);
  EXPECT_EQ(shot.Path->Volume(), -3000);
  Audio().SetVolume(1.0f);
  EXPECT_EQ(theme.Control->Volume(), -2000);
  EXPECT_EQ(shot.Path->Volume(), -2000);
  EXPECT_EQ(shot.Instances[0].Path->Volume(), -3000);

  // Finalize removes each manager from the engine's lists.
  ASSERT_EQ(music.Finalize(), grOk);
  ASSERT_EQ(sounds.Finalize(), grOk);
  EXPECT_TRUE(Audio().MusicMgrs().empty());
  EXPECT_TRUE(Audio().SoundMgrs().empty());
}

TEST(AudioManagerLifetimeTest, ManagerOutlivingItsEngineForgetsIt) {
  TVzMusicMgr music;
  {
    // The core and its engine end with this block; the manager's later Finalize must still
    // succeed.
    TVzCore core;
    ASSERT_EQ(music.Initialize(&core), grOk);
    EXPECT_EQ(core.Audio()->MusicMgrs().size(), 1u);
  }
  EXPECT_EQ(music.Finalize(), grOk);
}

}  // namespace
