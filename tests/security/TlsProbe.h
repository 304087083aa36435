// A TLS connection to the service on loopback driven by hand, for requests no ordinary client sends: a body
// longer than it says, or one that never ends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace security_test {

class TlsProbe {
 public:
  // Connects to 127.0.0.1:port and completes the handshake, trusting only `caFile`.
  TlsProbe(int port, const std::string& caFile) {
    m_ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(m_ctx, caFile.c_str(), nullptr);
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    // TLS 1.2: no session tickets arrive after the handshake, so anything readable is the answer.
    SSL_CTX_set_max_proto_version(m_ctx, TLS1_2_VERSION);
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    m_ssl = SSL_new(m_ctx);
    SSL_set_fd(m_ssl, m_fd);
    SSL_set1_host(m_ssl, "127.0.0.1");
    m_ok = SSL_connect(m_ssl) == 1;
  }
  ~TlsProbe() {
    if (m_ssl) SSL_free(m_ssl);
    if (m_fd >= 0) ::close(m_fd);
    SSL_CTX_free(m_ctx);
  }
  TlsProbe(const TlsProbe&) = delete;
  TlsProbe& operator=(const TlsProbe&) = delete;

  bool Ok() const { return m_ok; }

  // Sends `head` and gives back the head of the answer ("" when none came).
  std::string Exchange(const std::string& head) {
    if (!m_ok || !Write(head)) return "";
    return ReadHead();
  }

  // Sends `head` and the chunk `first`, then chunks of `chunk` bytes until an answer arrives, the connection
  // ends or `total` bytes went; `sent` counts them. Gives back the head of the answer.
  std::string Stream(const std::string& head, const std::string& first, std::size_t chunk, long long total,
                     long long& sent) {
    sent = 0;
    char firstSize[32];
    std::snprintf(firstSize, sizeof firstSize, "%zx\r\n", first.size());
    if (!m_ok || !Write(first.empty() ? head : head + firstSize + first + "\r\n")) return "";
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk);
    const std::string piece = size + std::string(chunk, 'x') + "\r\n";
    while (sent < total) {
      pollfd p{m_fd, POLLIN, 0};
      if (SSL_pending(m_ssl) > 0 || ::poll(&p, 1, 0) > 0) break;  // the answer is here
      if (!Write(piece)) break;
      sent += static_cast<long long>(chunk);
    }
    return ReadHead();
  }

 private:
  bool Write(const std::string& data) {
    return SSL_write(m_ssl, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
  }
  std::string ReadHead() {
    std::string answer;
    char buffer[4096];
    pollfd p{m_fd, POLLIN, 0};
    while (answer.find("\r\n\r\n") == std::string::npos) {
      if (SSL_pending(m_ssl) == 0 && ::poll(&p, 1, 5000) <= 0) break;
      const int n = SSL_read(m_ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
  }

  SSL_CTX* m_ctx = nullptr;
  SSL* m_ssl = nullptr;
  int m_fd = -1;
  bool m_ok = false;
};

}  // namespace security_test
