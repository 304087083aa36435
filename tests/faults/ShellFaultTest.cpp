// The native shell that never answers a purchase: the player's click in the shop is recorded in the
// store's ledger, the game plays on and quits cleanly, and the next start replays the purchase, which is
// credited exactly once.
#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;
using json = nlohmann::json;
using ShellFaults = WindowTest;

constexpr const char* kPackBuy = "ScrollView/Viewport/Content/Nickels/Content/Blocks/Item0/BuyBtn";
constexpr const char* kPackTitle = "ScrollView/Viewport/Content/Nickels/Content/Blocks/Item0/Title";

TEST_F(ShellFaults, a_purchase_whose_answer_is_lost_is_credited_once_at_the_next_start) {
  if (Shell("which sqlite3").empty()) GTEST_SKIP() << "no sqlite3 command to read the shell's ledger";
  const int port = StartService();
  ASSERT_GT(port, 0);
  fs::create_directories(m_dir / "data");
  std::ofstream(m_dir / "data" / "shell.json") << R"({"purchase": {"outcome": "never"}})";
  const std::string ledger = "sqlite3 " + (m_dir / "data" / "shell-store.sqlite").string() + " ";
  auto unacknowledged = [&] {
    return std::atoi(Shell(ledger + "'SELECT COUNT(*) FROM purchases WHERE acknowledged = 0'").c_str());
  };

  StartGame(port, "lost");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  // Entry offers the day's sign-in and the card flip over the table first.
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, 40)) << ReadFile(m_out);
  PassDailyChain(window);
  ASSERT_TRUE(ClickButton(window, "GameView", "Panel/left/btn_shop", 0, 40)) << ReadFile(m_out);
  const json shop =
      WaitView("ShopView", 0, 20, [](const json& v) { return v["buttons"].contains(kPackBuy); });
  ASSERT_FALSE(shop.is_null()) << ReadFile(m_out);
  const int pack = std::stoi(shop["texts"].value(kPackTitle, "0"));
  ASSERT_GT(pack, 0) << shop.dump();
  // A click can miss a slow frame under the software renderer: click until the ledger has the purchase.
  for (int i = 0; i < 3 && unacknowledged() == 0; ++i) {
    const std::size_t at = Mark();
    ClickButton(window, "ShopView", kPackBuy);
    // The shell's store sheet asks first.
    if (!WaitView("PurchaseSheetView", at, 5).is_null())
      ClickButton(window, "PurchaseSheetView", "Panel/btn_confirm", at);
    WaitFor([&] { return unacknowledged() > 0; }, 3);
  }
  ASSERT_EQ(unacknowledged(), 1) << "the purchase did not reach the shell's ledger";
  // The game is not stuck waiting: the shop still closes.
  const std::size_t mark = Mark();
  ClickButton(window, "ShopView", "TopBar/BackBtn");
  EXPECT_TRUE(WaitClosed("ShopView", mark, 10)) << ReadFile(m_out);
  const json lost = Quit();
  ASSERT_TRUE(lost.contains("coins")) << lost.dump();

  // The shell answers again: the purchase comes back at start, before the table is entered.
  fs::remove(m_dir / "data" / "shell.json");
  StartGame(port, "replayed");
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, 40)) << ReadFile(m_out);
  EXPECT_TRUE(WaitFor([&] { return unacknowledged() == 0; }, 10)) << "the replayed purchase was not taken";
  const json replayed = Quit();
  // Entry also pays the coins of a level whose dialog was still showing at quit.
  const int gained = replayed["coins_at_entry"].get<int>() - lost["coins"].get<int>() -
                     lost["pending_level_coins"].get<int>();
  EXPECT_GE(gained, pack) << replayed.dump();
  EXPECT_LE(gained, pack + replayed["coins_regenerated"].get<int>()) << replayed.dump();

  // And only then: a third start credits nothing more.
  StartGame(port, "after");
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, 40)) << ReadFile(m_out);
  const json after = Quit();
  EXPECT_LE(after["coins_at_entry"].get<int>() - replayed["coins"].get<int>() -
                replayed["pending_level_coins"].get<int>(),
            after["coins_regenerated"].get<int>())
      << after.dump();
  EXPECT_EQ(std::atoi(Shell(ledger + "'SELECT COUNT(*) FROM purchases'").c_str()), 1);
  std::printf("purchase of %d coins: answer lost, replayed at the next start (+%d coins at entry)\n", pack,
              gained);
}

}  // namespace
