// Sections: helpers, scheduler (the shell's thread), purchase ledger, the shell's state, its methods by name.
#include "shell/DesktopShell.h"

#include <spawn.h>
#include <sqlite3.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "BuildSettings.h"
#include "engine/core/Log.h"
#include "engine/crypto/Crypto.h"

extern char** environ;

namespace shell {

using engine::BridgeArg;
using nlohmann::json;

namespace {

// Wall-clock time, for stamps that are stored. The scheduler uses the steady clock instead, so
// setting the system clock does not move its tasks.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One call's arguments, read by position; a missing or mistyped one throws, as a native error would.
class Args {
 public:
  // Both arguments are kept by reference, so an Args is good only during the call that made it; a
  // handler must copy out what a later task needs.
  Args(const std::string& method, const std::vector<BridgeArg>& values)
      : m_method(method), m_values(values) {}
  std::string Text(std::size_t i) const { return Get<std::string>(i, "text"); }
  int Int(std::size_t i) const { return Get<int>(i, "an int"); }
  bool Bool(std::size_t i) const { return Get<bool>(i, "a bool"); }

 private:
  // The held type must match exactly, with no conversion: an int where a bool is expected throws
  // just as a missing argument does.
  template <class T>
  T Get(std::size_t i, const char* kind) const {
    if (i >= m_values.size())
      throw std::invalid_argument(m_method + ": missing argument " + std::to_string(i));
    const T* v = std::get_if<T>(&m_values[i]);
    if (!v) throw std::invalid_argument(m_method + ": argument " + std::to_string(i) + " is not " + kind);
    return *v;
  }
  const std::string& m_method;
  const std::vector<BridgeArg>& m_values;
};

// The ids the game's bridge gives its answers.
constexpr int kPayAnswer = 102;
constexpr int kVideoAnswer = 103;
constexpr int kSubscribeAnswer = 106;
constexpr int kPickerAnswer = 107;

// Remote switches the desktop edition answers unconfigured.
constexpr int kAdSwitch = 772;
constexpr int kSubscribeOfferSwitch = 1053;

// Empty pieces are dropped, so "a##b#" gives a and b, and an empty text gives no ids.
std::vector<std::string> SplitIds(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string piece;
  while (std::getline(in, piece, '#'))
    if (!piece.empty()) out.push_back(piece);
  return out;
}

// The reverse of SplitIds for ids that are not empty and hold no '#'.
std::string JoinIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : "#") + id;
  return out;
}

ShellSettings::Outcome OutcomeFromText(const std::string& text) {
  if (text == "fail") return ShellSettings::Outcome::Fail;
  if (text == "never") return ShellSettings::Outcome::Never;
  if (text != "succeed")
    engine::LogWarning("shell settings: unknown outcome \"" + text + "\", using succeed");
  return ShellSettings::Outcome::Succeed;
}

