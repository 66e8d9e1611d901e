// What a field of an entry can store.
#include "store/storable_text.h"

#include "common/unicode.h"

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

bool IsStorableEntry(const PrinterEntry& entry) {
  // A text that stops short of its own size holds a zero unit.
  const auto whole = [](const auto& stored, const auto& field) {
    return stored && stored->size() == field.size();
  };
  return whole(StorableText(entry.name.c_str()), entry.name) &&
         whole(StorableBytes(entry.byteText.c_str()), entry.byteText) &&
         whole(StorableText(entry.extraText.c_str()), entry.extraText) &&
         whole(StorableText(entry.groupKey.c_str()), entry.groupKey);
}

}  // namespace tavrelo
