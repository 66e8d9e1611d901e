// Conversion and checking of the exported functions' arguments.
#include "api/arguments.h"

#include "platform/platform.h"
#include "platform/unicode.h"
#include "store/entry_file_path.h"
#include "store/printer_entry.h"

namespace tavrelo {
namespace {

// A line feed would split the text over two lines and 0x1A would end the
// file's data: neither can be stored.
template <typename Char>
bool BreaksTheFile(Char c) {
  return c == Char{'\n'} || c == Char{0x1A};
}

// The length of a zero-terminated text, or nothing when it has more than
// kMaxTextLength units; reads at most kTextCapacity units.
template <typename Char>
std::optional<std::size_t> BoundedLength(const Char* text) {
  for (std::size_t length = 0; length < kTextCapacity; ++length) {
    if (text[length] == Char{0}) return length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> EntryFilePathForNarrowDirectory(
    const char* directory) {
  char pathBuffer[kTextCapacity] = {};
  if (!BuildEntryFilePath(directory, pathBuffer)) return std::nullopt;
  return std::string(pathBuffer);
}

std::optional<std::string> EntryFilePathForDirectory(
    const char16_t* directory) {
  char narrow[kTextCapacity] = {};
  if (!platform::ConvertDirectoryToNarrow(directory, narrow, sizeof narrow)) {
    return std::nullopt;
  }
  return EntryFilePathForNarrowDirectory(narrow);
}

std::optional<std::u16string_view> StorableText(const char16_t* text) {
  const auto length = BoundedLength(text);
  if (!length) return std::nullopt;
  const std::u16string_view view(text, *length);
  for (const char16_t unit : view) {
    if (BreaksTheFile(unit)) return std::nullopt;
  }
  if (unicode::HasUnpairedSurrogate(view)) return std::nullopt;
  if (unicode::Utf8LengthOf(view) > kMaxTextLength) return std::nullopt;
  return view;
}

std::optional<std::string_view> StorableBytes(const char* text) {
  const auto length = BoundedLength(text);
  if (!length) return std::nullopt;
  const std::string_view view(text, *length);
  for (const char byte : view) {
    if (BreaksTheFile(byte)) return std::nullopt;
  }
  return view;
}

}  // namespace tavrelo
