/*
 * Exercises HttpService end to end over real sockets, against a shared TLS server with fixed
 * routes and two hand-written servers that break connections at chosen moments. A test hands a
 * request to Send together with a Result that counts callbacks, then turns Poll until the answer
 * is there, as callbacks run on the test's own thread. The CA file is state of the one shared
 * service, so the fixture sets it again before each test and checks afterwards that no request is
 * left in flight. Server code runs on other threads and shares flags and data with the tests
 * through atomics and a mutex.
 */
#include "engine/net/Http.h"

#include "engine/core/Log.h"
#include "engine/net/LoopbackTlsServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

using namespace engine::net;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// One form part as the server parsed it, copied out so a test can compare it after the request
// object is gone.
struct Upload {
  std::string name, fileName, contentType, content;
};

// The loopback server with the routes these tests use.
class TestServer {
 public:
  // Only registers the handlers; nothing listens until tls().Start() is called.
  TestServer() {
    auto& routes = m_tls.Routes();
    routes.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      // The fixed header and the echoed request header let one request show that headers travel in
      // both directions.
      res.set_header("X-Test", "yes");
      res.set_content("hello " + req.get_header_value("X-Echo"), "text/plain");
    });
    routes.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // The method goes back in a header because the body must stay a byte-exact copy of what was
      // posted.
      res.set_header("X-Method", req.method);
      res.set_content(req.body, req.get_header_value("Content-Type").c_str());
    });
    routes.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      // A 304 answer carries no content by the rules of HTTP, so it gets none here.
      if (res.status != 304) res.set_content("nope", "text/plain");
    });
    routes.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the answer back for up to 1000 steps of 10 ms, about ten seconds, unless m_release
      // ends the wait. The handler does not notice a client that gave up, so it may still be
      // looping when the test that called it is over.
      for (int i = 0; i < 1000 && !m_release; ++i) std::this_thread::sleep_for(10ms);
      res.set_content("late", "text/plain");
    });
    // Promises 1000 bytes, sends 7 and closes the connection.
    routes.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "text/plain",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The first call has offset 0 and writes 7 bytes; the next has
                                 // offset 7 and returns false, which ends the transfer with 993
                                 // promised bytes unsent.
                                 if (offset > 0) return false;
                                 sink.write("partial", 7);
                                 return true;
                               });
    });
    routes.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the server's threads while Uploads is called from the test's thread.
      std::lock_guard lock(m_mutex);
      // Keeps the parts of the latest form only, so earlier uploads cannot mix into a comparison.
      m_uploads.clear();
      for (const auto& [name, file] : req.files)
        m_uploads.push_back({name, file.filename, file.content_type, file.content});
      res.set_content(req.is_multipart_form_data() ? "form" : "not a form", "text/plain");
    });
  }
  // Runs before the members are destroyed, so a handler still in /slow leaves at its next 10 ms
  // step and stopping the server does not have to wait out the full ten seconds.
  ~TestServer() { m_release = true; }

  LoopbackTlsServer& tls() { return m_tls; }
  // Returns a copy made under the lock, which the caller may sort or keep freely.
  std::vector<Upload> Uploads() {
    std::lock_guard lock(m_mutex);
    return m_uploads;
  }

 private:
  std::atomic<bool> m_release{false};
  std::mutex m_mutex;
  std::vector<Upload> m_uploads;
  // Last, so the server stops before the state its handlers use goes away.
  LoopbackTlsServer m_tls;
};

// Accepts one TCP connection, reads a little of the TLS greeting and hangs up.
class HangUpServer {
 public:
  // Listens before the constructor returns, so a client can connect at once even if the thread has
  // not yet run.
  HangUpServer() {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 1);
    // The zeroed address asked for port 0, which lets the system pick a free one; getsockname
    // tells which it was.
    socklen_t size = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      pollfd waiting{m_listener, POLLIN, 0};
      // The ten-second limit lets the destructor's join return even when no client ever connects.
      if (::poll(&waiting, 1, 10000) != 1) return;
      const int connection = accept(m_listener, nullptr, nullptr);
      char buffer[64];
      // Waiting for the client's first bytes places the hang-up inside the TLS handshake. What was
      // read, and how much, does not matter.
      [[maybe_unused]] auto got = read(connection, buffer, sizeof buffer);
      close(connection);
    });
  }
  ~HangUpServer() {
    // The thread uses the listener, so it has to end before the descriptor is closed.
    m_thread.join();
    close(m_listener);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

 private:
  int m_listener = -1;
  int m_port = 0;
  std::thread m_thread;
};

