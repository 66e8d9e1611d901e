// Where the search for a tail's answer begins in a table of remembered
// answers, from the tail's slot bytes folded onto two words: the arithmetic
// each width does best, shared by the tables (store/tail_answers.h) and the
// AVX2 tail search (tail_search.cpp), which must agree on every slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrelo::scan {

template <int kSlotBits>
struct TailSlotHash {
#if defined(__i386__)
  // 32-bit code multiplies the four halves of the two words, each by its
  // own factor, and xors the products: a 64-bit product costs three.
  static constexpr std::array<std::uint32_t, 4> kHalfFactors = {
      0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu};

  // The slot for the xor of the products.
  static std::size_t OfHash(std::uint32_t hash) {
    return static_cast<std::size_t>(hash >> (32 - kSlotBits));
  }
#endif

  // Every byte counts, so that group keys alike in their first bytes do not
  // share a slot.
  static std::size_t OfFolded(std::uint64_t first, std::uint64_t second) {
#if defined(__i386__)
    return OfHash(static_cast<std::uint32_t>(first) * kHalfFactors[0] ^
                  static_cast<std::uint32_t>(first >> 32) * kHalfFactors[1] ^
                  static_cast<std::uint32_t>(second) * kHalfFactors[2] ^
                  static_cast<std::uint32_t>(second >> 32) * kHalfFactors[3]);
#else
    const std::uint64_t hash =
        first * 0x9E3779B97F4A7C15u ^ second * 0xC2B2AE3D27D4EB4Fu;
    return static_cast<std::size_t>(hash >> (64 - kSlotBits));
#endif
  }
};

}  // namespace tavrelo::scan
