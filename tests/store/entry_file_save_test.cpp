// SaveEntries: the bytes written, round trips, and a failed save leaving the
// old file exactly as it was, with no temporary file behind.
//
// Permission bits, the file-size limit and the small file system are POSIX
// matters and run natively only; under Wine the read-only case uses the
// READONLY attribute instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#endif

#include "api/operations.h"
#include "common/fault_injection.h"
#include "platform/platform.h"
#include "store/entry_file_lock.h"
#include "store/entry_file_path.h"
#include "store/entry_list_file.h"
#include "store/printer_entry.h"
#include "store/store_test_support.h"
#include "support/entry_bytes.h"
#include "support/scratch_directory.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::ScratchDirectory;
using testing::WithLockFileLeft;

const std::string kOldFile = "old\r\nbytes\r\nextra\r\ngroup\r\n1\r\n";

// Large enough that a save writes it in several pieces.
EntryList LargeList() {
  EntryList list;
  for (int i = 0; i < 1500; ++i) {
    list.push_back(MakeEntry(std::u16string(100, u'n'), std::string(100, 'b'),
                             std::u16string(100, u'e'), u"group", i % 2));
  }
  return list;
}

TEST(SaveEntries, WritesTheExactBytes) {
  ScratchDirectory directory;
  const EntryList list = {
      MakeEntry(u"Printer \u00E9", "b\xE9\xFF", u"\u20AC\U0001F600", u"grp", 1),
      MakeEntry(u"", "", u"", u"", 7),
      MakeEntry(u"\rcr\r", "\r", u"x", u"y", -1)};
  ASSERT_EQ(SaveEntries(list, directory.EntryFilePath()), kStoreOk);
  EXPECT_EQ(directory.ReadFile(kEntryFileName),
            "Printer \xC3\xA9\r\nb\xE9\xFF\r\n"
            "\xE2\x82\xAC\xF0\x9F\x98\x80\r\ngrp\r\n1\r\n"
            "\r\n\r\n\r\n\r\n0\r\n"
            "\rcr\r\r\n\r\r\nx\r\ny\r\n0\r\n");
  EXPECT_EQ(directory.List(), WithLockFileLeft({kEntryFileName}));
}

TEST(SaveEntries, EmptyListGivesAnEmptyFile) {
  ScratchDirectory directory;
  ASSERT_EQ(SaveEntries({}, directory.EntryFilePath()), kStoreOk);
  EXPECT_TRUE(directory.Exists(kEntryFileName));
  EXPECT_EQ(directory.ReadFile(kEntryFileName), "");

  directory.WriteFile(kEntryFileName, kOldFile);
  ASSERT_EQ(SaveEntries({}, directory.EntryFilePath()), kStoreOk);
  EXPECT_EQ(directory.ReadFile(kEntryFileName), "");
  EXPECT_EQ(directory.List(), WithLockFileLeft({kEntryFileName}));
}

// Only the caller's limits apply: a field of 259 units is written whole even
// when its UTF-8 form is three times as long.
TEST(SaveEntries, LongFieldIsSavedWhole) {
  ScratchDirectory directory;
  const std::u16string euros(259, u'\u20AC');
  const std::string euroLine = Repeat("\xE2\x82\xAC", 259);
  ASSERT_EQ(SaveEntries({MakeEntry(euros, "", u"", u"", 0)},
                        directory.EntryFilePath()),
            kStoreOk);
  EXPECT_EQ(directory.ReadFile(kEntryFileName),
            euroLine + "\r\n\r\n\r\n\r\n0\r\n");
}

