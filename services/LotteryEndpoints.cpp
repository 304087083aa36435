// The lottery service's endpoints: accounts, cash draws and claims, coin mirror, activities, consume orders
// and feedback. Each runs under dbMutex and answers (code, data).
#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/core/Log.h"
#include "services/LotteryServiceImpl.h"
#include "services/ServiceCrypto.h"
#include "services/ServiceStore.h"

namespace Services {

// Needs dbMutex held.
std::optional<json> LotteryService::Impl::Assets(const std::string& userId) {
  Statement s(db, "SELECT coins, cash_cents FROM accounts WHERE user_id = ?");
  s.Bind(1, userId);
  // No row means the user has no account, which UserInfo answers with 10006.
  if (!s.Step()) return std::nullopt;
  // Coins are a whole number, while cash is stored in cents and goes out as decimal text.
  return json{{"asset", {{"1001", std::to_string(s.Int(0))}, {"1002", CentsText(s.Int(1))}}}};
}

// Undoes the client's SetConditions: base64url, then DES, then JSON. A failure at any step, or
// JSON that is not an object, gives nullopt, and each caller answers that with its own refusal
// code.
std::optional<json> LotteryService::Impl::Conditions(const Call& call) {
  auto it = call.args.find("conditions");
  if (it == call.args.end()) return std::nullopt;
  auto cipher = FromBase64Url(it->second);
  auto clear = cipher ? Des(settings.desKey, *cipher, false) : std::nullopt;
  json j = clear ? json::parse(*clear, nullptr, false) : json();
  if (!j.is_object()) return std::nullopt;
  return j;
}

// Picks a prize with a chance proportional to its weight. With weights 70, 25 and 5, a roll of 80
// passes the first prize, drops to 10 and takes the second. The weights must add up to at least 1,
// or the distribution's range would be empty.
long long LotteryService::Impl::Draw(const std::vector<Prize>& prizes) {
  int total = 0;
  for (const auto& p : prizes) total += p.weight;
  int roll = std::uniform_int_distribution<int>(0, total - 1)(rng);
  for (const auto& p : prizes) {
    if (roll < p.weight) return p.cents;
    roll -= p.weight;
  }
  // With no negative weights the loop has already returned, since the roll is below the total.
  return prizes.back().cents;
}

std::pair<int, json> LotteryService::Impl::UserInfo(const Call& call) {
  auto assets = Assets(call.userId);
  return assets ? std::pair{10000, *assets} : std::pair{10006, json()};
}

std::pair<int, json> LotteryService::Impl::UserSync(const Call& call) {
  Statement s(db, "INSERT OR IGNORE INTO accounts (user_id, created_ms) VALUES (?, ?)");
  s.Bind(1, call.userId).Bind(2, Now()).Step();
  // An existing account makes the insert change no row, which is how a known user is told from a
  // new one. The count belongs to the latest change on the connection, so it is read straight
  // after the step.
  if (sqlite3_changes(db) != 1) return {10009, json()};
  return {10000, *Assets(call.userId)};
}

std::pair<int, json> LotteryService::Impl::Lottery(const Call& call) {
  auto condition = Conditions(call);
  if (!condition || !condition->contains("lottery_ids") || !(*condition)["lottery_ids"].is_array())
    return {10014, json()};
  const auto& ids = (*condition)["lottery_ids"];
  if (ids.empty() || ids.size() > settings.maxIds) return {10014, json()};
  // Every id is looked up before anything is drawn or written, so one unknown id refuses the whole
  // request. The pointers refer into settings.cashLotteries, which must not lose entries
  // meanwhile.
  std::vector<const std::vector<Prize>*> tables;
  for (const auto& id : ids) {
    const auto group = id.is_string() ? IdText(id.get<std::string>()) : std::nullopt;
    auto table = group ? settings.cashLotteries.find(*group) : settings.cashLotteries.end();
    if (table == settings.cashLotteries.end()) return {10004, json()};
    tables.push_back(&table->second);
  }
  // No more draws in any minute than the table can drop for one player.
  const long long now = Now();
  Statement recent(db, "SELECT COALESCE(SUM(count), 0) FROM draws WHERE user_id = ? AND created_ms > ?");
  recent.Bind(1, call.userId).Bind(2, now - 60000).Step();
  // The cap counts draws, not requests: with a limit of 60 and 58 in the last minute, two more ids
  // pass and three are refused together.
  if (recent.Int(0) + static_cast<long long>(tables.size()) > settings.drawsPerMinute) {
    engine::LogInfo("service: draw cap reached for " + call.userId);
    return {10014, json()};
  }
  long long cents = 0;
  // All prizes of the request add up to one play with one id. No cash is credited here; that waits
  // for Claim.
  for (const auto* table : tables) cents += Draw(*table);
  // The play and its draw count are committed together, so a play does not exist without counting
  // towards the cap.
  Transaction tx(db);
  Statement s(db, "INSERT INTO plays (user_id, kind, amount_cents, created_ms) VALUES (?, 'lottery', ?, ?)");
  s.Bind(1, call.userId).Bind(2, cents).Bind(3, now).Step();
  // Read before the next insert, which would replace it with the row id of the draws table.
  const long long playId = sqlite3_last_insert_rowid(db);
  Statement log(db, "INSERT INTO draws (user_id, created_ms, count) VALUES (?, ?, ?)");
  log.Bind(1, call.userId).Bind(2, now).Bind(3, static_cast<long long>(tables.size())).Step();
  // Old rows are cleared only now and then. The cut-off of 120 seconds is twice the window the cap
  // looks at, so rows that still count are kept.
  if (playId % 1000 == 0) {
    Statement prune(db, "DELETE FROM draws WHERE created_ms < ?");
    prune.Bind(1, now - 120000).Step();
  }
  tx.Commit();
  return {10003, json{{"play_id", playId}}};
}

long long LotteryService::Impl::CreditedToday(const std::string& userId, long long activity,
                                              const std::string& day) {
  Statement s(db,
              "SELECT amount_cents FROM activity_credits WHERE user_id = ? AND activity_id = ? AND day = ?");
  s.Bind(1, userId).Bind(2, activity).Bind(3, day);
  // No row means nothing credited that day. Rows are written by Claim, so plays still waiting for
  // a claim are not included.
  return s.Step() ? s.Int(0) : 0;
}

std::pair<int, json> LotteryService::Impl::Claim(const Call& call) {
  auto condition = Conditions(call);
  if (!condition || !condition->contains("play_id") || !(*condition)["play_id"].is_number_integer())
    return {10011, json()};
  const long long playId = (*condition)["play_id"].get<long long>();
  Transaction tx(db);
  Statement play(db, "SELECT kind, activity_id, amount_cents FROM plays WHERE play_id = ? AND user_id = ?");
  play.Bind(1, playId).Bind(2, call.userId);
  // The query also matches the user, so another player's play looks the same as one that does not
  // exist.
  if (!play.Step()) return {10011, json()};
  Statement claimed(db, "SELECT 1 FROM claims WHERE play_id = ?");
  claimed.Bind(1, playId);
  // A second claim credits nothing and answers with the current balances.
  if (claimed.Step()) return {10010, *Assets(call.userId)};
  const long long cents = play.Int(2);
  const long long activity = play.Int(1);
  // The day is that of the claim, not of the play, so a play claimed after the day changes counts
  // against the new day's cap.
  const std::string day = Today(Now());
  if (play.Text(0) == "custom") {
    // CustomAdd checked the cap against claimed credits alone, so it is checked again here. With a
    // cap of 100, two waiting plays of 60 both pass there; the first claim brings the total to 60,
    // and the second would make 120 and is refused, leaving its play unclaimed.
    if (CreditedToday(call.userId, activity, day) + cents > settings.dailyCaps[static_cast<int>(activity)])
      return {10024, json()};
    Statement credit(
        db,
        "INSERT INTO activity_credits (user_id, activity_id, day, amount_cents) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (user_id, activity_id, day) DO UPDATE SET amount_cents = amount_cents + ?");
    // The cents are bound twice: once for a new row and once for the amount added to an existing
    // one.
    credit.Bind(1, call.userId).Bind(2, activity).Bind(3, day).Bind(4, cents).Bind(5, cents).Step();
  }
  Statement add(db, "UPDATE accounts SET cash_cents = cash_cents + ? WHERE user_id = ?");
  add.Bind(1, cents).Bind(2, call.userId).Step();
  // This row is what makes the next claim answer 10010. It is committed with the credit and the
  // new balance, so cash is not added without a trace of the claim.
  Statement record(db, "INSERT INTO claims (play_id, user_id, amount_cents, claimed_ms) VALUES (?, ?, ?, ?)");
  record.Bind(1, playId).Bind(2, call.userId).Bind(3, cents).Bind(4, Now()).Step();
  tx.Commit();
  return {10000, *Assets(call.userId)};
}

std::pair<int, json> LotteryService::Impl::UpdateAsset(const Call& call) {
  json body = Body(call);
  const auto assets = Assets(call.userId);
  // Digits alone rule out a sign, and at most 15 of them keep the number well inside the range of
  // stoll.
  const auto value = TextField(body, "value", 15);
  if (IntField(body, "asset_type") != 1001 || !value || value->empty() ||
      value->find_first_not_of("0123456789") != std::string::npos)
    return {10023, *assets};
  const long long coins = std::stoll(*value);
  if (coins > settings.maxCoins) return {10023, *assets};
  // The amount replaces the stored coins rather than adding to them, so sending the same value
  // twice does no harm.
  Statement s(db, "UPDATE accounts SET coins = ? WHERE user_id = ?");
  s.Bind(1, coins).Bind(2, call.userId).Step();
  return {10000, *Assets(call.userId)};
}

std::pair<int, json> LotteryService::Impl::CustomAdd(const Call& call) {
  json body = Body(call);
  const auto activity = IntField(body, "activity_id");
  if (!activity || !body.contains("add_count") || !body["add_count"].is_number()) return {10025, json()};
  const double count = body["add_count"].get<double>();
  auto cap = settings.dailyCaps.find(static_cast<int>(*activity));
  // The cast in the lookup above can wrap a large id onto a real one, 4294967297 becoming 1, so
  // the original value has to pass the range test too.
  if (*activity > INT32_MAX || *activity < 0 || cap == settings.dailyCaps.end()) return {10025, json()};
  // The upper bound keeps the cents at 1e11 or less, which llround can return without overflow.
  if (!std::isfinite(count) || count <= 0 || count > 1e9) return {10025, json()};
  const long long cents = std::llround(count * 100);
  // A positive count can still round to nothing: 0.004 gives 0.4 and then 0 cents.
  if (cents <= 0) return {10025, json()};
  if (CreditedToday(call.userId, *activity, Today(Now())) + cents > cap->second) return {10024, json()};
  // This limit counts custom plays of the last minute, claimed or not, whatever their amounts.
  Statement recent(db, "SELECT COUNT(*) FROM plays WHERE user_id = ? AND kind = 'custom' AND created_ms > ?");
  recent.Bind(1, call.userId).Bind(2, Now() - 60000).Step();
  if (recent.Int(0) >= settings.creditsPerMinute) {
    engine::LogInfo("service: credit cap reached for " + call.userId);
    return {10024, json()};
  }
  Statement s(db,
              "INSERT INTO plays (user_id, kind, activity_id, amount_cents, created_ms) VALUES (?, "
              "'custom', ?, ?, ?)");
  s.Bind(1, call.userId).Bind(2, *activity).Bind(3, cents).Bind(4, Now()).Step();
  // Only the play is recorded; the balance changes at Claim. The count sent back is the rounded
  // amount that was stored.
  return {10003, json{{"play_id", sqlite3_last_insert_rowid(db)}, {"added_count", cents / 100.0}}};
}

std::pair<int, json> LotteryService::Impl::Consume(const Call& call) {
  json body = Body(call);
  // Text members may be left out (empty) but never be of another type or longer than the game writes them.
  bool typed = true;
  // An absent member gives empty text, while a bad one also turns typed off for good. All texts
  // are therefore read before typed is tested.
  auto text = [&](const char* key, std::size_t max) {
    if (body.is_object() && !body.contains(key)) return std::string();
    auto value = TextField(body, key, max);
    typed = typed && value;
    return value.value_or("");
  };
  const std::string orderId = text("order_id", 64);
  auto cents = ParseCents(text("price", 16));
  const std::string goodsId = text("goods_id", 64), goodsName = text("goods_name", 128),
                    description = text("description", 512), extra = text("extra", 1024);
  // An absent goods_type counts as 0; LLONG_MIN marks one that is present but unusable, so that it
  // can be refused below.
  const long long goodsType =
      body.is_object() && body.contains("goods_type") ? IntField(body, "goods_type").value_or(LLONG_MIN) : 0;
  if (!body.is_object() || !typed || !PlainField(orderId, 64) || !cents || *cents <= 0 ||
      IntField(body, "price_type") != 1002 || goodsType == LLONG_MIN)
    return {10017, json()};
  Transaction tx(db);
  Statement order(db,
                  "SELECT user_id, price_cents, price_type, goods_id FROM consume_orders WHERE order_id = ?");
  order.Bind(1, orderId);
  // Example: order a1 for 500 cents and goods g1 is answered with the balances when repeated, but
  // the same id at 600 cents, for other goods or from another user is a conflict.
  if (order.Step()) {
    // The same order again (a retry after a lost answer) is charged once.
    if (order.Text(0) == call.userId && order.Int(1) == *cents && order.Text(3) == goodsId)
      return {10000, *Assets(call.userId)};
    return {10019, json()};
  }
  // The balance test and the deduction are one statement, so cash cannot go below zero. With 300
  // cents and a price of 500 no row changes, and the answer is 10016.
  Statement pay(db, "UPDATE accounts SET cash_cents = cash_cents - ? WHERE user_id = ? AND cash_cents >= ?");
  pay.Bind(1, *cents).Bind(2, call.userId).Bind(3, *cents).Step();
  if (sqlite3_changes(db) != 1) return {10016, json()};
  // The order is committed together with the charge, so a repeat finds it exactly when it has been
  // paid.
  Statement record(
      db,
      "INSERT INTO consume_orders (order_id, user_id, price_cents, price_type, goods_id, goods_type, "
      "goods_name, description, extra, created_ms) VALUES (?, ?, ?, 1002, ?, ?, ?, ?, ?, ?)");
  record.Bind(1, orderId).Bind(2, call.userId).Bind(3, *cents).Bind(4, goodsId).Bind(5, goodsType);
  record.Bind(6, goodsName).Bind(7, description).Bind(8, extra).Bind(9, Now()).Step();
  tx.Commit();
  return {10000, *Assets(call.userId)};
}

std::pair<int, json> LotteryService::Impl::Feedback(const Call& call) {
  json body = Body(call);
  if (!body.is_object() || !body.contains("email") || !body["email"].is_string() ||
      !body.contains("feedback_content") || !body["feedback_content"].is_string())
    return {10026, json()};
  std::string image;
  // The image is optional: a missing, empty or wrongly typed one is stored as empty text instead
  // of refusing the message. Only the first element is read.
  if (body.contains("feedback_image") && body["feedback_image"].is_array() &&
      !body["feedback_image"].empty() && body["feedback_image"][0].is_string())
    image = body["feedback_image"][0].get<std::string>();
  const auto email = body["email"].get<std::string>(), content = body["feedback_content"].get<std::string>();
  // The limits count bytes, not characters. The content must not be empty, but the email and the
  // image may be.
  if (email.size() > 254 || content.empty() || content.size() > 10000 || image.size() > 2048)
    return {10026, json()};
  Statement s(db, "INSERT INTO feedback (user_id, email, content, image, created_ms) VALUES (?, ?, ?, ?, ?)");
  s.Bind(1, call.userId).Bind(2, email).Bind(3, content).Bind(4, image).Bind(5, Now()).Step();
  return {10000, json::object()};
}

}  // namespace Services
