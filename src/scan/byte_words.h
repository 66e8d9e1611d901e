// Searches of a line's bytes sixteen at a time (SSE2) or eight, as one
// 64-bit word: for short lines, faster than a byte loop and than some C
// runtimes' memchr (msvcrt's looks at one byte at a time).
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrelo::scan {

inline std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The bytes a search stops at.
enum class StopAt {
  kZero,          // a zero byte
  kNotPlainAscii  // a zero byte, or one of 0x80 and above
};

// Marks the stopping bytes of a word with their high bits: the lowest mark
// is exact (only marks above a zero byte may be wrong).
template <StopAt kStop>
inline std::uint64_t StopMarks(std::uint64_t word) {
  const std::uint64_t zeros = (word - 0x0101010101010101u) & ~word;
  return (kStop == StopAt::kZero ? zeros : zeros | word) & 0x8080808080808080u;
}

#if defined(__SSE2__)
// One bit a byte of 16, set for the stopping ones: exact.
template <StopAt kStop>
inline unsigned StopMarks(__m128i bytes) {
  const int zeros =
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  return static_cast<unsigned>(
      kStop == StopAt::kZero ? zeros : zeros | _mm_movemask_epi8(bytes));
}
#endif

// Where the first stopping byte from `at` on is, or the size when there is
// none: a vector of 16 bytes (with SSE2) or a word of 8 at a time, and the
// last few bytes as one more, which overlaps bytes already looked at,
// rather than one by one. Never before `at`; a byte that does not stop
// only when a zero byte lies within the seven bytes before `at`.
template <StopAt kStop>
inline std::size_t FindStopByte(std::string_view bytes, std::size_t at) {
  static_assert(std::endian::native == std::endian::little,
                "the first byte of a word is its lowest");
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
#if defined(__SSE2__)
  const auto vectorAt = [&](std::size_t offset) {
    return StopMarks<kStop>(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + offset)));
  };
  for (; at + 16 <= size; at += 16) {
    const unsigned marks = vectorAt(at);
    if (marks != 0)
      return at + static_cast<std::size_t>(std::countr_zero(marks));
  }
  if (at == size) return at;
  if (size >= 16) {
    const std::size_t last = size - 16;
    // The bytes before `at` are not this search's.
    const unsigned marks = vectorAt(last) & (~0u << (at - last));
    return marks == 0
               ? size
               : last + static_cast<std::size_t>(std::countr_zero(marks));
  }
#endif
  const auto firstMarked = [](std::uint64_t marks) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  };
  for (; at + 8 <= size; at += 8) {
    const std::uint64_t marks = StopMarks<kStop>(LoadWord(data + at));
    if (marks != 0) return at + firstMarked(marks);
  }
  if (at == size) return at;
  if (size >= 8) {
    const std::size_t last = size - 8;
    const std::uint64_t marks = StopMarks<kStop>(LoadWord(data + last)) &
                                (~std::uint64_t{0} << (8 * (at - last)));
    return marks == 0 ? size : last + firstMarked(marks);
  }
  for (; at < size; ++at) {
    const auto byte = static_cast<unsigned char>(data[at]);
    if (byte == 0 || (kStop == StopAt::kNotPlainAscii && byte >= 0x80)) {
      return at;
    }
  }
  return at;
}

// The number of bits set; baseline x86 has no POPCNT instruction, and the
// compiler's fallback is a call. As wide as its argument, so that 32-bit
// masks cost no 64-bit arithmetic in 32-bit code.
template <typename Word>
requires std::same_as<Word, std::uint32_t> || std::same_as<Word, std::uint64_t>
inline std::size_t CountBits(Word bits) {
#if defined(__POPCNT__)
  return static_cast<std::size_t>(std::popcount(bits));
#else
  constexpr Word kAll = ~Word{0};
  bits -= (bits >> 1) & (kAll / 3);                         // 0x55...
  bits = (bits & (kAll / 5)) + ((bits >> 2) & (kAll / 5));  // 0x33...
  bits = (bits + (bits >> 4)) & (kAll / 17);                // 0x0F...
  return static_cast<std::size_t>((bits * (kAll / 255)) >>  // 0x01...
                                  (8 * sizeof(Word) - 8));
#endif
}

// Where the bytes from `at` on stop being ASCII other than zero.
inline std::size_t PlainAsciiEnd(std::string_view bytes, std::size_t at) {
  return FindStopByte<StopAt::kNotPlainAscii>(bytes, at);
}

}  // namespace tavrelo::scan
