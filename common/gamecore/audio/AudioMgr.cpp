/*
 * Plays sounds by table id: the id gives a row, the row a clip from the cache or the loader, and
 * the clip goes to a source that drives the shared device. Rows with a source number share one
 * source per number, the others draw on a pool, and music has a source of its own. Whether a
 * source is busy is worked out from the clock, and both pool reuse and the periodic clean-up rely
 * on that. Pointers to sources stay valid until a clean-up drops the source.
 */
#include "common/gamecore/audio/AudioMgr.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/platform/Audio.h"

namespace Common::GameCore {

namespace {

std::string ResRoot() {
  if (const char* env = std::getenv("PUSHER_RES_DIR"); env && *env) return env;
  if (const char* bin = std::getenv("PUSHER_BINARY_DIR"); bin && *bin) return std::string(bin) + "/res";
  // On Linux the link names the running binary, so /opt/game/bin/app gives /opt/game/res; if it
  // cannot be read, a relative "res" is used.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "res" : (exe.parent_path().parent_path() / "res").string();
}

// Seconds of sound in a PCM WAV file; 0 when the header cannot be read.
float WavLength(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char riff[12];
  if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return 0;
  std::uint32_t byteRate = 0;
  // Walks the chunks until "data"; the bound of 64 ends the walk in a file with endless small
  // chunks.
  for (int guard = 0; guard < 64; ++guard) {
    char head[8];
    if (!in.read(head, 8)) return 0;
    std::uint32_t size;
    std::memcpy(&size, head + 4, 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      char fmt[16];
      if (size < 16 || !in.read(fmt, 16)) return 0;
      // The byte rate lies 8 bytes into the format chunk. With 88200 bytes per second, a data
      // chunk of 176400 bytes lasts 2 seconds.
      std::memcpy(&byteRate, fmt + 8, 4);
      // 16 bytes are already read, and chunks are padded to an even length: a size of 18 skips 2
      // more bytes, a size of 19 skips 4.
      in.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (std::memcmp(head, "data", 4) == 0) {
      return byteRate ? float(size) / float(byteRate) : 0.0f;
    } else {
      in.seekg(size + (size & 1), std::ios::cur);
    }
  }
  return 0;
}

// Returned by reference so that SetClipLoader can replace the function in place.
std::function<std::shared_ptr<AudioClip>(const std::string&)>& ClipLoader() {
  static std::function<std::shared_ptr<AudioClip>(const std::string&)> loader =
      [](const std::string& path) -> std::shared_ptr<AudioClip> {
    std::string file = ResRoot() + "/" + path + ".wav";
    if (!std::filesystem::exists(file)) return nullptr;
    auto clip = std::make_shared<AudioClip>();
    clip->path = path;
    clip->length = WavLength(file);
    clip->sound = AudioMgr::Device().LoadSound(file);
    return clip;
  };
  return loader;
}

std::map<std::string, std::shared_ptr<AudioClip>>& ClipCache() {
  static std::map<std::string, std::shared_ptr<AudioClip>> cache;
  return cache;
}

engine::Routine CleanEvery10s(AudioMgr* mgr) {
  co_await engine::WaitSeconds(10.0f);
  for (;;) {
    mgr->CleanNoUseSource();
    co_await engine::WaitSeconds(10.0f);
  }
}

}  // namespace

AudioMgr* AudioMgr::s_instance = nullptr;

// Start state and time are recorded before the device is checked, so IsPlaying follows the clip's
// length even when no device is open. A muted source still starts, at volume 0, which lets
// SetMute(false) bring it back in midplay.
void AudioSource::Play() {
  Stop();
  m_playing = true;
  m_startedAt = engine::Time::RealTime();
  engine::AudioDevice& device = AudioMgr::Device();
  if (!clip || !device.IsOpen()) return;
  float v = mute ? 0.0f : volume;
  if (m_music) {
    device.PlayMusic(ResRoot() + "/" + clip->path + ".wav", v);
  } else if (clip->sound > 0) {
    m_channel = device.Play(clip->sound, -1, loop, v);
  }
}

void AudioSource::Stop() {
  if (m_playing && AudioMgr::Device().IsOpen()) {
    if (m_music)
      AudioMgr::Device().StopMusic();
    else if (m_channel >= 0)
      AudioMgr::Device().Stop(m_channel);
  }
  m_playing = false;
  m_channel = -1;
}

bool AudioSource::IsPlaying() const {
  if (!m_playing) return false;
  if (loop || m_music) return true;
  float length = clip ? clip->length : 0.0f;
  return engine::Time::RealTime() - m_startedAt < length;
}

void AudioSource::SetMute(bool muted) {
  // Stored even when nothing plays, because the next Play reads it.
  mute = muted;
  if (!m_playing || !AudioMgr::Device().IsOpen()) return;
  if (m_music)
    AudioMgr::Device().SetMusicVolume(muted ? 0.0f : volume);
  else if (m_channel >= 0)
    AudioMgr::Device().SetVolume(m_channel, muted ? 0.0f : volume);
}

engine::AudioDevice& AudioMgr::Device() {
  static engine::AudioDevice device;
  // Opening is tried once; after a failure the closed device is returned from then on, without
  // another warning.
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (!device.Open()) engine::LogWarning("[AudioMgr] no sound device: sounds are silent");
  }
  return device;
}

void AudioMgr::SetClipLoader(std::function<std::shared_ptr<AudioClip>(const std::string& path)> loader) {
  ClipLoader() = std::move(loader);
  // Clips found by the previous loader would otherwise still be served from the cache.
  ClipCache().clear();
}

AudioMgr& AudioMgr::Create() {
  if (s_instance) return *s_instance;
  engine::GameObject& go = engine::GameObject::Create("AudioMgr");
  engine::GameObject::DontDestroyOnLoad(go);
  return go.AddComponent<AudioMgr>();
}

void AudioMgr::Awake() {
  // A second manager removes its whole game object and leaves the registered one in place.
  if (s_instance && s_instance != this) {
    engine::Object::Destroy(gameObject());
    return;
  }
  s_instance = this;
  if (!gameObject().transform().Parent()) engine::GameObject::DontDestroyOnLoad(gameObject());
}

void AudioMgr::Start() {
  if (s_instance == this) StartRoutine(CleanEvery10s(this));
}

void AudioMgr::OnDestroy() {
  // A rejected duplicate must not clear the pointer to the live manager.
  if (s_instance != this) return;
  CleanAllSource();
  if (m_BgmSource) m_BgmSource->Stop();
  m_BgmSource.reset();
  s_instance = nullptr;
}

bool AudioMgr::MusicOn() {
  return CommonPrefsMgr::Instance().MusicOn();
}
void AudioMgr::SetMusicOn(bool on) {
  CommonPrefsMgr::Instance().SetMusicOn(on);
  // Muting rather than stopping lets the music run on, so switching it back on does not restart
  // it.
  if (m_BgmSource) m_BgmSource->SetMute(!on);
}
bool AudioMgr::SoundOn() {
  return CommonPrefsMgr::Instance().SoundOn();
}
void AudioMgr::SetSoundOn(bool on) {
  CommonPrefsMgr::Instance().SetSoundOn(on);
  // Runs for both directions of the switch, so source pointers obtained earlier are invalid after
  // this call.
  CleanAllSource();
}
bool AudioMgr::VibrationOn() {
  return CommonPrefsMgr::Instance().VibrationOn();
}
void AudioMgr::SetVibrationOn(bool on) {
  CommonPrefsMgr::Instance().SetVibrationOn(on);
}

void AudioMgr::Vibrate(int milliseconds) {
  if (VibrationOn() && vibrator) vibrator(milliseconds);
}

std::shared_ptr<AudioClip> AudioMgr::LoadClip(const std::string& name) {
  std::string path = "Audio/" + name;
  auto& cache = ClipCache();
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  auto clip = ClipLoader()(path);
  // A failed load is not remembered, so the next request asks the loader again.
  if (clip) cache[path] = clip;
  return clip;
}

void AudioMgr::PlayBGM(int id) {
  if (id < 0) return;
  const auto* row = ConfigMgr::Instance().GetConfig<Config::AudioCfg>(id);
  if (!row) {
    engine::LogError("no clip id=" + std::to_string(id));
    return;
  }
  auto clip = LoadClip(row->Path());
  if (!clip) {
    engine::LogError("Play clip null: " + row->Path());
    return;
  }
  // The one music source is kept between tracks; Play stops the old track before starting the new
  // one.
  if (!m_BgmSource) {
    m_BgmSource = std::make_unique<AudioSource>();
    m_BgmSource->m_music = true;
  }
  m_BgmSource->clip = clip;
  m_BgmSource->loop = row->Loop();
  m_BgmSource->volume = row->Volume();
  // With music switched off the track still starts, silently, so the switch can unmute it later.
  m_BgmSource->mute = !MusicOn();
  m_BgmSource->Play();
}

void AudioMgr::MuteBGM() {
  if (m_BgmSource) m_BgmSource->SetMute(true);
}
void AudioMgr::PlayBGM() {
  if (m_BgmSource) m_BgmSource->SetMute(false);
}
void AudioMgr::StopBGM() {
  if (!m_BgmSource) return;
  m_BgmSource->SetMute(true);
  m_BgmSource->Stop();
  // After this PlayBGM() without an id has nothing to unmute; PlayBGM(id) makes a new source.
  m_BgmSource.reset();
}

// Starts a sound and returns its source, which the manager keeps owning. Null means a negative id,
// sound switched off, or a missing row or clip.
AudioSource* AudioMgr::PlayClipById(int id) {
  if (id < 0 || !SoundOn()) return nullptr;
  if (id == 0) id = 1;
  const auto* row = ConfigMgr::Instance().GetConfig<Config::AudioCfg>(id);
  if (!row) {
    engine::LogError("no clip id=" + std::to_string(id));
    return nullptr;
  }
  auto clip = LoadClip(row->Path());
  if (!clip) {
    engine::LogError("Play clip null: " + row->Path());
    return nullptr;
  }
  AudioSource* source = nullptr;
  if (row->SourceId() != 0) {
    auto& slot = m_SourceGroup[row->SourceId()];
    if (!slot) slot = std::make_unique<AudioSource>();
    source = slot.get();
    // A skipping row leaves the running sound alone, and m_lastPlayed keeps its value; without
    // skip, Play below cuts the sound off and restarts it.
    if (source->IsPlaying() && row->Skip()) return source;
  } else {
    for (auto& s : m_SourceList)
      if (!s->IsPlaying()) {
        source = s.get();
        break;
      }
    // The pool grows only when each of its sources is busy: three overlapping sounds make three
    // sources.
    if (!source) {
      m_SourceList.push_back(std::make_unique<AudioSource>());
      source = m_SourceList.back().get();
    }
  }
  source->clip = clip;
  source->loop = row->Loop();
  source->volume = row->Volume();
  source->Play();
  m_lastPlayed = id;
  return source;
}

void AudioMgr::StopClipById(int id) {
  // Nothing is left to stop while sound is off, since SetSoundOn has dropped the sources.
  if (id < 0 || !SoundOn()) return;
  if (id == 0) id = 1;
  const auto* row = ConfigMgr::Instance().GetConfig<Config::AudioCfg>(id);
  if (!row) {
    engine::LogError("no clip id=" + std::to_string(id));
    return;
  }
  // Pooled sources are not recorded by id, so a row without a source number cannot be traced back
  // to its voice.
  if (row->SourceId() == 0) {
    engine::LogError("stop clip of sourceId 0");
    return;
  }
  if (auto it = m_SourceGroup.find(row->SourceId()); it != m_SourceGroup.end()) it->second->Stop();
}

void AudioMgr::CleanNoUseSource() {
  std::erase_if(m_SourceList, [](const std::unique_ptr<AudioSource>& s) { return !s->IsPlaying(); });
  std::erase_if(m_SourceGroup, [](const auto& entry) { return !entry.second->IsPlaying(); });
  if (m_BgmSource && !m_BgmSource->IsPlaying()) m_BgmSource.reset();
}

void AudioMgr::CleanAllSource() {
  // Stop has to come before clear: destroying a source does not stop its channel. The music source
  // is not touched.
  for (auto& s : m_SourceList) s->Stop();
  for (auto& [id, s] : m_SourceGroup) s->Stop();
  m_SourceList.clear();
  m_SourceGroup.clear();
}

}  // namespace Common::GameCore