TEST(SaveEntries, RoundTripKeepsTextsAndReducesShared) {
  const EntryList saved = {
      MakeEntry(u"", "", u"", u"", 0),
      MakeEntry(u"a", "b", u"c", u"d", 1),
      MakeEntry(u"seven", "s", u"x", u"g", 7),
      MakeEntry(u"minus", "m", u"x", u"g", -1),
      MakeEntry(u"\uFEFFbom", "\xEF\xBB\xBF", u"\r\rcr\r", u"\r", 1),
      MakeEntry(std::u16string(259, u'n'), std::string(259, '\xE9'),
                std::u16string(259, u'\u20AC'),
                Repeat(u"\U0001F600", 129) + u"z", 0),
      MakeEntry(u"\u3042\u30BD\uFF3C", "\x83\x5C", u"\U0010FFFF", u"\uFFFF",
                2)};
  EntryList expected = saved;
  for (PrinterEntry& entry : expected) entry.shared = entry.shared == 1;

  ScratchDirectory directory;
  ASSERT_EQ(SaveEntries(saved, directory.EntryFilePath()), kStoreOk);
  EntryList loaded;
  ASSERT_EQ(LoadEntries(loaded, directory.EntryFilePath()), kStoreOk);
  EXPECT_TRUE(loaded == expected) << ::testing::PrintToString(loaded);
}

// What a file becomes when it is loaded and saved again.
TEST(SaveEntries, LoadThenSaveNormalisesTheFile) {
  const struct {
    const char* label;
    std::string before;
    std::string after;
  } cases[] = {
      {"bare line feeds", "n\nb\ne\ng\n1\n", "n\r\nb\r\ne\r\ng\r\n1\r\n"},
      {"no final line end", "n\r\nb\r\ne\r\ng\r\n1",
       "n\r\nb\r\ne\r\ng\r\n1\r\n"},
      {"bytes after the marker",
       "n\nb\ne\ng\n0\n\x1A"
       "junk\n",
       "n\r\nb\r\ne\r\ng\r\n0\r\n"},
      {"shared variants", "a\nb\nc\nd\n+1\na\nb\nc\nd\n2\na\nb\nc\nd\n\n",
       "a\r\nb\r\nc\r\nd\r\n1\r\na\r\nb\r\nc\r\nd\r\n0\r\n"
       "a\r\nb\r\nc\r\nd\r\n0\r\n"},
      {"zero bytes", "n\0x\nb\0y\ne\ng\n1\n"s, "n\r\nb\r\ne\r\ng\r\n1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    directory.WriteFile(kEntryFileName, c.before);
    EntryList list;
    ASSERT_EQ(LoadEntries(list, directory.EntryFilePath()), kStoreOk);
    ASSERT_EQ(SaveEntries(list, directory.EntryFilePath()), kStoreOk);
    EXPECT_EQ(directory.ReadFile(kEntryFileName), c.after);
  }
}

TEST(SaveEntries, MissingDirectoryFailsAndCreatesNothing) {
  ScratchDirectory directory;
  const std::string path = directory.Narrow() + platform::kPathSeparator +
                           "missing" + platform::kPathSeparator +
                           kEntryFileName;
  EXPECT_EQ(SaveEntries({MakeEntry(u"n", "b", u"e", u"g", 0)}, path),
            kStoreWriteFailed);
  EXPECT_TRUE(directory.List().empty());
}

TEST(SaveEntries, DirectoryInPlaceOfTheFileFails) {
  ScratchDirectory directory;
  fs::create_directory(directory.path() / kEntryFileName);
  EXPECT_EQ(SaveEntries({}, directory.EntryFilePath()), kStoreWriteFailed);
  EXPECT_TRUE(fs::is_directory(directory.path() / kEntryFileName));
  EXPECT_EQ(directory.List(), WithLockFileLeft({kEntryFileName}));
}

// Removing every write bit sets the READONLY attribute on Windows. Root
// passes permission checks, but the save still refuses such a file.
TEST(SaveEntries, ReadOnlyFileFailsAndStaysUntouched) {
  ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, kOldFile);
  const fs::path file = directory.path() / kEntryFileName;
  fs::permissions(
      file,
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
      fs::perm_options::remove);
  EXPECT_EQ(SaveEntries({MakeEntry(u"n", "b", u"e", u"g", 0)},
                        directory.EntryFilePath()),
            kStoreWriteFailed);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(directory.ReadFile(kEntryFileName), kOldFile);
  EXPECT_EQ(directory.List(), WithLockFileLeft({kEntryFileName}));
}

