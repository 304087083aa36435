// Stand-in for the lottery service and the image upload service: HTTPS on loopback, state in SQLite,
// authoritative for cash. One object serves both, each on a port of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace Services {

// Faults a test can ask for, so the client's failure paths meet a real server.
struct Fault {
  enum class Mode { None, Delay, Status, Drop, BadCipher, Code };
  Mode mode = Mode::None;
  int delayMs = 0;   // Delay: the answer comes this late (the request is still carried out)
  int status = 500;  // Status: answered with this HTTP status and not carried out
  int code = 19999;  // Code: carried out, but the envelope carries this service code
  int count = -1;    // requests affected; -1 = until cleared
  std::string path;  // only requests to this path; empty = every path
};

// Parses "delay:12000", "status:404", "drop", "badcipher", "code:10006" ("unknowncode" = an unknown code),
// "none", optionally followed by
// "@/api/v3/user" (one path) and "#3" (three requests). Returns false on a malformed text.
bool ParseFault(const std::string& text, Fault& fault);

struct ServiceOptions {
  std::string bind = "127.0.0.1";
  int port = 18443;        // lottery service; 0 = any free port
  int uploadPort = 18444;  // upload service; 0 = any free port, -1 = not served
  std::filesystem::path dataDir = "service-data";
  std::filesystem::path cert;
  std::filesystem::path key;
  std::filesystem::path settings;  // JSON settings file: credentials, prize tables, limits
  int keepAliveSeconds = 2;        // idle time before a kept-alive connection is closed; Stop waits this long
  int handshakeSeconds = 2;        // longest wait for a TLS handshake or the next piece of a request
  int workers = 640;               // connections served at once on each port, idle ones included
  bool testFaults = false;         // the fault route is served (tests only; loopback only)
};

class LotteryService {
 public:
  LotteryService();
  ~LotteryService();

  // Opens the store, loads the settings and starts listening; false with error set when anything fails.
  bool Start(const ServiceOptions& options, std::string* error = nullptr);
  void Stop();
  int Port() const;
  int UploadPort() const;

  // Replaces the faults in force with this one; AddFault adds one (the first that matches a request applies).
  void SetFault(const Fault& fault);
  void AddFault(const Fault& fault);
  // The server's clock offset in ms (tests move the service's time instead of the client's).
  void SetClockOffset(long long ms);

  // Read-only views for tests and the load check.
  std::string CashBalance(const std::string& userId) const;  // decimal text, "" when no account
  long long CoinBalance(const std::string& userId) const;
  std::size_t UploadCount() const;
  long long RequestCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Services
