// Loading a module on Windows: LoadLibraryW and the entry points. InitDll and ExitDll are
// optional (called when exported); GetPluginFactory is required.
#if defined(_WIN32)

#include <windows.h>

#include "tools/hostlib/host.h"

namespace vst3host {

namespace {

// Strict UTF-8 to UTF-16 (an invalid name gives an empty string, which no file has).
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// The absolute form of a path, with "." and ".." resolved (the counterpart of realpath).
std::string FullPath(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return path;
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return path;
  full.resize(got);
  return Utf8(full);
}

std::string ErrorText(DWORD code) {
  return "Windows error " + std::to_string(code);
}

template <typename T>
T Entry(HMODULE module, const char* name) {
  // GetProcAddress gives a generic function pointer; the exported symbol has the type we ask for.
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::string ModuleBinaryPath(const std::string& path) {
  std::string p = FullPath(path);
  while (p.size() > 3 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const DWORD attributes = GetFileAttributesW(Wide(p).c_str());
  // A bundle folder holds the DLL under Contents\x86_64-win; the old single-file form (the
  // .vst3 file is the DLL itself) and any other path are used as they are.
  if (p.size() < 5 || p.compare(p.size() - 5, 5, ".vst3") != 0 || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return path;
  const std::size_t slash = p.find_last_of("/\\");
  const std::string name = p.substr(slash == std::string::npos ? 0 : slash + 1);
  return p + "\\Contents\\x86_64-win\\" + name;
}

bool Module::Load(const std::string& path, std::string& error) {
  Unload();
  binaryPath = ModuleBinaryPath(path);
  // LOAD_WITH_ALTERED_SEARCH_PATH: DLLs the module depends on are looked for beside it.
  HMODULE module = LoadLibraryExW(Wide(binaryPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    error = "cannot load " + binaryPath + ": " + ErrorText(GetLastError());
    return false;
  }
  library = module;
  auto init = Entry<bool (*)()>(module, "InitDll");
  moduleExit = Entry<bool (*)()>(module, "ExitDll");
  auto getFactory = Entry<IPluginFactory*(VST3_API*)()>(module, "GetPluginFactory");
  if (!getFactory) {
    error = binaryPath + " does not export GetPluginFactory";
    moduleExit = nullptr;
    FreeLibrary(module);
    library = nullptr;
    return false;
  }
  if (init && !init()) {
    error = "InitDll of " + binaryPath + " failed";
    moduleExit = nullptr;
    FreeLibrary(module);
    library = nullptr;
    return false;
  }
  return AdoptFactory(getFactory(), error);
}

void Module::Unload() {
  ReleaseFactory();
  if (moduleExit) moduleExit();
  moduleExit = nullptr;
  if (library) FreeLibrary(static_cast<HMODULE>(library));
  library = nullptr;
}

void* Module::Symbol(const char* name) const {
  return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

void DispatchPendingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace vst3host

#endif
