/*
 * Fans a master volume out to music and sound managers and owns the platform loader and
 * performance. Each manager attaches itself to the core's audio engine in its Initialize and
 * detaches in its Finalize; SetVolume has every attached manager recompute its levels from the
 * entries' own values. VzMusicLevel and VzSoundLevel turn an own value and the master into a
 * device level clamped between the platform minimum and zero.
 */
#include "engine/io/VzAudio.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/VzLog.h"

namespace {

constexpr char kSource[] = "Audio";
constexpr int kPerformanceChannels = 64;

// Rounds to the nearest level, ties to even, within Min … 0.
int ClampedLevel(double Level, int Min) {
  // A NaN would pass std::clamp unchanged and could not be converted to int, so it is sent to the
  // quietest level first.
  if (std::isnan(Level)) return Min;
  return static_cast<int>(std::nearbyint(std::clamp(Level, static_cast<double>(Min), 0.0)));
}

template <class TMgr>
void Attach(std::vector<TMgr*>& List, TMgr* Mgr) {
  // Duplicates are skipped, so a manager initialised twice is listed, and re-levelled, only once.
  if (std::find(List.begin(), List.end(), Mgr) == List.end()) List.push_back(Mgr);
}

template <class TMgr>
void Detach(std::vector<TMgr*>& List, TMgr* Mgr) {
  List.erase(std::remove(List.begin(), List.end(), Mgr), List.end());
}

TVzAudio* AudioOf(TVzCore* VzCore) { return VzCore != nullptr ? VzCore->Audio() : nullptr; }

}  // namespace

int VzMusicLevel(int OwnLevel, float Master) {
  // The own level becomes a fraction, is scaled by the master and mapped back: own level -2000 and
  // master 0.5 give v = 0.8 and (0.4 - 1) × 10000 = -6000.
  const double v = OwnLevel * 0.0001 + 1.0;
  return ClampedLevel((static_cast<double>(Master) * v - 1.0) * 10000.0, audio::kVolumeMin);
}

int VzSoundLevel(float OwnVolume, float Master) {
  // Own volume and master multiply, then map linearly below zero: 0.5 × 0.5 = 0.25 gives (0.25 -
  // 1) × 4000 = -3000, and a full 1.0 gives 0.
  const double volume = static_cast<double>(OwnVolume) * static_cast<double>(Master);
  return ClampedLevel((volume - 1.0) * 4000.0, audio::kPathVolumeMin);
}

// ---------------------------------------------------------------------------------------------
// TVzAudio

TVzAudio::TVzAudio() { m_PlugClass = VzPlugClass<TVzPlugAudio>(); }

TVzAudio::~TVzAudio() {
  TVzAudio::Finalize();
  // Managers that outlive the engine keep no pointer to it, so their later Finalize skips the
  // detach instead of calling into a destroyed object.
  for (TVzMusicMgr* mgr : m_MusicMgrs) mgr->m_Audio = nullptr;
  for (TVzSoundMgr* mgr : m_SoundMgrs) mgr->m_Audio = nullptr;
}

TVzResult TVzAudio::Initialize(TVzCore* VzCore) {
  VzWriteLog("Initialization Started.", kSource);
  const TVzResult result = TVzEngine::Initialize(VzCore);
  if (VzResFail(result)) return result;

  m_Volume = 1.0f;
  m_Loader.reset(new (std::nothrow) audio::Loader());
  if (m_Loader == nullptr) return FailInitialize("(E) Failed to create loader.");
  m_Performance.reset(new (std::nothrow) audio::Performance());
  if (m_Performance == nullptr) return FailInitialize("(E) Failed to create performance.");
  const os::WindowHandle window = VzCore != nullptr ? VzCore->Handle() : os::kNoWindow;
  if (!m_Performance->InitAudio(window, audio::kPathSharedStereoPlusReverb, kPerformanceChannels,
                                audio::kFeatureAll))
    return FailInitialize("(E) Failed to initialize audio.");

  VzWriteLog("Initialization Finished.", kSource);
  return grOk;
}

// A failed engine holds no platform objects and stays uninitialised, like every engine the core
// could not bring up.
TVzResult TVzAudio::FailInitialize(const char* Text) {
  VzWriteLog(Text, kSource);
  ReleasePlatformObjects();
  m_Initialized = false;
  return grFail;
}

TVzResult TVzAudio::Finalize() {
  const TVzResult result = TVzEngine::Finalize();
  if (VzResFail(result)) return result;
  VzWriteLog("Finalization Started", kSource);
  ReleasePlatformObjects();
  VzWriteLog("Finalization Finished", kSource);
  return grOk;
}

