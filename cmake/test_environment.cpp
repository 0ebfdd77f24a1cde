// Linked into every test program: before main, point the per-user data folder into the build
// tree and the update feed at a closed local port, so that no test reads or writes the real home
// folder or reaches the network.
#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace {

void Set(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv((std::string(name) + "=" + value).c_str());
#else
  setenv(name, value, 1);
#endif
}

const bool kTestEnvironmentSet = [] {
  Set("XDG_DATA_HOME", ONDIVALE_TEST_DATA_HOME);
  Set("TESSIVAR_UPDATES_URL", "http://127.0.0.1:9/");
#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
  // pixman (under cairo, which the module links) allocates its implementation tables in a
  // load-time constructor and never frees them. When a test unloads the module, pixman goes
  // with it and the leak checker reports those tables from an unnamed module. Keeping pixman
  // resident for the whole process leaves them reachable, so the check still sees every
  // allocation of our own.
  dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NODELETE);
  // The same for librsvg, which draws the editor's logo: it and the GLib stack under it keep
  // process-wide state (type registrations, caches) that is never freed.
  dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_NODELETE);
#endif
  return true;
}();

}  // namespace