TEST(SaveEntries, ReplacesWhatAKilledWriterLeftWithoutListing) {
  ScratchDirectory directory;
  directory.WriteFile(kTemporaryFileName, "half a save");
  directory.WriteFile(kLockFileName, "");
  ASSERT_EQ(SaveEntries({MakeEntry(u"n", "b", u"e", u"g", 0)},
                        directory.EntryFilePath()),
            kStoreOk);
  EXPECT_EQ(directory.List(), WithLockFileLeft({kEntryFileName}));
  EXPECT_EQ(directory.ReadFile(kEntryFileName), "n\r\nb\r\ne\r\ng\r\n0\r\n");
}

// The call that put the new file in place, or refused to: the last move
// that a save made.
std::optional<platform::FileCallRecord> LastMove(
    const std::vector<platform::FileCallRecord>& calls) {
  using platform::FileCall;
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
    if (call->call != FileCall::kWrite && call->call != FileCall::kFlushFile &&
        call->call != FileCall::kFlushDirectory) {
      return *call;
    }
  }
  return std::nullopt;
}

// Each way a commit can make a new file without replacing one, by the
// switch that leads to it, and the calls that may take it.
struct NoReplaceWay {
  const char* label;
  void (*simulate)(bool);  // null: this system's own way
  std::vector<platform::FileCall> moves;
};

void PrintTo(const NoReplaceWay& way, std::ostream* out) { *out << way.label; }

std::vector<NoReplaceWay> NoReplaceWays() {
  using platform::FileCall;
#ifdef _WIN32
  return {
      // Wine 8 knows only the classic one.
      {"RenameByHandle",
       nullptr,
       {FileCall::kRenameByHandlePosix, FileCall::kRenameByHandle}},
      {"ClassicRenameByHandle",
       platform::SimulateOlderRename,
       {FileCall::kRenameByHandle}},
      {"MoveFileEx", platform::SimulateOlderWindows, {FileCall::kMoveFile}},
  };
#else
  return {
      {"RenameNoReplace", nullptr, {FileCall::kRenameNoReplace}},
      {"Link", platform::SimulateOlderRename, {FileCall::kLink}},
  };
#endif
}

class NoReplaceCommit : public ::testing::TestWithParam<NoReplaceWay> {
 protected:
  void SetUp() override {
    if (GetParam().simulate != nullptr) GetParam().simulate(true);
  }
  void TearDown() override {
    if (GetParam().simulate != nullptr) GetParam().simulate(false);
    platform::RecordFileCalls(false);
  }

  // Whether the commit moved the file by one of the way's calls, with
  // that outcome.
  void ExpectMovedBy(bool succeeded) {
    const auto move = LastMove(platform::RecordedFileCalls());
    ASSERT_TRUE(move.has_value()) << "no move was made";
    const auto& moves = GetParam().moves;
    EXPECT_NE(std::find(moves.begin(), moves.end(), move->call), moves.end())
        << "moved by call " << static_cast<int>(move->call);
    EXPECT_EQ(move->succeeded, succeeded);
  }
};

// A save that found no entry file creates one, but never replaces one that
// appeared meanwhile (on a share, another machine's new file may show a few
// seconds late): the commit reports it, and the other file stays.
TEST_P(NoReplaceCommit, FileThatAppearedMeanwhileIsNotReplaced) {
  ScratchDirectory directory;
  const std::string path = directory.EntryFilePath();
  // The save's own temporary name, as a writer holding the lock uses it.
  const platform::TemporaryName name{PathBeside(path, kTemporaryFileName),
                                     true};
  platform::PendingReplacement pending;
  ASSERT_TRUE(platform::BeginReplacement(path, name, pending));
  ASSERT_TRUE(platform::WriteReplacement(pending, "mine", 4));
  directory.WriteFile(kEntryFileName, kOldFile);  // the other machine's
  platform::RecordFileCalls(true);
  EXPECT_FALSE(platform::CommitReplacement(pending));
  EXPECT_TRUE(pending.targetAppeared);
  ExpectMovedBy(false);
  platform::AbandonReplacement(pending);
  EXPECT_EQ(directory.ReadFile(kEntryFileName), kOldFile);
  EXPECT_EQ(directory.List(), std::vector<std::string>{kEntryFileName});

  // With nothing there at the commit, the new file is made.
  std::filesystem::remove(directory.path() / kEntryFileName);
  ASSERT_TRUE(platform::BeginReplacement(path, name, pending));
  ASSERT_TRUE(platform::WriteReplacement(pending, "mine", 4));
  platform::RecordFileCalls(true);
  EXPECT_TRUE(platform::CommitReplacement(pending));
  EXPECT_FALSE(pending.targetAppeared);
  ExpectMovedBy(true);
  platform::AbandonReplacement(pending);
  EXPECT_EQ(directory.ReadFile(kEntryFileName), "mine");
  EXPECT_EQ(directory.List(), std::vector<std::string>{kEntryFileName});
}

