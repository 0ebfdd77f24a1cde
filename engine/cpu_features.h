// What the processor can run, for the engine's vector paths. Asked once; the answer never
// changes while the program runs.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

namespace ondivale::dsp {

inline bool HasAvx2() noexcept {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

}  // namespace ondivale::dsp
#endif