// Runs a program with argv (no shell in between). With output, its standard output is read until it exits.
bool Spawn(const std::vector<std::string>& argv, std::string* output, pid_t* pidOut = nullptr,
           std::atomic<pid_t>* running = nullptr) {
  std::vector<char*> cargv;
  // The pointers lead into argv's own strings, so argv must stay unchanged until the program has
  // been spawned.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    if (pipe(pipeFds) != 0) return false;
    // The child's standard output becomes the write end of the pipe; it has no use for the read
    // end.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the read loop below would never see the end of the
  // output, even after the child has exited.
  if (output) close(pipeFds[1]);
  if (rc != 0) {
    if (output) close(pipeFds[0]);
    return false;
  }
  if (pidOut) *pidOut = pid;
  // Published while the child runs, so another thread can signal it during the blocking read and
  // wait below.
  if (running) *running = pid;
  if (output) {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Cleared once the child is reaped, since the system may then give its pid to another process.
  if (running) *running = 0;
  // A program ended by a signal counts as failed, like one with a non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The picker's answer when the player closed it without choosing.
constexpr const char* kPickerCancelled = "-2";

// Looks for an executable in each folder of PATH, skipping empty entries; without PATH nothing is
// found.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream in(path);
  std::string dir;
  while (std::getline(in, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace

bool IsOpenableUrl(const std::string& url) {
  std::string lower(url.substr(0, 8));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t hostStart = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
  // Refuses another scheme, a prefix with nothing after it, and links above 2048 characters.
  if (hostStart == 0 || url.size() <= hostStart || url.size() > 2048) return false;
  if (url[hostStart] == '/' || url[hostStart] == '?' || url[hostStart] == '#') return false;
  // Spaces and control characters are refused anywhere in the link; bytes above 0x7f pass.
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// Micros are millionths of the currency unit, rounded to the nearest amount shown. 4990000 USD
// micros give (4990000 + 5000) / 10000 = 499 cents and "$4.99"; 120000000 JPY micros give "¥120",
// as yen and won are shown without decimals. A currency with no symbol in the table has its code
// after the amount, as in "4.99 CAD".
std::string FormatPrice(long long micros, const std::string& currencyCode) {
  bool whole = currencyCode == "JPY" || currencyCode == "KRW";
  char amount[64];
  if (whole) {
    std::snprintf(amount, sizeof amount, "%lld", (micros + 500000) / 1000000);
  } else {
    long long cents = (micros + 5000) / 10000;
    std::snprintf(amount, sizeof amount, "%lld.%02lld", cents / 100, cents % 100);
  }
  static const std::map<std::string, std::string> symbols{
      {"USD", "$"}, {"EUR", "€"}, {"GBP", "£"}, {"JPY", "¥"}, {"KRW", "₩"}};
  auto it = symbols.find(currencyCode);
  return it != symbols.end() ? it->second + amount : std::string(amount) + " " + currencyCode;
}

// A missing file is normal and gives the defaults. A key that is absent keeps its default, while a
// wrong type or bad JSON throws and gives up the whole file.
ShellSettings ShellSettings::Load(const std::filesystem::path& file, std::filesystem::path dataDir) {
  ShellSettings s;
  s.dataDir = std::move(dataDir);
  std::ifstream in(file);
  if (!in) return s;
  try {
    json j = json::parse(in);
    // An absent section leaves the answer untouched; a negative delay counts as 0.
    auto answer = [&](const char* name, Answer& a) {
      if (!j.contains(name)) return;
      const json& v = j[name];
      a.outcome = OutcomeFromText(v.value("outcome", std::string("succeed")));
      a.delaySeconds = std::max(0.0, v.value("delay_seconds", 0.0));
    };
    answer("video", s.video);
    answer("purchase", s.purchase);
    answer("picker", s.picker);
    s.pickerPath = j.value("picker_path", s.pickerPath);
    s.useFileChooser = j.value("use_file_chooser", s.useFileChooser);
    if (j.contains("catalogue")) s.catalogueFile = j["catalogue"].get<std::string>();
    if (j.contains("ab_data")) {
      for (const auto& [id, data] : j["ab_data"].items()) {
        // A JSON string is used without its quotes, anything else as its JSON text, so a table may
        // be written either way in the file.
        s.abData[std::stoi(id)] = data.is_string() ? data.get<std::string>() : data.dump();
      }
    }
    if (j.contains("subscribe_state")) s.subscribeState = j["subscribe_state"].get<int>();
    if (j.contains("buyer_state")) s.buyerState = j["buyer_state"].get<int>();
    s.withholdStartNotices = j.value("withhold_start_notices", s.withholdStartNotices);
    s.channel = j.value("channel", s.channel);
    s.country = j.value("country", s.country);
  } catch (const std::exception& e) {
    engine::LogError("shell settings " + file.string() + " unreadable, using defaults: " + e.what());
    // Starts again from defaults because s may already hold some of the values read before the
    // error; only the data folder is kept.
    ShellSettings fresh;
    fresh.dataDir = s.dataDir;
    return fresh;
  }
  return s;
}

// The shell's own thread: runs tasks at their time, in time order (ties in the order given).
class Scheduler {
 public:
  // The thread starts here and uses the mutex, conditions and flags at once, so m_thread has to
  // remain the last member.
  Scheduler() : m_thread([this] { Run(); }) {}
  ~Scheduler() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    // Waits for a task already running. Tasks still queued are dropped, since Run checks m_stop
    // before it takes the next one.
    m_thread.join();
  }
  void After(double seconds, std::function<void()> task) {
    auto at =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    {
      std::lock_guard lock(m_mutex);
      // The serial number makes each key unique and keeps tasks of the same instant in the order
      // given.
      m_tasks.emplace(std::make_pair(at, m_serial++), std::move(task));
    }
    m_wake.notify_all();
  }
  // Waits for delayed tasks as well, since they stay in the map until they run. A task must not
  // call this: m_running is true while it runs, so the wait would not end.
  void Drain() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && !m_running; });
  }

 private:
  void Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
      if (m_tasks.empty()) {
        // After any wake the loop starts over, because the wake may mean a stop, a new earliest
        // task or nothing at all.
        m_wake.wait(lock);
        continue;
      }
      auto first = m_tasks.begin();
      if (std::chrono::steady_clock::now() < first->first.first) {
        // Sleeps until the earliest task is due, but After wakes it sooner, so a new task with an
        // earlier time is not held up.
        m_wake.wait_until(lock, first->first.first);
        continue;
      }
      // Taken out of the map before it runs, so the task may itself call After while the lock is
      // released. m_running covers the gap: without it Drain could find the map empty and return
      // before the task had finished.
      auto task = std::move(first->second);
      m_tasks.erase(first);
      m_running = true;
      lock.unlock();
      // An exception leaving the thread would end the whole program, so a failing task is logged
      // and the next one still runs.
      try {
        task();
      } catch (const std::exception& e) {
        engine::LogError(std::string("shell task failed: ") + e.what());
      }
      lock.lock();
      m_running = false;
      m_idle.notify_all();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_wake, m_idle;
  std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::function<void()>> m_tasks;
  std::uint64_t m_serial = 0;
  bool m_stop = false;
  bool m_running = false;
  std::thread m_thread;
};

// Purchases and the shell's saved state in their own SQLite file; bound parameters only.
class Ledger {
 public:
  // Tries, in order, the file itself, a new file once a damaged one is moved aside or a memory
  // copy of one that cannot be used, and last an empty ledger in memory. The shell goes on in each
  // case, with the log telling which was used.
  explicit Ledger(const std::filesystem::path& file) {
    const int rc = Open(file);
    if (rc == SQLITE_OK) return;
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) {
      // A damaged ledger is kept aside for inspection and a new one started.
      std::error_code ec;
      auto aside = file;
      aside += ".damaged";
      std::filesystem::rename(file, aside, ec);
      engine::LogError("shell ledger " + file.string() + " is damaged" +
                       (ec ? " and could not be moved aside: " + ec.message() : ", moved aside"));
      // Tried again only if the rename worked; otherwise the damaged file would still be in the
      // way.
      if (!ec && Open(file) == SQLITE_OK) return;
    } else {
      // A full disk or a read-only folder: the ledger is intact, so this run works on a copy in memory.
      engine::LogError("shell ledger " + file.string() + " cannot be written (" + sqlite3_errstr(rc) +
                       "); purchases of this run are kept in memory only");
      if (CopyToMemory(file)) return;
    }
    engine::LogError("shell ledger cannot be made; purchases are kept for this run only");
    Open(":memory:");
  }
  ~Ledger() {
    if (m_db) sqlite3_close(m_db);
  }

  void Record(const std::string& productId, bool subscription, const std::string& entrance) {
    // All parameters are bound as text; the INTEGER columns turn "1" or a time back into numbers
    // when they are stored.
    Exec(
        "INSERT INTO purchases(product_id, subscription, entrance, acknowledged, time) VALUES(?, ?, ?, 0, ?)",
        {productId, subscription ? "1" : "0", entrance, std::to_string(NowMs())});
  }
  void Acknowledge(const std::string& productId) {
    // Closes only the oldest open row of the product. With two open purchases of the same product,
    // the first call closes the one with the lower id and the other stays in Unacknowledged.
    Exec(
        "UPDATE purchases SET acknowledged = 1 WHERE id = (SELECT id FROM purchases WHERE product_id = ? AND "
        "acknowledged = 0 ORDER BY id LIMIT 1)",
        {productId});
  }
  std::vector<std::string> Unacknowledged() {
    return Column("SELECT product_id FROM purchases WHERE acknowledged = 0 ORDER BY id", {});
  }
  bool AnyPurchase() {
    // The count comes back as text, so no purchases reads "0"; a failed query gives no rows and
    // also counts as none.
    auto rows = Column("SELECT COUNT(*) FROM purchases", {});
    return !rows.empty() && rows[0] != "0";
  }
  std::optional<std::string> Get(const std::string& key) {
    auto rows = Column("SELECT value FROM state WHERE key = ?", {key});
    if (rows.empty()) return std::nullopt;
    return rows[0];
  }
  void Set(const std::string& key, const std::string& value) {
    Exec("INSERT INTO state(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
         {key, value});
  }

 private:
  // SQLITE_OK, or why the file could not be opened with its schema.
  int Open(const std::filesystem::path& file) {
    // Open can be called again on the fallback paths, so the handle of an earlier attempt is
    // closed first.
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
    // SQLite usually hands out a handle even when opening fails; it stays in m_db until the next
    // Open or the destructor closes it.
    if (int rc = sqlite3_open(file.c_str(), &m_db); rc != SQLITE_OK) return rc;
    // Waits up to two seconds for a lock held by another connection before giving up as busy.
    sqlite3_busy_timeout(m_db, 2000);
    // Opening reads little of the file, so damage or a folder that cannot be written often shows
    // only when the schema runs; its code is what the constructor judges by.
    return sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr);
  }
  // The file's rows, read only, into a ledger in memory.
  bool CopyToMemory(const std::filesystem::path& file) {
    sqlite3* source = nullptr;
    bool copied = false;
    if (sqlite3_open_v2(file.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        Open(":memory:") == SQLITE_OK) {
      if (sqlite3_backup* backup = sqlite3_backup_init(m_db, "main", source, "main")) {
        // -1 copies all pages in one step; any result but SQLITE_DONE means the copy is
        // incomplete.
        copied = sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        sqlite3_backup_finish(backup);
      }
    }
    if (source) sqlite3_close(source);
    // The backup replaces everything in the memory database, so the schema has to run after it to
    // add tables the source lacks.
    return copied && sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  static constexpr const char* kSchema =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE IF NOT EXISTS purchases(id INTEGER PRIMARY KEY AUTOINCREMENT, product_id TEXT NOT NULL, "
      "subscription INTEGER NOT NULL, entrance TEXT NOT NULL, acknowledged INTEGER NOT NULL, time INTEGER "
      "NOT "
      "NULL);"
      "CREATE TABLE IF NOT EXISTS state(key TEXT PRIMARY KEY, value TEXT NOT NULL);";
  // The caller must hold m_mutex and finalize the statement. Null means the SQL could not be
  // prepared, which has been logged here.
  sqlite3_stmt* Prepare(const char* sql, const std::vector<std::string>& params) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
      engine::LogError(std::string("shell ledger: ") + sqlite3_errmsg(m_db));
      return nullptr;
    }
    for (std::size_t i = 0; i < params.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].c_str(), static_cast<int>(params[i].size()),
                        SQLITE_TRANSIENT);
    return st;
  }
  // A failure is logged and not reported to the caller. The lock is held until the end so that the
  // message read from m_db belongs to this statement and not to one on another thread.
  void Exec(const char* sql, const std::vector<std::string>& params) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = Prepare(sql, params);
    if (!st) return;
    if (sqlite3_step(st) != SQLITE_DONE)
      engine::LogError(std::string("shell ledger: ") + sqlite3_errmsg(m_db));
    sqlite3_finalize(st);
  }
  // Gives the first column of every row as text, with NULL as an empty string. A query that cannot
  // be prepared looks the same as one without rows.
  std::vector<std::string> Column(const char* sql, const std::vector<std::string>& params) {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    sqlite3_stmt* st = Prepare(sql, params);
    if (!st) return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(st);
    return out;
  }
  sqlite3* m_db = nullptr;
  std::mutex m_mutex;
};

