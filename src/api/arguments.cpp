// Conversion and checking of the exported functions' arguments.
#include "api/arguments.h"

#include "platform/unicode.h"
#include "store/printer_entry.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

// The text up to its terminating zero when it fits a field and holds no
// line feed (which would split it over two lines) and no 0x1A (which would
// end the file's data); reads at most kTextCapacity units.
template <typename Char>
std::optional<std::basic_string_view<Char>> SingleLineText(const Char* text) {
  for (std::size_t length = 0; length < kTextCapacity; ++length) {
    const Char c = text[length];
    if (c == Char{0}) return std::basic_string_view<Char>(text, length);
    if (c == Char{'\n'} || c == Char{0x1A}) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::u16string_view> StorableText(const char16_t* text) {
  const auto line = SingleLineText(text);
  if (!line || unicode::HasUnpairedSurrogate(*line) ||
      unicode::Utf8LengthOf(*line) > kMaxTextLength) {
    return std::nullopt;
  }
  return line;
}

std::optional<std::string_view> StorableBytes(const char* text) {
  return SingleLineText(text);
}

}  // namespace tavrelo
