#include "engine/net/LoopbackTlsServer.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace engine::net {

LoopbackTlsServer::LoopbackTlsServer() {
  std::string pattern = (std::filesystem::temp_directory_path() / "loopback-tls-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error_ = "cannot make a temporary folder";
    return;
  }
  dir_ = pattern;
  std::ofstream(dir_ / "server.ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  // Elliptic-curve keys: much quicker to make than RSA, and every test process makes its own.
  const std::string d = dir_.string() + "/";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string commands[] = {
      "openssl req -x509" + key + " -days 2 -subj /CN=LoopbackCA -keyout " + d + "ca.key -out " + d +
          "ca.pem",
      "openssl req -x509" + key + " -days 2 -subj /CN=OtherCA -keyout " + d + "other.key -out " + d +
          "other-ca.pem",
      "openssl req" + key + " -subj /CN=127.0.0.1 -keyout " + d + "server.key -out " + d + "server.csr",
      "openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d +
          "ca.key -CAcreateserial -days 2" + " -extfile " + d + "server.ext -out " + d + "server.pem",
  };
  for (const auto& command : commands) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      error_ = "failed: " + command;
      return;
    }
  }
  server_ = std::make_unique<httplib::SSLServer>((d + "server.pem").c_str(), (d + "server.key").c_str());
  if (!server_->is_valid()) {
    error_ = "the server did not accept its certificate";
    server_.reset();
    return;
  }
  // Short keep-alive so stopping does not wait long for connections a client keeps open.
  server_->set_keep_alive_timeout(1);
}

LoopbackTlsServer::~LoopbackTlsServer() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool LoopbackTlsServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    error_ = "no free loopback port";
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

std::string LoopbackTlsServer::Url(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_) + path;
}

}  // namespace engine::net