// The state behind the bridge. A call finds its handler through Methods and runs on the caller's
// thread; a result that takes time goes back through Answer, at once or from the scheduler's
// thread. Tasks capture this object's address, so the members they use must outlive the scheduler.
struct DesktopShell::Impl {
  // A bridge method's handler: its text result, or nullopt for a method without one.
  using Method = std::function<std::optional<std::string>(Impl&, const Args&)>;
  // Every bridge method the shell answers, by name.
  static const std::map<std::string, Method, std::less<>>& Methods();

  ShellSettings settings;
  engine::EngineEntry toGame;
  AdOverlay overlay;
  PurchaseSheet sheet;
  Launcher launcher;
  std::unique_ptr<Ledger> ledger;
  std::vector<json> catalogue;
  std::string deviceId;
  std::mutex eventsMutex;
  // Set by Spawn on the shell's thread and read by the destructor on another, hence atomic; 0
  // means no chooser is open.
  std::atomic<pid_t> pickerPid{0};
  std::unique_ptr<Scheduler> scheduler;  // last: its thread stops first

  ~Impl() {
    // A file chooser still open would hold the shell's thread.
    if (pid_t pid = pickerPid.load(); pid > 0) kill(pid, SIGTERM);
  }

  void Send(const std::string& entryPoint, const std::string& arg) {
    if (toGame) toGame(entryPoint, arg);
  }
  // The game gets the id and the payload in one text: a successful payment is "102:1", a refused
  // one "102:0".
  void Answer(int id, const std::string& payload) { Send("Response", std::to_string(id) + ":" + payload); }
  // After the settings' delay: at once on the caller's thread, or later from the shell's thread.
  void Later(double seconds, std::function<void()> task) {
    // Without a delay the game's entry is called before the bridge method has returned.
    if (seconds <= 0) {
      task();
    } else {
      scheduler->After(seconds, std::move(task));
    }
  }

