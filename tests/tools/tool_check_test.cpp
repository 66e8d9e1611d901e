// "tavrelo check" on broken entry files, small and large: the findings it
// reports, one summary for each kind, its exit status, and whether the
// library then does what the report says; and what it says of writer lock
// files that stop every change.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/fault_injection.h"
#include "entry_file_check.h"
#include "platform/platform.h"
#include "store/entry_file_lock.h"
#include "support/entry_bytes.h"
#include "support/scratch_directory.h"
#include "support/test_text.h"
#include "tavrelo.h"
#include "tools/json_reader.h"
#include "tools/tool_process.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrelo::testing {
namespace {

// Every finding of one kind: how many lines have it, and the first five.
struct Summary {
  std::string kind;
  int count;
  std::vector<int> firstLines;

  friend bool operator==(const Summary&, const Summary&) = default;
};
using Findings = std::vector<Summary>;

void PrintTo(const Summary& s, std::ostream* out) {
  *out << s.kind << " x" << s.count << " at";
  for (const int line : s.firstLines) *out << " " << line;
}

Summary Once(int line, std::string kind) {
  return {std::move(kind), 1, {line}};
}

struct CheckCase {
  const char* label;
  std::string bytes;
  int exitCode;
  Findings findings;
  // BdcGetOvPrinterNum for group key "G", and in shared mode for a key that
  // no entry has: what the library makes of the file.
  int groupCount;
  int sharedCount;
  // What check reports after the library has rewritten the file (a delete
  // that removes nothing); only for files that the library accepts.
  Findings afterRewrite;
  // Parts of the text report: counts, offsets and details as they must read,
  // which on a long line or a large file take reading every byte of it.
  std::vector<std::string> mentions = {};
  // What check notes without counting it a finding, before and after the
  // rewrite alike.
  Findings notes = {};
};

// check's exit status when it found something.
constexpr int kFindings = 3;

// An entry of group "G" with extra text "x".
std::string Entry(const std::string& name, const std::string& byteText,
                  const std::string& shared) {
  return EntryBytes(name, byteText, "x", "G", shared);
}

// A line of `count` copies of `unit` with `odd` put in at byte `at`.
std::string LongLine(const std::string& unit, int count, std::size_t at,
                     const std::string& odd) {
  std::string line = Repeat(unit, count);
  line.insert(at, odd);
  return line;
}

std::vector<CheckCase> Cases() {
  const std::string one = Entry("P1", "b", "0");
  return {
      {"clean", one + Entry("P2", "", "1"), 0, {}, 2, 1, {}},
      {"empty", "", 0, {}, 0, 0, {}},
      {"carriage_returns_are_data", Entry("P\r1", "b\r", "0"), 0, {}, 1, 0, {}},
      {"four_lines",
       "P1\r\nb\r\nx\r\nG\r\n",
       kFindings,
       {Once(1, "incomplete-entry")},
       -2,
       -2,
       {},
       {"has only 4 of its 5 lines (missing shared flag)"}},
      {"blank_line_after_last_entry",
       one + "\r\n",
       kFindings,
       {Once(6, "incomplete-entry")},
       -2,
       -2,
       {},
       {"a blank line after the last entry"}},
      {"six_lines",
       one + "P2\r\n",
       kFindings,
       {Once(6, "incomplete-entry")},
       -2,
       -2,
       {}},
      {"bare_line_feed",
       "P1\nb\r\nx\r\nG\r\n0\r\n",
       kFindings,
       {Once(1, "bare-line-feed")},
       1,
       0,
       {}},
      {"line_feeds_only",
       "P1\nb\nx\nG\n1\n",
       kFindings,
       {{"bare-line-feed", 5, {1, 2, 3, 4, 5}}},
       1,
       1,
       {}},
      // 2,000 entries of empty lines: each kind is reported once, with its
      // count and its first five lines.
      {"ten_thousand_bare_line_feeds",
       std::string(10000, '\n'),
       kFindings,
       {{"bare-line-feed", 10000, {1, 2, 3, 4, 5}},
        {"shared-flag", 2000, {5, 10, 15, 20, 25}}},
       0,
       0,
       {},
       {"lines 1, 2, 3, 4, 5 and 9995 more [bare-line-feed] 10000 lines; at "
        "line 1: the line ends in a bare LF",
        "2000 complete entries, 12000 findings."}},
      {"no_line_end",
       "P1\r\nb\r\nx\r\nG\r\n1",
       kFindings,
       {Once(5, "no-line-end")},
       1,
       1,
       {}},
      // Not a finding but a note: the library keeps the mark, and so does
      // every rewrite.
      {"byte_order_mark",
       "\xEF\xBB\xBF" + one,
       0,
       {},
       1,
       0,
       {},
       {"note: line 1 [byte-order-mark] the file begins with a UTF-8 "
        "byte-order mark"},
       {Once(1, "byte-order-mark")}},
      {"byte_order_mark_and_findings",
       "\xEF\xBB\xBF" + one + "P2\nb\r\nx\r\nG\r\n1\r\n",
       kFindings,
       {Once(6, "bare-line-feed")},
       2,
       1,
       {},
       {},
       {Once(1, "byte-order-mark")}},
      {"bytes_after_end_of_data",
       one + "\x1Agarbage\r\n",
       kFindings,
       {Once(6, "end-of-data-byte")},
       1,
       0,
       {},
       {"a 0x1A byte at offset 16 ends the data; 9 bytes after it are "
        "ignored"}},
      {"end_of_data_after_many_pieces",
       Repeat(one, 40000) + "\x1A" + std::string(300000, 'g'),
       kFindings,
       {Once(200001, "end-of-data-byte")},
       40000,
       0,
       {},
       {"a 0x1A byte at offset 640000 ends the data; 300000 bytes after it "
        "are ignored"}},
      {"end_of_data_inside_entry",
       "P1\r\nb\x1A\r\nx\r\nG\r\n0\r\n",
       kFindings,
       {Once(1, "incomplete-entry"), Once(2, "no-line-end"),
        Once(2, "end-of-data-byte")},
       -2,
       -2,
       {}},
      {"shared_flags",
       Entry("A", "", "01") + Entry("B", "", "7") + Entry("C", "", "") +
           Entry("D", "", " +1x"),
       kFindings,
       {{"shared-flag", 4, {5, 10, 15, 20}}},
       4,
       2,
       {},
       {"[shared-flag] 4 lines; at line 5: the shared flag is \"01\""}},
      // Flags far longer than anything kept of them: what they read as
      // depends on their last bytes.
      {"long_shared_flag_reads_as_one",
       Entry("P1", "",
             Repeat(" \t", 100000) + "+" + std::string(100000, '0') + "1\t"),
       kFindings,
       {Once(5, "shared-flag")},
       1,
       1,
       {},
       {"(300003 bytes), not \"0\" or \"1\"", "it reads as shared"}},
      {"long_shared_flag_reads_as_ten",
       Entry("P1", "", Repeat(" \t", 100000) + std::string(100000, '0') + "10"),
       kFindings,
       {Once(5, "shared-flag")},
       1,
       0,
       {},
       {"it reads as not shared"}},
      {"shared_flag_with_controls",
       Entry("P1", "",
             "\x1B[2J\xC2\x9B"
             "1"),
       kFindings,
       {Once(5, "shared-flag")},
       1,
       0,
       {},
       {"the shared flag is \"\\x1B[2J\\xC2\\x9B1\""}},
      {"malformed_utf8",
       Entry("P\xFF"
             "1",
             "\xFF", "0"),
       kFindings,
       {Once(1, "malformed-utf8")},
       1,
       0,
       {}},
      {"zero_byte",
       Entry(std::string("P1\0tail", 7), std::string("b\0c", 3), "0"),
       kFindings,
       {{"zero-byte", 2, {1, 2}}},
       1,
       0,
       {}},
      {"name_too_long",
       Entry(std::string(300, 'n'), "", "0"),
       kFindings,
       {Once(1, "too-long")},
       1,
       0,
       {}},
      {"byte_text_too_long",
       Entry("P1", std::string(300, 'b'), "0"),
       kFindings,
       {Once(2, "too-long")},
       1,
       0,
       {}},
      // 100 euro signs: 100 UTF-16 units, 300 bytes of UTF-8.
      {"utf8_form_too_long",
       Entry(Repeat("\xE2\x82\xAC", 100), "", "0"),
       kFindings,
       {Once(1, "utf8-too-long")},
       1,
       0,
       {Once(1, "utf8-too-long")}},
      // Lines of hundreds of kilobytes, whose characters straddle the pieces
      // that check reads: counted and decoded as the whole line would be.
      {"long_lines",
       Entry(LongLine("\xE2\x82\xAC", 200000, 300000,
                      "\xE2\x82"
                      "A"),
             LongLine("b", 400000, 300000, std::string(1, '\0')), "0"),
       kFindings,
       {Once(1, "malformed-utf8"),
        {"too-long", 2, {1, 2}},
        Once(2, "zero-byte")},
       1,
       0,
       // Cut to 259 euro signs, 777 bytes.
       {Once(1, "utf8-too-long")},
       {"the name holds malformed UTF-8 at byte 300001 (0xe2)",
        "the name decodes to 200002 UTF-16 units",
        "the byte text holds a zero byte after 300000 bytes"}},
      // The name's CR is the last byte of the tool's first piece, its LF
      // the first byte after it.
      {"line_end_across_pieces",
       std::string(platform::kFilePieceBytes - 1, 'n') +
           "\r\nb\r\nx\r\nG\r\n0\r\n",
       kFindings,
       {Once(1, "too-long")},
       1,
       0,
       {},
       {"the name decodes to " + std::to_string(platform::kFilePieceBytes - 1) +
        " UTF-16 units"}},
  };
}

// Test names in ctest show the case's label, not the object's bytes.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.label; }

class ToolCheck : public ::testing::TestWithParam<CheckCase> {
 protected:
  // The report's findings, and its notes in `notes`.
  Findings CheckFindings(const std::string& dir, int expectedExit,
                         Findings& notes) {
    const ProgramRun run = RunTool({"check", dir, "--json"});
    EXPECT_EQ(run.exitCode, expectedExit) << run.out << run.err;
    EXPECT_EQ(FirstTerminalControl(run.out), "");
    std::string error;
    const auto report = ParseJson(run.out, error);
    EXPECT_TRUE(report) << error << "\n" << run.out;
    Findings findings;
    notes.clear();
    if (!report) return findings;
    for (const auto& [list, into] :
         {std::pair{&(*report)["findings"], &findings},
          std::pair{&(*report)["notes"], &notes}}) {
      EXPECT_EQ(list->type, JsonValue::Type::kArray) << run.out;
      for (const JsonValue& finding : list->array) {
        EXPECT_FALSE(finding["detail"].string.empty());
        EXPECT_FALSE(finding["action"].string.empty());
        Summary summary{finding["kind"].string,
                        static_cast<int>(finding["count"].number),
                        {}};
        for (const JsonValue& line : finding["firstLines"].array) {
          summary.firstLines.push_back(static_cast<int>(line.number));
        }
        into->push_back(std::move(summary));
      }
    }
    return findings;
  }

