// Music playback objects shaped after DirectMusic's loader and performance, on SDL2 audio. Levels
// are in hundredths of a decibel, 0 being full level.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/os/Window.h"

namespace audio {

// Standard audio path types.
constexpr int kPathSharedStereoPlusReverb = 1;
constexpr int kPathDynamic3D = 6;
constexpr int kPathDynamicMono = 7;
constexpr int kPathDynamicStereo = 8;

// Audio feature flags of InitAudio.
constexpr std::uint32_t kFeatureAll = 0x3F;

// Level range of a volume control (a music segment's output).
constexpr int kVolumeMin = -10000;
constexpr int kVolumeMax = 0;
// Level range of an audio path.
constexpr int kPathVolumeMin = -4000;
constexpr int kPathVolumeMax = 0;

// Linear amplitude of a level in hundredths of a decibel.
float GainOf(int Level);

// Finds and loads the objects that a performance plays.
class Loader {
 public:
  Loader();
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;
};

// Plays segments through the audio device that InitAudio opens.
class Performance {
 public:
  Performance();
  ~Performance();
  Performance(const Performance&) = delete;
  Performance& operator=(const Performance&) = delete;

  // Opens the audio device for the window with a default audio path of the given type (0 for
  // none), the number of performance channels and the feature flags. False when no audio device
  // can be opened, the arguments are out of range, or the performance is already initialised.
  bool InitAudio(os::WindowHandle Window, int DefaultPathType, int Channels,
                 std::uint32_t Features);
  // Stops playback and closes the device; InitAudio may follow again.
  void CloseDown();

  bool AudioInitialized() const;
  int DefaultPathType() const { return m_DefaultPathType; }
  int Channels() const { return m_Channels; }
  // Output sample rate of the open device; 0 before InitAudio.
  int SampleRate() const { return m_SampleRate; }

 private:
  struct Device;
  std::unique_ptr<Device> m_Device;
  int m_DefaultPathType = 0;
  int m_Channels = 0;
  int m_SampleRate = 0;
};

// The level control of a loaded music segment.
class VolumeControl {
 public:
  VolumeControl();
  ~VolumeControl();
  VolumeControl(const VolumeControl&) = delete;
  VolumeControl& operator=(const VolumeControl&) = delete;

  int Volume() const { return m_Level; }
  // False, and the level unchanged, outside kVolumeMin … kVolumeMax.
  bool SetVolume(int Level);
  float Gain() const { return GainOf(m_Level); }

 private:
  int m_Level = kVolumeMax;
};

// An audio path that sounds play on; a level change may fade over a time.
class AudioPath {
 public:
  AudioPath();
  ~AudioPath();
  AudioPath(const AudioPath&) = delete;
  AudioPath& operator=(const AudioPath&) = delete;

  int Volume() const { return m_Level; }
  int FadeMilliseconds() const { return m_FadeMs; }
  // False, and nothing changed, for a level outside kPathVolumeMin … kPathVolumeMax or a
  // negative fade time.
  bool SetVolume(int Level, int FadeMilliseconds);
  float Gain() const { return GainOf(m_Level); }

 private:
  int m_Level = kPathVolumeMax;
  int m_FadeMs = 0;
};

// Loaders, performances, volume controls, audio paths and open devices alive in the process; a
// released owner leaves nothing behind.
int LiveObjects();

}  // namespace audio
