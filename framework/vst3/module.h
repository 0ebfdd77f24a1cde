#pragma once
// Marks the module's entry points as the only exported symbols (everything else is built with
// hidden visibility, and the link uses a version script as well).

#if defined(_WIN32)
#define VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif
