// Failures of the tool: each is one sentence on stderr that names the
// problem (and the library's result code, if it gave one), its cause where
// the tool can find it, and what to do, with exit status 1 for a failure and
// 2 for a wrong command line, whatever the command.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/scratch_directory.h"
#include "tools/tool_process.h"

namespace tavrelo::testing {
namespace {

// Placeholders in the arguments of a case.
constexpr char kEmpty[] = "{empty}";      // a directory without entry file
constexpr char kBroken[] = "{broken}";    // one whose file ends in an entry
constexpr char kMissing[] = "{missing}";  // a directory that does not exist
constexpr char kFile[] = "{file}";        // a file, named as a directory
constexpr char kLong[] = "{long}";        // a directory of 300 characters
// Missing directories whose entry file's path takes 259 bytes, the most a
// path holds, and 260.
constexpr char kLongest[] = "{longest}";
constexpr char kOneTooLong[] = "{one-too-long}";
// A directory whose entry file's name belongs to a directory.
constexpr char kDirectoryInPlace[] = "{directory-in-place}";
// Entries, and a directory of the lock file's name beside them.
constexpr char kLockInPlace[] = "{lock-in-place}";

struct FailureCase {
  const char* label;
  std::vector<std::string> arguments;
  int exitCode;
  const char* message;  // a part of the one line on stderr
  // Takes the writer lock in the directory it names, which may leave its
  // own file there.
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
       "--name needs a value;"},
      // An option is never taken as the value of the one before it.
      {"value_missing_before_a_flag",
       {"add", kEmpty, "--name", "--shared", "--group", "g"},
       2,
       "--name needs a value (\"--shared\" after it is an option; a value "
       "that begins with \"--\" is given as --name=VALUE)"},
      {"value_missing_before_an_option",
       {"add", kEmpty, "--name", "--group", "g"},
       2,
       "--name needs a value (\"--group\" after it"},
      {"key_missing_before_a_flag",
       {"add", kEmpty, "--name", "N", "--group", "--shared"},
       2,
       "--group needs a value (\"--shared\" after it"},
      {"value_missing_before_the_end_of_options",
       {"count", kEmpty, "--group", "--", "G"},
       2,
       "--group needs a value (\"--\" after it"},
      {"options_end_at_double_dash",
       {"list", kEmpty, "--", "--json"},
       2,
       "there is more than one DIR (\"--json\")"},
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
       "RESULT_NO_FILE (-1): there is no entry file \"",
       true},
      // The cause, named: the directory is empty, missing, a file, too long
      // or only separators; the entry file's name is a directory's.
      {"add_empty_directory",
       {"add", "", "--name", "N", "--group", "G"},
       1,
       "RESULT_NO_FILE (-1): the directory is empty;"},
      {"list_empty_directory",
       {"list", ""},
       1,
       "RESULT_NO_FILE (-1): the directory is empty;"},
      {"add_missing_directory",
       {"add", kMissing, "--name", "N", "--group", "G"},
       1,
       "RESULT_WRITE_FAILED (-3): the directory \""},
      {"add_missing_directory_says_so",
       {"add", kMissing, "--name", "N", "--group", "G"},
       1,
       "missing\" does not exist; check its name, or create it first."},
      {"list_missing_directory",
       {"list", kMissing},
       1,
       "missing\" does not exist; check its name."},
      {"count_missing_directory",
       {"count", kMissing, "--group", "G"},
       1,
       "RESULT_NO_FILE (-1): the directory \""},
      {"check_missing_directory",
       {"check", kMissing},
       1,
       "missing\" does not exist; check its name."},
      {"delete_in_a_file",
       {"delete", kFile, "--name", "N", "--group", "G"},
       1,
       "mlovrtq.dat\" is a file, not a directory;"},
      {"list_in_a_file", {"list", kFile}, 1, "\" is a file, not a directory;"},
      {"count_too_long",
       {"count", kLong, "--group", "G"},
       1,
       "RESULT_NO_FILE (-1): the directory \""},
      {"count_too_long_says_so",
       {"count", kLong, "--group", "G"},
       1,
       "\" is too long: the path of its entry file would take "},
      {"add_too_long",
       {"add", kLong, "--name", "N", "--group", "G"},
       1,
       "and the library's paths hold at most 259;"},
      {"count_longest",
       {"count", kLongest, "--group", "G"},
       1,
       "\" does not exist; check its name."},
      {"count_one_too_long",
       {"count", kOneTooLong, "--group", "G"},
       1,
       "\" is too long: the path of its entry file would take 260 bytes"},
      {"list_only_separators",
       {"list", std::string(3, platform::kPathSeparator)},
       1,
       "\" is only separators, which the library drops"},
      {"list_entry_file_is_a_directory",
       {"list", kDirectoryInPlace},
       1,
       "mlovrtq.dat\" is a directory, not a file; move it away"},
      {"check_entry_file_is_a_directory",
       {"check", kDirectoryInPlace},
       1,
       "mlovrtq.dat\" is a directory, not a file;",
       true},
      // No change can take the writer lock.
      {"add_lock_file_is_a_directory",
       {"add", kLockInPlace, "--name", "N", "--group", "G"},
       1,
       "RESULT_WRITE_FAILED (-3): \""},
      {"delete_lock_file_is_a_directory",
       {"delete", kLockInPlace, "--name", "P1", "--group", "G"},
       1,
       "mlovrtq.lck\" is a directory, not a file, so no change can take the "
       "writer lock, and the entry file is unchanged; move it away."},
      {"repair_lock_file_is_a_directory",
       {"repair", kLockInPlace},
       1,
       "mlovrtq.lck\" is a directory, not a file, so no change"},
      {"add_entry_file_is_a_directory",
       {"add", kDirectoryInPlace, "--name", "N", "--group", "G"},
       1,
       "RESULT_NO_FILE (-1): the entry file \"",
       true},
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
      // Without an entry file every command fails alike.
      {"check_without_file",
       {"check", kEmpty},
       1,
       "RESULT_NO_FILE (-1): there is no entry file",
       true},
      {"repair_without_file",
       {"repair", kEmpty},
       1,
       "RESULT_NO_FILE (-1)",
       true},
      {"repair_dry_run_without_file",
       {"repair", kEmpty, "--dry-run"},
       1,
       "RESULT_NO_FILE (-1)"},
      // RESULT_NO_FILE natively, RESULT_WRITE_FAILED from the lock file that
      // Windows cannot make there: the same cause either way.
      {"repair_missing_directory",
       {"repair", kMissing},
       1,
       "missing\" does not exist; check its name."},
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
  // A directory no call can name fails as one the library cannot use.
  cases.push_back({"list_not_utf8",
                   {"list", "caf\xE9"},
                   1,
                   "tavrelo list: the directory \"caf\\xE9\" is not UTF-8 "
                   "text (byte 0xE9 at byte 4)"});
  cases.push_back({"add_not_utf8",
                   {"add", "caf\xE9", "--name", "N", "--group", "G"},
                   1,
                   "is not UTF-8 text"});
#else
  // U+0950 is in no ANSI code page but UTF-8.
  if (GetACP() != CP_UTF8) {
    for (const char* command : {"list", "remove"}) {
      cases.push_back(
          {command == std::string("list") ? "list_no_ansi_form"
                                          : "remove_no_ansi_form",
           {command, "dir\xE0\xA5\x90"},
           1,
           "RESULT_NO_FILE (-1): the directory \"dir\xE0\xA5\x90\" has no "
           "exact form in the ANSI code page, in which the library names its "
           "files (U+0950 (\xE0\xA5\x90) has none)"});
    }
  }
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
  const ScratchDirectory directoryInPlace;
  std::filesystem::create_directory(directoryInPlace.path() / "mlovrtq.dat");
  const ScratchDirectory lockInPlace;
  lockInPlace.WriteFile("mlovrtq.dat", kBrokenFile);
  std::filesystem::create_directory(lockInPlace.path() / "mlovrtq.lck");
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) {
    if (argument == kEmpty) {
      arguments.push_back(Utf8Path(empty.path()));
    } else if (argument == kBroken) {
      arguments.push_back(Utf8Path(broken.path()));
    } else if (argument == kMissing) {
      arguments.push_back(Utf8Path(empty.path() / "missing"));
    } else if (argument == kFile) {
      arguments.push_back(Utf8Path(broken.path() / "mlovrtq.dat"));
    } else if (argument == kLong) {
      arguments.push_back(Utf8Path(empty.path() / std::string(300, 'd')));
    } else if (argument == kLongest || argument == kOneTooLong) {
      // The directory, a separator and "mlovrtq.dat" in 259 or 260 bytes.
      const std::size_t directoryBytes = argument == kLongest ? 247 : 248;
      const std::string base = Utf8Path(empty.path());
      arguments.push_back(Utf8Path(
          empty.path() / std::string(directoryBytes - base.size() - 1, 'd')));
    } else if (argument == kDirectoryInPlace) {
      arguments.push_back(Utf8Path(directoryInPlace.path()));
    } else if (argument == kLockInPlace) {
      arguments.push_back(Utf8Path(lockInPlace.path()));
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
  // A command that took the writer lock in a directory leaves its file
  // there (Windows).
  const std::string named = c.arguments.size() > 1 ? c.arguments[1] : "";
  EXPECT_EQ(empty.List(), c.locks && named == kEmpty
                              ? WithLockFileLeft({})
                              : std::vector<std::string>{});
  EXPECT_EQ(broken.ReadFile("mlovrtq.dat"), kBrokenFile);
  EXPECT_EQ(directoryInPlace.List(),
            c.locks && named == kDirectoryInPlace
                ? WithLockFileLeft({"mlovrtq.dat"})
                : std::vector<std::string>{"mlovrtq.dat"});
  EXPECT_EQ(lockInPlace.ReadFile("mlovrtq.dat"), kBrokenFile);
  EXPECT_EQ(lockInPlace.List(),
            (std::vector<std::string>{"mlovrtq.dat", "mlovrtq.lck"}));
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
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("RESULT_NO_FILE (-1): the entry file \""),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\" is a named pipe, not a file;"),
              std::string::npos)
        << run.err;
  }
}
#endif