  ScratchDirectory scratch_;
};

// How the text report names the lines of a summary.
std::string Label(const Summary& s) {
  std::string label = s.count == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < s.firstLines.size(); ++i) {
    label += (i == 0 ? "" : ", ") + std::to_string(s.firstLines[i]);
  }
  const int more = s.count - static_cast<int>(s.firstLines.size());
  if (more > 0) label += " and " + std::to_string(more) + " more";
  return label + " [" + s.kind + "] ";
}

TEST_P(ToolCheck, ReportsWhatTheLibraryDoes) {
  const CheckCase& c = GetParam();
  scratch_.WriteFile("mlovrtq.dat", c.bytes);
  const std::string dir = Utf8Path(scratch_.path());

  Findings notes;
  EXPECT_EQ(CheckFindings(dir, c.exitCode, notes), c.findings);
  EXPECT_EQ(notes, c.notes);

  // The text report names the same lines: a summary line for each kind and
  // its action, after one line for the file; notes after the findings.
  const ProgramRun text = RunTool({"check", dir});
  EXPECT_EQ(text.exitCode, c.exitCode);
  EXPECT_EQ(
      std::count(text.out.begin(), text.out.end(), '\n'),
      1 + 2 * static_cast<std::ptrdiff_t>(c.findings.size() + c.notes.size()))
      << text.out;
  for (const Summary& summary : c.findings) {
    EXPECT_NE(text.out.find("\n" + Label(summary)), std::string::npos)
        << text.out;
  }
  for (const Summary& note : c.notes) {
    EXPECT_NE(text.out.find("\nnote: " + Label(note)), std::string::npos)
        << text.out;
  }
  for (const std::string& mention : c.mentions) {
    EXPECT_NE(text.out.find(mention), std::string::npos) << mention << "\n"
                                                         << text.out;
  }
  EXPECT_EQ(FirstTerminalControl(text.out), "");

  const std::u16string wide = scratch_.Wide();
  const auto* directory = reinterpret_cast<const tavrelo_char16*>(wide.c_str());
  const auto* group = reinterpret_cast<const tavrelo_char16*>(u"G");
  const auto* nowhere = reinterpret_cast<const tavrelo_char16*>(u"no group");
  EXPECT_EQ(BdcGetOvPrinterNum(group, 0, directory), c.groupCount);
  EXPECT_EQ(BdcGetOvPrinterNum(nowhere, 1, directory), c.sharedCount);

  const ProgramRun rewrite =
      RunTool({"delete", dir, "--name", "no name", "--group", "no group"});
  if (c.groupCount < 0) {
    EXPECT_EQ(rewrite.exitCode, 1);
    EXPECT_EQ(scratch_.ReadFile("mlovrtq.dat"), c.bytes);
    return;
  }
  ASSERT_EQ(rewrite.exitCode, 0) << rewrite.err;
  EXPECT_EQ(CheckFindings(dir, c.afterRewrite.empty() ? 0 : kFindings, notes),
            c.afterRewrite);
  EXPECT_EQ(notes, c.notes);
  if (c.findings.empty()) {
    // A clean file is one the library rewrites byte for byte.
    EXPECT_EQ(scratch_.ReadFile("mlovrtq.dat"), c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ToolCheck, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return test.param.label; });

// A missing file fails as it does for every other command: status 1, not
// the 2 of a wrong command line, and not the findings' 3.
TEST(ToolCheckFailures, MissingFileFailsAsForEveryCommand) {
  ScratchDirectory scratch;
  const ProgramRun run = RunTool({"check", Utf8Path(scratch.path())});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("RESULT_NO_FILE (-1): there is no entry file"),
            std::string::npos)
      << run.err;
}

