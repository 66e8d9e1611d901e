// A strict reader of JSON text, with the place of every value.
#include "json_document.h"

#include <optional>
#include <set>
#include <tuple>

#include "platform/unicode.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

// Turns JSON text into a tree of JsonValue in one forward pass, by recursive descent.
// ReadJsonDocument runs a Reader once; ReadValue looks at the next byte and hands over to the
// method for an object, array, string or number, and objects and arrays come back to it for what
// they hold. These methods share position_, which only moves forward, and the first problem that
// Fail noted, whose false return unwinds the descent. JsonPlace later turns the byte offsets kept
// in values and errors into a line and column.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Good for one document: neither position_ nor problem_ is ever reset. It views the text without
// copying it, so the text must outlive the Reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> ReadDocument(std::size_t& errorOffset,
                                        std::string& problem) {
    // Tested first, since these bytes would otherwise only be reported as a stray byte where a
    // value was expected, with no hint of the remedy.
    if (text_.starts_with("\xFF\xFE") || text_.starts_with("\xFE\xFF")) {
      Fail(0, "the document is UTF-16; save it as UTF-8");
    } else {
      // Offsets go on counting from the start of text_, mark included, so they fit the same text
      // when it is given to JsonPlace.
      if (text_.starts_with(kByteOrderMark)) position_ = kByteOrderMark.size();
      SkipSpace();
      if (position_ == text_.size()) {
        Fail(position_, "the document holds no value");
      } else {
        JsonValue value;
        if (ReadValue(value, 1)) {
          SkipSpace();
          if (position_ == text_.size()) return value;
          Fail(position_, "there is more after the document's one value");
        }
      }
    }
    // Only failures get here; a successful read has returned above and leaves both outputs as the
    // caller had them.
    errorOffset = errorOffset_;
    problem = problem_;
    return std::nullopt;
  }

 private:
  // Keeps the first problem only, an empty problem_ meaning none yet. It returns false in every
  // case, so that a caller can note the problem and give up in one statement.
  bool Fail(std::size_t offset, std::string problem) {
    if (problem_.empty()) {
      errorOffset_ = offset;
      problem_ = std::move(problem);
    }
    return false;
  }

  bool AtEnd() const { return position_ >= text_.size(); }
  // Does not check the range: callers make sure that position_ is before the end.
  char Peek() const { return text_[position_]; }

  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' ||
                        Peek() == '\r')) {
      ++position_;
    }
  }

  // What stands at the current place, for a message.
  std::string Found() const {
    // Printable ASCII is shown as itself and any other byte in hex, so that no control byte or
    // part of a character gets into the message: 0xC3 gives "byte 0xC3".
    if (AtEnd()) return "the end of the document";
    const auto byte = static_cast<unsigned char>(Peek());
    if (byte >= 0x21 && byte < 0x7F) return std::string("'") + Peek() + "'";
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("byte 0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
  }

  // Steps over `c` after any white space, if it stands there.
  bool Take(char c) {
    // The white space stays skipped even when `c` is not there, so a failure is reported at the
    // offending byte and not at the space before it.
    SkipSpace();
    if (AtEnd() || Peek() != c) return false;
    ++position_;
    return true;
  }

  bool Expect(char c, std::string_view what) {
    // Take must run first: position_ and Found() are read only after it has failed, when they
    // already stand past the white space.
    return Take(c) || Fail(position_, "expected " + std::string(what) +
                                          ", found " + Found());
  }

  bool ReadValue(JsonValue& value, std::size_t depth) {
    SkipSpace();
    value.offset = position_;
    if (AtEnd()) return Fail(position_, "expected a value, found " + Found());
    // The document's own value has depth 1 and each level inside adds 1. With a limit of 64, 64
    // nested arrays pass if the innermost is empty, but a number inside that one has depth 65 and
    // is refused. Checking before the recursion is what bounds the stack.
    if (depth > kMaxJsonDepth) {
      return Fail(position_, "values are nested more than " +
                                 std::to_string(kMaxJsonDepth) + " deep");
    }
    const char c = Peek();
    if (c == '{') return ReadObject(value, depth);
    if (c == '[') return ReadArray(value, depth);
    if (c == '"') {
      value.type = JsonValue::Type::kString;
      return ReadString(value.text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber(value);
    // Only the beginning is compared. For "trueish" this takes "true", and the "ish" left over is
    // refused by the caller, which next wants a comma, a closing bracket or the end.
    for (const auto& [word, type, boolean] :
         {std::tuple{"true", JsonValue::Type::kBool, true},
          std::tuple{"false", JsonValue::Type::kBool, false},
          std::tuple{"null", JsonValue::Type::kNull, false}}) {
      if (text_.substr(position_).starts_with(word)) {
        position_ += std::string_view(word).size();
        value.type = type;
        value.boolean = boolean;
        return true;
      }
    }
    return Fail(position_, "expected a value, found " + Found());
  }

  bool ReadObject(JsonValue& value, std::size_t depth) {
    value.type = JsonValue::Type::kObject;
    ++position_;
    // The only place where a brace may stand instead of a key. After a comma the loop insists on a
    // key, which is how {"a":1,} is refused.
    if (Take('}')) return true;
    // Keys seen, so that an object of many keys costs no quadratic search.
    std::set<std::string, std::less<>> keys;
    for (;;) {
      SkipSpace();
      JsonMember member;
      member.keyOffset = position_;
      if (AtEnd() || Peek() != '"') {
        return Fail(position_,
                    "expected a key in double quotes, found " + Found());
      }
      if (!ReadString(member.key)) return false;
      if (!keys.insert(member.key).second) {
        return Fail(member.keyOffset, "the key \"" + member.key +
                                          "\" is given twice in one object");
      }
      if (!Expect(':', "':' after the key") ||
          !ReadValue(member.value, depth + 1)) {
        return false;
      }
      value.members.push_back(std::move(member));
      if (Take(',')) continue;
      return Expect('}', "',' or '}'");
    }
  }

  bool ReadArray(JsonValue& value, std::size_t depth) {
    value.type = JsonValue::Type::kArray;
    ++position_;
    // As with objects, the empty case is settled before the loop; in [1,] ReadValue meets the
    // bracket and fails there.
    if (Take(']')) return true;
    for (;;) {
      JsonValue element;
      if (!ReadValue(element, depth + 1)) return false;
      value.elements.push_back(std::move(element));
      if (Take(',')) continue;
      return Expect(']', "',' or ']'");
    }
  }

  bool ReadDigits() {
    const std::size_t start = position_;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++position_;
    return position_ > start;
  }

  // Checks the form only and keeps the digits as written, so nothing is rounded and no size
  // overflows here; converting is left to whoever uses the value.
  bool ReadNumber(JsonValue& value) {
    value.type = JsonValue::Type::kNumber;
    const std::size_t start = position_;
    if (Peek() == '-') ++position_;
    const std::size_t integer = position_;
    if (!ReadDigits()) return Fail(position_, "expected a digit");
    // ReadDigits has succeeded, so text_[integer] exists. "0", "-0" and "0.5" have a single
    // integer digit and pass; "007" has three and is refused.
    if (text_[integer] == '0' && position_ - integer > 1) {
      return Fail(integer, "a number may not begin with 0");
    }
    if (!AtEnd() && Peek() == '.') {
      ++position_;
      if (!ReadDigits()) return Fail(position_, "expected a digit after '.'");
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++position_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++position_;
      if (!ReadDigits()) return Fail(position_, "expected an exponent");
    }
    value.text = std::string(text_.substr(start, position_ - start));
    return true;
  }

  // The highest digit comes first: 20AC builds up as 0x2, 0x20, 0x20A, 0x20AC. On a bad digit
  // position_ stays on it, so the error points there.
  bool ReadHex4(char32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i, ++position_) {
      if (AtEnd()) return Fail(position_, "a \\u escape needs 4 hex digits");
      const std::optional<int> digit = HexValue(Peek());
      if (!digit) return Fail(position_, "a \\u escape needs 4 hex digits");
      unit = (unit << 4) | static_cast<char32_t>(*digit);
    }
    return true;
  }

  // Entered with position_ just past the backslash. Most errors are reported at the backslash,
  // where the whole escape begins; a bad hex digit is reported at its own place.
  bool ReadEscape(std::string& out) {
    const std::size_t start = position_ - 1;  // the backslash
    if (AtEnd()) return Fail(start, "the document ends inside a string");
    const char escape = text_[position_++];
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        out += escape;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        // A byte from 0x80 up is only part of a character and one below 0x20 is a control, so
        // neither is copied into the message.
        return Fail(start, "there is no escape \\" +
                               (static_cast<unsigned char>(escape) < 0x80 &&
                                        escape >= 0x20
                                    ? std::string(1, escape)
                                    : std::string("of that byte")));
    }
    char32_t code = 0;
    if (!ReadHex4(code)) return false;
    std::u16string units(1, static_cast<char16_t>(code));
    // The low half of a pair is read together with its high half below, so one that arrives here
    // stands alone.
    if (code >= 0xDC00 && code <= 0xDFFF) {
      return Fail(start, "a low surrogate escape without a high one before it");
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      char32_t low = 0;
      if (!text_.substr(position_).starts_with("\\u")) {
        return Fail(start,
                    "a high surrogate escape without a low one after it");
      }
      position_ += 2;
      if (!ReadHex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) {
        return Fail(start,
                    "a high surrogate escape without a low one after it");
      }
      units += static_cast<char16_t>(low);
    }
    // Only whole pairs get here: the conversion replaces nothing.
    unicode::AppendUtf8FromUtf16(units, out);
    return true;
  }

  // Entered on the opening quote and left just past the closing one. Decoded text is appended to
  // `out`, so callers pass an empty string.
  bool ReadString(std::string& out) {
    ++position_;  // the opening quote
    for (;;) {
      if (AtEnd()) return Fail(position_, "the document ends inside a string");
      const auto byte = static_cast<unsigned char>(Peek());
      if (byte == '"') {
        ++position_;
        return true;
      }
      if (byte < 0x20) {
        return Fail(position_,
                    "a control character in a string must be escaped");
      }
      if (byte == '\\') {
        ++position_;
        if (!ReadEscape(out)) return false;
        continue;
      }
      if (byte < 0x80) {
        out += static_cast<char>(byte);
        ++position_;
        continue;
      }
      // A first guess from the lead byte alone: 0xE2 gives 3. Bytes 0x80 to 0xC1 get 2 here, but
      // the next test refuses them.
      const std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      const std::string_view sequence = text_.substr(position_, length);
      // substr stops at the end of the text, so a cut-off sequence shows up as too short. 0xC0 and
      // 0xC1 could only begin overlong forms, and bytes above 0xF4 would lie beyond U+10FFFF.
      if (byte < 0xC2 || byte > 0xF4 || sequence.size() < length ||
          !unicode::IsWellFormedUtf8(sequence)) {
        return Fail(position_, "malformed UTF-8");
      }
      out += sequence;
      position_ += length;
    }
  }

  std::string_view text_;
  std::size_t position_ = 0;
  // Means something only while problem_ is not empty.
  std::size_t errorOffset_ = 0;
  std::string problem_;
};

}  // namespace

// A plain search in document order; ReadObject refuses repeated keys, so in a value it read there
// is one match at most. The pointer leads into `members` and lasts only as long as that vector is
// unchanged.
const JsonMember* JsonValue::Find(std::string_view key) const {
  for (const JsonMember& member : members) {
    if (member.key == key) return &member;
  }
  return nullptr;
}

std::optional<JsonValue> ReadJsonDocument(std::string_view text,
                                          std::size_t& errorOffset,
                                          std::string& problem) {
  return Reader(text).ReadDocument(errorOffset, problem);
}

std::string JsonPlace(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;  // a character begins here; trail bytes add nothing
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace tavrelo::tool
