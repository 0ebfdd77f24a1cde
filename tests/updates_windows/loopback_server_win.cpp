#include "loopback_server_win.h"

#include <ws2tcpip.h>

#include <chrono>
#include <stdexcept>

namespace tessivar::updates::testing {

namespace {

struct WinsockInit {
  WinsockInit() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      throw std::runtime_error("WSAStartup failed");
    }
  }
};

void EnsureWinsock() {
  static WinsockInit init;
}

SOCKET BoundLoopbackSocket(int& port) {
  EnsureWinsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    throw std::runtime_error("socket failed");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::closesocket(s);
    throw std::runtime_error("bind failed");
  }
  int length = sizeof(address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return s;
}

// Waits up to `ms` for the socket to become readable.
bool Readable(SOCKET s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return ::select(0, &set, nullptr, nullptr, &tv) > 0;
}

}  // namespace

std::string HttpAnswer(int status, std::string_view body, std::string_view extraHeaders) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  answer += "Connection: close\r\n";
  answer += extraHeaders;
  answer += "\r\n";
  answer += body;
  return answer;
}

WinLoopbackServer::WinLoopbackServer(Script answers) : script(std::move(answers)) {
  listenSocket = BoundLoopbackSocket(port);
  if (::listen(listenSocket, 8) != 0) {
    ::closesocket(listenSocket);
    throw std::runtime_error("listen failed");
  }
  thread = std::thread([this] { Serve(); });
}

WinLoopbackServer::~WinLoopbackServer() {
  stop = true;
  thread.join();
  ::closesocket(listenSocket);
}

std::string WinLoopbackServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

std::vector<std::string> WinLoopbackServer::Requests() const {
  std::lock_guard lock(mutex);
  return requests;
}

void WinLoopbackServer::Serve() {
  while (!stop) {
    if (!Readable(listenSocket, 50)) {
      continue;
    }
    SOCKET client = ::accept(listenSocket, nullptr, nullptr);
    if (client != INVALID_SOCKET) {
      Handle(client);
      ::closesocket(client);
    }
  }
}

void WinLoopbackServer::Handle(SOCKET client) {
  std::string head;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (head.find("\r\n\r\n") == std::string::npos && !stop && std::chrono::steady_clock::now() < deadline) {
    if (!Readable(client, 50)) {
      continue;
    }
    char buffer[4096];
    const int n = ::recv(client, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      return;
    }
    head.append(buffer, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard lock(mutex);
    requests.push_back(head);
  }
  const ScriptedAnswer answer = script(head);
  std::size_t sent = 0;
  while (sent < answer.bytes.size()) {
    const int n = ::send(client, answer.bytes.data() + sent, static_cast<int>(answer.bytes.size() - sent), 0);
    if (n <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
  if (answer.holdOpen) {
    // Silent until the client gives up and closes (recv then returns 0) or the test ends.
    while (!stop) {
      if (Readable(client, 50)) {
        char buffer[256];
        if (::recv(client, buffer, sizeof(buffer), 0) <= 0) {
          return;
        }
      }
    }
  }
}

int ClosedLoopbackPort() {
  int port = 0;
  SOCKET s = BoundLoopbackSocket(port);
  ::closesocket(s);
  return port;
}

}  // namespace tessivar::updates::testing