// HTTPS on loopback with the given certificate: answers one request and keeps the connection, then
// resets it while the next request is still being written (what a server closing an idle kept-alive
// connection does to a client that reuses it at that moment), then answers requests on new connections.
class StaleKeepAliveServer {
 public:
  // The folder must hold server.pem and server.key. The thread then plays a fixed script: one
  // answered request, one broken connection, then normal service until the destructor stops it.
  explicit StaleKeepAliveServer(const fs::path& folder) {
    m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(m_context, (folder / "server.pem").c_str());
    SSL_CTX_use_PrivateKey_file(m_context, (folder / "server.key").c_str(), SSL_FILETYPE_PEM);
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 4);
    socklen_t size = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      SSL* first = Accept();
      // Null means the server was told to stop before any client completed a handshake.
      if (!first) return;
      if (ReadRequest(first)) Answer(first);
      const int socket = SSL_get_fd(first);
      pollfd next{socket, POLLIN, 0};
      char some[256];
      // Reading at most 256 bytes proves that the second request has begun while leaving the rest
      // of a large one unread. If the client closed instead, SSL_read gives no data and the
      // connection is closed without the reset.
      if (::poll(&next, 1, 10000) == 1 && SSL_read(first, some, sizeof some) > 0) {
        // Lingering switched on with a time of zero makes close send a reset instead of an orderly
        // end, so the client's ongoing write fails.
        const linger reset{1, 0};
        setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
      Close(first);
      while (SSL* fresh = Accept()) {
        // Counted before the answer is sent, so a client that has its answer also sees the new
        // count.
        ++freshConnections;
        if (ReadRequest(fresh)) Answer(fresh);
        Close(fresh);
      }
    });
  }
  ~StaleKeepAliveServer() {
    // The flag ends the accept loop, and only after the join may the listener and context go,
    // since the thread uses both.
    m_stop = true;
    m_thread.join();
    close(m_listener);
    SSL_CTX_free(m_context);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }
  std::atomic<int> freshConnections = 0;

 private:
  // Returns a connection whose handshake is complete, or null once m_stop is set. The 20 ms poll
  // keeps the wait short enough to notice the flag; a failed handshake is closed and the wait goes
  // on.
  SSL* Accept() {
    pollfd waiting{m_listener, POLLIN, 0};
    while (!m_stop) {
      if (::poll(&waiting, 1, 20) != 1) continue;
      SSL* ssl = SSL_new(m_context);
      SSL_set_fd(ssl, accept(m_listener, nullptr, nullptr));
      if (SSL_accept(ssl) == 1) return ssl;
      Close(ssl);
    }
    return nullptr;
  }
  static void Close(SSL* ssl) {
    // The descriptor must be fetched before SSL_free, which destroys the object that knows it.
    // SSL_set_fd leaves the socket's ownership with the caller, so it is closed here separately.
    const int socket = SSL_get_fd(ssl);
    SSL_free(ssl);
    close(socket);
  }
  // Headers and the whole body.
  static bool ReadRequest(SSL* ssl) {
    std::string text;
    char buffer[65536];
    std::size_t end = std::string::npos, length = 0;
    for (;;) {
      // end is the offset of the blank line and 4 its length. With the blank line at 90 and a
      // Content-Length of 10, the request is complete at 104 bytes.
      if (end != std::string::npos && text.size() >= end + 4 + length) return true;
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) return false;
      text.append(buffer, static_cast<std::size_t>(got));
      if (end == std::string::npos && (end = text.find("\r\n\r\n")) != std::string::npos) {
        const auto field = text.find("Content-Length: ");
        // A match beyond the blank line belongs to the body and is ignored. The 16 skips the field
        // name, colon and space; without the field the length stays 0 and the request ends with
        // its headers.
        if (field != std::string::npos && field < end) length = std::stoul(text.substr(field + 16));
      }
    }
  }
  static void Answer(SSL* ssl) {
    // HTTP/1.1 keeps connections open unless told otherwise, so this answer invites the client to
    // reuse the connection. The length tells it where the answer ends.
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
  }

  SSL_CTX* m_context = nullptr;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop = false;
  std::thread m_thread;
};

// Counting calls apart from the response lets a test catch a callback that runs twice.
struct Result {
  int calls = 0;
  HttpResponse response;
};

