// Text helpers of the command-line tool: UTF conversions, byte-text escapes,
// JSON strings and table cells.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrelo::tool {

// The UTF-16 form of well-formed UTF-8; nothing for malformed input, which
// the tool refuses rather than silently replaces.
std::optional<std::u16string> Utf16FromUtf8(std::string_view text);

// The UTF-8 form of UTF-16 text (an unpaired surrogate becomes U+FFFD).
std::string Utf8FromUtf16(std::u16string_view text);

// Byte text for display: printable ASCII as it is, a backslash doubled, every
// other byte as \xHH, so that the result can be given back to --byte-text.
std::string EscapeBytes(std::string_view bytes);

// The bytes that an escaped byte text stands for (\xHH and \\ escapes; every
// other character stands for its UTF-8 bytes). Nothing, with `error` set,
// for a malformed escape or a zero byte.
std::optional<std::string> UnescapeBytes(std::string_view text,
                                         std::string& error);

// Whether a terminal acts on the code point rather than shows it: a C0 or C1
// control character, DEL, or a bidirectional mark, embedding, override or
// isolate, which reorders the text that follows it on the line.
bool IsTerminalControl(char32_t codePoint);

// Whether the code point shows as nothing and joins nothing, so that a text
// holding it looks like one without: the zero-width space, the word joiner,
// and the zero-width no-break space U+FEFF, which a byte-order mark at the
// start of a file becomes.
bool IsInvisible(char32_t codePoint);

// UTF-8 text for a table cell or a message: every character for which
// IsTerminalControl or IsInvisible holds as \uXXXX (U+009B as \u009B), and
// every byte of malformed UTF-8 as \xHH, so that one entry stays on one
// row, text from a file cannot steer the terminal, and two names that look
// alike can be told apart. Everything else, backslashes included, stays as
// it is.
std::string EscapeControls(std::string_view utf8);

// Two lower-case hex digits per byte.
std::string HexBytes(std::string_view bytes);

// The value of one hexadecimal digit, either case.
std::optional<int> HexValue(char c);

// A JSON string literal, quotes included, for UTF-8 text. Characters for
// which IsTerminalControl or IsInvisible holds are written as JSON's \u
// escapes: the value is the text exactly, and the output holds no raw
// control.
std::string JsonString(std::string_view utf8);

// The number of characters (code points) of UTF-8 text, for column widths.
std::size_t DisplayWidth(std::string_view utf8);

}  // namespace tavrelo::tool