INSTANTIATE_TEST_SUITE_P(Ways, NoReplaceCommit,
                         ::testing::ValuesIn(NoReplaceWays()),
                         [](const auto& way) { return way.param.label; });

// Where two file contents first differ, for a message that does not print
// hundreds of kilobytes.
std::string FirstDifference(const std::string& got,
                            const std::string& expected) {
  const auto differ =
      std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  const auto at = static_cast<std::size_t>(differ.first - got.begin());
  return "sizes " + std::to_string(got.size()) + " and " +
         std::to_string(expected.size()) + ", first difference at " +
         std::to_string(at) + ": " +
         ::testing::PrintToString(got.substr(at, 40)) + " instead of " +
         ::testing::PrintToString(expected.substr(at, 40));
}

// Saves over files of more than one write piece, whose entries reach the
// new file by three roads: rewritten through the buffer, copied as they
// stand in runs, a short run through the buffer and a long one straight
// from the old file's bytes. Every entry stays in its place, whether the
// blocks or the line scanner judge them.
TEST(SaveEntries, LargeFilesKeepEveryEntryInItsPlace) {
  // Entries a save rewrites, and what it writes of them.
  const std::string bareLineFeeds = "Old\nb\nx\nK\n1\n";
  const std::string oneBareLineFeed = "Old\r\nb\nx\r\nK\r\n1\r\n";
  const std::string plusOne = "Old\r\nb\r\nx\r\nK\r\n+1\r\n";
  const std::string rewritten = testing::EntryBytes("Old", "b", "x", "K", "1");

  std::string longRun;  // more than a write piece of entries as saved
  for (int i = 0; longRun.size() < platform::kFilePieceBytes * 5 / 4; ++i) {
    longRun += testing::EntryBytes("Printer " + std::to_string(i), "bytes",
                                   "extra", "K" + std::to_string(i % 9),
                                   i % 5 == 0 ? "1" : "0");
  }
  // Ended by an entry whose name pads it so that the bare line feed of the
  // entry after it comes first in a block of 64 bytes (and so of 32), the
  // CR it lacks due last in the block before.
  const std::string lastWithoutName =
      testing::EntryBytes("", "bytes", "extra", "K", "0");
  const std::size_t bareFeedAt = oneBareLineFeed.find("b\n") + 1;
  const std::size_t padding =
      (64 - (longRun.size() + lastWithoutName.size() + bareFeedAt) % 64) % 64;
  longRun += std::string(padding, 'p') + lastWithoutName;

  const std::string shortRun = testing::EntryBytes("A", "a", "", "K", "0") +
                               testing::EntryBytes("B", "b", "", "K", "1");
  const std::string victim = testing::EntryBytes("Victim", "v", "", "V", "0");
  const std::string added = testing::EntryBytes("New", "n", "", "K", "0");

  enum class Change { kAdd, kDeleteVictim };
  const struct {
    const char* label;
    std::string before;
    Change change;
    std::string after;
  } cases[] = {
      {"bare line feeds, a long run, the added entry", bareLineFeeds + longRun,
       Change::kAdd, rewritten + longRun + added},
      {"+1, a long run, the added entry", plusOne + longRun, Change::kAdd,
       rewritten + longRun + added},
      {"a long run, one bare line feed, a long run, the added entry",
       longRun + oneBareLineFeed + longRun, Change::kAdd,
       longRun + rewritten + longRun + added},
      {"+1, a long run, the deleted entry, a short run",
       plusOne + longRun + victim + shortRun, Change::kDeleteVictim,
       rewritten + longRun + shortRun},
      {"a short run, the deleted entry, a long run",
       shortRun + victim + longRun, Change::kDeleteVictim, shortRun + longRun},
  };
  for (const bool plain : {false, true}) {
    const PlainScanForced way(plain);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (plain ? ", scanner alone" : ""));
      ScratchDirectory directory;
      directory.WriteFile(kEntryFileName, c.before);
      const std::u16string where = directory.Wide();
      if (c.change == Change::kAdd) {
        ASSERT_EQ(AddEntry(u"New", "n", u"", u"K", 0, where.c_str()),
                  RESULT_OK);
      } else {
        ASSERT_EQ(DeleteEntries(u"Victim", u"V", where.c_str()), 1);
      }
      const std::string after = directory.ReadFile(kEntryFileName);
      EXPECT_TRUE(after == c.after) << FirstDifference(after, c.after);
    }
  }
}

