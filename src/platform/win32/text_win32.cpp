// Win32 text services: the system's own code-page conversions and lstrcmpW.
#include <windows.h>

#include "common/unicode.h"
#include "platform/platform.h"

namespace tavrelo::platform {
namespace {

const wchar_t* Wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

}  // namespace

const char kPathSeparator = '\\';

bool IsLeadByte(char byte) {
  return IsDBCSLeadByte(static_cast<BYTE>(byte)) != 0;
}

bool ConvertDirectoryToNarrow(std::u16string_view directory, char* buffer,
                              std::size_t capacity) {
  if (directory.size() >= capacity) return false;
  if (directory.empty()) {
    buffer[0] = 0;
    return true;
  }
  // No best-fit mapping: a look-alike (U+FF3C becoming a real backslash, or
  // U+0100 becoming "A") would silently name another directory. Under a UTF-8
  // ANSI code page every character has an exact form except an unpaired
  // surrogate, and that code page does not allow the default-character test.
  const UINT codePage = GetACP();
  const bool utf8 = codePage == CP_UTF8;
  BOOL usedDefaultCharacter = FALSE;
  const int written = WideCharToMultiByte(
      codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
      Wide(directory.data()), static_cast<int>(directory.size()), buffer,
      static_cast<int>(capacity) - 1, nullptr,
      utf8 ? nullptr : &usedDefaultCharacter);
  if (written <= 0 || usedDefaultCharacter) return false;
  buffer[written] = 0;
  return true;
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
  // Our own decoder, not MultiByteToWideChar: for well-formed UTF-8 both
  // give the same units, and ours takes no call and no size query. For
  // ill-formed UTF-8 ours is the rule on every platform: Wine's conversion
  // drops whatever follows a truncated sequence ("\xE0" "A" loses its "A"),
  // and Windows versions differ in how many U+FFFD they write.
  unicode::AppendUtf16FromUtf8(text, out);
}

// lstrcmpW calls some different texts equal under some locales.
const bool kTextEqualityIsCodeUnits = false;

bool TextEquals(const char16_t* left, const char16_t* right) {
  return lstrcmpW(Wide(left), Wide(right)) == 0;
}

}  // namespace tavrelo::platform
