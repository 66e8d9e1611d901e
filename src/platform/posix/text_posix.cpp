// POSIX text services: paths are UTF-8, equality is code-unit equality.
#include <cstring>

#include "platform/platform.h"
#include "platform/unicode.h"

namespace tavrelo::platform {

const char kPathSeparator = '/';

bool ConvertDirectoryToNarrow(const char16_t* directory, char* buffer,
                              std::size_t capacity) {
  // Stop reading as soon as the text cannot fit: a directory may be
  // arbitrarily long, and each unit takes at least one byte.
  std::size_t length = 0;
  while (directory[length] != 0) {
    if (length >= capacity) return false;
    ++length;
  }
  const std::u16string_view text(directory, length);
  if (unicode::HasUnpairedSurrogate(text)) return false;
  std::string narrow;
  unicode::AppendUtf8FromUtf16(text, narrow);
  if (narrow.size() + 1 > capacity) return false;
  std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
  return true;
}

void AppendUtf8(std::u16string_view text, std::string& out) {
  unicode::AppendUtf8FromUtf16(text, out);
}

void AppendUtf16(std::string_view text, std::u16string& out) {
  unicode::AppendUtf16FromUtf8(text, out);
}

// POSIX has no locale-aware equality for UTF-16; canonically equivalent
// spellings are different texts here.
bool TextEquals(const char16_t* left, const char16_t* right) {
  while (*left != 0 && *left == *right) {
    ++left;
    ++right;
  }
  return *left == *right;
}

}  // namespace tavrelo::platform
