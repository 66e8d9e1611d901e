// A strict reader of JSON text, so that the tool's --json output is checked
// by parsing it rather than by comparing strings.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo::testing {

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;  // UTF-8
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue, std::less<>> object;

  // Members and elements; a missing one is a null value.
  const JsonValue& operator[](std::string_view key) const;
  const JsonValue& operator[](std::size_t index) const;
};

// The one value that `text` holds (surrounding white space allowed), or
// nothing, with `error` set, when it is not exactly one JSON value.
std::optional<JsonValue> ParseJson(std::string_view text, std::string& error);

}  // namespace tavrelo::testing
