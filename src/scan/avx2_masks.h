// The bit masks that the AVX2 fast paths share: one bit a byte of a block,
// as wide as the processor's words, and the operations on them that AVX2,
// BMI and PDEP make one instruction each. Only for files compiled for x86
// by GCC or clang; callers check FastPathsOn() (fast_paths.h) before they
// run any of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "scan/fast_paths.h"

#if (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
// The AVX2 fast paths are compiled in (they still run only where the
// processor has the instructions).
#define TAVRELO_AVX2_KERNELS 1
#include <immintrin.h>
#endif

#if defined(TAVRELO_AVX2_KERNELS)
namespace tavrelo::scan::avx2 {

// Blocks of 64 bytes in 64-bit code, of 32 in 32-bit code, where every
// operation on a 64-bit mask takes two instructions and a register pair
// that the loops cannot spare.
#if defined(__x86_64__)
using ByteMask = std::uint64_t;
#else
using ByteMask = std::uint32_t;
#endif
inline constexpr std::size_t kBlockBytes = 8 * sizeof(ByteMask);

#define TAVRELO_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))

constexpr ByteMask EveryFifthBit(std::size_t first) {
  ByteMask bits = 0;
  for (std::size_t bit = first; bit < kBlockBytes; bit += 5) {
    bits |= ByteMask{1} << bit;
  }
  return bits;
}

// The ranks, among a block's line feeds, of those whose number in the
// file (from 0) is `wanted` modulo 5, by the block's phase (the number of
// line feeds before it, modulo 5): r, r + 5, r + 10... where
// (phase + r) % 5 == wanted.
constexpr std::array<ByteMask, 5> RanksOf(std::size_t wanted) {
  std::array<ByteMask, 5> ranks{};
  for (std::size_t phase = 0; phase < 5; ++phase) {
    ranks[phase] = EveryFifthBit((wanted + 5 - phase) % 5);
  }
  return ranks;
}

// n % 5 for a phase plus the line feeds of up to two blocks: a load rather
// than a division.
inline constexpr std::array<std::uint8_t, 5 + 2 * kBlockBytes> kModuloFive =
    [] {
      std::array<std::uint8_t, 5 + 2 * kBlockBytes> table{};
      for (std::size_t n = 0; n < table.size(); ++n) {
        table[n] = static_cast<std::uint8_t>(n % 5);
      }
      return table;
    }();

#if defined(__x86_64__)
TAVRELO_AVX2_TARGET inline ByteMask Deposit(ByteMask bits, ByteMask mask) {
  return _pdep_u64(bits, mask);
}
TAVRELO_AVX2_TARGET inline std::size_t BitsSet(ByteMask bits) {
  return static_cast<std::size_t>(_mm_popcnt_u64(bits));
}
TAVRELO_AVX2_TARGET inline std::uint32_t LowestBit(ByteMask bits) {
  return static_cast<std::uint32_t>(_tzcnt_u64(bits));
}
TAVRELO_AVX2_TARGET inline ByteMask WithoutLowestBit(ByteMask bits) {
  return _blsr_u64(bits);
}
#else
TAVRELO_AVX2_TARGET inline ByteMask Deposit(ByteMask bits, ByteMask mask) {
  return _pdep_u32(bits, mask);
}
TAVRELO_AVX2_TARGET inline std::size_t BitsSet(ByteMask bits) {
  return static_cast<std::size_t>(_mm_popcnt_u32(bits));
}
TAVRELO_AVX2_TARGET inline std::uint32_t LowestBit(ByteMask bits) {
  return _tzcnt_u32(bits);
}
TAVRELO_AVX2_TARGET inline ByteMask WithoutLowestBit(ByteMask bits) {
  return _blsr_u32(bits);
}
#endif

// The bits of a 32-byte vector's bytes that `marks` sets, as a mask.
TAVRELO_AVX2_TARGET inline std::uint32_t MaskOf(__m256i marks) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(marks));
}

// A block's mask from the masks of its 32-byte halves (one half in 32-bit
// code, where `high` is not used).
inline ByteMask ByteMaskOf(std::uint32_t low,
                           [[maybe_unused]] std::uint32_t high) {
#if defined(__x86_64__)
  return low | (std::uint64_t{high} << 32);
#else
  return low;
#endif
}

}  // namespace tavrelo::scan::avx2
#endif
