// Text helpers of the command-line tool.
#include "tool_text.h"

#include "platform/unicode.h"

namespace tavrelo::tool {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

void AppendEscapedByte(unsigned char byte, std::string& out) {
  out += "\\x";
  out += kUpperHexDigits[byte >> 4];
  out += kUpperHexDigits[byte & 0x0F];
}

}  // namespace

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
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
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
    i += 3;
  }
  return out;
}

std::string EscapeControls(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscapedByte(byte, out);
    } else {
      out += c;
    }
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
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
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
          out += "\\u00";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0x0F];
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
