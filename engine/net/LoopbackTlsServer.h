// Test support: a real HTTPS server on 127.0.0.1 with a certificate authority of its own, made fresh with
// the openssl command line in a temporary folder. Register routes on Routes(), then Start().
#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace engine::net {

class LoopbackTlsServer {
 public:
  // Makes the authority, a server certificate for IP 127.0.0.1 signed by it and an unrelated authority.
  LoopbackTlsServer();
  ~LoopbackTlsServer();
  LoopbackTlsServer(const LoopbackTlsServer&) = delete;
  LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

  // False when the certificates could not be made; error() says why.
  bool Ok() const { return m_server != nullptr; }
  const std::string& error() const { return m_error; }

  httplib::SSLServer& Routes() { return *m_server; }
  // Binds a free port and serves on a thread of its own until destroyed; false when no port was free.
  bool Start();
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;

  std::string CaFile() const { return (m_dir / "ca.pem").string(); }
  std::string OtherCaFile() const { return (m_dir / "other-ca.pem").string(); }
  const std::filesystem::path& Folder() const { return m_dir; }

 private:
  std::filesystem::path m_dir;
  std::string m_error;
  std::unique_ptr<httplib::SSLServer> m_server;
  std::thread m_thread;
  int m_port = 0;
};

}  // namespace engine::net
