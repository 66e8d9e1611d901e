// Portable UTF-8 and UTF-16 conversions, with the replacement rules of the
// Windows conversions: every malformed part becomes U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrelo::unicode {

inline constexpr char16_t kReplacementCharacter = u'\uFFFD';

// Appends the UTF-8 form of `text`; each unpaired surrogate becomes U+FFFD.
void AppendUtf8FromUtf16(std::u16string_view text, std::string& out);

// Writes the UTF-8 form of `text`, as AppendUtf8FromUtf16 appends it, from
// `bytes` on, where there must be room for its Utf8LengthOf(text) bytes;
// returns the end of what it wrote.
char* WriteUtf8FromUtf16(std::u16string_view text, char* bytes);

// Appends the UTF-16 form of `text`. Each maximal part of an ill-formed
// sequence (an unexpected byte, a truncated sequence, an overlong or
// surrogate encoding, a value past U+10FFFF) becomes one U+FFFD.
void AppendUtf16FromUtf8(std::string_view text, std::u16string& out);

// Whether `text` holds a high surrogate not followed by a low one, or a low
// surrogate not preceded by a high one.
bool HasUnpairedSurrogate(std::u16string_view text);

// Where the first ill-formed sequence of `text` begins, or nothing when all
// of it is well-formed UTF-8 (zero bytes included).
std::optional<std::size_t> FirstIllFormedSequence(std::string_view text);

inline bool IsWellFormedUtf8(std::string_view text) {
  return !FirstIllFormedSequence(text).has_value();
}

// The number of UTF-16 units of `text` when it is well-formed UTF-8 without a
// zero byte; -1 otherwise.
std::ptrdiff_t Utf16LengthOfCleanUtf8(std::string_view text);

// Utf16LengthOfCleanUtf8 for the text that a quick look can judge: ASCII
// and two-byte characters, 16 bytes at a time. -1 for any other text, clean
// or not, and for all text where there are no vector instructions.
std::ptrdiff_t QuickUtf16LengthOfCleanUtf8(std::string_view text);

// The number of bytes of the UTF-8 form of `text` (unpaired surrogates
// counted as the three bytes of U+FFFD).
std::size_t Utf8LengthOf(std::u16string_view text);

}  // namespace tavrelo::unicode