  void AppendEvent(json event) {
    event["time"] = NowMs();
    // Events can come from more than one thread; the lock keeps each JSON object whole on its own
    // line.
    std::lock_guard lock(eventsMutex);
    std::ofstream out(settings.dataDir / kEventsFile, std::ios::app);
    out << event.dump() << '\n';
    if (!out) engine::LogError("shell: events.jsonl not writable");
  }

  void LoadCatalogue() {
    std::filesystem::path file = settings.catalogueFile;
    if (file.empty()) file = PUSHER_SHELL_CATALOGUE;
    std::ifstream in(file);
    try {
      json j = json::parse(in);
      for (auto& p : j) {
        // A missing price falls back to a JSON null, which is not an integer, so such a product is
        // skipped with a warning while the others load.
        if (p.is_object() && p.contains("productId") && p["productId"].is_string() &&
            p.value("price_amount_micros", json()).is_number_integer())
          catalogue.push_back(p);
        else
          engine::LogWarning("shell catalogue: product without id or price skipped");
      }
    } catch (const std::exception& e) {
      engine::LogError("shell catalogue " + file.string() +
                       " unreadable, the store knows no product: " + e.what());
    }
  }
  // The pointer leads into the catalogue, which is filled once during construction and not changed
  // afterwards, so it stays valid for the shell's life.
  const json* Product(const std::string& id) const {
    for (const auto& p : catalogue)
      if (p["productId"] == id) return &p;
    return nullptr;
  }
  static bool IsSubscription(const json& p) { return p.value("type", std::string()) == "subs"; }

