// Sounds by id from the sound table, the background music, and the music / sound / vibration switches.
//
// AudioMgr is a component on a persistent object; its sources are plain records here (a clip, a mixer
// channel, a start time) so that the pooling, channel and clean-up rules hold whether or not a sound device
// is open. Playback goes through engine::AudioDevice, which is silent when no device opens.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"

namespace engine {
class AudioDevice;
}

namespace Common::GameCore {

// The game's sound ids; 1 is the default button sound, 32 and 33 the slot machine's spin and stop.
enum class AudioRes {
  Button = 1,
  Coin_Recieved_1 = 2,
  Coin_Recieved_2 = 3,
  Coin_Recieved_3 = 4,
  CoinA = 5,
  CoinB = 6,
  CoinC = 7,
  At_Coin_Drop_Limit = 8,
  barriers = 9,
  BombWhistle4 = 10,
  Giant_Coin_Landing = 11,
  coin_drop_to_sides = 12,
  Rare_Drop = 13,
  CrowdCheerings = 14,
  lost_special = 15,
  open_chest = 16,
  Coin_Regenerated = 17,
  OnOff = 18,
  sell_new = 19,
  levelup = 20,
  PrizeBox = 21,
  jackpot_active = 22,
  jackpot_collect = 23,
  jackpot_effect = 24,
  bgm = 25,
  collection_upgrade = 26,
  lost_connect = 27,
  buy_click = 28,
  spinning = 29,
  wheel_reward_set = 30,
  claim_reward = 31,
  slot_spin = 32,
  slot_stop = 33,
};

// A loaded sound file.
struct AudioClip {
  std::string path;
  int sound = 0;     // device handle; 0 when the device is closed
  float length = 0;  // in seconds, from the WAV header
};

// One playing voice.
class AudioSource {
 public:
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  float volume = 1;  // 0..1
  bool mute = false;

  void Play();
  void Stop();
  bool IsPlaying() const;
  void SetMute(bool mute);
  double StartedAt() const { return m_startedAt; }  // real seconds of the last Play

 private:
  double m_startedAt = 0;  // real seconds
  bool m_playing = false;
  int m_channel = -1;
  bool m_music = false;
  friend class AudioMgr;
};

class AudioMgr : public engine::Component {
 public:
  static AudioMgr* Instance() { return s_instance; }
  // The manager's persistent object, made when none exists.
  static AudioMgr& Create();
  // Shared sound device (opened on first use; SDL_AUDIODRIVER=dummy in headless runs).
  static engine::AudioDevice& Device();
  // Replaces how "Audio/<name>" clips are found (tests); default: <res>/Audio/<name>.wav.
  static void SetClipLoader(std::function<std::shared_ptr<AudioClip>(const std::string& path)> loader);

  bool MusicOn();
  void SetMusicOn(bool on);
  bool SoundOn();
  void SetSoundOn(bool on);
  bool VibrationOn();
  void SetVibrationOn(bool on);
  // Asks the vibrator (installed by the platform layer) when vibration is on.
  void Vibrate(int milliseconds);
  std::function<void(int milliseconds)> vibrator;

  void PlayBGM(int id);
  void MuteBGM();
  void PlayBGM();  // unmute
  void StopBGM();
  AudioSource* PlayClipById(int id);
  void StopClipById(int id);

  // Drops idle sources (every 10 s) / all sources (sound switch).
  void CleanNoUseSource();
  void CleanAllSource();

  std::size_t PoolSize() const { return m_SourceList.size(); }
  std::size_t ChannelCount() const { return m_SourceGroup.size(); }
  AudioSource* BgmSource() const { return m_BgmSource.get(); }
  // Id of the last sound started (for tests and the bot); 0 before any.
  int LastPlayedId() const { return m_lastPlayed; }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<AudioClip> LoadClip(const std::string& name);
  static AudioMgr* s_instance;
  std::vector<std::unique_ptr<AudioSource>> m_SourceList;
  std::map<int, std::unique_ptr<AudioSource>> m_SourceGroup;
  std::unique_ptr<AudioSource> m_BgmSource;
  int m_lastPlayed = 0;
};

}  // namespace Common::GameCore
