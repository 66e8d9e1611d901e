// Whether the AVX2 fast paths run here.
#include "scan/fast_paths.h"

#include <atomic>

#include "scan/avx2_masks.h"

namespace tavrelo::scan {
namespace {

std::atomic<bool> plainForced{false};

}  // namespace

void ForcePlainForTests(bool forced) { plainForced.store(forced); }

bool FastPathsOn() {
  return FastPathsAvailable() && !plainForced.load(std::memory_order_relaxed);
}

bool FastPathsAvailable() {
#if defined(TAVRELO_AVX2_KERNELS)
  // PDEP is microcoded, and slow, on AMD's family 17h.
  static const bool available = [] {
    __builtin_cpu_init();
    // Every extension the fast paths use: a virtual machine may offer AVX2
    // and hide BMI1.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
           !__builtin_cpu_is("amdfam17h");
  }();
  return available;
#else
  return false;
#endif
}

}  // namespace tavrelo::scan
