// "tavrelo repair" on entry files that end inside an entry, and on files it
// must leave alone: what it keeps and drops, the backup it makes first, the
// names it never overwrites, and the writer lock it holds throughout.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "entry_file_repair.h"
#include "platform/platform.h"
#include "store/entry_file_lock.h"
#include "support/scratch_directory.h"
#include "support/test_text.h"
#include "tavrelo.h"
#include "tools/tool_process.h"

namespace tavrelo::testing {
namespace {

// Two complete entries with CR LF line ends and flags 1 and 0: what a save
// by the library writes of them.
constexpr char kTwoEntries[] =
    "P1\r\nb1\r\nx1\r\nG\r\n1\r\n"
    "P2\r\nb2\r\nx2\r\nG\r\n0\r\n";

struct RepairCase {
  const char* label;
  std::string bytes;                  // the broken file
  std::string repaired;               // the file afterwards
  std::vector<std::string> mentions;  // in the dry run's report
  // BdcGetOvPrinterNum afterwards for "G" in shared mode.
  int sharedCount = 2;
};

std::vector<RepairCase> Cases() {
  const std::string two = kTwoEntries;
  const std::string bigLine(1024 * 1024, 'L');
  std::string many;
  for (int i = 0; i < 20000; ++i) {
    many += "Drucker " + std::to_string(i) + "\r\nb\xE9\r\nx\r\nG" +
            std::to_string(i % 7) + "\r\n" + (i % 3 == 0 ? "1" : "0") + "\r\n";
  }
  return {
      // The file ends inside each of the five lines of the third entry.
      {"inside_line_1",
       two + "P3",
       two,
       {"keep 2 complete entries (lines 1 to 10)",
        "incomplete entry of 1 line (line 11)", "line 11: \"P3\""}},
      {"inside_line_2",
       two + "P3\r\nb",
       two,
       {"of 2 lines (lines 11 to 12)", "line 12: \"b\""}},
      {"inside_line_3",
       two + "P3\r\nb3\r\nx",
       two,
       {"of 3 lines (lines 11 to 13)", "line 13: \"x\""}},
      {"inside_line_4",
       two + "P3\r\nb3\r\nx3\r\nG",
       two,
       {"of 4 lines (lines 11 to 14)", "line 14: \"G\""}},
      {"line_5_missing",
       two + "P3\r\nb3\r\nx3\r\nG\r\n",
       two,
       {"of 4 lines (lines 11 to 14)"}},
      // A blank line after the last entry starts an entry of one line.
      {"blank_line_after_last",
       two + "\r\n",
       two,
       {"of 1 line (line 11)", "line 11: \"\""}},
      // A 0x1A byte ends the data inside the third entry: what follows it
      // is no part of any entry, however whole it looks.
      {"end_of_data_inside_entry",
       two + "P3\r\nb3\x1A\r\nx3\r\nG\r\n1\r\n",
       two,
       {"of 2 lines (lines 11 to 12)", "line 12: \"b3\"",
        "drop a 0x1A byte and the 12 bytes after it"}},
      {"end_of_data_in_first_entry",
       "P1\r\nb\x1A" + two,
       "",
       {"keep no entries and drop an incomplete entry of 2 lines"},
       0},
      // Bare LF line ends: the kept entries are written as a save writes
      // them, with CR LF.
      {"bare_line_feeds",
       "P1\nb1\nx1\nG\n1\nP2\nb2\nx2\nG\n0\nP3\nb3\n",
       two,
       {"keep 2 complete entries", "of 2 lines"}},
      // Bytes the terminal must not get are shown escaped.
      {"controls_in_the_dropped_lines",
       two + "P\x1B[2J\r\nb\x9B\r\n",
       two,
       {"line 11: \"P\\x1B[2J\"", "line 12: \"b\\x9B\""}},
      {"one_partial_line", "P", "", {"keep no entries"}, 0},
      // A large file, longer than the store's pieces, cut inside a line of
      // a megabyte.
      {"huge",
       many + "P\r\n" + bigLine,
       many,
       {"keep 20000 complete entries (lines 1 to 100000)",
        "line 100002: \"" + bigLine.substr(0, 48) +
            "\" (1048576 bytes; the first 48 shown)"},
       6667},
  };
}

void PrintTo(const RepairCase& c, std::ostream* out) { *out << c.label; }

class ToolRepair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(ToolRepair, KeepsTheCompleteEntriesAfterABackup) {
  const RepairCase& c = GetParam();
  const ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", c.bytes);
  const std::string dir = Utf8Path(scratch.path());
  ASSERT_NE(RunTool({"check", dir}).out.find("then an incomplete one"),
            std::string::npos);