  void LoadDeviceId() {
    auto file = settings.dataDir / kDeviceIdFile;
    std::ifstream in(file);
    std::string id;
    std::getline(in, id);
    // 36 characters is the length of a GUID in text form, hyphens included. An empty or missing
    // file fails this test too, but only a file with other content gets the warning below.
    bool valid = id.size() == 36 && std::all_of(id.begin(), id.end(),
                                                [](unsigned char c) { return std::isxdigit(c) || c == '-'; });
    if (valid) {
      deviceId = id;
      return;
    }
    if (!id.empty()) engine::LogWarning("shell: device id file unreadable, making a new identity");
    deviceId = engine::crypto::NewGuid();
    auto tmp = file;
    tmp += ".tmp";
    // Written to a second file and then renamed over the real one, so a crash cannot leave half an
    // id behind. The unnamed stream closes at the end of this statement, before the rename.
    std::ofstream(tmp) << deviceId << '\n';
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    // The new id is still used for this run; without the saved file the next run makes another.
    if (ec) engine::LogError("shell: device id not saved: " + ec.message());
  }

  int SubscribeState() {
    // A state from the settings file wins over the saved one; with neither, the player counts as
    // not subscribed, 0.
    if (settings.subscribeState) return *settings.subscribeState;
    auto saved = ledger->Get("subscribe_state");
    return saved ? std::atoi(saved->c_str()) : 0;
  }
  int BuyerState() {
    if (settings.buyerState) return *settings.buyerState;
    // Any recorded purchase, acknowledged or not, makes the player a buyer.
    return ledger->AnyPurchase() ? 1 : 0;
  }

  void EnterGame() {
    if (settings.withholdStartNotices) {
      engine::LogInfo("shell: start notices withheld (withhold_start_notices)");
      return;
    }
    Send("SetUseNetWorkTime", "1");
    Send("NotifySubscribeState", std::to_string(SubscribeState()));
    Send("NotifyTargetState", std::to_string(BuyerState()));
    auto pending = ledger->Unacknowledged();
    // Reports purchases the game has not acknowledged, such as those whose answer was lost in an
    // earlier run. The ids are joined with '#', the form AcknowledgePurchaseBridge takes back, and
    // a product bought twice appears twice.
    if (!pending.empty()) Send("ResetPayInfo", JoinIds(pending));
  }

