#include <gtest/gtest.h>

#include <cstdlib>

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "common/gamecore/prefs/PrefsTesting.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/platform/Audio.h"

namespace {

using namespace Common::GameCore;

// Rows of our own for the rules: pooled sounds, a skipping and a cutting channel, looping music.
const char* kAudioTable = R"([
  {"key": 1, "name": "button", "type": 1, "volume": 80, "loop": false, "source": 0, "skip": false},
  {"key": 2, "name": "Coin_Recieved_1", "type": 2, "volume": 70, "loop": false, "source": 0, "skip": false},
  {"key": 25, "name": "bgm", "type": 0, "volume": 50, "loop": true, "source": 0, "skip": false},
  {"key": 40, "name": "spinning", "type": 1, "volume": 100, "loop": false, "source": 3, "skip": true},
  {"key": 41, "name": "levelup", "type": 1, "volume": 100, "loop": false, "source": 4, "skip": false},
  {"key": 42, "name": "no_such_file", "type": 1, "volume": 100, "loop": false, "source": 0, "skip": false}
])";

class AudioMgrTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void SetUp() override {
    ConfigMgr::Instance().SetTextLoader(ConfigMgr::InMemoryLoader({{"AudioCfg", kAudioTable}}));
    ASSERT_TRUE(CommonPrefsMgr::Instance().Open(m_dir.Path()));
    engine::SceneManager::CreateScene("Test");
    m_mgr = &AudioMgr::Create();
    m_loop.Frame();
  }
  void TearDown() override { CommonPrefsMgr::Instance().Close(); }
  Testing::TempDir m_dir;
  engine::TestLoop m_loop;
  AudioMgr* m_mgr = nullptr;
};

TEST_F(AudioMgrTest, plays_every_sound_of_the_shipped_table_through_the_device) {
  // The shipped table: every row names a clip that the build made.
  ConfigMgr::Instance().SetTextLoader(ConfigMgr::DefaultTextLoader());
  auto rows = ConfigMgr::Instance().GetAllConfig<Config::AudioCfg>();
  ASSERT_GE(rows.size(), 33u);
  for (const auto* row : rows) {
    if (row->Loop()) continue;
    EXPECT_NE(m_mgr->PlayClipById(row->Key()), nullptr) << row->Path();
  }
  EXPECT_TRUE(AudioMgr::Device().IsOpen());  // the dummy driver opens and plays
}

TEST_F(AudioMgrTest, pools_channels_skip_and_clean_up) {
  AudioSource* a = m_mgr->PlayClipById(2);
  AudioSource* b = m_mgr->PlayClipById(2);
  AudioSource* c = m_mgr->PlayClipById(0);  // id 0 is the button sound
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(m_mgr->PoolSize(), 3u);
  EXPECT_EQ(m_mgr->LastPlayedId(), 1);
  // Skip keeps the playing channel sound; no skip restarts it.
  AudioSource* s1 = m_mgr->PlayClipById(40);
  double started = s1->StartedAt();
  m_loop.Frames(3);
  AudioSource* s2 = m_mgr->PlayClipById(40);
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(s2->StartedAt(), started);  // not restarted
  AudioSource* l1 = m_mgr->PlayClipById(41);
  started = l1->StartedAt();
  m_loop.Frames(3);
  AudioSource* l2 = m_mgr->PlayClipById(41);
  EXPECT_EQ(l1, l2);
  EXPECT_GT(l2->StartedAt(), started);  // cut off and restarted
  EXPECT_EQ(m_mgr->ChannelCount(), 2u);
  // Finished pool sources are reused, and the 10 s clean-up drops idle ones.
  m_loop.RunFor(3.0);
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_EQ(m_mgr->PlayClipById(2), a);
  m_loop.RunFor(11.0);
  EXPECT_EQ(m_mgr->PoolSize(), 0u);
  EXPECT_EQ(m_mgr->ChannelCount(), 0u);
  // Missing rows and clips are logged and play nothing.
  Testing::LogCapture log;
  EXPECT_EQ(m_mgr->PlayClipById(99), nullptr);
  EXPECT_TRUE(log.Contains("no clip id=99"));
  EXPECT_EQ(m_mgr->PlayClipById(42), nullptr);
  EXPECT_TRUE(log.Contains("Play clip null: no_such_file"));
  m_mgr->StopClipById(2);
  EXPECT_TRUE(log.Contains("stop clip of sourceId 0"));
}

TEST_F(AudioMgrTest, switches_persist_and_apply_at_once) {
  EXPECT_TRUE(m_mgr->SoundOn());
  m_mgr->PlayClipById(2);
  m_mgr->SetSoundOn(false);
  EXPECT_EQ(m_mgr->PoolSize(), 0u);
  EXPECT_EQ(m_mgr->PlayClipById(2), nullptr);
  EXPECT_EQ(m_mgr->PoolSize(), 0u);
  EXPECT_EQ(CommonPrefsMgr::Instance().GetInt("_SoundOn", 1), 0);
  m_mgr->SetSoundOn(true);

  m_mgr->PlayBGM(25);
  ASSERT_NE(m_mgr->BgmSource(), nullptr);
  EXPECT_FALSE(m_mgr->BgmSource()->mute);
  m_mgr->SetMusicOn(false);
  EXPECT_TRUE(m_mgr->BgmSource()->mute);
  EXPECT_TRUE(m_mgr->BgmSource()->IsPlaying());  // muted, not stopped
  m_mgr->SetMusicOn(true);
  EXPECT_FALSE(m_mgr->BgmSource()->mute);
  m_mgr->SetMusicOn(false);
  m_mgr->StopBGM();
  m_mgr->PlayBGM(25);
  EXPECT_TRUE(m_mgr->BgmSource()->mute);  // starts muted while music is off

  int vibrated = 0;
  m_mgr->vibrator = [&](int ms) { vibrated += ms; };
  m_mgr->SetVibrationOn(false);
  m_mgr->Vibrate(15);
  EXPECT_EQ(vibrated, 0);
  m_mgr->SetVibrationOn(true);
  m_mgr->Vibrate(15);
  EXPECT_EQ(vibrated, 15);

  // Stored in the preference store: a fresh read after reopening keeps them.
  CommonPrefsMgr::Instance().Close();
  ASSERT_TRUE(CommonPrefsMgr::Instance().Open(m_dir.Path()));
  EXPECT_FALSE(m_mgr->MusicOn());
  EXPECT_TRUE(m_mgr->SoundOn());
  EXPECT_TRUE(m_mgr->VibrationOn());
}

}  // namespace
