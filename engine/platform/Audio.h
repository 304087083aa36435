// The audio device: SDL2_mixer playing WAV chunks on numbered channels and one looping music stream.
// When the device cannot open (no sound card, SDL_AUDIODRIVER unset in a headless run) every call is a
// harmless no-op so the game still runs.
#pragma once

#include <memory>
#include <string>

namespace engine {

struct AudioSettings {
  int frequency = 44100;  // in Hz
  int channels = 32;      // mixing channels available to Play
  int chunkSize = 1024;   // in sample frames; smaller is lower latency
};

class AudioDevice {
 public:
  AudioDevice();
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  bool Open(const AudioSettings& settings = {});
  void Close();
  bool IsOpen() const;
  int ChannelCount() const;

  // A sound handle (> 0) for a WAV file, loaded once per path; 0 when it cannot be loaded.
  int LoadSound(const std::string& path);
  // Plays on `channel` (-1: any free channel; a busy channel is cut off). Returns the channel or -1.
  int Play(int sound, int channel = -1, bool loop = false, float volume = 1.0f);
  void Stop(int channel);
  bool IsPlaying(int channel) const;
  void SetVolume(int channel, float volume);  // 0..1

  // Music loops until stopped; muting keeps it playing silently.
  bool PlayMusic(const std::string& path, float volume = 1.0f);
  void SetMusicVolume(float volume);
  void StopMusic();
  bool MusicPlaying() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace engine