#ifndef _WIN32
// The commands that read the entry file (add and delete before they
// rewrite it), on a directory.
std::vector<std::vector<std::string>> ReadingCommands(const std::string& dir) {
  return {{"list", dir},
          {"list", dir, "--group", "G"},
          {"count", dir, "--group", "G"},
          {"check", dir},
          {"repair", dir},
          {"delete", dir, "--name", "P1", "--group", "G"},
          {"add", dir, "--name", "N", "--group", "G"}};
}

// An entry file the user may not read, and a directory the user may not
// look into, are named as such, by every command. As root, to whom
// permission bits do not apply, the tool runs as "nobody".
TEST(ToolFailureRights, NamesWhatTheUserMayNotDo) {
  namespace fs = std::filesystem;
  const ScratchDirectory scratch;
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec |
                                      fs::perms::others_read |
                                      fs::perms::others_exec);
  const fs::path unreadable = scratch.path() / "unreadable";
  const fs::path closed = scratch.path() / "closed";
  for (const fs::path& directory : {unreadable, closed}) {
    fs::create_directory(directory);
    std::ofstream(directory / "mlovrtq.dat", std::ios::binary) << kBrokenFile;
  }
  fs::permissions(unreadable, fs::perms::all);
  fs::permissions(unreadable / "mlovrtq.dat", fs::perms::none);
  fs::permissions(closed, fs::perms::none);
  RunOptions asUser;
  asUser.dropRoot = true;

  for (const auto& [directory, cause] :
       {std::pair{unreadable, "you have no right to read the entry file \"" +
                                  Utf8Path(unreadable / "mlovrtq.dat") +
                                  "\"; ask for "},
        std::pair{closed, "the directory \"" + Utf8Path(closed) +
                              "\" cannot be looked into (Permission denied); "
                              "check that you may open it"}}) {
    for (const auto& arguments : ReadingCommands(Utf8Path(directory))) {
      SCOPED_TRACE(arguments[0] + " " + Utf8Path(directory.filename()));
      const ProgramRun run = RunTool(arguments, asUser);
      EXPECT_EQ(run.exitCode, 1) << run.err;
      // The reading commands get RESULT_NO_FILE; the changing ones may get
      // RESULT_WRITE_FAILED first, from the lock file they cannot make.
      EXPECT_NE(run.err.find("): " + cause), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    }
  }
  fs::permissions(closed, fs::perms::owner_all);
  fs::permissions(unreadable / "mlovrtq.dat", fs::perms::owner_read);
  for (const fs::path& directory : {unreadable, closed}) {
    std::ifstream in(directory / "mlovrtq.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kBrokenFile);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory),
                            fs::directory_iterator()),
              1);
  }
}
#else
// An entry file that another program holds open without sharing it.
TEST(ToolFailureSharing, NamesAFileHeldWithoutSharing) {
  const ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", kBrokenFile);
  const HANDLE holder = CreateFileW(
      (scratch.path() / "mlovrtq.dat").wstring().c_str(), GENERIC_READ, 0,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // A reading command and a changing one: each open is retried for the
  // library's whole budget, a few seconds, before it gives up.
  const std::string dir = Utf8Path(scratch.path());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list", dir},
        {"add", dir, "--name", "N", "--group", "G"}}) {
    SCOPED_TRACE(arguments[0]);
    const ProgramRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("\" exists but cannot be opened; another program "
                           "may hold it open without sharing it"),
              std::string::npos)
        << run.err;
  }
  CloseHandle(holder);
  EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), kBrokenFile);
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
