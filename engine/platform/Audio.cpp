/*
 * Wraps SDL_mixer behind small integer handles. Loaded chunks sit in a list, and a path map hands
 * back the same handle when a file is asked for again; playing turns a handle back into its chunk.
 * The open flag gates every operation, so Open must succeed before sounds or music do anything.
 * Close releases everything loaded and makes earlier handles worthless, so sounds must be loaded
 * again after reopening.
 */
#include "engine/platform/Audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <map>
#include <vector>

#include "engine/core/Log.h"

namespace engine {

struct AudioDevice::Impl {
  bool open = false;
  int channels = 0;
  std::map<std::string, int> byPath;
  std::vector<Mix_Chunk*> chunks;  // handle h is chunks[h - 1]
  Mix_Music* music = nullptr;
  std::string musicPath;
};

namespace {
// Clamps to 0..1 and rounds to the nearest mixer step: with a maximum of 128, 0.7 gives 89.6 +
// 0.5, cut to 90.
int ToMixVolume(float v) {
  return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}
}  // namespace

AudioDevice::AudioDevice() : m_impl(std::make_unique<Impl>()) {}
AudioDevice::~AudioDevice() {
  Close();
}

bool AudioDevice::Open(const AudioSettings& settings) {
  if (m_impl->open) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    LogWarning(std::string("[Audio] no audio device: ") + SDL_GetError());
    return false;
  }
  if (Mix_OpenAudio(settings.frequency, MIX_DEFAULT_FORMAT, 2, settings.chunkSize) != 0) {
    LogWarning(std::string("[Audio] cannot open the mixer: ") + Mix_GetError());
    // Pairs with the init above, so a later Open starts from a clean count.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  m_impl->channels = Mix_AllocateChannels(settings.channels);
  m_impl->open = true;
  return true;
}

void AudioDevice::Close() {
  if (!m_impl->open) return;
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
  if (m_impl->music) Mix_FreeMusic(m_impl->music);
  m_impl->music = nullptr;
  // Chunks go only after every channel was halted and before the mixer closes, so nothing is still
  // reading their samples.
  for (Mix_Chunk* c : m_impl->chunks) Mix_FreeChunk(c);
  m_impl->chunks.clear();
  m_impl->byPath.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  m_impl->open = false;
}

bool AudioDevice::IsOpen() const {
  return m_impl->open;
}
int AudioDevice::ChannelCount() const {
  return m_impl->open ? m_impl->channels : 0;
}

int AudioDevice::LoadSound(const std::string& path) {
  if (!m_impl->open) return 0;
  auto it = m_impl->byPath.find(path);
  if (it != m_impl->byPath.end()) return it->second;
  Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
  if (!chunk) {
    LogError("[Audio] cannot load " + path + ": " + Mix_GetError());
    return 0;
  }
  m_impl->chunks.push_back(chunk);
  // The size after the push is the handle: the first sound gets 1, which leaves 0 free to mean
  // failure.
  int handle = static_cast<int>(m_impl->chunks.size());
  m_impl->byPath[path] = handle;
  return handle;
}

int AudioDevice::Play(int sound, int channel, bool loop, float volume) {
  if (!m_impl->open || sound <= 0 || sound > static_cast<int>(m_impl->chunks.size())) return -1;
  if (channel >= m_impl->channels) return -1;
  Mix_Chunk* chunk = m_impl->chunks[static_cast<size_t>(sound - 1)];
  int used = Mix_PlayChannel(channel, chunk, loop ? -1 : 0);
  if (used < 0) return -1;
  // Set on the channel the mixer returned, because the requested one may be -1, which Mix_Volume
  // takes as all channels.
  Mix_Volume(used, ToMixVolume(volume));
  return used;
}

void AudioDevice::Stop(int channel) {
  // The lower bound matters: Mix_HaltChannel(-1) would silence every channel.
  if (m_impl->open && channel >= 0 && channel < m_impl->channels) Mix_HaltChannel(channel);
}

bool AudioDevice::IsPlaying(int channel) const {
  return m_impl->open && channel >= 0 && channel < m_impl->channels && Mix_Playing(channel) != 0;
}

void AudioDevice::SetVolume(int channel, float volume) {
  if (m_impl->open && channel >= 0 && channel < m_impl->channels) Mix_Volume(channel, ToMixVolume(volume));
}

bool AudioDevice::PlayMusic(const std::string& path, float volume) {
  if (!m_impl->open) return false;
  // Asking for the loaded path again skips the disk and restarts the track from its beginning.
  if (!m_impl->music || m_impl->musicPath != path) {
    Mix_HaltMusic();
    if (m_impl->music) Mix_FreeMusic(m_impl->music);
    m_impl->music = Mix_LoadMUS(path.c_str());
    m_impl->musicPath = path;
    if (!m_impl->music) {
      LogError("[Audio] cannot load music " + path + ": " + Mix_GetError());
      return false;
    }
  }
  Mix_VolumeMusic(ToMixVolume(volume));
  return Mix_PlayMusic(m_impl->music, -1) == 0;
}

void AudioDevice::SetMusicVolume(float volume) {
  if (m_impl->open) Mix_VolumeMusic(ToMixVolume(volume));
}

void AudioDevice::StopMusic() {
  if (m_impl->open) Mix_HaltMusic();
}

bool AudioDevice::MusicPlaying() const {
  return m_impl->open && Mix_PlayingMusic() != 0;
}

}  // namespace engine
