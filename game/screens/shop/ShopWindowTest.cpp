// The shop in the windowed game by real clicks under Xvfb: a coin pack bought through the shell's purchase
// sheet, purchases whose game is killed right after the sheet confirms granted once at the next start, and
// the cash exchange (equal cash buys the prop, one less opens the more-coins dialog, whose shop button
// leads to the shop at the VIP offers).
#include <sqlite3.h>

#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class ShopWindow : public WindowTest {
 protected:
  void SetUp() override {
    // Mesa's software renderer takes every core by default; these games leave room for the tests
    // running beside them.
    setenv("LP_NUM_THREADS", "2", 0);
    WindowTest::SetUp();
  }

  static constexpr const char* kCoinPack = "ScrollView/Viewport/Content/Nickels/Content/Blocks/Item0/BuyBtn";

  bool WaitPlayable(double seconds = 40) {
    return WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, seconds);
  }
  // The shell's ledger: product and acknowledged flag of every purchase, oldest first.
  std::vector<std::pair<std::string, bool>> Ledger() {
    std::vector<std::pair<std::string, bool>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((m_dir / "data" / "shell-store.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT product_id, acknowledged FROM purchases ORDER BY id", -1, &st,
                             nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
          rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                            sqlite3_column_int(st, 1) != 0);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
  }
  void ShellSettings(const std::string& json) {
    fs::create_directories(m_dir / "data");
    if (json.empty())
      fs::remove(m_dir / "data" / "shell.json");
    else
      std::ofstream(m_dir / "data" / "shell.json") << json;
  }
  // Purchases granted over every start so far (each run reports its grants on stdout, killed or not).
  int Grants() {
    int n = 0;
    for (const auto& f : fs::directory_iterator(m_dir)) {
      if (f.path().extension() != ".out") continue;
      std::stringstream lines(ReadFile(f.path()));
      for (std::string line; std::getline(lines, line);) n += line.rfind("purchase_granted ", 0) == 0;
    }
    return n;
  }
  // SIGKILL: nothing of the quit path runs.
  void Kill() { KillGame(); }
  // Opens the shop from the main screen; its coin counter.
  int OpenShop(const std::string& window) {
    const std::size_t mark = Mark();
    if (!ClickMain(window, "Panel/left/btn_shop")) return -1;
    const nlohmann::json shop = WaitView(
        "ShopView", mark, 20, [](const nlohmann::json& v) { return v["buttons"].contains(kCoinPack); });
    if (shop.is_null()) return -1;
    return std::stoi(shop["texts"]["TopBar/Coin/Text"].get<std::string>());
  }
  // Presses the coin pack and confirms the shell's sheet; true once the sheet has closed.
  bool BuyCoinPack(const std::string& window, const std::string& shot = "") {
    const std::size_t mark = Mark();
    if (!ClickButton(window, "ShopView", kCoinPack)) return false;
    const nlohmann::json sheet = WaitView("PurchaseSheetView", mark);
    if (sheet.is_null()) return false;
    EXPECT_EQ(sheet["texts"]["Panel/lb_product"], "200 coins");
    EXPECT_EQ(sheet["texts"]["Panel/lb_price"], "$0.99");
    if (!shot.empty()) Shot(shot);
    return ClickButton(window, "PurchaseSheetView", "Panel/btn_confirm", mark) &&
           WaitClosed("PurchaseSheetView", mark);
  }
};