// What check says of the writer lock file: it takes the lock as a changing
// call does, without waiting, and names what stops every change.
enum class LockSetup {
  kNothing,
  kHeld,  // by another writer, saving right now
#ifndef _WIN32
  kDirectory,
  kSymbolicLink,
  kPipe,
  kOtherUsersFile,       // 0600, of another user, left an hour ago
  kNewOtherUsersFile,    // the same, just made: its creator may open it up
  kDirectoryWithoutFile  // and no entry file: check fails on that
#endif
};

struct LockCheckCase {
  const char* label;
  LockSetup setup;
  int exitCode;
  std::string state;  // writerLock.state in the JSON report
  // In the text report (stdout and stderr).
  std::vector<std::string> mentions = {};
};

void PrintTo(const LockCheckCase& c, std::ostream* out) { *out << c.label; }

// The user that check runs as when the test is root: one for whom the other
// user's lock file is not open.
constexpr const char* kCheckingUser = "4711";
constexpr unsigned kOtherUser = 4713;

class ToolCheckWriterLock : public ::testing::TestWithParam<LockCheckCase> {
 protected:
  // The tool, as another user where the case needs one.
  ProgramRun Check(std::vector<std::string> arguments, bool asOtherUser) {
    if (!asOtherUser) return RunTool(arguments);
    arguments.insert(arguments.begin(),
                     {std::string("--reuid=") + kCheckingUser,
                      std::string("--regid=") + kCheckingUser, "--clear-groups",
                      ToolPath().string()});
    return RunProgram("/usr/bin/setpriv", arguments);
  }
};

