// A strict reader of JSON text (RFC 8259) for the documents the tool takes
// in: exactly one value, no comments, no trailing commas, no key given twice,
// well-formed UTF-8, and every value's place kept so that a refusal can say
// where the document is wrong.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo::tool {

struct JsonMember;

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  // A string's UTF-8 value (which may hold U+0000), or a number as written.
  std::string text;
  std::vector<JsonValue> elements;
  std::vector<JsonMember> members;  // in document order
  std::size_t offset = 0;           // where the value begins, in bytes

  // The member with this key, or nullptr.
  const JsonMember* Find(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  std::size_t keyOffset = 0;
  JsonValue value;
};

// Values nested deeper than this are refused: the documents read have three
// levels, and a hostile one must not exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The one value of `text`, surrounded by white space at most; a leading
// UTF-8 byte-order mark is passed over. Nothing, with `errorOffset` and
// `problem` (a clause such as "expected ':' after the key") set, when
// `text` is not such a document.
std::optional<JsonValue> ReadJsonDocument(std::string_view text,
                                          std::size_t& errorOffset,
                                          std::string& problem);

// "line 3, column 17" for a byte offset into `text`: lines end at LF, and
// columns count characters, both from 1.
std::string JsonPlace(std::string_view text, std::size_t offset);

}  // namespace tavrelo::tool
