// The JSON reader that checks the tool's output must itself refuse what is
// not JSON, or the output checks would prove nothing.
#include <gtest/gtest.h>

#include "tools/json_reader.h"

namespace tavrelo::testing {
namespace {

// Checks ParseJson in two ways: a table pairs short texts with whether they must be accepted, each
// row running as a test of its own, and a separate test looks up the decoded values of one
// document.
struct JsonCase {
  const char* text;
  bool valid;
};

class JsonReaderTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonReaderTest, AcceptsExactlyJson) {
  std::string error;
  EXPECT_EQ(ParseJson(GetParam().text, error).has_value(), GetParam().valid)
      << GetParam().text << " " << error;
}

// In the raw strings the backslashes reach the parser as escapes. The "tab" row is an ordinary
// string, so it holds a real tab byte, which must be refused.
INSTANTIATE_TEST_SUITE_P(
    Documents, JsonReaderTest,
    ::testing::Values(JsonCase{"{}", true}, JsonCase{" [1, -2, 30] ", true},
                      JsonCase{R"({"a": [true, false, null], "b": "x"})", true},
                      JsonCase{R"("\u00e9\ud83d\ude00\\\"")", true},
                      JsonCase{"", false}, JsonCase{"[1,]", false},
                      JsonCase{R"({"a": 1,})", false},
                      JsonCase{R"({"a": 1, "a": 2})", false},
                      JsonCase{R"({"a" 1})", false}, JsonCase{"[01]", false},
                      JsonCase{"\"tab\there\"", false},
                      JsonCase{R"("\x41")", false},
                      JsonCase{R"("\ud800")", false}, JsonCase{"{} {}", false},
                      JsonCase{"[true", false}, JsonCase{"nul", false}));

TEST(JsonReader, DecodesValues) {
  std::string error;
  const auto value =
      ParseJson(R"({"n": 42, "s": "caf\u00e9\n", "l": [true, null]})", error);
  ASSERT_TRUE(value) << error;
  EXPECT_EQ((*value)["n"].number, 42);
  EXPECT_EQ((*value)["s"].string, "caf\xC3\xA9\n");
  EXPECT_TRUE((*value)["l"][0].boolean);
  EXPECT_EQ((*value)["l"][1].type, JsonValue::Type::kNull);
  // A missing member looks the same as a stored null.
  EXPECT_EQ((*value)["missing"].type, JsonValue::Type::kNull);
}

}  // namespace
}  // namespace tavrelo::testing
