// POSIX text services: paths are UTF-8, equality is code-unit equality.
#include <cstring>

#include "platform/platform.h"
#include "platform/unicode.h"

namespace tavrelo::platform {

const char kPathSeparator = '/';

bool ConvertDirectoryToNarrow(std::u16string_view directory, char* buffer,
                              std::size_t capacity) {
  if (unicode::HasUnpairedSurrogate(directory)) return false;
  // Written straight into the buffer when even the longest form fits.
  if (unicode::kMostUtf8BytesPerUnit * directory.size() < capacity) {
    *unicode::WriteUtf8FromUtf16(directory, buffer) = 0;
    return true;
  }
  std::string narrow;
  unicode::AppendUtf8FromUtf16(directory, narrow);
  if (narrow.size() + 1 > capacity) return false;
  std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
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