// One server is shared by the whole suite, because making one runs openssl several times to create
// keys and certificates.
class Http : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestServer;
    // Ok is asked first because a failed constructor leaves no server object for Start to use.
    ASSERT_TRUE(server_->tls().Ok() && server_->tls().Start()) << server_->tls().error();
    tls_ = &server_->tls();
  }
  static void TearDownTestSuite() { delete server_; }
  // Some tests point the shared service at other CA files, so each test begins by setting the
  // right one.
  void SetUp() override { service().SetCaFile(tls_->CaFile()); }
  // An unfinished request would still hold a reference to a Result of the test that has just
  // ended.
  void TearDown() override { EXPECT_EQ(service().InFlight(), 0u); }

  static HttpService& service() { return HttpService::Instance(); }

  // The callback keeps a reference to result, so result must outlive the request. The response is
  // copied for checks made after the callback returns.
  HttpRequestId Start(HttpRequest request, Result& result) {
    return service().Send(std::move(request), [&result](const HttpResponse& response) {
      ++result.calls;
      result.response = response;
    });
  }
  // Polls as a frame loop would until every given result has its answer.
  static bool PollUntilAnswered(std::initializer_list<const Result*> results) {
    // Twenty seconds is longer than the slowest route takes, so reaching the limit means an answer
    // went missing.
    const auto end = std::chrono::steady_clock::now() + 20s;
    auto answered = [&] {
      return std::all_of(results.begin(), results.end(), [](const Result* r) { return r->calls > 0; });
    };
    while (!answered()) {
      if (std::chrono::steady_clock::now() > end) return false;
      service().Poll();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // Sends one request and waits for it. A missing answer is recorded as a test failure, but the
  // test goes on with calls at 0.
  Result Fetch(HttpRequest request) {
    Result result;
    Start(std::move(request), result);
    EXPECT_TRUE(PollUntilAnswered({&result}));
    return result;
  }
  static HttpRequest Get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
  }
  static std::string Header(const HttpResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return "<none>";
  }

  static TestServer* server_;
  static LoopbackTlsServer* tls_;
};

TestServer* Http::server_ = nullptr;
LoopbackTlsServer* Http::tls_ = nullptr;

std::vector<std::uint8_t> RandomData(std::size_t size) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(size);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return data;
}

}  // namespace

TEST_F(Http, get_and_post_succeed_over_tls_with_the_ca_file) {
  HttpRequest get = Get(tls_->Url("/hello"));
  get.headers = {{"X-Echo", "from the game"}};
  HttpRequest post = Get(tls_->Url("/echo"));
  post.method = "POST";
  post.headers = {{"Content-Type", "application/octet-stream"}};
  // Larger than the 16384 bytes one TLS record can hold, so the body has to cross in several
  // pieces.
  post.body = RandomData(100000);
  // A zero byte early in the body would cut it short if any step treated it as a C string.
  post.body[10] = 0;

  Result got, posted;
  Start(get, got);
  Start(post, posted);
  // Requests count as in flight from Send on, before the first Poll, and both are under way
  // together.
  EXPECT_EQ(service().InFlight(), 2u);
  // Answers arrive only from Poll.
  EXPECT_EQ(got.calls + posted.calls, 0);
  ASSERT_TRUE(PollUntilAnswered({&got, &posted}));

  EXPECT_EQ(got.calls, 1);
  ASSERT_EQ(got.response.outcome, HttpResponse::Outcome::Completed) << got.response.error;
  EXPECT_EQ(got.response.status, 200);
  EXPECT_EQ(got.response.BodyText(), "hello from the game");
  EXPECT_EQ(Header(got.response, "X-Test"), "yes");

  ASSERT_EQ(posted.response.outcome, HttpResponse::Outcome::Completed) << posted.response.error;
  EXPECT_EQ(posted.response.status, 200);
  EXPECT_EQ(Header(posted.response, "X-Method"), "POST");
  EXPECT_EQ(Header(posted.response, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(posted.response.body, post.body);

  // An empty POST still goes out as a POST.
  HttpRequest empty = Get(tls_->Url("/echo"));
  empty.method = "POST";
  const Result answer = Fetch(empty);
  EXPECT_EQ(answer.response.status, 200);
  EXPECT_EQ(Header(answer.response, "X-Method"), "POST");
}

TEST_F(Http, untrusted_or_misnamed_server_is_a_network_error) {
  const std::pair<std::string, std::string> cases[] = {
      {"", tls_->Url("/hello")},                   // system authorities only
      {tls_->OtherCaFile(), tls_->Url("/hello")},  // another authority
      {(tls_->Folder() / "missing.pem").string(), tls_->Url("/hello")},
      {tls_->CaFile(), tls_->Url("/hello", "localhost")},  // certificate names 127.0.0.1 only
  };
  for (const auto& [caFile, url] : cases) {
    SCOPED_TRACE(caFile + " " + url);
    service().SetCaFile(caFile);
    const Result result = Fetch(Get(url));
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.response.outcome, HttpResponse::Outcome::NetworkError);
    // Verification fails during the handshake, before any HTTP answer, so there is no status to
    // report.
    EXPECT_EQ(result.response.status, 0);
    EXPECT_FALSE(result.response.error.empty());
  }
  // The cached authorities follow the setting back.
  service().SetCaFile(tls_->CaFile());
  EXPECT_EQ(Fetch(Get(tls_->Url("/hello"))).response.status, 200);
}

TEST_F(Http, ca_file_is_read_once_not_per_connection) {
  // A server of its own that closes every connection, so each request verifies the peer anew.
  LoopbackTlsServer other;
  ASSERT_TRUE(other.Ok()) << other.error();
  other.Routes().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("pong", "text/plain");
  });
  other.Routes().set_keep_alive_max_count(1);
  ASSERT_TRUE(other.Start());
  // Works on a copy, because the file is overwritten below while the server's own CA file should
  // stay as it is.
  const fs::path caFile = other.Folder() / "trusted.pem";
  fs::copy_file(other.CaFile(), caFile);
  service().SetCaFile(caFile.string());
  EXPECT_EQ(Fetch(Get(other.Url("/ping"))).response.status, 200);
  // Were the file read again, the next handshake would fail against the unrelated authority.
  fs::copy_file(other.OtherCaFile(), caFile, fs::copy_options::overwrite_existing);
  for (int i = 0; i < 3; ++i) {
    const Result result = Fetch(Get(other.Url("/ping")));
    EXPECT_EQ(result.response.status, 200) << result.response.error;
  }
}

