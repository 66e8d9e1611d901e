// The bit masks that the walks over whole blocks of an entry file share:
// one bit a byte, as wide as the processor's words, and the operations on
// them that AVX2, BMI and PDEP make one instruction each. Only for files
// compiled for x86 by GCC or clang; callers check BlockMasksAvailable()
// before they run any of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define TAVRELO_BLOCK_MASKS 1
#include <immintrin.h>
#endif

namespace tavrelo {

// Whether this processor runs the block walks: AVX2, BMI1, BMI2 and
// POPCNT, and a fast PDEP.
bool BlockMasksAvailable();

// Whether the block walks run now: where they are available, and not
// forced off. Each tail finder asks once, when made; the other walks at
// every call.
bool BlockWalksRun();

// A test hook: while `forced`, the block walks do not run, as on a
// processor without them, so that the same inputs can be run through the
// line scanner as well.
void ForcePlainEntryScan(bool forced);

#if defined(TAVRELO_BLOCK_MASKS)

// Blocks of 64 bytes in 64-bit code, of 32 in 32-bit code, where every
// operation on a 64-bit mask takes two instructions and a register pair
// that the loops cannot spare.
#if defined(__x86_64__)
using BlockMask = std::uint64_t;
#else
using BlockMask = std::uint32_t;
#endif
inline constexpr std::size_t kMaskBlock = 8 * sizeof(BlockMask);

#define TAVRELO_BLOCK_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace block_masks {

constexpr BlockMask EveryFifthBit(std::size_t first) {
  BlockMask bits = 0;
  for (std::size_t bit = first; bit < kMaskBlock; bit += 5) {
    bits |= BlockMask{1} << bit;
  }
  return bits;
}

// The ranks, among a block's line feeds, of those whose number in the
// file (from 0) is `wanted` modulo 5, by the block's phase (the number of
// line feeds before it, modulo 5): r, r + 5, r + 10... where
// (phase + r) % 5 == wanted.
constexpr std::array<BlockMask, 5> RanksOf(std::size_t wanted) {
  std::array<BlockMask, 5> ranks{};
  for (std::size_t phase = 0; phase < 5; ++phase) {
    ranks[phase] = EveryFifthBit((wanted + 5 - phase) % 5);
  }
  return ranks;
}

// n % 5 for a phase plus the line feeds of up to two blocks: a load rather
// than a division.
inline constexpr std::array<std::uint8_t, 5 + 2 * kMaskBlock> kModuloFive = [] {
  std::array<std::uint8_t, 5 + 2 * kMaskBlock> table{};
  for (std::size_t n = 0; n < table.size(); ++n) {
    table[n] = static_cast<std::uint8_t>(n % 5);
  }
  return table;
}();

#if defined(__x86_64__)
TAVRELO_BLOCK_TARGET inline BlockMask Deposit(BlockMask bits, BlockMask mask) {
  return _pdep_u64(bits, mask);
}
TAVRELO_BLOCK_TARGET inline std::size_t BitsSet(BlockMask bits) {
  return static_cast<std::size_t>(_mm_popcnt_u64(bits));
}
TAVRELO_BLOCK_TARGET inline std::uint32_t LowestBit(BlockMask bits) {
  return static_cast<std::uint32_t>(_tzcnt_u64(bits));
}
TAVRELO_BLOCK_TARGET inline BlockMask WithoutLowestBit(BlockMask bits) {
  return _blsr_u64(bits);
}
#else
TAVRELO_BLOCK_TARGET inline BlockMask Deposit(BlockMask bits, BlockMask mask) {
  return _pdep_u32(bits, mask);
}
TAVRELO_BLOCK_TARGET inline std::size_t BitsSet(BlockMask bits) {
  return static_cast<std::size_t>(_mm_popcnt_u32(bits));
}
TAVRELO_BLOCK_TARGET inline std::uint32_t LowestBit(BlockMask bits) {
  return _tzcnt_u32(bits);
}
TAVRELO_BLOCK_TARGET inline BlockMask WithoutLowestBit(BlockMask bits) {
  return _blsr_u32(bits);
}
#endif

// The bits of a 32-byte vector's bytes that `marks` sets, as a mask.
TAVRELO_BLOCK_TARGET inline std::uint32_t MaskOf(__m256i marks) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(marks));
}

// A block's mask from the masks of its 32-byte halves (one half in 32-bit
// code, where `high` is not used).
inline BlockMask BlockMaskOf(std::uint32_t low,
                             [[maybe_unused]] std::uint32_t high) {
#if defined(__x86_64__)
  return low | (std::uint64_t{high} << 32);
#else
  return low;
#endif
}

}  // namespace block_masks
#endif

}  // namespace tavrelo
