// Loading a module on Linux: dlopen and the three entry points.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include "tools/hostlib/host.h"

namespace vst3host {

std::string ModuleBinaryPath(const std::string& path) {
  std::string p = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    p = real;
    free(real);
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  if (p.size() < 5 || p.compare(p.size() - 5, 5, ".vst3") != 0 || stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return path;
  const std::size_t slash = p.find_last_of('/');
  const std::string name = p.substr(slash == std::string::npos ? 0 : slash + 1, std::string::npos);
  struct utsname u {};
  const std::string machine = uname(&u) == 0 ? u.machine : "x86_64";
  return p + "/Contents/" + machine + "-linux/" + name.substr(0, name.size() - 5) + ".so";
}

bool Module::Load(const std::string& path, std::string& error) {
  Unload();
  mBinary = ModuleBinaryPath(path);
  mHandle = dlopen(mBinary.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!mHandle) {
    const char* e = dlerror();
    error = "cannot load " + mBinary + ": " + (e ? e : "unknown error");
    return false;
  }
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
  mExit = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit"));
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(mHandle, "GetPluginFactory"));
  if (!entry || !mExit || !getFactory) {
    error = mBinary + " does not export ModuleEntry, ModuleExit and GetPluginFactory";
    mExit = nullptr;
    dlclose(mHandle);
    mHandle = nullptr;
    return false;
  }
  if (!entry(mHandle)) {
    error = "ModuleEntry of " + mBinary + " failed";
    mExit = nullptr;
    dlclose(mHandle);
    mHandle = nullptr;
    return false;
  }
  return AdoptFactory(getFactory(), error);
}

void Module::Unload() {
  ReleaseFactory();
  if (mExit) mExit();
  mExit = nullptr;
  if (mHandle) dlclose(mHandle);
  mHandle = nullptr;
}

void* Module::Symbol(const char* name) const {
  return mHandle ? dlsym(mHandle, name) : nullptr;
}

void DispatchPendingMessages() {}

}  // namespace vst3host

#endif
