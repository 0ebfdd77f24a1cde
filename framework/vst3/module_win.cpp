// Windows module entry points: called by the host after LoadLibrary and before FreeLibrary.
#if defined(_WIN32)

#include "framework/vst3/module.h"

VST3_EXPORT bool InitDll() {
  return true;
}

VST3_EXPORT bool ExitDll() {
  return true;
}

#endif
