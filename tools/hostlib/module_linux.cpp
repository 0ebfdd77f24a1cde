// Loading a module on Linux: dlopen and the three entry points.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include "tools/hostlib/host.h"

namespace vst3host {

// Turns a bundle folder into the path of the library inside it. On an x86_64 machine the folder
// /x/Gain.vst3/ becomes /x/Gain.vst3/Contents/x86_64-linux/Gain.so. Any other path, such as a
// plain .so file, comes back exactly as given, not in its resolved form.
std::string ModuleBinaryPath(const std::string& path) {
  std::string p = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    p = real;
    free(real);
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  // The size test comes first because compare throws when its start position lies beyond the end
  // of the string.
  if (p.size() < 5 || p.compare(p.size() - 5, 5, ".vst3") != 0 || stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return path;
  const std::size_t slash = p.find_last_of('/');
  const std::string name = p.substr(slash == std::string::npos ? 0 : slash + 1, std::string::npos);
  struct utsname u {};
  const std::string machine = uname(&u) == 0 ? u.machine : "x86_64";
  return p + "/Contents/" + machine + "-linux/" + name.substr(0, name.size() - 5) + ".so";
}

namespace {
// Under AddressSanitizer the module stays mapped after dlclose: the leak checker walks every
// thread's dynamic TLS at exit, and the entries of libraries unloaded with the module would point
// into unmapped memory. ModuleExit still runs and a later load still goes through the entry points.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepLoaded = RTLD_NODELETE;
#else
constexpr int kKeepLoaded = 0;
#endif
}  // namespace

bool Module::Load(const std::string& path, std::string& error) {
  Unload();
  binaryPath = ModuleBinaryPath(path);
  library = dlopen(binaryPath.c_str(), RTLD_LAZY | RTLD_LOCAL | kKeepLoaded);
  if (!library) {
    const char* e = dlerror();
    error = "cannot load " + binaryPath + ": " + (e ? e : "unknown error");
    return false;
  }
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
  moduleExit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(library, "GetPluginFactory"));
  if (!entry || !moduleExit || !getFactory) {
    error = binaryPath + " does not export ModuleEntry, ModuleExit and GetPluginFactory";
    moduleExit = nullptr;
    dlclose(library);
    library = nullptr;
    return false;
  }
  if (!entry(library)) {
    error = "ModuleEntry of " + binaryPath + " failed";
    moduleExit = nullptr;
    dlclose(library);
    library = nullptr;
    return false;
  }
  return AdoptFactory(getFactory(), error);
}

void Module::Unload() {
  ReleaseFactory();
  if (moduleExit) moduleExit();
  moduleExit = nullptr;
  if (library) dlclose(library);
  library = nullptr;
}

void* Module::Symbol(const char* name) const {
  return library ? dlsym(library, name) : nullptr;
}

void DispatchPendingMessages() {}

}  // namespace vst3host

#endif