TEST_F(Http, error_and_other_statuses_are_completed_answers) {
  // Only the transport decides the outcome: a 500 is as much a completed answer as a 201. The 304
  // adds the case of an answer without a body.
  for (int status : {404, 304, 500, 201}) {
    const Result result = Fetch(Get(tls_->Url("/status/" + std::to_string(status))));
    ASSERT_EQ(result.response.outcome, HttpResponse::Outcome::Completed) << result.response.error;
    EXPECT_EQ(result.response.status, status);
    EXPECT_EQ(result.response.BodyText(), status == 304 ? "" : "nope");
  }
}

TEST_F(Http, dropped_connections_are_network_errors) {
  HangUpServer hangUp;
  // The first server fails during the handshake; the second fails after a good status line, with 7
  // of 1000 bytes delivered, and must not pass as a short success.
  for (const std::string& url : {hangUp.Url(), tls_->Url("/cut")}) {
    SCOPED_TRACE(url);
    const Result result = Fetch(Get(url));
    EXPECT_EQ(result.response.outcome, HttpResponse::Outcome::NetworkError);
    EXPECT_FALSE(result.response.error.empty());
  }
}

TEST_F(Http, send_on_a_kept_alive_connection_the_server_dropped_goes_again_on_a_new_one) {
  StaleKeepAliveServer server(tls_->Folder());
  // Leaves a kept-alive connection behind for the next request to reuse.
  EXPECT_EQ(Fetch(Get(server.Url())).response.status, 200);
  // Large enough that the reset lands while the body is still being written.
  HttpRequest post = Get(server.Url());
  post.method = "POST";
  post.body = RandomData(32 << 20);
  const Result result = Fetch(post);
  // The request goes out twice, but the caller must hear of it once. One fresh connection shows it
  // was repeated a single time.
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.response.outcome, HttpResponse::Outcome::Completed) << result.response.error;
  EXPECT_EQ(result.response.BodyText(), "ok");
  EXPECT_EQ(server.freshConnections, 1);
}