  // A dry run reports and changes nothing.
  const ProgramRun dry = RunTool({"repair", dir, "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.err, "");
  for (const std::string& mention : c.mentions) {
    EXPECT_NE(dry.out.find(mention), std::string::npos)
        << mention << "\n---\n"
        << dry.out.substr(0, 2000);
  }
  EXPECT_NE(dry.out.find("Nothing was changed"), std::string::npos);
  EXPECT_EQ(FirstTerminalControl(dry.out), "");
  // check took the writer lock, whose file stays on Windows.
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
  EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), c.bytes);

  const ProgramRun run = RunTool({"repair", dir});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("mlovrtq.dat.bak\""), std::string::npos) << run.out;
  const auto repairedNames =
      WithLockFileLeft({"mlovrtq.dat", "mlovrtq.dat.bak"});
  EXPECT_EQ(scratch.List(), repairedNames);
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat") == c.repaired);
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat.bak") == c.bytes);

  // The library takes the file again: a count in shared mode for "G".
  const std::u16string wide = scratch.Wide();
  EXPECT_EQ(
      BdcGetOvPrinterNum(reinterpret_cast<const tavrelo_char16*>(u"G"), 1,
                         reinterpret_cast<const tavrelo_char16*>(wide.c_str())),
      c.sharedCount);
  EXPECT_EQ(RunTool({"check", dir}).exitCode, 0);
  // Repaired once, there is nothing more to do.
  const ProgramRun again = RunTool({"repair", dir});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_NE(again.out.find("nothing to repair"), std::string::npos);
  EXPECT_EQ(scratch.List(), repairedNames);
}

INSTANTIATE_TEST_SUITE_P(Files, ToolRepair, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return test.param.label; });

// A byte-order mark at the start is the first character of the first name
// to the library: repair keeps it and says so, check notes it without
// counting it a finding before and after, list shows it, and a delete
// names the entry with it.
TEST(ToolRepairByteOrderMark, KeepsTheMarkAsCheckSaysAndListShowsIt) {
  const ScratchDirectory scratch;
  const std::string kept = "\xEF\xBB\xBF" + std::string(kTwoEntries);
  scratch.WriteFile("mlovrtq.dat", kept + "P3\r\nb\r\n");
  const std::string dir = Utf8Path(scratch.path());
  const std::string stays = "The byte-order mark at the start stays";
  const std::string note = "\nnote: line 1 [byte-order-mark] ";

  const ProgramRun before = RunTool({"check", dir});
  EXPECT_EQ(before.exitCode, 3);
  EXPECT_NE(before.out.find("1 finding."), std::string::npos) << before.out;
  EXPECT_NE(before.out.find(note), std::string::npos) << before.out;
  EXPECT_NE(before.out.find("\"tavrelo repair\", keeps it"), std::string::npos)
      << before.out;
  EXPECT_NE(RunTool({"repair", dir, "--dry-run"}).out.find(stays),
            std::string::npos);

  const ProgramRun repair = RunTool({"repair", dir});
  ASSERT_EQ(repair.exitCode, 0) << repair.err;
  EXPECT_NE(repair.out.find(stays), std::string::npos) << repair.out;
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat") == kept);

  const ProgramRun after = RunTool({"check", dir});
  EXPECT_EQ(after.exitCode, 0) << after.out;
  EXPECT_NE(after.out.find("2 complete entries, no findings."),
            std::string::npos)
      << after.out;
  EXPECT_NE(after.out.find(note), std::string::npos) << after.out;
  EXPECT_NE(RunTool({"repair", dir}).out.find("nothing to repair"),
            std::string::npos);

  const ProgramRun list = RunTool({"list", dir});
  EXPECT_NE(list.out.find("\n0  \\uFEFFP1  "), std::string::npos) << list.out;
  // Where texts are equal by their code units, the name is not "P1";
  // Windows' comparison passes over U+FEFF.
  if (platform::kTextEqualityIsCodeUnits) {
    EXPECT_EQ(RunTool({"delete", dir, "--name", "P1", "--group", "G"}).out,
              "Deleted 0 entries.\n");
  }
  EXPECT_EQ(
      RunTool({"delete", dir, "--name", "\xEF\xBB\xBFP1", "--group", "G"}).out,
      "Deleted 1 entry.\n");
}

