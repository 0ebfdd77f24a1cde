// Linked into every test program: before main, point the per-user data folder into the build
// tree and the update feed at a closed local port, so that no test reads or writes the real home
// folder or reaches the network.
#include <cstdlib>
#include <string>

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
  return true;
}();

}  // namespace
