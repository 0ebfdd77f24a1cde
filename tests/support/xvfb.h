// Starts a private Xvfb server for a test and points DISPLAY at it; the test never uses
// a display it did not start. The server picks a free display number itself (-displayfd)
// and is killed with the test process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class Xvfb {
 public:
  // `extraArgs` go to the server as well (for example {"-extension", "MIT-SHM"}).
  explicit Xvfb(const std::vector<std::string>& extraArgs = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                     "1920x1080x24", "-nolisten",  "tcp", "-noreset"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server dies with the test process, even when the test aborts.
    pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(fds[0]);
      const int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, 2);
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      return;
    }
    std::string number;
    char ch;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    ::close(fds[0]);
    if (number.empty()) return;
    display = ":" + number;
    const char* old = std::getenv("DISPLAY");
    if (old) oldDisplay = old;
    hadDisplay = old != nullptr;
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  ~Xvfb() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status;
      ::waitpid(pid, &status, 0);
    }
    if (hadDisplay)
      ::setenv("DISPLAY", oldDisplay.c_str(), 1);
    else
      ::unsetenv("DISPLAY");
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool Ok() const { return !display.empty(); }
  const std::string& Display() const { return display; }

 private:
  pid_t pid = -1;
  std::string display;
  std::string oldDisplay;
  bool hadDisplay = false;
};

}  // namespace test_support
