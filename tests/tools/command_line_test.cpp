// The tool's option parsing, on the command lines people type: an option
// that lacks its value never takes the next option as one, "--" ends the
// options, and "--name=value" gives any value, one that begins with "--"
// too.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "command_line.h"

namespace tavrelo::tool {
namespace {

// The options of "add": four that take a value, one flag.
constexpr std::array<KnownOption, 5> kOptions = {{{"--name", true},
                                                  {"--group", true},
                                                  {"--byte-text", true},
                                                  {"--extra", true},
                                                  {"--shared", false}}};

struct ParseCase {
  const char* label;
  std::vector<std::string> arguments;
  // Parsed: what comes out. Refused: `error` is the clause's start.
  std::vector<std::string> positionals;
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  bool help = false;
  std::string error = "";
};

std::vector<ParseCase> Cases() {
  return {
      {"value_and_flag",
       {"D", "--name", "N", "--shared", "--group", "g"},
       {"D"},
       {{"--name", "N"}, {"--group", "g"}},
       {"--shared"}},
      {"positionals_anywhere",
       {"--name", "N", "D", "--group", "g", "E"},
       {"D", "E"},
       {{"--name", "N"}, {"--group", "g"}},
       {}},
      // The command lines that used to store "--shared" as a name or key.
      {"flag_after_a_value_option",
       {"D", "--name", "--shared", "--group", "g"},
       {},
       {},
       {},
       false,
       "--name needs a value (\"--shared\" after it is an option; a value "
       "that begins with \"--\" is given as --name=VALUE)"},
      {"flag_after_the_last_value_option",
       {"D", "--name", "N", "--group", "--shared"},
       {},
       {},
       {},
       false,
       "--group needs a value (\"--shared\""},
      {"option_after_a_value_option",
       {"D", "--name", "--group", "g"},
       {},
       {},
       {},
       false,
       "--name needs a value (\"--group\""},
      {"unknown_option_after_a_value_option",
       {"D", "--extra", "--colour"},
       {},
       {},
       {},
       false,
       "--extra needs a value (\"--colour\""},
      {"help_after_a_value_option",
       {"D", "--name", "--help"},
       {},
       {},
       {},
       false,
       "--name needs a value (\"--help\""},
      {"end_of_options_after_a_value_option",
       {"D", "--name", "--", "x"},
       {},
       {},
       {},
       false,
       "--name needs a value (\"--\""},
      {"value_option_last",
       {"D", "--name"},
       {},
       {},
       {},
       false,
       "--name needs a value"},
      // The joined form gives any value.
      {"joined_value_that_looks_like_a_flag",
       {"D", "--name=--shared", "--group", "g"},
       {"D"},
       {{"--name", "--shared"}, {"--group", "g"}},
       {}},
      {"joined_value_with_equals_signs",
       {"D", "--group=a=b", "--name="},
       {"D"},
       {{"--group", "a=b"}, {"--name", ""}},
       {}},
      // One dash begins no option: such a value is taken as it is.
      {"value_with_one_dash",
       {"D", "--name", "-5", "--extra", "-"},
       {"D"},
       {{"--name", "-5"}, {"--extra", "-"}},
       {}},
      {"flag_with_a_value",
       {"D", "--shared=1"},
       {},
       {},
       {},
       false,
       "--shared takes no value"},
      {"option_twice",
       {"D", "--name", "a", "--name=b"},
       {},
       {},
       {},
       false,
       "--name is given twice"},
      {"unknown_option",
       {"D", "--colour"},
       {},
       {},
       {},
       false,
       "there is no option --colour"},
      // "--" ends the options: what follows is positional, "--help" too.
      {"end_of_options",
       {"--name", "N", "--", "--odd-directory", "--help", "--shared"},
       {"--odd-directory", "--help", "--shared"},
       {{"--name", "N"}},
       {}},
      {"end_of_options_last", {"D", "--shared", "--"}, {"D"}, {}, {"--shared"}},
      {"end_of_options_twice", {"--", "--", "D"}, {"--", "D"}, {}, {}},
      {"help",
       {"D", "--name", "N", "--help"},
       {"D"},
       {{"--name", "N"}},
       {},
       true},
  };
}

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.label; }

class CommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLine, ParsesAsPeopleExpect) {
  const ParseCase& c = GetParam();
  ParsedArguments parsed;
  std::string error;
  const bool ok = ParseArguments(c.arguments, kOptions, parsed, error);
  if (!c.error.empty()) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    return;
  }
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(parsed.positionals, c.positionals);
  EXPECT_EQ(parsed.values, c.values);
  EXPECT_EQ(parsed.flags, c.flags);
  EXPECT_EQ(parsed.help, c.help);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace tavrelo::tool