TEST_F(ShopWindow, a_coin_pack_is_granted_once_even_when_the_game_is_killed_right_after_the_sheet_confirms) {
  const int port = StartService();
  ASSERT_GT(port, 0);

  // Bought and granted in the run: the counter shows it, the shell has it acknowledged.
  StartGame(port, "buy");
  std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  ASSERT_TRUE(WaitPlayable()) << ReadFile(m_out);
  const int coins = OpenShop(window);
  ASSERT_GT(coins, 0) << ReadFile(m_out);
  // The table pays coins on its own meanwhile: the counter shows at least the pack.
  const std::size_t mark = Mark();
  ASSERT_TRUE(BuyCoinPack(window, "shop_purchase_sheet")) << ReadFile(m_out);
  ASSERT_TRUE(WaitFor([&] { return Grants() == 1; }, 20)) << ReadFile(m_out);
  EXPECT_FALSE(WaitView("ShopView", mark, 20,
                        [&](const nlohmann::json& v) {
                          return std::stoi(v["texts"]["TopBar/Coin/Text"].get<std::string>()) >= coins + 200;
                        })
                   .is_null())
      << ReadFile(m_out);
  Shot("shop_coin_pack_granted");
  EXPECT_EQ(Ledger(), (std::vector<std::pair<std::string, bool>>{{"pusher.coins.200", true}}));

  // Killed the moment the sheet has closed: around the grant.
  ASSERT_TRUE(BuyCoinPack(window));
  Kill();

  // The store answers 5 s after the sheet: killed in between, the answer never reaches the game.
  ShellSettings(R"({"purchase": {"delay_seconds": 5}})");
  StartGame(port, "slow_store");
  window = Window();
  ASSERT_TRUE(WaitPlayable()) << ReadFile(m_out);
  ASSERT_GT(OpenShop(window), 0) << ReadFile(m_out);
  EXPECT_EQ(Grants(), 2) << "the purchase killed around its grant, granted once (in its run or now)";
  ASSERT_TRUE(BuyCoinPack(window));
  Kill();
  EXPECT_EQ(Grants(), 2);
  const auto ledger = Ledger();
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_TRUE(ledger[1].second);
  EXPECT_FALSE(ledger[2].second) << "charged, never granted: not acknowledged";

  // The next start replays it and grants it once; the one after grants nothing.
  ShellSettings("");
  StartGame(port, "replay");
  ASSERT_TRUE(WaitPlayable()) << ReadFile(m_out);
  ASSERT_TRUE(WaitFor([&] { return Ledger().back().second; }, 20)) << "acknowledged once granted";
  const nlohmann::json replay = Quit();
  EXPECT_EQ(Grants(), 3);
  EXPECT_EQ(replay["purchases_granted"], 1) << replay.dump();
  EXPECT_EQ(replay["purchases_pending"], 0) << replay.dump();
  EXPECT_GE(replay["coins_credited"].get<int>(), 200) << "the pack, before entry: " << replay.dump();
  StartGame(port, "after");
  ASSERT_TRUE(WaitPlayable()) << ReadFile(m_out);
  const nlohmann::json after = Quit();
  EXPECT_EQ(Grants(), 3);
  EXPECT_EQ(after["purchases_granted"], 0) << after.dump();
  EXPECT_EQ(after["coins_at_entry"], replay["coins"]) << after.dump();
  EXPECT_EQ(Ledger(), (std::vector<std::pair<std::string, bool>>(3, {"pusher.coins.200", true})));
}