void TVzAudio::ReleasePlatformObjects() {
  // The performance goes before the loader, the reverse of their creation; resetting an already
  // empty pointer does nothing.
  m_Performance.reset();
  m_Loader.reset();
}

void TVzAudio::SetVolume(float Value) {
  m_Volume = Value;
  // Music managers are re-levelled before sound managers; each gets the new master itself, not a
  // ratio to the old one.
  for (TVzMusicMgr* mgr : m_MusicMgrs) mgr->ApplyVolume(m_Volume);
  for (TVzSoundMgr* mgr : m_SoundMgrs) mgr->ApplyVolume(m_Volume);
}

void TVzAudio::AttachMusicMgr(TVzMusicMgr* Mgr) { Attach(m_MusicMgrs, Mgr); }
void TVzAudio::DetachMusicMgr(TVzMusicMgr* Mgr) { Detach(m_MusicMgrs, Mgr); }
void TVzAudio::AttachSoundMgr(TVzSoundMgr* Mgr) { Attach(m_SoundMgrs, Mgr); }
void TVzAudio::DetachSoundMgr(TVzSoundMgr* Mgr) { Detach(m_SoundMgrs, Mgr); }

// ---------------------------------------------------------------------------------------------
// TVzMusicMgr

TVzMusicMgr::~TVzMusicMgr() { TVzMusicMgr::Finalize(); }

TVzResult TVzMusicMgr::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzModule::Initialize(VzCore);
  if (VzResFail(result)) return result;
  m_Audio = AudioOf(VzCore);
  // Attaching makes the manager follow later SetVolume calls; the current master is not applied
  // here.
  if (m_Audio != nullptr) m_Audio->AttachMusicMgr(this);
  return result;
}

TVzResult TVzMusicMgr::Finalize() {
  const TVzResult result = TVzModule::Finalize();
  if (VzResFail(result)) return result;
  // Detaching before clearing keeps SetVolume away from this manager while its entries, and with
  // them their controls, are destroyed.
  if (m_Audio != nullptr) m_Audio->DetachMusicMgr(this);
  m_Audio = nullptr;
  m_Entries.clear();
  return result;
}

TVzMusic& TVzMusicMgr::Add(const std::string& Name) {
  // Entries are held by unique_ptr, so the returned reference stays valid when later Adds grow the
  // vector.
  m_Entries.push_back(std::make_unique<TVzMusic>());
  m_Entries.back()->Name = Name;
  return *m_Entries.back();
}

void TVzMusicMgr::ApplyVolume(float MasterVolume) {
  for (const auto& entry : m_Entries) {
    // Entries not yet loaded or without a control are skipped; nothing is stored for them.
    if (!entry->Loaded || entry->Control == nullptr) continue;
    // From the entry's own level, not the control's: scaling what was set before would
    // compound the master volume with every change.
    entry->Control->SetVolume(VzMusicLevel(entry->Level, MasterVolume));
  }
}

// ---------------------------------------------------------------------------------------------
// TVzSoundMgr

TVzSoundMgr::~TVzSoundMgr() { TVzSoundMgr::Finalize(); }

TVzResult TVzSoundMgr::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzModule::Initialize(VzCore);
  if (VzResFail(result)) return result;
  m_Audio = AudioOf(VzCore);
  if (m_Audio != nullptr) m_Audio->AttachSoundMgr(this);
  return result;
}

TVzResult TVzSoundMgr::Finalize() {
  const TVzResult result = TVzModule::Finalize();
  if (VzResFail(result)) return result;
  if (m_Audio != nullptr) m_Audio->DetachSoundMgr(this);
  m_Audio = nullptr;
  m_Entries.clear();
  return result;
}

TVzSound& TVzSoundMgr::Add(const std::string& Name) {
  m_Entries.push_back(std::make_unique<TVzSound>());
  m_Entries.back()->Name = Name;
  return *m_Entries.back();
}

void TVzSoundMgr::ApplyVolume(float MasterVolume) {
  constexpr int kNoFade = 0;
  for (const auto& entry : m_Entries) {
    if (entry->Path != nullptr)
      entry->Path->SetVolume(VzSoundLevel(entry->Volume, MasterVolume), kNoFade);
    for (TVzSoundInstance& instance : entry->Instances) {
      // Stopped instances and those without a path are skipped, so a copy that starts playing
      // later is not levelled by this call.
      if (!instance.Playing || instance.Path == nullptr) continue;
      instance.Path->SetVolume(VzSoundLevel(instance.Volume, MasterVolume), kNoFade);
    }
  }
}
