#include "engine/net/LoopbackTlsServer.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace engine::net {

LoopbackTlsServer::LoopbackTlsServer() {
  std::string pattern = (std::filesystem::temp_directory_path() / "loopback-tls-XXXXXX").string();
  // Replaces the six X characters in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) {
    m_error = "cannot make a temporary folder";
    return;
  }
  m_dir = pattern;
  std::ofstream(m_dir / "server.ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  // Elliptic-curve keys: much quicker to make than RSA, and every test process makes its own.
  const std::string d = m_dir.string() + "/";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // Order matters: the last command signs the server's request with the CA key made by the first.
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
      m_error = "failed: " + command;
      return;
    }
  }
  m_server = std::make_unique<httplib::SSLServer>((d + "server.pem").c_str(), (d + "server.key").c_str());
  if (!m_server->is_valid()) {
    m_error = "the server did not accept its certificate";
    m_server.reset();
    return;
  }
  // Short keep-alive so stopping does not wait long for connections a client keeps open.
  m_server->set_keep_alive_timeout(1);
}

LoopbackTlsServer::~LoopbackTlsServer() {
  // stop makes the listening thread return, the join waits for it, and only then may the server
  // object it runs on be destroyed.
  if (m_server) m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  m_server.reset();
  std::error_code ec;
  if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
}

bool LoopbackTlsServer::Start() {
  m_port = m_server->bind_to_any_port("127.0.0.1");
  if (m_port <= 0) {
    m_error = "no free loopback port";
    return false;
  }
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

std::string LoopbackTlsServer::Url(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(m_port) + path;
}

}  // namespace engine::net
