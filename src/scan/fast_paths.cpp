// Whether the block walks run here.
#include "scan/avx2_masks.h"

#include <atomic>

namespace tavrelo {
namespace {

std::atomic<bool> plainScanForced{false};

}  // namespace

void ForcePlainEntryScan(bool forced) { plainScanForced.store(forced); }

bool BlockWalksRun() {
  return BlockMasksAvailable() &&
         !plainScanForced.load(std::memory_order_relaxed);
}

bool BlockMasksAvailable() {
#if defined(TAVRELO_BLOCK_MASKS)
  // PDEP is microcoded, and slow, on AMD's family 17h.
  static const bool available = [] {
    __builtin_cpu_init();
    // Every extension the walks use: a virtual machine may offer AVX2 and
    // hide BMI1.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
           !__builtin_cpu_is("amdfam17h");
  }();
  return available;
#else
  return false;
#endif
}

}  // namespace tavrelo
