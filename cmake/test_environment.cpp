// Linked into every test program: before main, point the per-user data folder into the build
// tree and the update feed at a closed local port, so that no test reads or writes the real home
// folder or reaches the network.
#include <cstdlib>
#include <initializer_list>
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
  // The drawing and window libraries the module links (pixman under cairo, fontconfig, glib's
  // type system under librsvg, Xlib) keep tables and caches from their first use for the life
  // of the process and never free them. When a test unloads the module those libraries go with
  // it, and the leak checker then reports their caches from an unnamed module. Keeping them
  // resident for the whole process leaves those caches reachable, while every allocation of our
  // own that is lost is still reported.
  for (const char* library : {"libpixman-1.so.0", "libcairo.so.2", "libfontconfig.so.1", "libfreetype.so.6",
                              "libglib-2.0.so.0", "libgobject-2.0.so.0", "libgio-2.0.so.0", "libgdk_pixbuf-2.0.so.0",
                              "librsvg-2.so.2", "libX11.so.6", "libXext.so.6"}) {
    dlopen(library, RTLD_NOW | RTLD_NODELETE);
  }
#endif
  return true;
}();

}  // namespace
