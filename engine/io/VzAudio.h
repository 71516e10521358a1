// The audio engine with its plug, and the music and sound managers whose levels follow the
// engine's master volume.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/VzCore.h"
#include "platform/audio/Audio.h"

class TVzMusicMgr;
class TVzSoundMgr;

class TVzPlugAudio : public TVzPlug {};

class TVzAudio : public TVzEngine {
 public:
  TVzAudio();
  ~TVzAudio() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  float Volume() const { return m_Volume; }
  // Stores the master volume (0 … 1) and has every attached manager re-apply its levels, music
  // managers first.
  void SetVolume(float Value);

  audio::Loader* Loader() const { return m_Loader.get(); }
  audio::Performance* Performance() const { return m_Performance.get(); }

  // The managers are not owned; each attaches itself while it is initialised.
  const std::vector<TVzMusicMgr*>& MusicMgrs() const { return m_MusicMgrs; }
  const std::vector<TVzSoundMgr*>& SoundMgrs() const { return m_SoundMgrs; }
  void AttachMusicMgr(TVzMusicMgr* Mgr);
  void DetachMusicMgr(TVzMusicMgr* Mgr);
  void AttachSoundMgr(TVzSoundMgr* Mgr);
  void DetachSoundMgr(TVzSoundMgr* Mgr);

 private:
  TVzResult FailInitialize(const char* Text);
  void ReleasePlatformObjects();

  float m_Volume = 1.0f;
  std::unique_ptr<audio::Loader> m_Loader;
  std::unique_ptr<audio::Performance> m_Performance;
  std::vector<TVzMusicMgr*> m_MusicMgrs;
  std::vector<TVzSoundMgr*> m_SoundMgrs;
};

// One piece of music. A loaded entry with a volume control plays at its own level scaled by
// the master volume.
struct TVzMusic {
  std::string Name;
  bool Loaded = false;
  int Level = 0;  // hundredths of a decibel, -10000 … 0
  std::unique_ptr<audio::VolumeControl> Control;
};

// One playing copy of a sound, with its own volume (0 … 1) and audio path.
struct TVzSoundInstance {
  float Volume = 1.0f;
  bool Playing = false;
  std::unique_ptr<audio::AudioPath> Path;
};

// One sound with its own volume (0 … 1), its audio path and the copies of it that play.
struct TVzSound {
  std::string Name;
  float Volume = 1.0f;
  std::unique_ptr<audio::AudioPath> Path;
  std::vector<TVzSoundInstance> Instances;
};

// Music entries; attached to the core's audio engine while initialised.
class TVzMusicMgr : public TVzModule {
 public:
  ~TVzMusicMgr() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  TVzMusic& Add(const std::string& Name);
  int Count() const { return static_cast<int>(m_Entries.size()); }
  TVzMusic& Items(int Index) { return *m_Entries[static_cast<std::size_t>(Index)]; }

  // Sets every loaded entry's control to its own level scaled by the master volume.
  void ApplyVolume(float MasterVolume);

 private:
  friend class TVzAudio;
  TVzAudio* m_Audio = nullptr;
  std::vector<std::unique_ptr<TVzMusic>> m_Entries;
};

// Sound entries; attached to the core's audio engine while initialised.
class TVzSoundMgr : public TVzModule {
 public:
  ~TVzSoundMgr() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  TVzSound& Add(const std::string& Name);
  int Count() const { return static_cast<int>(m_Entries.size()); }
  TVzSound& Items(int Index) { return *m_Entries[static_cast<std::size_t>(Index)]; }

  // Sets every entry's and playing instance's path level from its own volume and the master.
  void ApplyVolume(float MasterVolume);

 private:
  friend class TVzAudio;
  TVzAudio* m_Audio = nullptr;
  std::vector<std::unique_ptr<TVzSound>> m_Entries;
};

// Level of a music control for the entry's own level at master volume Master.
int VzMusicLevel(int OwnLevel, float Master);
// Level of a sound path for its own volume at master volume Master.
int VzSoundLevel(float OwnVolume, float Master);
