// Text helpers of the command-line tool.
#include "tool_text.h"

#include <algorithm>

#include "common/unicode.h"

namespace tavrelo::tool {
namespace {

// Turns bytes and UTF text into forms that can be printed, and reads escaped byte text back.
// EscapeBytes works on single bytes and UnescapeBytes reverses it, except that a zero byte is
// refused on the way back. EscapeControls and JsonString instead step through whole UTF-8
// characters: CharacterAt decodes one, IsTerminalControl decides whether it must be escaped, and
// an escape helper writes it. The functions share only the constant digit tables, so they can be
// called in any order.
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

void AppendEscapedByte(unsigned char byte, std::string& out) {
  out += "\\x";
  out += kUpperHexDigits[byte >> 4];
  out += kUpperHexDigits[byte & 0x0F];
}

// "\u" and four hex digits; every code point escaped lies in the BMP.
void AppendEscapedCodePoint(char32_t codePoint, const char* digits,
                            std::string& out) {
  // Exactly four digits are written, highest first, so U+061C gives 0, 6, 1, C; bits above 0xFFFF
  // would be dropped.
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += digits[(codePoint >> shift) & 0x0F];
  }
}

struct Character {
  char32_t codePoint = 0;
  std::size_t length = 0;  // bytes; 0 when no well-formed sequence starts
};

// The character whose UTF-8 sequence starts `text` (not empty).
Character CharacterAt(std::string_view text) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative and
  // pass for ASCII.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  // Only a guess from the lead byte: a stray trail byte such as 0x85 also gets 2, and the
  // well-formedness check below then turns it down.
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length > text.size() ||
      !unicode::IsWellFormedUtf8(text.substr(0, length))) {
    return {};
  }
  // The lead byte's payload bits, then six bits from each trail byte.
  char32_t codePoint = lead & (0x7F >> length);
  // For C2 9B the lead leaves 0x02, and (0x02 << 6) | 0x1B gives U+009B.
  for (std::size_t i = 1; i < length; ++i) {
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return {codePoint, length};
}

}  // namespace

std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<std::u16string> Utf16FromUtf8(std::string_view text) {
  if (!unicode::IsWellFormedUtf8(text)) return std::nullopt;
  std::u16string out;
  unicode::AppendUtf16FromUtf8(text, out);
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  unicode::AppendUtf8FromUtf16(text, out);
  return out;
}

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      AppendEscapedByte(byte, out);
    }
  }
  return out;
}

std::optional<std::string> UnescapeBytes(std::string_view text,
                                         std::string& error) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The doubled backslash is consumed as a pair, so the second one cannot start an escape: \\x41
    // yields a backslash followed by the plain text x41.
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    // Each digit has its own bounds test, so an escape cut off by the end of the text gives an
    // empty optional and ends in the error below.
    const auto high =
        i + 2 < text.size() ? HexValue(text[i + 2]) : std::nullopt;
    const auto low = i + 3 < text.size() ? HexValue(text[i + 3]) : std::nullopt;
    if (i + 1 >= text.size() || text[i + 1] != 'x' || !high || !low) {
      error = "holds a backslash that starts neither \\xHH nor \\\\";
      return std::nullopt;
    }
    const int value = *high * 16 + *low;
    if (value == 0) {
      error = "holds \\x00, and a text cannot hold a zero byte";
      return std::nullopt;
    }
    out += static_cast<char>(value);
    // Skips x and both digits; the loop's own ++i steps past the backslash.
    i += 3;
  }
  return out;
}

bool IsTerminalControl(char32_t codePoint) {
  // C0 controls; DEL and the C1 controls; the Arabic letter mark; the
  // left-to-right and right-to-left marks; the embeddings, the pop and the
  // overrides (LRE, RLE, PDF, LRO, RLO); the isolates (LRI, RLI, FSI, PDI).
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) ||
         codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
         (codePoint >= 0x202A && codePoint <= 0x202E) ||
         (codePoint >= 0x2066 && codePoint <= 0x2069);
}

bool IsInvisible(char32_t codePoint) {
  return codePoint == 0x200B || codePoint == 0x2060 || codePoint == 0xFEFF;
}

std::string EscapeControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const Character character = CharacterAt(utf8);
    if (character.length == 0) {
      AppendEscapedByte(static_cast<unsigned char>(utf8[0]), out);
      utf8.remove_prefix(1);
      continue;
    }
    if (IsTerminalControl(character.codePoint) ||
        IsInvisible(character.codePoint)) {
      AppendEscapedCodePoint(character.codePoint, kUpperHexDigits, out);
    } else {
      out += utf8.substr(0, character.length);
    }
    utf8.remove_prefix(character.length);
  }
  return out;
}

std::string HexBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
  }
  return out;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x7F) {
      // A whole character at a time; a malformed byte goes out as it is.
      const Character character = CharacterAt(utf8.substr(i));
      if (character.length == 0) {
        out += c;
      } else if (IsTerminalControl(character.codePoint) ||
                 IsInvisible(character.codePoint)) {
        AppendEscapedCodePoint(character.codePoint, kHexDigits, out);
      } else {
        out += utf8.substr(i, character.length);
      }
      i += std::max<std::size_t>(character.length, 1) - 1;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          AppendEscapedCodePoint(byte, kHexDigits, out);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (const char c : utf8) {
    // Continuation bytes (10xxxxxx) add no character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

}  // namespace tavrelo::tool
