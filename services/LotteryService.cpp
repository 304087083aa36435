// The stand-in service: start and stop, the routes, and the read-only views for tests.
//
// Its parts: ServiceCrypto (its own OpenSSL code), ServiceStore (SQLite helpers), ServiceSettings,
// ServiceRequests (request checks and faults), LotteryEndpoints, UploadEndpoints.
#include "services/LotteryService.h"

#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "engine/core/Log.h"
#include "services/LotteryServiceImpl.h"
#include "services/ServiceStore.h"

namespace Services {

// Brings up one or two HTTPS servers over a shared Impl and takes them down again. Start loads the
// settings, prepares the upload folder and the database, registers the routes, binds the ports and
// only then starts one listening thread per server. The handlers on those threads work on the same
// Impl as the views and fault setters below, so the latter take dbMutex or faultMutex, or read
// atomics. Stop undoes all this and also runs after a failed Start and on destruction. The balance
// and count views need a started service, because they query its open database.
LotteryService::LotteryService() : m_impl(std::make_unique<Impl>()) {}
LotteryService::~LotteryService() {
  Stop();
}

bool LotteryService::Start(const ServiceOptions& options, std::string* error) {
  std::string why;
  // Each failure in Start leaves through here, so a half-built service is released by the same
  // Stop that ends a running one. No thread has been started by the last call to it.
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    Stop();
    return false;
  };
  auto& d = *m_impl;
  d.options = options;
  auto settings = LoadSettings(options.settings, why);
  if (!settings) return fail(why);
  d.settings = *settings;
  std::error_code ec;
  d.uploadDir = options.dataDir / "uploads";
  // Makes dataDir as well when it is absent, which the open below depends on: SQLite creates a
  // database file but not its folder.
  std::filesystem::create_directories(d.uploadDir, ec);
  if (ec) return fail("cannot make " + d.uploadDir.string() + ": " + ec.message());
  if (options.testFaults && !Loopback(options.bind))
    return fail("the fault route is for tests on loopback only, not on " + options.bind);
  // SQLite usually hands back a handle even when opening fails; it sits in d.db, so the Stop
  // inside fail closes it.
  if (sqlite3_open((options.dataDir / "service.sqlite").string().c_str(), &d.db) != SQLITE_OK)
    return fail("cannot open the service database");
  try {
    // FULL: a credit that was answered survives a power loss. A short busy wait: every request waits on the
    // one connection, so a lock held elsewhere is answered 503 soon rather than stalling them all.
    Exec(d.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=200;");
    CreateTables(d.db);
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  if (options.port < 0 || options.port > 65535 || options.uploadPort < -1 || options.uploadPort > 65535)
    return fail("a port out of range");
  auto makeServer = [&](std::unique_ptr<httplib::SSLServer>& server, std::size_t maxBody) {
    server = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
    if (!server->is_valid()) return false;
    // A connection holds a worker from its first byte, the TLS handshake included; more workers than idle
    // connections a client may leave open keep the others served, and the handshake wait frees them soon.
    const std::size_t workers = static_cast<std::size_t>(std::max(1, options.workers));
    // The count is captured by value because the library calls this when the server begins to
    // listen, after makeServer has returned. The library then owns the pool.
    server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server->set_payload_max_length(maxBody);
    server->set_read_timeout(options.handshakeSeconds, 0);
    server->set_write_timeout(options.handshakeSeconds, 0);
    server->set_keep_alive_timeout(options.keepAliveSeconds);
    server->set_keep_alive_max_count(1000);
    server->set_tcp_nodelay(true);  // answers leave in pieces; without it each waits for a delayed ACK
    // A body the route does not take is refused before it is read (a chunked one has no length to check).
    server->set_pre_routing_handler([maxBody](const httplib::Request& req, httplib::Response& res) {
      const bool hasBody =
          req.has_header("Transfer-Encoding") ||
          (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
      if (hasBody && req.method != "POST") {
        RefuseAndClose(req, res, 413, "no body is taken here");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.has_header("Content-Length")) {
        const std::string length = req.get_header_value("Content-Length");
        // The size test comes before stoull: twelve digits at most cannot overflow it, and text
        // that is not a number never reaches it. With maxBody 65536, a length of "65536" passes
        // and "65537" is refused.
        if (length.empty() || length.size() > 12 ||
            length.find_first_not_of("0123456789") != std::string::npos || std::stoull(length) > maxBody) {
          RefuseAndClose(req, res, 413, "body too large");
          return httplib::Server::HandlerResponse::Handled;
        }
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Content-Type-Options", "nosniff");
    });
    server->set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
          engine::LogError("service: " + req.path + ": an unexpected failure");
          // Starts from an empty response, so that headers or content set before the exception do
          // not go out with the 500.
          res = httplib::Response();
          res.status = 500;
          res.set_content("internal error", "text/plain");
        });
    return true;
  };
  // Binds the port and stores the one in use in bound: port 0 lets the system choose, and -1 marks
  // a failed bind. Listening a second time on the same socket only raises its backlog.
  auto listen = [&](httplib::SSLServer& server, int port, int& bound) {
    // The listening socket is kept for the backlog: the library asks for a handful only.
    int socket = -1;
    server.set_socket_options([&socket](int fd) {
      int yes = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      socket = fd;
    });
    bound = port == 0 ? server.bind_to_any_port(options.bind)
                      : (server.bind_to_port(options.bind, port) ? port : -1);
    // The callback set above refers to the local socket variable, so it is replaced before that
    // goes out of scope.
    server.set_socket_options([](int) {});
    if (bound <= 0 || socket < 0) return false;
    return ::listen(socket, SOMAXCONN) == 0;
  };
  // Any other POST is refused without its body being read.
  auto refuseOthers = [](httplib::SSLServer& server) {
    server.Post(".*", [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
      RefuseAndClose(req, res, 404, "no such route");
    });
  };
  if (!makeServer(d.lottery, 64 * 1024)) return fail("cannot load the certificate or key");
  d.Route("GET", "/api/v3/user", &Impl::UserInfo, false);
  d.Route("POST", "/api/v3/user/sync", &Impl::UserSync, false);
  d.Route("POST", "/api/v3/lottery", &Impl::Lottery, true);
  d.Route("POST", "/api/v3/claim", &Impl::Claim, true);
  d.Route("POST", "/api/v3/user/asset", &Impl::UpdateAsset, true);
  d.Route("POST", "/api/v3/activity/custom/add", &Impl::CustomAdd, true);
  d.Route("POST", "/api/v3/consume", &Impl::Consume, true);
  d.Route("POST", "/api/v3/feedback", &Impl::Feedback, true);
  // Without testFaults the path is not registered, and a POST to it ends in the 404 of
  // refuseOthers.
  if (options.testFaults)
    d.lottery->Post("/admin/fault",
                    [&d](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) { d.Admin(req, res, reader); });
  // Has to follow the routes: handlers are tried in the order they were added, and this pattern
  // matches every path.
  refuseOthers(*d.lottery);
  if (!listen(*d.lottery, options.port, d.lotteryPort))
    return fail("cannot listen on " + options.bind + ":" + std::to_string(options.port));

  // With -1 d.upload stays null, which the wait below and Stop both check for.
  if (options.uploadPort >= 0) {
    if (!makeServer(d.upload, 4 * 1024 * 1024)) return fail("cannot load the certificate or key");
    d.upload->Post("/api/v1/upload",
                   [&d](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) { d.Upload(req, res, reader); });
    d.upload->Get(R"(/uploads/([0-9a-f]{32})\.(jpg|png|bmp))",
                  [&d](const httplib::Request& req, httplib::Response& res) { d.Fetch(req, res); });
    refuseOthers(*d.upload);
    if (!listen(*d.upload, options.uploadPort, d.uploadPort))
      return fail("cannot listen on " + options.bind + ":" + std::to_string(options.uploadPort));
    d.uploadThread = std::thread([&d] { d.upload->listen_after_bind(); });
  }
  d.lotteryThread = std::thread([&d] { d.lottery->listen_after_bind(); });
  // The library's stop() acts only on a running server. Returning sooner would let an early Stop
  // miss a server about to run and then wait forever in join.
  while (!d.lottery->is_running() || (d.upload && !d.upload->is_running()))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// The order matters: the servers stop, their threads are joined, and only then do the servers and
// the database go, since handlers still at work use both. Each step checks for its object first,
// so a second call does nothing.
void LotteryService::Stop() {
  auto& d = *m_impl;
  if (d.lottery) d.lottery->stop();
  if (d.upload) d.upload->stop();
  if (d.lotteryThread.joinable()) d.lotteryThread.join();
  if (d.uploadThread.joinable()) d.uploadThread.join();
  d.lottery.reset();
  d.upload.reset();
  if (d.db) sqlite3_close(d.db);
  d.db = nullptr;
}

// The port really bound, which is how a caller that asked for port 0 learns the number; 0 before
// the first Start.
int LotteryService::Port() const {
  return m_impl->lotteryPort;
}
int LotteryService::UploadPort() const {
  return m_impl->uploadPort;
}

void LotteryService::SetFault(const Fault& fault) {
  std::lock_guard lock(m_impl->faultMutex);
  m_impl->faults = {fault};
}

void LotteryService::AddFault(const Fault& fault) {
  std::lock_guard lock(m_impl->faultMutex);
  m_impl->faults.push_back(fault);
}

// Replaces the earlier offset rather than adding to it; Impl::Now adds it to the real time on each
// call.
void LotteryService::SetClockOffset(long long ms) {
  m_impl->clockOffset = ms;
}

// Takes the lock because the request handlers share this one connection. Cash is stored as whole
// cents, so 300 reads "3.00".
std::string LotteryService::CashBalance(const std::string& userId) const {
  std::lock_guard lock(m_impl->dbMutex);
  Statement s(m_impl->db, "SELECT cash_cents FROM accounts WHERE user_id = ?");
  s.Bind(1, userId);
  return s.Step() ? CentsText(s.Int(0)) : "";
}

// Returns -1 when there is no account, to tell that from an account with 0 coins.
long long LotteryService::CoinBalance(const std::string& userId) const {
  std::lock_guard lock(m_impl->dbMutex);
  Statement s(m_impl->db, "SELECT coins FROM accounts WHERE user_id = ?");
  s.Bind(1, userId);
  return s.Step() ? s.Int(0) : -1;
}

std::size_t LotteryService::UploadCount() const {
  std::lock_guard lock(m_impl->dbMutex);
  Statement s(m_impl->db, "SELECT COUNT(*) FROM uploads");
  return s.Step() ? static_cast<std::size_t>(s.Int(0)) : 0;
}

long long LotteryService::RequestCount() const {
  return m_impl->requests;
}

}  // namespace Services