TEST_P(ToolCheckWriterLock, NamesWhatStopsEveryChange) {
  const LockCheckCase& c = GetParam();
  ScratchDirectory scratch;
  const std::filesystem::path lock = scratch.path() / "mlovrtq.lck";
  bool asOtherUser = false;
  std::optional<EntryFileLock> held;
  scratch.WriteFile("mlovrtq.dat", EntryBytes("P1", "b", "x", "G", "0"));
  switch (c.setup) {
    case LockSetup::kNothing:
      break;
    case LockSetup::kHeld:
      held.emplace(scratch.EntryFilePath());
      ASSERT_TRUE(held->exclusive());
      break;
#ifndef _WIN32
    case LockSetup::kDirectory:
      std::filesystem::create_directory(lock);
      break;
    case LockSetup::kSymbolicLink:
      std::filesystem::create_symlink(scratch.path() / "mlovrtq.dat", lock);
      break;
    case LockSetup::kPipe:
      ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
      break;
    case LockSetup::kOtherUsersFile:
    case LockSetup::kNewOtherUsersFile: {
      if (!RunningAsRoot()) GTEST_SKIP() << "only root can be another user";
      std::string blocked;
      if (!ReachableByEveryone(scratch.path(), blocked) ||
          !ReachableByEveryone(ToolPath(), blocked)) {
        GTEST_SKIP() << blocked << " cannot be searched by other users";
      }
      asOtherUser = true;
      std::filesystem::permissions(scratch.path(), std::filesystem::perms::all);
      scratch.WriteFile("mlovrtq.lck", "");
      ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
      ASSERT_EQ(::chown(lock.c_str(), kOtherUser, kOtherUser), 0);
      if (c.setup == LockSetup::kOtherUsersFile) {
        std::filesystem::last_write_time(
            lock, std::filesystem::file_time_type::clock::now() -
                      std::chrono::hours(1));
      }
      break;
    }
    case LockSetup::kDirectoryWithoutFile:
      std::filesystem::remove(scratch.path() / "mlovrtq.dat");
      std::filesystem::create_directory(lock);
      break;
#endif
  }
  const auto before = scratch.List();
  const std::string dir = Utf8Path(scratch.path());

  const auto start = std::chrono::steady_clock::now();
  const ProgramRun json = Check({"check", dir, "--json"}, asOtherUser);
  // It does not wait for a writer as a change does.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(kWriterLockWaitMilliseconds / 2));
  EXPECT_EQ(json.exitCode, c.exitCode) << json.out << json.err;
  if (!c.state.empty()) {
    std::string error;
    const auto report = ParseJson(json.out, error);
    ASSERT_TRUE(report) << error << "\n" << json.out;
    const JsonValue& writerLock = (*report)["writerLock"];
    EXPECT_EQ(writerLock["state"].string, c.state);
    EXPECT_EQ(writerLock["finding"].boolean, c.exitCode == 3);
    EXPECT_EQ((*report)["findings"].array.size(), 0u);
  }
  const ProgramRun text = Check({"check", dir}, asOtherUser);
  EXPECT_EQ(text.exitCode, c.exitCode);
  for (const std::string& mention : c.mentions) {
    EXPECT_NE((text.out + text.err).find(mention), std::string::npos)
        << mention << "\n"
        << text.out << text.err;
  }
  // What it found is as it was; a lock file it made went again, but on
  // Windows, where it stays for the next writer.
  EXPECT_EQ(scratch.List(),
            c.setup == LockSetup::kNothing ? WithLockFileLeft(before) : before);
}

