// Tests on eight bytes at a time, read as one 64-bit word: for short lines,
// faster than a byte loop and than some C runtimes' memchr (msvcrt's looks
// at one byte at a time).
#pragma once

#include <cstdint>
#include <cstring>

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

}  // namespace tavrelo::platform
