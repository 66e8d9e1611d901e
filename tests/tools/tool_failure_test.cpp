// Failures of the tool: each is one sentence on stderr that names the
// problem (and the library's result code, if it gave one) and what to do,
// with exit status 1 for a library failure and 2 for a wrong command line.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "tools/tool_process.h"

namespace tavrelo::testing {
namespace {

// Placeholders in the arguments of a case.
constexpr char kEmpty[] = "{empty}";      // a directory without entry file
constexpr char kBroken[] = "{broken}";    // one whose file ends in an entry
constexpr char kMissing[] = "{missing}";  // a directory that does not exist

struct FailureCase {
  const char* label;
  std::vector<std::string> arguments;
  int exitCode;
  const char* message;  // a part of the one line on stderr
  // Changes the empty directory's file, under the writer lock, which may
  // leave its own file there.
  bool locks = false;
};

// Entries that every query matches, then one cut short.
constexpr char kBrokenFile[] =
    "P1\r\nb\r\nx\r\nG\r\n1\r\nP2\r\nb\r\nx\r\nG\r\n1\r\nP3\r\nb\r\nx\r\n";

std::vector<FailureCase> Cases() {
  const std::string longName(300, 'n');
  std::vector<FailureCase> cases = {
      {"unknown_command", {"frobnicate"}, 2, "there is no command"},
      // Texts from the command line are quoted with their controls escaped.
      {"unknown_command_with_controls",
       {"frob\x1B[2J\xC2\x9B\xE2\x80\xAE"},
       2,
       "there is no command \"frob\\u001B[2J\\u009B\\u202E\""},
      {"unknown_option_with_controls",
       {"list", kEmpty, "--c\xC2\x9B\xE2\x81\xA6"},
       2,
       "there is no option --c\\u009B\\u2066;"},
      {"no_directory", {"list"}, 2, "DIR is missing"},
      {"two_directories", {"list", kEmpty, kEmpty}, 2, "more than one DIR"},
      {"unknown_option",
       {"list", kEmpty, "--colour"},
       2,
       "there is no option --colour"},
      {"option_twice",
       {"count", kEmpty, "--group", "G", "--group=H"},
       2,
       "--group is given twice"},
      {"value_missing",
       {"add", kEmpty, "--group", "G", "--name"},
       2,
       "--name needs a value"},
      {"flag_with_value",
       {"count", kEmpty, "--group", "G", "--shared=1"},
       2,
       "--shared takes no value"},
      {"group_missing", {"count", kEmpty}, 2, "--group is missing"},
      {"name_missing", {"add", kEmpty, "--group", "G"}, 2, "--name is missing"},
      {"shared_without_group",
       {"list", kEmpty, "--shared"},
       2,
       "--shared needs --group"},
      {"bad_escape",
       {"add", kEmpty, "--name", "N", "--group", "G", "--byte-text",
        "C:\\temp"},
       2,
       "--byte-text holds a backslash"},
      {"zero_byte",
       {"add", kEmpty, "--name", "N", "--group", "G", "--byte-text", "a\\x00"},
       2,
       "zero byte"},
      {"count_without_file",
       {"count", kEmpty, "--group", "G"},
       1,
       "RESULT_NO_FILE (-1)"},
      {"list_without_file", {"list", kEmpty}, 1, "RESULT_NO_FILE (-1)"},
      {"list_group_without_file",
       {"list", kEmpty, "--group", "G"},
       1,
       "RESULT_NO_FILE (-1)"},
      {"delete_without_file",
       {"delete", kEmpty, "--name", "N", "--group", "G"},
       1,
       "RESULT_NO_FILE (-1)",
       true},
      {"remove_without_file",
       {"remove", kEmpty},
       1,
       "RESULT_NO_FILE (-1): no entry file was removed",
       true},
      {"add_empty_directory",
       {"add", "", "--name", "N", "--group", "G"},
       1,
       "RESULT_NO_FILE (-1)"},
      {"add_missing_directory",
       {"add", kMissing, "--name", "N", "--group", "G"},
       1,
       "RESULT_WRITE_FAILED (-3)"},
      {"add_long_name",
       {"add", kEmpty, "--name", longName, "--group", "G"},
       1,
       "RESULT_BAD_ARGUMENT (-5)"},
      {"add_line_feed",
       {"add", kEmpty, "--name", "N", "--group", "G", "--extra", "two\nlines"},
       1,
       "RESULT_BAD_ARGUMENT (-5)"},
      {"count_broken",
       {"count", kBroken, "--group", "G"},
       1,
       "RESULT_BAD_FILE (-2)"},
      {"list_broken", {"list", kBroken}, 1, "RESULT_BAD_FILE (-2)"},
      {"list_group_broken",
       {"list", kBroken, "--group", "G"},
       1,
       "RESULT_BAD_FILE (-2)"},
      {"list_group_shared_broken",
       {"list", kBroken, "--group", "H", "--shared", "--json"},
       1,
       "RESULT_BAD_FILE (-2)"},
      {"add_broken",
       {"add", kBroken, "--name", "N", "--group", "G"},
       1,
       "RESULT_BAD_FILE (-2)"},
      {"delete_broken",
       {"delete", kBroken, "--name", "P1", "--group", "G"},
       1,
       "RESULT_BAD_FILE (-2)"},
      {"check_without_file", {"check", kEmpty}, 2, "RESULT_NO_FILE (-1)"},
      {"repair_without_file",
       {"repair", kEmpty},
       1,
       "RESULT_NO_FILE (-1)",
       true},
      {"repair_dry_run_without_file",
       {"repair", kEmpty, "--dry-run"},
       1,
       "RESULT_NO_FILE (-1)"},
      {"repair_missing_directory",
       {"repair", kMissing},
       1,
       "RESULT_NO_FILE (-1)"},
      {"import_without_document",
       {"import", kEmpty},
       2,
       "FILE.json is missing"},
      {"import_two_documents",
       {"import", kEmpty, "a.json", "b.json"},
       2,
       "there is more than one FILE.json (\"b.json\")"},
      {"import_missing_document",
       {"import", kEmpty, kMissing},
       2,
       "cannot be read (it does not exist); nothing was added"},
      {"import_directory_as_document",
       {"import", kEmpty, kEmpty},
       2,
       "cannot be read"},
      {"import_into_broken_with_bad_document",
       {"import", kBroken, kMissing},
       2,
       "nothing was added"},
  };
#ifndef _WIN32
  // A byte that is not UTF-8 (natively the arguments are bytes; on Windows
  // they come from UTF-16).
  cases.push_back({"unknown_command_not_utf8",
                   {"frob\x9B"},
                   2,
                   "there is no command \"frob\\x9B\""});
#endif
  return cases;
}

// Test names in ctest show the case's label, not the object's bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

class ToolFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ToolFailure, SaysWhatWentWrongInOneSentence) {
  const FailureCase& c = GetParam();
  const ScratchDirectory empty;
  const ScratchDirectory broken;
  broken.WriteFile("mlovrtq.dat", kBrokenFile);
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) {
    if (argument == kEmpty) {
      arguments.push_back(Utf8Path(empty.path()));
    } else if (argument == kBroken) {
      arguments.push_back(Utf8Path(broken.path()));
    } else if (argument == kMissing) {
      arguments.push_back(Utf8Path(empty.path() / "missing"));
    } else {
      arguments.push_back(argument);
    }
  }

