// Every screen and dialog of the game, opened by its own picture walk, read through the probe in each
// language: no message key, placeholder or blank where a word belongs, every text fits its box, and every
// picture a view names is in its atlas.
#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

// A fresh player's entry (the sign-in, the card flip, its prize, the jackpot stage), then a played folder's
// screens.
class EveryScreenWindow : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryScreenWindow, every_screen_shows_resolved_words_that_fit) {
  const std::string locale = GetParam();
  // With the log on: a picture the views ask for and the atlases lack is logged where it falls back.
  m_gameOptions.env = {"PUSHER_LOG=1", "LC_ALL=", "LC_MESSAGES=", "LANG=" + locale};
  const int port = StartService();
  ASSERT_GT(port, 0);
  const fs::path pictures = m_dir / "pictures";
  // The walk ends the game by itself; on a machine many times slower it takes many times longer.
  const auto walk = [&](const std::string& stage) {
    StartGame(port, stage, "--shots " + pictures.string() + " " + stage);
    EXPECT_TRUE(GameEnded(900)) << stage << " walk did not end\n" << ReadFile(m_out);
    EXPECT_EQ(ReadFile(m_out).find("never opened"), std::string::npos) << ReadFile(m_out);
    EXPECT_EQ(ReadFile(m_out).find("shots: no "), std::string::npos) << ReadFile(m_out);
    return m_out;
  };
  const fs::path start = walk("start");
  // A minute of the bot's play opens every menu the played walk visits.
  const fs::path botLog = m_dir / "bot.out";
  StartBot(m_dir / "data", 5, 60, botLog);
  ASSERT_TRUE(BotSummary(botLog, 600).is_object()) << ReadFile(botLog);
  const fs::path played = walk("played");

  std::set<std::string> seen, unpictured;
  for (const fs::path& output : {start, played}) {
    std::stringstream lines(ReadFile(output));
    for (std::string line; std::getline(lines, line);)
      if (line.find("no sprite") != std::string::npos) {
        unpictured.insert(line.substr(line.find("no sprite")));
      } else if (line.rfind("probe ", 0) == 0) {
        const auto j = nlohmann::json::parse(line.substr(6), nullptr, false);
        if (j.is_object() && j.contains("texts")) seen.insert(j.value("view", ""));
      }
  }
  for (const char* view : {"LoadingView",
                           "GameView",
                           "DailyRewardDialog",
                           "TranslateCardView",
                           "TranslateRewardDialogView",
                           "ShopView",
                           "PurchaseSheetView",
                           "DailyTaskView",
                           "CollectDialog",
                           "CollectRewardDialog",
                           "BoxOpenDialog",
                           "LeveUpDialog",
                           "LuckyWheelView",
                           "SlotView",
                           "ScratchCardView",
                           "RewardDialogView",
                           "RewardShowDialogView",
                           "ExchangeDialog",
                           "MoreCoinDialog",
                           "RestartDialog",
                           "RecoverRuleDialog",
                           "BoxDoubleDialog",
                           "ArdSubscribeView",
                           "SubscribeDelayDialog",
                           "PromotionDialog",
                           "SubRewardDialog",
                           "SettingDialog",
                           "RateDialog",
                           "FeedBackDialog",
                           "HelpDialog",
                           "RetryDialog",
                           "ADBreakView",
                           "AdOverlayView",
                           "WaitingView",
                           "PelloraToast"})
    EXPECT_TRUE(seen.count(view)) << view << " was never read";
  EXPECT_EQ(unpictured, std::set<std::string>{}) << "pictures that show the blank stand-in";
  // The shell's stand-in video and ad break are titled in the player's language, as the table gives it.
  const std::string column = locale.rfind("fr", 0) == 0   ? "fr"
                             : locale.rfind("ja", 0) == 0 ? "jp"
                                                          : "message";
  std::set<std::string> titles, expected;
  for (const auto& row :
       nlohmann::json::parse(ReadFile(fs::path(PUSHER_TEST_SOURCE_DIR) / "assets/data/MessageCfg.json")))
    if (row.value("key", "") == "ad_overlay_video" || row.value("key", "") == "ad_overlay_break")
      expected.insert(row.value(column, ""));
  std::stringstream lines(ReadFile(played));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("probe ", 0) == 0) {
      const auto j = nlohmann::json::parse(line.substr(6), nullptr, false);
      if (j.is_object() && j.value("view", "") == "AdOverlayView" && j.contains("texts"))
        titles.insert(Text(j, "lb_title"));
    }
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(UnfitOrUnresolved({start, played}, locale.rfind("en", 0) == 0), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Languages, EveryScreenWindow,
                         ::testing::Values("en_US.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8"));

}  // namespace
