// Small texts the tests build: repeated pieces, ASCII widened to UTF-16, and
// a count of lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrelo::testing {

// `piece` written `count` times.
inline std::string Repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

inline std::u16string Repeat(std::u16string_view piece, std::size_t count) {
  std::u16string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The UTF-16 form of ASCII text (or of any bytes, each widened alone).
inline std::u16string WideOf(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// How many line feeds `text` holds.
inline std::size_t LineCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace tavrelo::testing