  void Pay(const std::string& productId, const std::string& entrance, bool subscription) {
    int answerId = subscription ? kSubscribeAnswer : kPayAnswer;
    const json* product = Product(productId);
    // Asking for a subscription as a plain product, or the reverse, is answered like an unknown
    // product.
    if (!product || IsSubscription(*product) != subscription) {
      engine::LogWarning("shell store: unknown product " + productId);
      Later(settings.purchase.delaySeconds, [this, answerId] { Answer(answerId, "0"); });
      return;
    }
    // The store has charged once the player confirms: the ledger has it before any answer leaves, and the
    // answer follows after the store's delay.
    auto charge = [this, productId, entrance, subscription, answerId](bool confirmed) {
      // A player who declines and a store set to fail look the same to the game: "0", with nothing
      // in the ledger.
      if (!confirmed || settings.purchase.outcome == ShellSettings::Outcome::Fail) {
        Later(settings.purchase.delaySeconds, [this, answerId] { Answer(answerId, "0"); });
        return;
      }
      ledger->Record(productId, subscription, entrance);
      if (subscription) {
        ledger->Set("subscribe_state", "1");
        // Drops the state given by the settings file, which would otherwise hide the subscription
        // just saved in the ledger.
        settings.subscribeState.reset();
      }
      engine::LogInfo("shell store: purchase of " + productId + " charged");
      // The purchase is already recorded but not acknowledged, so the next EnterGame brings it up
      // again through ResetPayInfo.
      if (settings.purchase.outcome == ShellSettings::Outcome::Never) {
        engine::LogInfo("shell store: the answer for " + productId + " is lost");
        return;
      }
      Later(settings.purchase.delaySeconds, [this, answerId] { Answer(answerId, "1"); });
    };
    // With no sheet to ask the player, the purchase counts as confirmed.
    if (!sheet) return charge(true);
    const std::string currency = product->value("price_currency_code", std::string("USD"));
    // The sheet may call charge after Pay has returned, which is why charge holds copies of its
    // texts and not references.
    sheet(product->value("title", productId),
          FormatPrice((*product)["price_amount_micros"].get<long long>(), currency), charge);
  }

  std::string Prices(const std::string& ids, bool subscription) {
    json out = json::array();
    for (const auto& id : SplitIds(ids)) {
      const json* p = Product(id);
      // Unknown ids and products of the other kind are left out, so the list can be shorter than
      // the one asked for.
      if (!p || IsSubscription(*p) != subscription) continue;
      // A copy, so the fields added below do not end up in the catalogue.
      json record = *p;
      std::string currency = p->value("price_currency_code", std::string("USD"));
      record["price_currency_code"] = currency;
      record["price"] = FormatPrice((*p)["price_amount_micros"].get<long long>(), currency);
      record["skuDetailsToken"] = "desktop-" + id;
      // Optional fields are filled with empty text, so every record in the answer has the same
      // keys.
      for (const char* key : {"type", "title", "description", "subscriptionPeriod", "freeTrialPeriod"})
        if (!record.contains(key)) record[key] = "";
      out.push_back(record);
    }
    return out.dump();
  }

  void WatchVideo() {
    auto done = [this](bool watched) { Answer(kVideoAnswer, watched ? "1" : "0"); };
    // An overlay decides the outcome itself through done; the video settings apply only without
    // one.
    if (overlay) {
      overlay("video", done);
      return;
    }
    Later(settings.video.delaySeconds, [this, done] {
      // Never sends no answer at all, so the game's own handling of a missing one can be tried.
      if (settings.video.outcome == ShellSettings::Outcome::Never) return;
      done(settings.video.outcome == ShellSettings::Outcome::Succeed);
    });
  }

  void OpenGallery() {
    // A configured path or a forced outcome answers without a dialog, so Succeed with an empty
    // path is the only case that goes on to the file chooser.
    if (!settings.pickerPath.empty() || settings.picker.outcome != ShellSettings::Outcome::Succeed) {
      Later(settings.picker.delaySeconds, [this] {
        switch (settings.picker.outcome) {
          case ShellSettings::Outcome::Never:
            return;
          case ShellSettings::Outcome::Fail:
            Answer(kPickerAnswer, "");
            return;
          // Only Succeed gets here, and by the test above its path is not empty.
          default:
            Answer(kPickerAnswer, settings.pickerPath);
        }
      });
      return;
    }
    // The chooser is a graphical program, so it needs a display as well as zenity on the PATH;
    // otherwise the answer is an empty path.
    if (!settings.useFileChooser || !std::getenv("DISPLAY") || !OnPath("zenity")) {
      engine::LogInfo("shell picker: no picture path set and no file chooser");
      Later(settings.picker.delaySeconds, [this] { Answer(kPickerAnswer, ""); });
      return;
    }
    // Spawn blocks until the dialog closes, so it runs on the shell's thread to keep the game
    // going. Other delayed answers wait behind it for that time.
    scheduler->After(0, [this] {
      std::string chosen;
      pid_t pid = 0;
      // The path is printed with a line break, which is stripped below. Success with a path sends
      // the path, no output sends "-2", and output from a failed run sends an empty text.
      bool ok = Spawn({"zenity", "--file-selection", "--title=Choose a picture",
                       "--file-filter=Pictures | *.png *.jpg *.jpeg"},
                      &chosen, &pid, &pickerPid);
      (void)pid;
      while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
      // Closed or cancelled (zenity exits 1 and prints nothing): the bridge's "the player cancelled".
      Answer(kPickerAnswer, ok && !chosen.empty() ? chosen : chosen.empty() ? kPickerCancelled : "");
    });
  }