TEST_F(Http, abort_answers_once_with_aborted) {
  Result slow;
  const HttpRequestId id = Start(Get(tls_->Url("/slow")), slow);
  // About 100 ms of polling lets the transfer get under way, so the abort meets a running request.
  for (int i = 0; i < 20; ++i) {
    service().Poll();
    std::this_thread::sleep_for(5ms);
  }
  service().Abort(id);
  // No Poll lies between, so the callback has to run inside Abort itself.
  EXPECT_EQ(slow.calls, 1);
  EXPECT_EQ(slow.response.outcome, HttpResponse::Outcome::Aborted);
  EXPECT_EQ(service().InFlight(), 0u);
  // Aborting the same id again must do nothing, and later polls must not deliver a second answer.
  service().Abort(id);
  for (int i = 0; i < 20; ++i) service().Poll();
  EXPECT_EQ(slow.calls, 1);

  // A finished request cannot be aborted any more.
  Result done;
  const HttpRequestId finished = Start(Get(tls_->Url("/hello")), done);
  ASSERT_TRUE(PollUntilAnswered({&done}));
  service().Abort(finished);
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.response.outcome, HttpResponse::Outcome::Completed);
}

TEST_F(Http, transport_time_out_is_a_network_error) {
  HttpRequest request = Get(tls_->Url("/slow"));
  // Far below the ten seconds the route can take, so the transport limit is what ends the request.
  request.timeoutMs = 300;
  const Result result = Fetch(request);
  EXPECT_EQ(result.response.outcome, HttpResponse::Outcome::NetworkError);
  EXPECT_NE(result.response.error.find("timed out"), std::string::npos) << result.response.error;
}

TEST_F(Http, malformed_requests_are_refused_from_the_next_poll) {
  // Drops log messages for the length of this test; the empty sink at the end takes its place.
  engine::SetLogSink([](engine::LogLevel, std::string_view) {});
  HttpRequest injected = Get(tls_->Url("/hello"));
  // The line break would end this header and start a second one of the value's choosing.
  injected.headers = {{"X-Echo", "a\r\nX-Evil: 1"}};
  HttpRequest badMethod = Get(tls_->Url("/hello"));
  // The space would let the method bring its own path into the request line.
  badMethod.method = "GET /other";
  for (auto& request : {injected, badMethod}) {
    Result result;
    Start(request, result);
    // Even a request refused at once must not call back from inside Send, so the caller has its id
    // before any answer.
    EXPECT_EQ(result.calls, 0);
    ASSERT_TRUE(PollUntilAnswered({&result}));
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.response.outcome, HttpResponse::Outcome::NetworkError);
  }
  engine::SetLogSink({});
}

TEST_F(Http, multipart_form_is_read_back_by_the_server) {
  const std::string boundary = MakeMultipartBoundary();
  EXPECT_NE(boundary, MakeMultipartBoundary());
  // File bytes that contain line breaks and dashes, as images do.
  std::vector<std::uint8_t> image = RandomData(5000);
  const std::string tricky = "\r\n--\r\n";
  // Adds 6 bytes at offset 100, making 5006 in all, with a sequence that resembles the start of a
  // delimiter.
  image.insert(image.begin() + 100, tricky.begin(), tricky.end());
  const std::vector<MultipartSection> sections = {
      {"user", "", "", {'a', 'b', 'c'}},
      {"file", "shot.png", "image/png", image},
      {"say \"hi\"", "", "", {'x'}},
  };
  HttpRequest request = Get(tls_->Url("/upload"));
  request.method = "POST";
  request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
  request.body = SerializeMultipart(sections, boundary);
  const std::string closing = "\r\n--" + boundary + "--\r\n";
  ASSERT_GE(request.body.size(), closing.size());
  // Compares backwards from both ends; the size check above keeps this within the body.
  EXPECT_TRUE(std::equal(closing.rbegin(), closing.rend(), request.body.rbegin()));

  const Result result = Fetch(request);
  ASSERT_EQ(result.response.status, 200) << result.response.error;
  EXPECT_EQ(result.response.BodyText(), "form");
  auto uploads = server_->Uploads();
  // Sorting by name makes the checks independent of the order in which the server stored the
  // parts.
  std::sort(uploads.begin(), uploads.end(), [](const Upload& a, const Upload& b) { return a.name < b.name; });
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].name, "file");
  EXPECT_EQ(uploads[0].fileName, "shot.png");
  EXPECT_EQ(uploads[0].contentType, "image/png");
  EXPECT_EQ(uploads[0].content, std::string(image.begin(), image.end()));
  // A bare quote would end the quoted name in the part's header, so it travels as %22, and the
  // server hands it back undecoded.
  EXPECT_EQ(uploads[1].name, "say %22hi%22");
  EXPECT_EQ(uploads[1].content, "x");
  EXPECT_EQ(uploads[2].name, "user");
  EXPECT_EQ(uploads[2].fileName, "");
  EXPECT_EQ(uploads[2].content, "abc");
}
