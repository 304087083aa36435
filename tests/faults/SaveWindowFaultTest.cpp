// The windowed game tells the player about the save: a damaged save is set aside byte for byte and named
// in a toast, a save gone from a folder played in is toasted too, writes that keep failing are toasted at
// once and fail the run's exit status, and a save that cannot be opened is told in a box before the game
// goes.
#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class SaveWindowFaults : public WindowTest {
 protected:
  // A save as a played session leaves it.
  void PlayHeadless() {
    const test_kit::Outcome played =
        test_kit::RunProgram({(m_bin / "pusher-game").string(), "--headless", "--data-dir",
                              (m_dir / "data").string(), "--seed", "1", "--bot", "4", "--seconds", "5"},
                             m_dir, {.name = "headless"});
    ASSERT_EQ(played.status, 0) << played.err;
  }
  // The text of the toast once one containing `part` shows.
  std::string Toast(const std::string& part) {
    const auto toast = WaitView("PelloraToast", 0, 40, [&](const nlohmann::json& v) {
      return v["texts"].dump().find(part) != std::string::npos;
    });
    return toast.is_null() ? std::string() : toast["texts"].dump();
  }
};

TEST_F(SaveWindowFaults, a_damaged_save_is_kept_byte_for_byte_and_named_in_a_toast) {
  PlayHeadless();
  const fs::path data = m_dir / "data";
  std::ofstream(data / "prefs.sqlite", std::ios::trunc).close();  // cut to 0 bytes beside its log
  const std::string log = ReadFile(data / "prefs.sqlite-wal");
  ASSERT_FALSE(log.empty());
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartPlayable(port, "damaged", "--seconds 3");
  const std::string toast = Toast("Save damaged");
  ASSERT_FALSE(toast.empty()) << ReadFile(m_out);
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().filename().string().starts_with("prefs.sqlite.damaged-")) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_NE(toast.find(aside[0].filename().string()), std::string::npos) << toast;
  EXPECT_EQ(fs::file_size(aside[0] / "prefs.sqlite"), 0u);
  EXPECT_EQ(ReadFile(aside[0] / "prefs.sqlite-wal"), log);
  EXPECT_NE(ReadFile(m_out).find("kept untouched in " + aside[0].string()), std::string::npos);
}

TEST_F(SaveWindowFaults, a_save_gone_from_a_folder_played_in_is_named_in_a_toast) {
  PlayHeadless();
  const fs::path data = m_dir / "data";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(data / ("prefs.sqlite" + std::string(suffix)));
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartPlayable(port, "gone", "--seconds 3");
  const std::string toast = Toast("Save missing");
  ASSERT_FALSE(toast.empty()) << ReadFile(m_out);
  Shot("save_missing_toast");
  EXPECT_NE(ReadFile(m_out).find("the save is gone"), std::string::npos) << ReadFile(m_out);
  EXPECT_NE(ReadFile(m_out).find("pusher.lock"), std::string::npos) << ReadFile(m_out);
}

TEST_F(SaveWindowFaults, writes_that_keep_failing_are_toasted_and_fail_the_exit_status) {
  PlayHeadless();
  const std::uintmax_t limit = fs::file_size(m_dir / "data" / "prefs.sqlite-wal") + 512;
  // Writes past the store's present size fail as on a full disk.
  m_gameOptions.fileLimit = limit;
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartGame(port, "full", "--bot 8 --seconds 4");
  const std::string toast = Toast("The game cannot save");
  EXPECT_FALSE(toast.empty()) << ReadFile(m_out);
  EXPECT_TRUE(GameEnded(90)) << ReadFile(m_out);
  EXPECT_EQ(GameStatus(), 1) << ReadFile(m_out);
  EXPECT_NE(ReadFile(m_out).find("could not be written"), std::string::npos) << ReadFile(m_out);
}

TEST_F(SaveWindowFaults, a_save_that_cannot_be_opened_is_told_in_the_window_and_fails_the_exit_status) {
  PlayHeadless();
  // The log's index turned into a folder: no write of this save can be made safely.
  fs::remove(m_dir / "data" / "prefs.sqlite-shm");
  fs::create_directory(m_dir / "data" / "prefs.sqlite-shm");
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartGame(port, "unopened", "--bot 8 --seconds 4");
  // The box over the window, until the player has read it.
  std::string box = Shell("DISPLAY=" + m_display +
                          " timeout 60 xdotool search --sync --name '^The game cannot save$' | head -1");
  while (!box.empty() && (box.back() == '\n' || box.back() == '\r')) box.pop_back();
  ASSERT_FALSE(box.empty()) << ReadFile(m_out);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Shot("save_cannot_open_box");
  EXPECT_FALSE(GameEnded(0)) << "the game went before the player could read why";
  Shell("DISPLAY=" + m_display + " xdotool windowfocus --sync " + box + " key Return");
  EXPECT_TRUE(GameEnded(60)) << ReadFile(m_out);
  EXPECT_EQ(GameStatus(), 1) << ReadFile(m_out);
  EXPECT_NE(ReadFile(m_out).find("prefs.sqlite-shm is not a regular file"), std::string::npos)
      << ReadFile(m_out);
  EXPECT_TRUE(LineOf(ReadFile(m_out), "playable").empty()) << "no play that cannot be saved";
}

}  // namespace