// Files the library takes as they are: repair says so and touches nothing,
// however irregular their lines.
TEST(ToolRepairNothingToDo, LeavesCompleteFilesAlone) {
  const std::string two = kTwoEntries;
  for (const std::string& bytes :
       {std::string(), std::string("\x1A"), two,
        // The last line may lack its line end.
        two + "P3\r\nb3\r\nx3\r\nG\r\n1",
        // Bytes after a 0x1A are no entry, whole or not.
        two + "\x1AP3\r\nb", std::string("P\nb\nx\nG\n 01\n")}) {
    SCOPED_TRACE(bytes);
    const ScratchDirectory scratch;
    scratch.WriteFile("mlovrtq.dat", bytes);
    for (const char* dryRun : {"--dry-run", ""}) {
      std::vector<std::string> arguments = {"repair", Utf8Path(scratch.path())};
      if (*dryRun != '\0') arguments.push_back(dryRun);
      const ProgramRun run = RunTool(arguments);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_NE(run.out.find("does not end inside an entry"), std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find("nothing changed"), std::string::npos);
      // The dry run, first, takes no lock; the repair does.
      EXPECT_EQ(scratch.List(), *dryRun != '\0'
                                    ? std::vector<std::string>{"mlovrtq.dat"}
                                    : WithLockFileLeft({"mlovrtq.dat"}));
      EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat") == bytes);
    }
  }
}

// A file it cannot read fails with the library's code and creates nothing.
TEST(ToolRepairFailure, UnreadableFilesFailWithTheLibrarysCode) {
  const ScratchDirectory missing;
  const ScratchDirectory directoryInPlace;
  std::filesystem::create_directory(directoryInPlace.path() / "mlovrtq.dat");
  for (const ScratchDirectory* scratch : {&missing, &directoryInPlace}) {
    const auto before = scratch->List();
    const ProgramRun run = RunTool({"repair", Utf8Path(scratch->path())});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("RESULT_NO_FILE (-1)"), std::string::npos)
        << run.err;
    EXPECT_EQ(LineCount(run.err), 1u);
    EXPECT_EQ(scratch->List(), WithLockFileLeft(before));
  }
  const ProgramRun noPath = RunTool({"repair", ""});
  EXPECT_EQ(noPath.exitCode, 1);
  EXPECT_NE(noPath.err.find("RESULT_NO_FILE (-1)"), std::string::npos);
}

// A file the library would not replace is not replaced by a repair either,
// and the backup made for it goes again.
TEST(ToolRepairFailure, ReadOnlyFileStaysAndLeavesNothingBeside) {
  const ScratchDirectory scratch;
  const std::string broken = std::string(kTwoEntries) + "P3\r\nb";
  scratch.WriteFile("mlovrtq.dat", broken);
  const auto file = scratch.path() / "mlovrtq.dat";
  std::filesystem::permissions(file,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const ProgramRun run = RunTool({"repair", Utf8Path(scratch.path())});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("RESULT_WRITE_FAILED (-3)"), std::string::npos)
      << run.err;
  EXPECT_EQ(LineCount(run.err), 1u);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat") == broken);
}

// Backups never replace anything: each repair takes the first free name.
TEST(ToolRepairBackup, TakesTheNextFreeNameAndOverwritesNothing) {
  const ScratchDirectory scratch;
  const std::string broken = std::string(kTwoEntries) + "P3\r\n";
  scratch.WriteFile("mlovrtq.dat.bak", "older backup");
  scratch.WriteFile("mlovrtq.dat.1.bak", "");
  // A directory holds the next name.
  std::filesystem::create_directory(scratch.path() / "mlovrtq.dat.2.bak");
  scratch.WriteFile("mlovrtq.dat", broken);
  const std::string dir = Utf8Path(scratch.path());

  const ProgramRun run = RunTool({"repair", dir});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("mlovrtq.dat.3.bak\""), std::string::npos) << run.out;
  EXPECT_EQ(scratch.ReadFile("mlovrtq.dat.bak"), "older backup");
  EXPECT_EQ(scratch.ReadFile("mlovrtq.dat.1.bak"), "");
  EXPECT_TRUE(
      std::filesystem::is_directory(scratch.path() / "mlovrtq.dat.2.bak"));
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat.3.bak") == broken);
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat") == kTwoEntries);

  // Broken again, repaired again: the next name after those.
  const std::string brokenAgain = std::string(kTwoEntries) + "P4\r\nb";
  scratch.WriteFile("mlovrtq.dat", brokenAgain);
  ASSERT_EQ(RunTool({"repair", dir}).exitCode, 0);
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat.4.bak") == brokenAgain);
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat.3.bak") == broken);
}

#ifndef _WIN32
// A symbolic link at the backup's name, even one that leads nowhere, is a
// name taken: nothing is written through it.
TEST(ToolRepairBackup, NeverWritesThroughASymbolicLink) {
  const ScratchDirectory scratch;
  const ScratchDirectory elsewhere;
  const auto victim = elsewhere.path() / "victim";
  std::filesystem::create_symlink(victim, scratch.path() / "mlovrtq.dat.bak");
  scratch.WriteFile("mlovrtq.dat", std::string(kTwoEntries) + "P3");
  const ProgramRun run = RunTool({"repair", Utf8Path(scratch.path())});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(victim));
  EXPECT_TRUE(std::filesystem::is_symlink(scratch.path() / "mlovrtq.dat.bak"));
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat.1.bak") ==
              std::string(kTwoEntries) + "P3");
}