std::vector<LockCheckCase> LockCases() {
  return {
      {"nothing", LockSetup::kNothing, 0, "usable"},
      // Not an error: the next change waits for the writer.
      {"held",
       LockSetup::kHeld,
       0,
       "busy",
       {"note [busy] a writer held the lock"}},
#ifndef _WIN32
      {"directory",
       LockSetup::kDirectory,
       3,
       "lock-not-a-file",
       {"1 complete entry, 1 finding.",
        "mlovrtq.lck [lock-not-a-file] mlovrtq.lck, the writer lock file, is "
        "a directory",
        "fail with -3", "remove it"}},
      {"symbolic_link",
       LockSetup::kSymbolicLink,
       3,
       "lock-not-a-file",
       {"is a symbolic link", "remove it"}},
      {"pipe",
       LockSetup::kPipe,
       3,
       "lock-not-a-file",
       {"is a named pipe", "remove it"}},
      {"other_users_file",
       LockSetup::kOtherUsersFile,
       3,
       "lock-no-access",
       {"belongs to another user", "this user's adds and deletes fail with -3",
        "writable for everyone who writes mlovrtq.dat (chmod, chgrp), or "
        "remove it when no writer runs"}},
      // Its creator may be about to open it up: not waited for here.
      {"new_other_users_file", LockSetup::kNewOtherUsersFile, 0, "busy"},
      {"directory_without_entry_file",
       LockSetup::kDirectoryWithoutFile,
       1,
       "",
       {"there is no entry file", "is a directory"}},
#endif
  };
}

INSTANTIATE_TEST_SUITE_P(States, ToolCheckWriterLock,
                         ::testing::ValuesIn(LockCases()),
                         [](const auto& param) {
                           return std::string(param.param.label);
                         });

// Where the file system has no locks, changes go on without one: check says
// so, without calling it a finding, and leaves no lock file behind.
TEST(ToolCheckWriterLockStates, NoLocksIsANoteAndLeavesNothing) {
  ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", "");
  platform::SimulateMissingFileLocks(true);
  const tool::WriterLockReport lock =
      tool::CheckWriterLock(scratch.EntryFilePath());
  platform::SimulateMissingFileLocks(false);
  EXPECT_EQ(lock.state, "no-locks");
  EXPECT_FALSE(lock.finding);
  EXPECT_NE(lock.action.find("without the writer lock"), std::string::npos)
      << lock.action;
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
}

}  // namespace
}  // namespace tavrelo::testing
