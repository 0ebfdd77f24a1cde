// An HTTP (or HTTPS) server on 127.0.0.1 for the tests, run on its own thread, with
// scripted answers. It handles one connection at a time, records each request head it
// reads and sends what the script returns for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessivar::updates::testing {

struct ScriptedAnswer {
  std::string bytes;      // sent as they are, then the connection is closed
  bool holdOpen = false;  // after the bytes, stay silent until the client leaves
};

// A plain HTTP answer with Content-Length and "Connection: close".
std::string HttpAnswer(int status, std::string_view body, std::string_view extraHeaders = {});

struct TlsIdentity {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path privateKey;   // PEM
};

// Makes a self-signed certificate for 127.0.0.1 with the openssl command; false when
// that fails.
bool MakeSelfSignedIdentity(const std::filesystem::path& folder, TlsIdentity& identity);

class LoopbackServer {
 public:
  using Script = std::function<ScriptedAnswer(const std::string& requestHead)>;

  explicit LoopbackServer(Script answers);
  LoopbackServer(Script answers, const TlsIdentity& tls);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return port; }
  std::string Url(std::string_view path = "/") const;

  std::vector<std::string> Requests() const;
  int Connections() const { return connections.load(); }
  // Waits until at least `count` request heads were read.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void Start();
  void Serve();
  void HandleConnection(int fd);

  Script script;
  void* tlsContext = nullptr;  // SSL_CTX, when serving HTTPS
  int listenFd = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> requests;
  std::thread thread;
};

// Fetches `path` from an HTTPS loopback server with a client that skips certificate
// checks, proving that the server itself works; gives the answer's bytes.
std::string FetchWithoutVerification(int port, std::string_view path);

// A TCP port on 127.0.0.1 that nothing listens on (bound once, then released).
int ClosedLoopbackPort();

}  // namespace tessivar::updates::testing