  const ProgramRun run = RunTool(arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("tavrelo", 0), 0u) << run.err;
  EXPECT_TRUE(run.err.ends_with(".\n")) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(FirstTerminalControl(run.err), "") << run.err;

  // A failure changes no file.
  EXPECT_EQ(empty.List(),
            c.locks ? WithLockFileLeft({}) : std::vector<std::string>{});
  EXPECT_EQ(broken.ReadFile("mlovrtq.dat"), kBrokenFile);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolFailure, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return test.param.label; });

#ifndef _WIN32
// A named pipe in the entry file's place would make opening it wait for a
// writer forever: the tool refuses it at once, as it does any unreadable file.
TEST(ToolFailure, NamedPipeIsRefusedAtOnce) {
  const ScratchDirectory scratch;
  ASSERT_EQ(::mkfifo((scratch.path() / "mlovrtq.dat").c_str(), 0666), 0);
  const std::string directory = Utf8Path(scratch.path());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list", directory},
        {"count", directory, "--group", "G"},
        {"check", directory}}) {
    SCOPED_TRACE(arguments[0]);
    const ProgramRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, arguments[0] == "check" ? 2 : 1) << run.err;
    EXPECT_NE(run.err.find("RESULT_NO_FILE (-1)"), std::string::npos)
        << run.err;
  }
}
#endif

class ToolHelp : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolHelp, EveryCommandExplainsItself) {
  const ProgramRun run = RunTool({GetParam(), "--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind(std::string("usage: tavrelo ") + GetParam(), 0), 0u)
      << run.out;
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolHelp,
                         ::testing::Values("list", "count", "add", "delete",
                                           "remove", "check", "repair",
                                           "import"));

TEST(ToolUsage, GeneralHelpListsEveryCommand) {
  const ProgramRun help = RunTool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* command : {"list", "count", "add", "delete", "remove",
                              "check", "repair", "import"}) {
    EXPECT_NE(help.out.find(std::string("tavrelo ") + command + " DIR"),
              std::string::npos)
        << command;
  }
  // Without arguments the same text goes to stderr, as a failure.
  const ProgramRun bare = RunTool({});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, help.out);
}

}  // namespace
}  // namespace tavrelo::testing