// A writer that finds the lock held for the whole wait changes nothing.
TEST(SaveEntries, LockHeldByAnotherWriterFailsTheSave) {
  ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, kOldFile);
  const EntryFileLock held(directory.EntryFilePath());
  ASSERT_TRUE(held.exclusive());
  EXPECT_EQ(SaveEntries({}, directory.EntryFilePath()), kStoreWriteFailed);
  EXPECT_EQ(directory.ReadFile(kEntryFileName), kOldFile);
}

// Where the file system has no locks, each save writes a name of its own,
// and clears away the old ones that others killed midway left: only names
// of exactly that form, and only files.
class SaveWithoutLocks : public ::testing::Test {
 protected:
  void SetUp() override { platform::SimulateMissingFileLocks(true); }
  void TearDown() override { platform::SimulateMissingFileLocks(false); }
};

TEST_F(SaveWithoutLocks, SavesAndRemovesOnlyStaleTemporaryFiles) {
  using std::chrono::minutes;
  ScratchDirectory directory;
  const auto now = fs::file_time_type::clock::now();
  const struct {
    const char* name;
    fs::file_time_type time;
    bool kept;
  } files[] = {
      {"mlovrtq.~a0", now - minutes(10), false},
      {"mlovrtq.~zz", now - minutes(6), false},
      {"mlovrtq.~b1", now - minutes(4), true},
      {"mlovrtq.~c2", now, true},
      {"mlovrtq.~d3", now + minutes(60), true},
      {"mlovrtq.old", now - minutes(10), true},
      {"other.~a0", now - minutes(10), true},
      // Someone else's, though they begin as the save's names do.
      {"mlovrtq.~user notes.txt", now - minutes(10), true},
      {"mlovrtq.~a", now - minutes(10), true},
      {"mlovrtq.~abc", now - minutes(10), true},
      {"mlovrtq.~B7", now - minutes(10), true},
      {"mlovrtq.~-0", now - minutes(10), true},
  };
  for (const auto& f : files) {
    directory.WriteFile(f.name, "leftover");
    fs::last_write_time(directory.path() / f.name, f.time);
  }
  fs::create_directory(directory.path() / "mlovrtq.~dd");
#ifndef _WIN32
  // The C runtime under Windows cannot set a directory's time.
  fs::last_write_time(directory.path() / "mlovrtq.~dd", now - minutes(10));
  // A link of the save's form goes nowhere, nor does what it leads to.
  const ScratchDirectory outside;
  outside.WriteFile("target", "leftover");
  fs::last_write_time(outside.path() / "target", now - minutes(10));
  fs::create_symlink(outside.path() / "target",
                     directory.path() / "mlovrtq.~ee");
#endif

  ASSERT_EQ(SaveEntries({MakeEntry(u"n", "b", u"e", u"g", 0)},
                        directory.EntryFilePath()),
            kStoreOk);
  EXPECT_EQ(directory.ReadFile(kEntryFileName), "n\r\nb\r\ne\r\ng\r\n0\r\n");
  std::vector<std::string> expected = {kEntryFileName, "mlovrtq.~dd"};
#ifndef _WIN32
  expected.push_back("mlovrtq.~ee");
  EXPECT_EQ(outside.ReadFile("target"), "leftover");
#endif
  for (const auto& f : files) {
    if (f.kept) expected.push_back(f.name);
  }
  EXPECT_EQ(directory.List(), WithLockFileLeft(expected));
}

