// Helper processes of the X11 platform (the file chooser, the browser opener), always
// started from an argument vector, never through a shell. UI thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace iplug::igraphics {

// The full path of an executable found on $PATH, or empty.
std::string FindExecutable(const std::string& name);

// A child whose standard output we read. Its standard input is /dev/null.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills and reaps a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a full path) with the arguments. False when it could not be started.
  bool Start(const std::vector<std::string>& argv);
  // Reads what is available without blocking. Returns true once the child has closed its
  // output and been reaped; `exitCode` is then its exit status (-1 when killed).
  bool Poll(std::string& output, int& exitCode);
  // Terminates the child and reaps it.
  void Kill();
  bool Running() const { return mPid > 0; }

 private:
  pid_t mPid = -1;
  int mFd = -1;
};

// Starts a program that outlives us (the browser opener): it is started through
// `setsid --fork`, whose own process exits at once and is reaped here, so nothing is left
// for the host to reap. Returns false when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv);

}  // namespace iplug::igraphics
