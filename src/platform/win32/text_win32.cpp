// Win32 text services: the system's own code-page conversions and lstrcmpW.
#include <windows.h>

#include "platform/platform.h"

namespace tavrelo::platform {
namespace {

const wchar_t* Wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

}  // namespace

const char kPathSeparator = '\\';

bool ConvertDirectoryToNarrow(const char16_t* directory, char* buffer,
                              std::size_t capacity) {
  // Every character takes at least one byte: a directory with more units
  // than the buffer has bytes cannot fit, however long it is.
  std::size_t length = 0;
  while (directory[length] != 0) {
    if (length >= capacity) return false;
    ++length;
  }

  // No best-fit mapping: a look-alike (U+FF3C becoming a real backslash, or
  // U+0100 becoming "A") would silently name another directory. Under a UTF-8
  // ANSI code page every character has an exact form except an unpaired
  // surrogate, and that code page does not allow the default-character test.
  const UINT codePage = GetACP();
  BOOL usedDefaultCharacter = FALSE;
  const bool utf8 = codePage == CP_UTF8;
  const int written = WideCharToMultiByte(
      codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
      Wide(directory), static_cast<int>(length) + 1, buffer,
      static_cast<int>(capacity), nullptr,
      utf8 ? nullptr : &usedDefaultCharacter);
  return written > 0 && !usedDefaultCharacter;
}

void AppendUtf8(std::u16string_view text, std::string& out) {
  if (text.empty()) return;
  const auto source = reinterpret_cast<const wchar_t*>(text.data());
  const int sourceLength = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, source, sourceLength,
                                         nullptr, 0, nullptr, nullptr);
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(needed));
  WideCharToMultiByte(CP_UTF8, 0, source, sourceLength, out.data() + start,
                      needed, nullptr, nullptr);
}

void AppendUtf16(std::string_view text, std::u16string& out) {
  if (text.empty()) return;
  const int sourceLength = static_cast<int>(text.size());
  const int needed =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), sourceLength, nullptr, 0);
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(needed));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), sourceLength,
                      reinterpret_cast<wchar_t*>(out.data() + start), needed);
}

bool TextEquals(const char16_t* left, const char16_t* right) {
  return lstrcmpW(Wide(left), Wide(right)) == 0;
}

}  // namespace tavrelo::platform