struct FaultCase {
  const char* label;
  bool fileExists;
  bool persistent;
  bool large;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.label; }

// The descriptors this process holds: a failed save must not keep one.
std::size_t OpenDescriptors() {
#ifdef _WIN32
  return 0;
#else
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& item :
       fs::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
#endif
}

class SaveFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void TearDown() override { platform::ClearInjectedFaults(); }
};

// Fails each fallible call of a save in turn, until a save makes no more
// calls than the one armed, and so completes untouched by the seam.
TEST_P(SaveFaultTest, EveryFailureLeavesTheOldState) {
  const FaultCase& c = GetParam();
  ScratchDirectory directory;
  if (c.fileExists) directory.WriteFile(kEntryFileName, kOldFile);
  const std::vector<std::string> before = directory.List();
  const EntryList list =
      c.large ? LargeList() : EntryList{MakeEntry(u"n", "b", u"e", u"g", 1)};

  const std::size_t descriptorsBefore = OpenDescriptors();
  int failedSaves = 0;
  for (int callToFail = 1;; ++callToFail) {
    ASSERT_LT(callToFail, 10000) << "the save never completed";
    platform::InjectFaultAtCall(callToFail, c.persistent);
    const StoreResult result = SaveEntries(list, directory.EntryFilePath());
    const int callsMade = platform::FallibleCallsMade();
    platform::ClearInjectedFaults();
    if (callsMade < callToFail) {
      EXPECT_EQ(result, kStoreOk);
      break;
    }
    SCOPED_TRACE("failing call " + std::to_string(callToFail) + " of " +
                 std::to_string(callsMade));
    ++failedSaves;
    EXPECT_EQ(result, kStoreWriteFailed);
    EXPECT_EQ(directory.List(), WithLockFileLeft(before));
    if (c.fileExists) {
      EXPECT_EQ(directory.ReadFile(kEntryFileName), kOldFile);
    }
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "a descriptor leaked";
  }
  EXPECT_GE(failedSaves, 3) << "too few fallible calls to be believed";

  EntryList loaded;
  ASSERT_EQ(LoadEntries(loaded, directory.EntryFilePath()), kStoreOk);
  EXPECT_EQ(loaded.size(), list.size());
  EXPECT_EQ(directory.List(), WithLockFileLeft({kEntryFileName}));
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SaveFaultTest,
    ::testing::Values(FaultCase{"ExistingOnce", true, false, false},
                      FaultCase{"ExistingPersistent", true, true, false},
                      FaultCase{"MissingOnce", false, false, false},
                      FaultCase{"MissingPersistent", false, true, false},
                      FaultCase{"ExistingLargeOnce", true, false, true},
                      FaultCase{"MissingLargePersistent", false, true, true}),
    [](const auto& caseInfo) { return caseInfo.param.label; });

#ifdef _WIN32

// The new file takes the directory's access rights, but keeps the old one's
// hidden, system and archive attributes, also over a leftover of a killed
// writer that had other ones.
TEST(SaveEntriesWindows, KeepsHiddenSystemAndArchiveAttributes) {
  ScratchDirectory directory;
  const std::string path = directory.EntryFilePath();
  directory.WriteFile(kEntryFileName, kOldFile);
  directory.WriteFile(kTemporaryFileName, "half a save");
  constexpr DWORD kKept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(SetFileAttributesA(
      (directory.path() / kTemporaryFileName).string().c_str(),
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  for (const DWORD attributes : {kKept, DWORD{FILE_ATTRIBUTE_ARCHIVE}}) {
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes));
    ASSERT_EQ(SaveEntries({}, path), kStoreOk);
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & kKept, attributes);
  }
  EXPECT_EQ(directory.List(), WithLockFileLeft({kEntryFileName}));
}

