// A plain HTTP server on 127.0.0.1 for the Windows tests, on Winsock, run on its own thread with
// scripted answers: one connection at a time, each request head recorded, the script's bytes
// sent, then the connection closed (or held open in silence until the client leaves).
#pragma once

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessivar::updates::testing {

struct ScriptedAnswer {
  std::string bytes;
  bool holdOpen = false;
};

// An HTTP/1.1 answer with Content-Length and "Connection: close".
std::string HttpAnswer(int status, std::string_view body, std::string_view extraHeaders = {});

class WinLoopbackServer {
 public:
  using Script = std::function<ScriptedAnswer(const std::string& requestHead)>;

  explicit WinLoopbackServer(Script answers);
  ~WinLoopbackServer();
  WinLoopbackServer(const WinLoopbackServer&) = delete;
  WinLoopbackServer& operator=(const WinLoopbackServer&) = delete;

  int Port() const { return port; }
  std::string Url(std::string_view path = "/") const;
  std::vector<std::string> Requests() const;

 private:
  void Serve();
  void Handle(SOCKET client);

  Script script;
  SOCKET listenSocket = INVALID_SOCKET;
  int port = 0;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::vector<std::string> requests;
  std::thread thread;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int ClosedLoopbackPort();

}  // namespace tessivar::updates::testing