  void OpenUrl(const std::string& url) {
    if (!IsOpenableUrl(url)) {
      engine::LogWarning("shell: refused to open a link that is not http or https");
      return;
    }
    // Recorded before the launch, so the event shows that a link was asked for, not that a browser
    // opened.
    AppendEvent({{"kind", "link"}, {"event", "open_url"}, {"params", {{"url", url}}}});
    std::vector<std::string> argv{"xdg-open", url};
    // A launcher that has been set takes the place of starting xdg-open.
    if (launcher) {
      launcher(argv);
      return;
    }
    // Handed to the shell's thread because Spawn waits for the program to exit; argv is copied
    // since this call returns first.
    scheduler->After(0, [argv] {
      if (!Spawn(argv, nullptr)) engine::LogWarning("shell: xdg-open failed");
    });
  }

  std::string DevicesInfo() {
    // Zeroed first, so the texts taken from it are empty if uname fails.
    utsname u{};
    uname(&u);
    const std::string lang = DeviceLanguage();
    json info{{"app_version_number", BuildSettings::kVersionCode},
              {"channel", settings.channel},
              {"country", settings.country},
              {"did", deviceId},
              {"user_type", BuyerState()},
              {"lang", lang},
              {"net_type", "wifi"},
              {"phone_model", std::string("desktop ") + u.machine},
              {"system_version_name", std::string(u.sysname) + " " + u.release}};
    return info.dump();
  }
};

const std::map<std::string, DesktopShell::Impl::Method, std::less<>>& DesktopShell::Impl::Methods() {
  using Result = std::optional<std::string>;
  // Built on the first call and shared by all shells; the handlers hold no state and get the shell
  // they work on as their first argument.
  static const std::map<std::string, Method, std::less<>> methods{
      {"EnterGameBridge",
       [](Impl& s, const Args&) -> Result {
         s.EnterGame();
         return std::nullopt;
       }},
      {"FinishLoadingBridge",
       [](Impl&, const Args&) -> Result {
         engine::LogInfo("shell: loading finished");
         return std::nullopt;
       }},
      {"PlayAdsBridge",
       [](Impl& s, const Args& a) -> Result {
         engine::LogInfo("shell: interstitial for level " + std::to_string(a.Int(0)) + " at " + a.Text(1));
         // The game gets no answer for an interstitial, so the overlay's result is ignored.
         if (s.overlay) s.overlay("interstitial", [](bool) {});
         return std::nullopt;
       }},
      {"WatchVideoBridge",
       [](Impl& s, const Args&) -> Result {
         s.WatchVideo();
         // Says only that the request was taken; whether the video was watched comes later as
         // answer 103.
         return "true";
       }},
      {"SetBannerActiveBridge",
       [](Impl&, const Args& a) -> Result {
         engine::LogInfo(std::string("shell: banner ") + (a.Bool(0) ? "shown" : "hidden"));
         return std::nullopt;
       }},
      {"GetABDataByIdBridge",
       [](Impl& s, const Args& a) -> Result {
         // Unconfigured, the desktop edition's switches: ad breaks from level 5 every 180 s (the game's own
         // defaults) and no subscription offer at game entry.
         const int id = a.Int(0);
         // An entry from the settings file wins over the built-in answers below; an id known to
         // neither gives an empty text.
         if (auto it = s.settings.abData.find(id); it != s.settings.abData.end()) return it->second;
         if (id == kAdSwitch) return R"([{"ad_finish_show":5,"ad_split":180}])";
         if (id == kSubscribeOfferSwitch) return R"([{"start_popup":0}])";
         return std::string();
       }},
      {"Upload103Bridge",
       [](Impl& s, const Args& a) -> Result {
         s.AppendEvent({{"kind", "analytics"},
                        {"event", a.Text(0)},
                        {"params",
                         {{"statisticsObject", a.Text(1)},
                          {"entrance", a.Text(2)},
                          {"tab", a.Text(3)},
                          {"remark", a.Text(4)}}}});
         return std::nullopt;
       }},
      {"UploadAfEvent",
       [](Impl& s, const Args& a) -> Result {
         s.AppendEvent({{"kind", "attribution"}, {"event", a.Text(0)}, {"params", json::object()}});
         return std::nullopt;
       }},
      {"Upload59",
       [](Impl& s, const Args& a) -> Result {
         s.AppendEvent({{"kind", "impression"},
                        {"event", "Upload59"},
                        {"params", {{"itemId", a.Text(0)}, {"msg", a.Text(1)}, {"fromSub", a.Bool(2)}}}});
         return std::nullopt;
       }},
      {"GetVersionCodeBridge",
       [](Impl&, const Args&) -> Result { return std::to_string(BuildSettings::kVersionCode); }},
      {"GetDevicesInfoBridge", [](Impl& s, const Args&) -> Result { return s.DevicesInfo(); }},
      {"OpenGalleryBridge",
       [](Impl& s, const Args&) -> Result {
         s.OpenGallery();
         // As with the video, the chosen picture follows separately, as answer 107.
         return "true";
       }},
      {"GetPriceByProductIdBridge",
       [](Impl& s, const Args& a) -> Result { return s.Prices(a.Text(0), a.Bool(1)); }},
      {"PayBridge",
       [](Impl& s, const Args& a) -> Result {
         s.Pay(a.Text(0), a.Text(1), a.Bool(2));
         return std::nullopt;
       }},
      {"AcknowledgePurchaseBridge",
       [](Impl& s, const Args& a) -> Result {
         // Each id closes one purchase, so a product listed twice closes two.
         for (const auto& id : SplitIds(a.Text(0))) s.ledger->Acknowledge(id);
         return std::nullopt;
       }},
      {"OpenUrlBridge",
       [](Impl& s, const Args& a) -> Result {
         s.OpenUrl(a.Text(0));
         return std::nullopt;
       }},
      {"VibrateBridge",
       [](Impl&, const Args& a) -> Result {
         engine::LogInfo("shell: vibrate " + std::to_string(a.Int(0)) + " ms");
         return std::nullopt;
       }},
  };
  return methods;
}