#else

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST(SaveEntriesPosix, KeepsThePermissionBitsOfTheOldFile) {
  for (const mode_t mode : {0640, 0600, 0604, 0755, 0220}) {
    SCOPED_TRACE(std::to_string(mode));
    ScratchDirectory directory;
    directory.WriteFile(kEntryFileName, kOldFile);
    ASSERT_EQ(::chmod(directory.EntryFilePath().c_str(), mode), 0);
    ASSERT_EQ(SaveEntries({}, directory.EntryFilePath()), kStoreOk);
    EXPECT_EQ(ModeOf(directory.EntryFilePath()), mode);
    EXPECT_EQ(directory.ReadFile(kEntryFileName), "");
  }
}

// Root rewriting someone else's entry file leaves it theirs, set-group-id
// bit and all.
TEST(SaveEntriesPosix, RootKeepsTheOwnerOfTheOldFile) {
  if (!testing::RunningAsRoot())
    GTEST_SKIP() << "only root can give a file away";
  ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, kOldFile);
  const std::string path = directory.EntryFilePath();
  ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(path.c_str(), 02660), 0);
  ASSERT_EQ(SaveEntries({}, path), kStoreOk);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 4322u);
  EXPECT_EQ(status.st_mode & 07777, 02660u);
}

// Giving the new file away is the one step of a save that may fail without
// failing it: the file is then the caller's, with the old file's mode.
TEST(SaveEntriesPosix, OwnerThatCannotBeGivenLeavesTheCallersFile) {
  if (!testing::RunningAsRoot())
    GTEST_SKIP() << "only root can give a file away";
  ScratchDirectory directory;
  const std::string path = directory.EntryFilePath();
  int survived = 0;
  for (int call = 1;; ++call) {
    ASSERT_LT(call, 50) << "the save never completed";
    SCOPED_TRACE("failing call " + std::to_string(call));
    directory.WriteFile(kEntryFileName, kOldFile);
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    platform::InjectFaultAtCall(call, false);
    const StoreResult result = SaveEntries({}, path);
    const int callsMade = platform::FallibleCallsMade();
    platform::ClearInjectedFaults();
    if (callsMade < call) break;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    if (result != kStoreOk) {
      EXPECT_EQ(result, kStoreWriteFailed);
      EXPECT_EQ(status.st_uid, 4321u);
      EXPECT_EQ(directory.ReadFile(kEntryFileName), kOldFile);
      continue;
    }
    ++survived;
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_gid, ::getegid());
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    EXPECT_EQ(directory.ReadFile(kEntryFileName), "");
  }
  EXPECT_EQ(survived, 1) << "the change of owner is not on the seam";
}

TEST(SaveEntriesPosix, NewFileFollowsTheUmask) {
  ScratchDirectory directory;
  const mode_t previous = ::umask(027);
  const StoreResult result = SaveEntries({}, directory.EntryFilePath());
  ::umask(previous);
  ASSERT_EQ(result, kStoreOk);
  EXPECT_EQ(ModeOf(directory.EntryFilePath()), 0640u);
}

TEST(SaveEntriesPosix, FileWithoutWriteBitsIsRefused) {
  for (const mode_t mode : {0444, 0400, 0500, 0000}) {
    SCOPED_TRACE(std::to_string(mode));
    ScratchDirectory directory;
    directory.WriteFile(kEntryFileName, kOldFile);
    ASSERT_EQ(::chmod(directory.EntryFilePath().c_str(), mode), 0);
    EXPECT_EQ(SaveEntries({}, directory.EntryFilePath()), kStoreWriteFailed);
    EXPECT_EQ(ModeOf(directory.EntryFilePath()), mode);
    ASSERT_EQ(::chmod(directory.EntryFilePath().c_str(), 0600), 0);
    EXPECT_EQ(directory.ReadFile(kEntryFileName), kOldFile);
    EXPECT_EQ(directory.List(), std::vector<std::string>{kEntryFileName});
  }
}

