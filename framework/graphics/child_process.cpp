// POSIX helper processes of the X11 platform: Linux only.
#if !defined(_WIN32)

#include "framework/graphics/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Both kinds of child inherit this environment unchanged.
extern char** environ;

namespace iplug::igraphics {

std::string FindExecutable(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    // Relative entries would depend on the host's working folder: skip them.
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

namespace {

// The pointers borrow from `args`, which must stay alive and unchanged until the spawn returns.
// The final null marks the end of the list.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> v;
  for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

}  // namespace

ChildProcess::~ChildProcess() {
  Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv) {
  // An earlier child is ended first, even if the new arguments are then refused.
  Kill();
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return false;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of other programs the process starts. The copy made on
  // descriptor 1 below lacks the flag, so the child keeps its output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> args = Argv(argv);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  // The parent's write end must be closed next: while it stays open, read() would never report end
  // of output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  mPid = pid;
  mFd = fds[0];
  return true;
}

// False means either no child or not finished yet; Running() tells them apart. Output is appended
// to what the caller passes, and `exitCode` is written only when the result is true.
bool ChildProcess::Poll(std::string& output, int& exitCode) {
  if (mPid <= 0) return false;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(mFd, buf, sizeof buf);
    if (n > 0) {
      // A chooser prints one path; anything huge is not one.
      if (output.size() < 65536) output.append(buf, static_cast<size_t>(n));
      // Reading goes on past the size cap and drops the data, so the child cannot stall on a full
      // pipe.
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;  // EAGAIN: nothing more yet
    break;                    // end of output
  }
  ::close(mFd);
  mFd = -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(mPid, &status, 0);
  } while (r < 0 && errno == EINTR);
  mPid = -1;
  // A child ended by a signal and a failed wait both give -1.
  exitCode = (r > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return true;
}

void ChildProcess::Kill() {
  if (mFd >= 0) {
    ::close(mFd);
    mFd = -1;
  }
  if (mPid > 0) {
    ::kill(mPid, SIGTERM);
    int status = 0;
    while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR) {}
    mPid = -1;
  }
}

bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  const std::string setsid = FindExecutable("setsid");
  if (setsid.empty()) return false;
  std::vector<std::string> full{setsid, "--fork"};
  full.insert(full.end(), argv.begin(), argv.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args = Argv(full);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, setsid.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // setsid --fork returns as soon as it has forked the program.
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  // This is the status of setsid itself, not of the program it forked.
  return r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace iplug::igraphics

#endif  // !_WIN32