std::string DeviceLanguage() {
  // The first set of the variables the C library reads for messages decides, as it would for any program.
  std::string locale;
  // A variable that is set but empty is passed over, so the next one decides.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name); v && *v) {
      locale = v;
      break;
    }
  std::string code;
  for (char c : locale) {
    // The language ends at the first separator: "pt_BR.UTF-8" leaves "pt".
    if (c == '_' || c == '.' || c == '@' || c == '-') break;
    // Anything but an ASCII letter before the separator means this is no language code.
    if (c < 'A' || (c > 'Z' && c < 'a') || c > 'z') return "en";
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'P' is 0x50 and becomes 'p',
    // 0x70.
    code += char(c | 0x20);
  }
  if (code.size() < 2 || code.size() > 3) return "en";  // "C", "POSIX", unset or not a language
  return code;
}

DesktopShell::DesktopShell(ShellSettings settings, engine::EngineEntry toGame)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->settings = std::move(settings);
  m_impl->toGame = std::move(toGame);
  std::error_code ec;
  // Comes first because the ledger and the device id are kept in this folder. A failure is not
  // reported here; the ledger then falls back to memory and the id is not saved.
  std::filesystem::create_directories(m_impl->settings.dataDir, ec);
  m_impl->ledger = std::make_unique<Ledger>(m_impl->settings.dataDir / kLedgerFile);
  m_impl->LoadCatalogue();
  m_impl->LoadDeviceId();
  // Started last, so its thread begins when the rest of the state is ready.
  m_impl->scheduler = std::make_unique<Scheduler>();
}

// Defined here and not in the class, because destroying the unique_ptr needs the complete Impl.
DesktopShell::~DesktopShell() = default;

void DesktopShell::SetAdOverlay(AdOverlay overlay) {
  // The callbacks are stored without a lock, so they should be in place before calls that use them
  // come from other threads.
  m_impl->overlay = std::move(overlay);
}
void DesktopShell::SetPurchaseSheet(PurchaseSheet sheet) {
  m_impl->sheet = std::move(sheet);
}
void DesktopShell::SetLauncher(Launcher launcher) {
  m_impl->launcher = std::move(launcher);
}
void DesktopShell::Drain() {
  m_impl->scheduler->Drain();
}
const std::string& DesktopShell::DeviceId() const {
  return m_impl->deviceId;
}

std::optional<std::string> DesktopShell::Call(const std::string& method, const std::vector<BridgeArg>& args) {
  const auto& methods = Impl::Methods();
  auto it = methods.find(method);
  // An unknown name is the same kind of exception as a bad argument, so a caller can handle both
  // in one place.
  if (it == methods.end()) throw std::invalid_argument("no bridge method " + method);
  // The temporary Args lives until the handler returns, which covers the references it holds.
  return it->second(*m_impl, Args(method, args));
}

}  // namespace shell
