// Tests on eight bytes at a time, read as one 64-bit word: for short lines,
// faster than a byte loop and than some C runtimes' memchr (msvcrt's looks
// at one byte at a time).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavrelo::platform {

inline std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any of the eight bytes is 0x80 or above.
inline bool HasHighByte(std::uint64_t word) {
  return (word & 0x8080808080808080u) != 0;
}

// Whether any of the eight bytes is zero: exact as a yes or no (only the
// bytes above the first zero may be marked wrongly, which is not asked).
inline bool HasZeroByte(std::uint64_t word) {
  return ((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0;
}

// Marks the bytes of a word that are zero or 0x80 and above with their high
// bits: the lowest mark is exact (only marks above a zero byte may be
// wrong).
inline std::uint64_t NotPlainAsciiMarks(std::uint64_t word) {
  return (word | ((word - 0x0101010101010101u) & ~word)) & 0x8080808080808080u;
}

// Where the bytes from `at` on stop being ASCII other than zero: a word at a
// time, and the last few bytes as one more word, which overlaps bytes
// already looked at, rather than one by one. Never before `at`; a plain byte
// only when a zero byte lies within the seven bytes before `at`.
inline std::size_t PlainAsciiEnd(std::string_view bytes, std::size_t at) {
  static_assert(std::endian::native == std::endian::little,
                "the first byte of a word is its lowest");
  const auto firstMarked = [](std::uint64_t marks) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  };
  for (; at + 8 <= bytes.size(); at += 8) {
    const std::uint64_t marks = NotPlainAsciiMarks(LoadWord(bytes.data() + at));
    if (marks != 0) return at + firstMarked(marks);
  }
  if (at == bytes.size()) return at;
  if (bytes.size() >= 8) {
    const std::size_t last = bytes.size() - 8;
    // The bytes before `at` are not this search's.
    const std::uint64_t marks =
        NotPlainAsciiMarks(LoadWord(bytes.data() + last)) &
        (~std::uint64_t{0} << (8 * (at - last)));
    return marks == 0 ? bytes.size() : last + firstMarked(marks);
  }
  for (; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == 0 || byte >= 0x80) return at;
  }
  return at;
}

}  // namespace tavrelo::platform
