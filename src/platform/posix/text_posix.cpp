// POSIX text services: paths are UTF-8, equality is code-unit equality.
#include "common/unicode.h"
#include "platform/platform.h"

namespace tavrelo::platform {

const char kPathSeparator = '/';

bool ConvertDirectoryToNarrow(std::u16string_view directory, char* buffer,
                              std::size_t capacity) {
  if (unicode::HasUnpairedSurrogate(directory)) return false;
  if (unicode::Utf8LengthOf(directory) + 1 > capacity) return false;
  *unicode::WriteUtf8FromUtf16(directory, buffer) = 0;
  return true;
}

bool IsLeadByte(char) { return false; }

void AppendUtf8(std::u16string_view text, std::string& out) {
  unicode::AppendUtf8FromUtf16(text, out);
}

void AppendUtf16(std::string_view text, std::u16string& out) {
  unicode::AppendUtf16FromUtf8(text, out);
}

// POSIX has no locale-aware equality for UTF-16; canonically equivalent
// spellings are different texts here.
const bool kTextEqualityIsCodeUnits = true;

bool TextEquals(const char16_t* left, const char16_t* right) {
  while (*left != 0 && *left == *right) {
    ++left;
    ++right;
  }
  return *left == *right;
}

}  // namespace tavrelo::platform
