/*
 * Implements the audio objects declared in Audio.h. Every constructor and destructor here adjusts
 * one shared atomic count, which LiveObjects reports. Performance::InitAudio checks its arguments,
 * takes a reference on SDL's audio subsystem and opens the default output device, keeping
 * everything in one Device only if each step succeeds. CloseDown undoes this by destroying that
 * Device, whose member order closes the device before the subsystem reference goes. The volume
 * objects only check and store levels; GainOf turns a stored level into an amplitude when one is
 * asked for.
 */
#include "platform/audio/Audio.h"

#include <SDL.h>

#include <atomic>
#include <cmath>

namespace audio {
namespace {

constexpr int kDeviceRate = 44100;
constexpr int kDeviceChannels = 2;
constexpr int kDeviceSamples = 1024;

// Incremented by each Loader, Performance, VolumeControl, AudioPath and open Device, and
// decremented by their destructors. It is atomic, so counts from different threads are not lost.
std::atomic<int> g_Live{0};

// Held as a member of Performance::Device, so an open device counts as one live object on top of
// its Performance.
class LiveCount {
 public:
  LiveCount() { ++g_Live; }
  ~LiveCount() { --g_Live; }
  LiveCount(const LiveCount&) = delete;
  LiveCount& operator=(const LiveCount&) = delete;
};

// Accepts 0 (no default path) and exactly the four path constants; any other value, such as 2,
// makes InitAudio fail.
bool KnownPathType(int Type) {
  return Type == 0 || Type == kPathSharedStereoPlusReverb || Type == kPathDynamic3D ||
         Type == kPathDynamicMono || Type == kPathDynamicStereo;
}

// One reference on SDL's audio subsystem (SDL counts them).
class AudioSubsystem {
 public:
  // SDL_InitSubSystem returns 0 on success, and m_Up records whether this instance took a
  // reference. The destructor therefore releases only a reference that was actually obtained.
  AudioSubsystem() : m_Up(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
  ~AudioSubsystem() {
    if (m_Up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  AudioSubsystem(const AudioSubsystem&) = delete;
  AudioSubsystem& operator=(const AudioSubsystem&) = delete;
  bool Up() const { return m_Up; }

 private:
  bool m_Up;
};

class AudioDevice {
 public:
  // Asks for 44100 Hz float samples in native byte order, in stereo, with 1024-sample buffers. The
  // frequency is allowed to change, so the obtained rate in m_Spec can differ from kDeviceRate,
  // which is why Rate reads m_Spec.
  AudioDevice() {
    SDL_AudioSpec want{};
    want.freq = kDeviceRate;
    want.format = AUDIO_F32SYS;
    want.channels = kDeviceChannels;
    want.samples = kDeviceSamples;
    // No callback: the device plays what is queued, silence while nothing is.
    m_Id = SDL_OpenAudioDevice(nullptr, 0, &want, &m_Spec, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    // SDL opens devices paused; unpausing at once lets queued audio play as soon as it arrives.
    if (m_Id != 0) SDL_PauseAudioDevice(m_Id, 0);
  }
  ~AudioDevice() {
    if (m_Id != 0) SDL_CloseAudioDevice(m_Id);
  }
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  bool Open() const { return m_Id != 0; }
  int Rate() const { return m_Spec.freq; }

 private:
  SDL_AudioDeviceID m_Id = 0;
  SDL_AudioSpec m_Spec{};
};

}  // namespace

// Declared in this order so that the device closes before the subsystem goes.
struct Performance::Device {
  // Members are destroyed in reverse order: Output closes the device, Subsystem then drops its SDL
  // reference, and Count leaves the live total last.
  LiveCount Count;
  AudioSubsystem Subsystem;
  std::unique_ptr<AudioDevice> Output;
};

// Converts hundredths of a decibel to amplitude as 10^(Level/2000). For example, -2000 gives 0.1,
// -600 gives about 0.5, and 0 gives 1.
float GainOf(int Level) { return std::pow(10.0f, static_cast<float>(Level) / 2000.0f); }

int LiveObjects() { return g_Live.load(); }

Loader::Loader() { ++g_Live; }
Loader::~Loader() { --g_Live; }

Performance::Performance() { ++g_Live; }

Performance::~Performance() {
  CloseDown();
  --g_Live;
}

bool Performance::InitAudio(os::WindowHandle Window, int DefaultPathType, int Channels,
                            std::uint32_t Features) {
  // Rejects a second InitAudio, an unknown path type, a non-positive channel count, and any
  // feature bit outside kFeatureAll, such as 0x40. The state is left untouched in each case.
  if (m_Device != nullptr || !KnownPathType(DefaultPathType) || Channels <= 0 ||
      (Features & ~kFeatureAll) != 0)
    return false;
  // If a later step fails, returning destroys this Device, releasing the subsystem reference and
  // its live count. The performance stays uninitialised.
  auto device = std::make_unique<Device>();
  if (!device->Subsystem.Up()) return false;
  device->Output = std::make_unique<AudioDevice>();
  if (!device->Output->Open()) return false;
  // Fields are set only after every step has succeeded, so a failed call leaves them at their
  // previous values.
  m_SampleRate = device->Output->Rate();
  m_DefaultPathType = DefaultPathType;
  m_Channels = Channels;
  m_Device = std::move(device);
  return true;
}

void Performance::CloseDown() {
  // Destroying the Device closes the output before the subsystem reference is dropped. On a null
  // pointer this does nothing, so the destructor can call CloseDown whether or not InitAudio
  // succeeded.
  m_Device.reset();
  m_DefaultPathType = 0;
  m_Channels = 0;
  m_SampleRate = 0;
}

bool Performance::AudioInitialized() const { return m_Device != nullptr; }

VolumeControl::VolumeControl() { ++g_Live; }
VolumeControl::~VolumeControl() { --g_Live; }

bool VolumeControl::SetVolume(int Level) {
  // For example, -10001 or 1 returns false and keeps the old level.
  if (Level < kVolumeMin || Level > kVolumeMax) return false;
  m_Level = Level;
  return true;
}

AudioPath::AudioPath() { ++g_Live; }
AudioPath::~AudioPath() { --g_Live; }

bool AudioPath::SetVolume(int Level, int FadeMilliseconds) {
  // The fade time is stored alongside the level; Gain reflects the new level immediately.
  if (Level < kPathVolumeMin || Level > kPathVolumeMax || FadeMilliseconds < 0) return false;
  m_Level = Level;
  m_FadeMs = FadeMilliseconds;
  return true;
}

}  // namespace audio
