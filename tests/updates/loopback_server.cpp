#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace tessivar::updates::testing {

namespace {

// Binding to port 0 lets the kernel pick a free port, and getsockname reads the choice back into
// `port` in host byte order. The caller owns the returned descriptor.
int BindLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Waits up to `ms` for the descriptor to become readable.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // A hang-up or an error also counts as ready, so true can mean end of stream rather than waiting
  // bytes.
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace

// `extraHeaders` goes in unchanged before the blank line, so each header in it must end with its
// own "\r\n".
std::string HttpAnswer(int status, std::string_view body, std::string_view extraHeaders) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  text += "Content-Type: application/json\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Connection: close\r\n";
  text += extraHeaders;
  text += "\r\n";
  text += body;
  return text;
}

bool MakeSelfSignedIdentity(const std::filesystem::path& folder, TlsIdentity& identity) {
  identity.certificate = folder / "cert.pem";
  identity.privateKey = folder / "key.pem";
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      identity.privateKey.string() + "' -out '" + identity.certificate.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && std::filesystem::exists(identity.certificate);
}

// Gives the whole answer, status line and headers included, read until the server closes; a failed
// connection or handshake gives an empty string.
std::string FetchWithoutVerification(int port, std::string_view path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
      const std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      SSL_write(ssl, request.data(), static_cast<int>(request.size()));
      char buffer[4096];
      for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
      }
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
  }
  ::close(fd);
  return answer;
}

int ClosedLoopbackPort() {
  int port = 0;
  const int fd = BindLoopback(port);
  ::close(fd);
  return port;
}

LoopbackServer::LoopbackServer(Script answers) : script(std::move(answers)) {
  Start();
}

LoopbackServer::LoopbackServer(Script answers, const TlsIdentity& tls) : script(std::move(answers)) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || SSL_CTX_use_certificate_file(context, tls.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, tls.privateKey.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("TLS set-up failed");
  }
  tlsContext = context;
  Start();
}

void LoopbackServer::Start() {
  listenFd = BindLoopback(port);
  if (::listen(listenFd, 16) != 0) throw std::runtime_error("listen failed");
  thread = std::thread(&LoopbackServer::Serve, this);
}

LoopbackServer::~LoopbackServer() {
  stop = true;
  if (thread.joinable()) thread.join();
  ::close(listenFd);
  SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext));
}

std::string LoopbackServer::Url(std::string_view path) const {
  return std::string(tlsContext != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) +
         std::string(path);
}

std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex);
  return requests;
}

bool LoopbackServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, timeout, [&] { return requests.size() >= count; });
}

void LoopbackServer::Serve() {
  while (!stop) {
    if (!Readable(listenFd, 20)) continue;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections;
    timeval limit{5, 0};  // a client that stalls a handshake cannot hold the server
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    HandleConnection(fd);
    ::close(fd);
  }
}

void LoopbackServer::HandleConnection(int fd) {
  SSL* ssl = nullptr;
  if (tlsContext != nullptr) {
    ssl = SSL_new(static_cast<SSL_CTX*>(tlsContext));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {  // the client refused the handshake
      SSL_free(ssl);
      ERR_clear_error();
      return;
    }
  }
  const auto receive = [&](char* buffer, int size) -> int {
    return ssl != nullptr ? SSL_read(ssl, buffer, size)
                          : static_cast<int>(::recv(fd, buffer, static_cast<std::size_t>(size), 0));
  };
  const auto sendAll = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const int n = ssl != nullptr ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()))
                                   : static_cast<int>(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  };

  std::string head;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stop &&
         std::chrono::steady_clock::now() < deadline) {
    if (ssl == nullptr || SSL_pending(ssl) == 0) {
      if (!Readable(fd, 20)) continue;
    }
    char buffer[4096];
    const int n = receive(buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  if (head.find("\r\n\r\n") != std::string::npos) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(head);
    }
    changed.notify_all();
    const ScriptedAnswer answer = script(head);
    sendAll(answer.bytes);
    if (answer.holdOpen) {
      // Silent until the client hangs up or the server stops.
      while (!stop) {
        if (!Readable(fd, 20)) continue;
        char buffer[256];
        if (receive(buffer, sizeof buffer) <= 0) break;
      }
    }
  }
  if (ssl != nullptr) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
}

}  // namespace tessivar::updates::testing