TEST_F(ShopWindow, exchange_with_cash_equal_to_the_price_drops_the_prop_and_one_less_opens_more_coins) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartGame(port, "exchange");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  ASSERT_TRUE(WaitPlayable()) << ReadFile(m_out);
  auto openExchange = [&] {
    const std::size_t at = Mark();
    EXPECT_TRUE(ClickMain(window, "Panel/right/btn_boost"));
    return !WaitView("ExchangeDialog", at, 20, [](const nlohmann::json& v) {
              return v["buttons"].contains("Panel/Goods/goods6/button");
            }).is_null();
  };
  auto cash = [&](std::size_t since, const std::string& value) {
    return !WaitView("GameView", since, 30, [&](const nlohmann::json& v) {
              return v["texts"]["Panel/top/grid/bill/txt_bill"] == value;
            }).is_null();
  };
  // Entry's sign-in pays cash; coin showers (5 each) spend it down to nothing first, the last one with cash
  // equal to its price.
  PassDailyChain(window);
  const nlohmann::json main = WaitView("GameView", 0, 20);
  ASSERT_FALSE(main.is_null()) << ReadFile(m_out);
  int held = std::stoi(main["texts"].value("Panel/top/grid/bill/txt_bill", "0"));
  ASSERT_EQ(held % 5, 0) << "the showers cannot spend " << held << " down to nothing";
  std::vector<std::string> expectedBoosts;
  for (; held > 0; held -= 5) {
    ASSERT_TRUE(openExchange()) << ReadFile(m_out);
    const std::size_t at = Mark();
    ASSERT_TRUE(ClickButton(window, "ExchangeDialog", "Panel/Goods/goods3/button"));
    ASSERT_TRUE(WaitClosed("ExchangeDialog", at)) << ReadFile(m_out);
    ASSERT_TRUE(cash(at, std::to_string(held - 5))) << ReadFile(m_out);
    expectedBoosts.push_back("coinshower/success");
  }
  ASSERT_TRUE(openExchange()) << ReadFile(m_out);
  // Free cash for a video watched to the end: 5, credited by the service.
  std::size_t mark = Mark();
  ASSERT_TRUE(ClickButton(window, "ExchangeDialog", "Panel/Goods/goods6/button"));
  ASSERT_FALSE(WaitView("AdOverlayView", mark).is_null()) << ReadFile(m_out);
  ASSERT_TRUE(WaitClosed("AdOverlayView", mark, 20));
  ASSERT_TRUE(cash(mark, "5")) << ReadFile(m_out);

  // The coin wall costs 6: one short, the dialog gives way to the more-coins dialog for cash.
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "ExchangeDialog", "Panel/Goods/goods1/button"));
  const nlohmann::json more = WaitView("MoreCoinDialog", mark);
  ASSERT_FALSE(more.is_null()) << ReadFile(m_out);
  EXPECT_TRUE(WaitClosed("ExchangeDialog", mark, 5));
  EXPECT_TRUE(more["buttons"].contains("Panel/btn_shop")) << "the cash form leads to the shop";
  Shot("exchange_one_short_more_coins");
  // Its shop button leads to the shop at the VIP offers; leaving the shop offers the promotion once.
  ASSERT_TRUE(ClickButton(window, "MoreCoinDialog", "Panel/btn_shop", mark));
  ASSERT_TRUE(WaitClosed("MoreCoinDialog", mark));
  EXPECT_FALSE(WaitView("ShopView", mark, 20,
                        [](const nlohmann::json& v) {
                          return v["buttons"].contains("ScrollView/Viewport/Content/Ultimate/Content/BuyBtn");
                        })
                   .is_null())
      << ReadFile(m_out);
  ASSERT_TRUE(ClickButton(window, "ShopView", "TopBar/BackBtn", mark));
  ASSERT_TRUE(ClickButton(window, "PromotionDialog", "Panel/btn_close", mark)) << ReadFile(m_out);
  ASSERT_TRUE(WaitClosed("PromotionDialog", mark));

  // The coin shower costs 5: the order goes, the prop drops, the service's balance is the counter's.
  ASSERT_TRUE(openExchange()) << ReadFile(m_out);
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "ExchangeDialog", "Panel/Goods/goods3/button"));
  ASSERT_TRUE(WaitClosed("ExchangeDialog", mark)) << ReadFile(m_out);
  ASSERT_TRUE(cash(mark, "0")) << ReadFile(m_out);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Shot("exchange_coin_shower_dropped");
  const nlohmann::json summary = Quit();
  EXPECT_EQ(summary["bills"], 0) << summary.dump();
  std::vector<std::string> boosts;
  std::stringstream events(ReadFile(m_dir / "data" / "events.jsonl"));
  for (std::string line; std::getline(events, line);) {
    const auto e = nlohmann::json::parse(line, nullptr, false);
    if (e.is_object() && e.value("event", "") == "tollex_boost_click")
      boosts.push_back(e["params"]["entrance"].get<std::string>() + "/" +
                       e["params"]["tab"].get<std::string>());
  }
  for (const char* boost : {"video/success", "coinwall/failed", "coinshower/success"})
    expectedBoosts.push_back(boost);
  EXPECT_EQ(boosts, expectedBoosts);
}

}  // namespace