// A named pipe in the entry file's place is refused at once, as by the
// library, rather than waited on.
TEST(ToolRepairFailure, NamedPipeIsRefusedAtOnce) {
  const ScratchDirectory scratch;
  ASSERT_EQ(::mkfifo((scratch.path() / "mlovrtq.dat").c_str(), 0666), 0);
  for (const char* dryRun : {"--dry-run", "--"}) {
    const ProgramRun run =
        RunTool({"repair", Utf8Path(scratch.path()), dryRun});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("RESULT_NO_FILE (-1)"), std::string::npos);
  }
  EXPECT_EQ(scratch.List(), std::vector<std::string>{"mlovrtq.dat"});
}

// A lock file that no writer can lock stops a repair at once, as it stops
// the library's changes, and the message names it and what to do.
TEST(ToolRepairLock, UnusableLockFileStopsItAtOnce) {
  const ScratchDirectory scratch;
  const std::string broken = std::string(kTwoEntries) + "P3\r\n";
  scratch.WriteFile("mlovrtq.dat", broken);
  std::filesystem::create_directory(scratch.path() / "mlovrtq.lck");
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = RunTool({"repair", Utf8Path(scratch.path())});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("RESULT_WRITE_FAILED (-3): "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("mlovrtq.lck\" is a directory, not a file, so no "
                         "change can take the writer lock"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), broken);
  EXPECT_EQ(scratch.List(),
            (std::vector<std::string>{"mlovrtq.dat", "mlovrtq.lck"}));
}
#endif

// Repair is a changing call: it waits for the writer lock before it reads
// the file, so a writer that holds the lock meanwhile loses nothing.
TEST(ToolRepairLock, WaitsForTheWriterLockBeforeReading) {
  const ScratchDirectory scratch;
  const std::string broken = std::string(kTwoEntries) + "P3\r\nb";
  scratch.WriteFile("mlovrtq.dat", broken);
  std::optional<EntryFileLock> lock;
  lock.emplace(scratch.EntryFilePath());
  ASSERT_TRUE(lock->exclusive());

  auto repair = std::async(std::launch::async, [&] {
    return RunTool({"repair", Utf8Path(scratch.path())});
  });
  // Long enough for an unlocked repair to have finished: the file and the
  // directory must still be as they were.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), broken);
  EXPECT_FALSE(scratch.Exists("mlovrtq.dat.bak"));
  // What the holder writes before it lets go is what repair then reads.
  const std::string changed = std::string(kTwoEntries) + "P9\r\n";
  scratch.WriteFile("mlovrtq.dat", changed);
  lock.reset();

  const ProgramRun run = repair.get();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat.bak") == changed);
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat") == kTwoEntries);
  EXPECT_EQ(scratch.List(),
            WithLockFileLeft({"mlovrtq.dat", "mlovrtq.dat.bak"}));
}

// The backup is whole before the file is replaced; a change that a program
// without the lock made meanwhile is kept, and the backup goes again.
TEST(ToolRepairLock, LeavesAFileChangedMeanwhileAsItIs) {
  const ScratchDirectory scratch;
  const std::string broken = std::string(kTwoEntries) + "P3\r\nb";
  scratch.WriteFile("mlovrtq.dat", broken);

  bool called = false;
  tool::RepairOptions options;
  options.beforeReplacing = [&] {
    called = true;
    EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat.bak") == broken);
    EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat") == broken);
  };
  const tool::RepairOutcome repaired =
      tool::RepairEntryFile(scratch.EntryFilePath(), options);
  EXPECT_TRUE(called);
  EXPECT_EQ(repaired.status, tool::RepairStatus::kRepaired);
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat") == kTwoEntries);

  // Another program appends a line between reading and replacing.
  scratch.WriteFile("mlovrtq.dat", broken);
  std::filesystem::remove(scratch.path() / "mlovrtq.dat.bak");
  const std::string appended = broken + "3\r\nG\r\n0\r\n";
  options.beforeReplacing = [&] { scratch.WriteFile("mlovrtq.dat", appended); };
  const tool::RepairOutcome changed =
      tool::RepairEntryFile(scratch.EntryFilePath(), options);
  EXPECT_EQ(changed.status, tool::RepairStatus::kChanged);
  EXPECT_TRUE(scratch.ReadFile("mlovrtq.dat") == appended);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));

  // Removed meanwhile: nothing is recreated.
  scratch.WriteFile("mlovrtq.dat", broken);
  options.beforeReplacing = [&] {
    std::filesystem::remove(scratch.path() / "mlovrtq.dat");
  };
  EXPECT_EQ(tool::RepairEntryFile(scratch.EntryFilePath(), options).status,
            tool::RepairStatus::kChanged);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({}));
}

}  // namespace
}  // namespace tavrelo::testing