// A real write failure: the file-size limit stops the temporary file early.
TEST(SaveEntriesPosix, FileSizeLimitFailsTheSave) {
  ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, kOldFile);
  const EntryList list = LargeList();

  rlimit previousLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
  rlimit limit = previousLimit;
  limit.rlim_cur = 64 * 1024;
  // Without this the kernel ends the process instead of failing the write.
  const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const StoreResult result = SaveEntries(list, directory.EntryFilePath());
  ::setrlimit(RLIMIT_FSIZE, &previousLimit);
  ::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(result, kStoreWriteFailed);
  EXPECT_EQ(directory.ReadFile(kEntryFileName), kOldFile);
  EXPECT_EQ(directory.List(), std::vector<std::string>{kEntryFileName});
}

// A real full disk, where mounting is allowed.
TEST(SaveEntriesPosix, FullFileSystemFailsTheSave) {
  ScratchDirectory directory;
  const fs::path mountPoint = directory.path() / "small";
  fs::create_directory(mountPoint);
  if (::mount("tavrelo-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") !=
      0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and "
                    "permission to mount)";
  }
  struct Unmount {
    const fs::path& point;
    ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
  } unmount{mountPoint};

  const std::string path = (mountPoint / kEntryFileName).string();
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(kOldFile.data(), 1, kOldFile.size(), file);
    std::fclose(file);
  }
  EXPECT_EQ(SaveEntries(LargeList(), path), kStoreWriteFailed);

  EntryList loaded;
  EXPECT_EQ(LoadEntries(loaded, path), kStoreOk);
  EXPECT_EQ(loaded,
            (EntryList{MakeEntry(u"old", "bytes", u"extra", u"group", 1)}));
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(mountPoint)) {
    names.push_back(item.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{kEntryFileName});
}

// The access ACL as the kernel stores it; empty when the file has none.
std::string AccessAclOf(const std::string& path) {
  char acl[4096];
  const ssize_t size =
      ::lgetxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
  return size > 0 ? std::string(acl, static_cast<std::size_t>(size)) : "";
}

// A file that one more user may write, and its owning group only read:
// the mode's group bits hold the mask, rw-.
bool GiveAnAcl(const std::string& path) {
  const std::string command =
      "setfacl -m u:1500:rw-,g::r--,m::rw- '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0 && !AccessAclOf(path).empty();
}

TEST(SaveEntriesPosix, KeepsTheAccessAclOfTheOldFile) {
  ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, kOldFile);
  const std::string path = directory.EntryFilePath();
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  if (!GiveAnAcl(path)) GTEST_SKIP() << "no setfacl, or no ACLs here";
  const std::string acl = AccessAclOf(path);
  const mode_t mode = ModeOf(path);

  ASSERT_EQ(SaveEntries({}, path), kStoreOk);
  EXPECT_EQ(AccessAclOf(path), acl);
  EXPECT_EQ(ModeOf(path), mode);
  EXPECT_EQ(directory.ReadFile(kEntryFileName), "");
}

// An ACL that cannot be carried over (the one fallible call that a save
// survives) must not leave the owning group with the mask's rights.
TEST(SaveEntriesPosix, AclThatCannotBeCarriedOverGrantsNoMore) {
  ScratchDirectory directory;
  const std::string path = directory.EntryFilePath();
  directory.WriteFile(kEntryFileName, kOldFile);
  if (!GiveAnAcl(path)) GTEST_SKIP() << "no setfacl, or no ACLs here";
  int survived = 0;
  for (int call = 1; call < 50; ++call) {
    directory.WriteFile(kEntryFileName, kOldFile);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(GiveAnAcl(path));
    platform::InjectFaultAtCall(call, false);
    const StoreResult result = SaveEntries({}, path);
    const int callsMade = platform::FallibleCallsMade();
    platform::ClearInjectedFaults();
    if (callsMade < call) break;
    if (result != kStoreOk) continue;
    ++survived;
    EXPECT_EQ(AccessAclOf(path), "");
    EXPECT_EQ(ModeOf(path) & 070, 0u) << std::oct << ModeOf(path);
  }
  EXPECT_EQ(survived, 1);
}

#endif

}  // namespace
}  // namespace tavrelo
