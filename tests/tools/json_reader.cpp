// A strict reader of JSON text (RFC 8259): no trailing commas, no comments,
// no raw control characters in strings, exactly one value.
#include "tools/json_reader.h"

#include <cstdlib>

#include "support/reference_utf8.h"

namespace tavrelo::testing {
namespace {

// Parses JSON by recursive descent: ParseJson runs a Reader over the text, whose methods move one
// shared position forward and return false at the first thing they refuse, which ends the whole
// parse. ReadDocument turns that into a message with the byte reached, and also refuses text left
// after the value. ReadValue chooses by the first byte and calls itself for members and elements,
// so nesting takes call stack. Lookups of something missing return a reference to one shared null
// value, so they can be chained without checks.
const JsonValue kNullValue;

// Keeps a view of the text, not a copy, so the text must outlive it. A failed read does not move
// the position back, so one Reader serves one document.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> ReadDocument(std::string& error) {
    JsonValue value;
    // The comma operator skips trailing white space only after a value was read. For "{} {}" the
    // value ends at 2, the skip moves to 3, and 3 is not the size 5, so byte 3 is reported.
    if (!ReadValue(value) || (SkipSpace(), position_ != text_.size())) {
      error = "invalid JSON at byte " + std::to_string(position_);
      return std::nullopt;
    }
    return value;
  }

 private:
  void SkipSpace() {
    while (position_ < text_.size() &&
           (text_[position_] == ' ' || text_[position_] == '\t' ||
            text_[position_] == '\n' || text_[position_] == '\r')) {
      ++position_;
    }
  }

  bool Take(char c) {
    SkipSpace();
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }

  // Unlike Take, skips no white space, because the second half of a surrogate pair must follow the
  // first directly. Near the end substr returns a shorter piece, which compares unequal.
  bool TakeWord(std::string_view word) {
    if (text_.substr(position_, word.size()) != word) return false;
    position_ += word.size();
    return true;
  }

  bool ReadHex4(char32_t& value) {
    if (position_ + 4 > text_.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[position_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool ReadString(std::string& out) {
    if (!Take('"')) return false;
    while (position_ < text_.size()) {
      const char c = text_[position_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
      // as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (position_ >= text_.size()) return false;
      const char escape = text_[position_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t code = 0;
          if (!ReadHex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            char32_t low = 0;
            if (!TakeWord("\\u") || !ReadHex4(low) || low < 0xDC00 ||
                low > 0xDFFF) {
              return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
          }
          AppendReferenceUtf8(code, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool ReadNumber(double& number) {
    const std::size_t start = position_;
    if (position_ < text_.size() && text_[position_] == '-') ++position_;
    const std::size_t digits = position_;
    while (position_ < text_.size() && text_[position_] >= '0' &&
           text_[position_] <= '9') {
      ++position_;
    }
    if (position_ == digits) return false;
    // "0" and "-0" pass, but "01" has two digits after the start and is refused.
    if (text_[digits] == '0' && position_ - digits > 1) return false;
    // The tool prints integers only; fractions and exponents are refused.
    number = std::strtod(
        std::string(text_.substr(start, position_ - start)).c_str(), nullptr);
    return true;
  }

  // Expects a freshly made value: the branches for null and false rely on its default type and
  // boolean.
  bool ReadValue(JsonValue& value) {
    SkipSpace();
    if (position_ >= text_.size()) return false;
    const char c = text_[position_];
    if (c == '{') {
      ++position_;
      value.type = JsonValue::Type::kObject;
      if (Take('}')) return true;
      // After a comma the loop demands another key, so {"a": 1,} fails in ReadString at the
      // closing brace. The check before the loop is what lets an empty object through.
      do {
        std::string key;
        JsonValue member;
        if (!ReadString(key) || !Take(':') || !ReadValue(member)) return false;
        if (!value.object.emplace(std::move(key), std::move(member)).second) {
          return false;  // a key given twice
        }
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++position_;
      value.type = JsonValue::Type::kArray;
      if (Take(']')) return true;
      do {
        JsonValue element;
        if (!ReadValue(element)) return false;
        value.array.push_back(std::move(element));
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value.type = JsonValue::Type::kString;
      return ReadString(value.string);
    }
    if (TakeWord("true")) {
      value.type = JsonValue::Type::kBool;
      value.boolean = true;
      return true;
    }
    if (TakeWord("false")) {
      value.type = JsonValue::Type::kBool;
      return true;
    }
    if (TakeWord("null")) return true;
    value.type = JsonValue::Type::kNumber;
    // Whatever matched nothing above ends here; "nul" is refused because it has no digit.
    return ReadNumber(value.number);
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

// The reference points into this value or to the shared null, so it must not outlive this value.
const JsonValue& JsonValue::operator[](std::string_view key) const {
  const auto found = object.find(key);
  return found == object.end() ? kNullValue : found->second;
}

const JsonValue& JsonValue::operator[](std::size_t index) const {
  return index < array.size() ? array[index] : kNullValue;
}

std::optional<JsonValue> ParseJson(std::string_view text, std::string& error) {
  return Reader(text).ReadDocument(error);
}

}  // namespace tavrelo::testing
