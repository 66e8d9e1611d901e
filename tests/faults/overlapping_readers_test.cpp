// Readers that count entries while a writer adds them: no reader ever sees
// an incomplete or missing file, and no count goes down. Natively the
// readers are processes; under Windows, threads (the writer's retries absorb
// the readers' open handles).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <memory>
#include <sstream>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "child_process.h"
#include "common/fault_injection.h"
#include "fault_support.h"

namespace tavrelo::testing {
namespace {

#ifdef _WIN32
// Threads, and as many processes: every open handle is one more reason for
// the writer to wait, so they are fewer and pause between their reads.
constexpr int kReaders = 2;
#else
constexpr int kReaders = 4;
#endif
constexpr int kAdditions = 300;
// Enough failed additions to tell that the writer is starved; more would
// only take the retry budget again and again.
constexpr int kEnoughFailures = 5;

#ifdef _WIN32
std::filesystem::path ReportFile(const ScratchDirectory& signals, int reader) {
  return signals.path() / ("report-" + std::to_string(reader));
}
#endif

int AddEntry(const std::u16string& directory, int i) {
  const std::u16string name = WideOf("entry-" + std::to_string(i));
  return BdcSetOvPrinter(Units(name), "b", Units(u"e"), Units(u"K"), 0,
                         Units(directory));
}

TEST(OverlappingReaders, NeverSeeAPartialFile) {
  ScratchDirectory scratch;
  const std::u16string directory = scratch.Wide();
  scratch.WriteFile("mlovrtq.dat", "");
  ScratchDirectory signals;  // outside the entry file's directory
  const auto stopFile = signals.path() / "stop";
  std::vector<ReaderReport> reports(kReaders);
  int writeFailures = 0;

#ifdef _WIN32
  // Threads of this process, and as many other processes.
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      reports[r] = ReadGroupUntil(directory, kAdditions, &stop, stopFile);
    });
  }
  std::vector<std::unique_ptr<ChildProcess>> readerProcesses;
  for (int r = 0; r < kReaders; ++r) {
    readerProcesses.push_back(
        std::make_unique<ChildProcess>(std::vector<std::string>{
            "--reader-child", scratch.Narrow(), std::to_string(kAdditions),
            stopFile.string(), ReportFile(signals, r).string()}));
    ASSERT_TRUE(readerProcesses.back()->started());
  }
  for (int i = 0; i < kAdditions && writeFailures < kEnoughFailures; ++i) {
    if (AddEntry(directory, i) != 0) ++writeFailures;
  }
  stop = true;
  signals.WriteFile("stop", "");
  for (auto& reader : readers) reader.join();
  for (int r = 0; r < kReaders; ++r) {
    EXPECT_EQ(readerProcesses[r]->Wait(), 0u);
    std::istringstream report(
        signals.ReadFile(ReportFile(signals, r).filename().string()));
    ReaderReport& seen = reports.emplace_back();
    ASSERT_TRUE(report >> seen.reads >> seen.failures >> seen.decreases)
        << "reader process " << r << " sent no report";
  }
#else
  std::vector<pid_t> readers;
  std::vector<int> channels;
  for (int r = 0; r < kReaders; ++r) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(channel[0]);
      const ReaderReport report =
          ReadGroupUntil(directory, kAdditions, nullptr, stopFile);
      const bool sent =
          ::write(channel[1], &report, sizeof report) == sizeof report;
      ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    readers.push_back(child);
    channels.push_back(channel[0]);
  }
  for (int i = 0; i < kAdditions && writeFailures < kEnoughFailures; ++i) {
    if (AddEntry(directory, i) != 0) ++writeFailures;
  }
  signals.WriteFile("stop", "");
  for (int r = 0; r < kReaders; ++r) {
    ASSERT_EQ(::read(channels[r], &reports[r], sizeof reports[r]),
              static_cast<ssize_t>(sizeof reports[r]));
    ::close(channels[r]);
    int status = 0;
    ASSERT_EQ(::waitpid(readers[r], &status, 0), readers[r]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
#endif

  EXPECT_EQ(writeFailures, 0);
  EXPECT_EQ(CountGroup(directory, u"K"), kAdditions);
  long reads = 0;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    SCOPED_TRACE("reader " + std::to_string(r));
    EXPECT_EQ(reports[r].failures, 0)
        << "worst result " << reports[r].worstResult;
    EXPECT_EQ(reports[r].decreases, 0);
    reads += reports[r].reads;
  }
  RecordProperty("overlapping_reads", static_cast<int>(reads));
  std::printf("[ figures  ] %ld reads overlapped %d additions\n", reads,
              kAdditions);
}

#ifdef _WIN32
// Whether the directory's volume renames with POSIX semantics, replacing a
// file that readers hold while sharing its deletion (NTFS since Windows 10
// 1709, and the tests' layer where it emulates it).
bool VolumeReplacesHeldFiles(const ScratchDirectory& scratch) {
  constexpr DWORD kSupportsPosixUnlinkRename = 0x00000400;
  const HANDLE directory =
      CreateFileW(scratch.path().c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  DWORD flags = 0;
  const bool reported =
      directory != INVALID_HANDLE_VALUE &&
      GetVolumeInformationByHandleW(directory, nullptr, 0, nullptr, nullptr,
                                    &flags, nullptr, 0) != 0;
  if (directory != INVALID_HANDLE_VALUE) CloseHandle(directory);
  return reported && (flags & kSupportsPosixUnlinkRename) != 0;
}
#endif

// Readers that never pause hold the file open nearly all the time, which on
// Windows keeps the writer from replacing it the classic way, in the gaps
// between their handles: they step aside for a save that waits, so that
// fewer than five of the saves fail. Where the volume renames with POSIX
// semantics, the readers stop no save: each replaces the file at its first
// rename. Every save that reported success is in the file and no reader
// saw a part.
TEST(OverlappingReaders, LoopingReaderThreadsLetSavesThrough) {
  ScratchDirectory scratch;
  const std::u16string directory = scratch.Wide();
  scratch.WriteFile("mlovrtq.dat", "");
  constexpr int kSaves = 200;
  std::atomic<bool> stop{false};
  std::vector<ReaderReport> reports(2);
  std::vector<std::thread> readers;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    readers.emplace_back([&, r] {
      reports[r] = ReadGroupUntil(directory, -1, &stop, {},
                                  std::chrono::milliseconds(0));
    });
  }
  int saved = 0;
  int tried = 0;
#ifdef _WIN32
  const bool replacesHeldFiles = VolumeReplacesHeldFiles(scratch);
#else
  const bool replacesHeldFiles = false;
#endif
  if (replacesHeldFiles) platform::RecordFileCalls(true);
  // Each failure takes the whole retry budget: a few tell enough.
  for (; tried < kSaves && tried - saved < kEnoughFailures; ++tried) {
    const int result = AddEntry(directory, tried);
    EXPECT_TRUE(result == 0 || result == RESULT_WRITE_FAILED) << result;
    if (result == 0) ++saved;
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  const std::vector<platform::FileCallRecord> calls =
      platform::RecordedFileCalls();
  platform::RecordFileCalls(false);

  // Where a classic rename meets the readers, they step aside for the
  // waiting save: saves go through all the same.
  EXPECT_EQ(tried, kSaves) << "the writer was starved: " << saved << " of "
                           << tried << " saves went through";
  if (replacesHeldFiles) {
    EXPECT_EQ(saved, tried);
    // Every rename recorded (the first few hundred calls) is the POSIX one,
    // at its first attempt.
    bool renamed = false;
    for (const platform::FileCallRecord& call : calls) {
      if (call.call == platform::FileCall::kWrite ||
          call.call == platform::FileCall::kFlushFile) {
        continue;
      }
      renamed = true;
      EXPECT_EQ(call, (platform::FileCallRecord{
                          platform::FileCall::kRenameByHandlePosix, true}));
    }
    EXPECT_TRUE(renamed) << "no rename was recorded";
  }
  EXPECT_EQ(CountGroup(directory, u"K"), saved);
  // Nothing beside the file: no temporary file, and the lock file only
  // where it stays (Windows).
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
  for (const ReaderReport& report : reports) {
    EXPECT_EQ(report.failures, 0) << "worst result " << report.worstResult;
    EXPECT_EQ(report.decreases, 0);
  }
  RecordProperty("saves_through_looping_readers_percent", 100 * saved / tried);
  std::printf(
      "[ figures  ] %d of %d saves went through two looping "
      "readers (%ld and %ld reads)\n",
      saved, tried, reports[0].reads, reports[1].reads);
}

#ifdef _WIN32
// Another program holding the entry file open, as a virus scanner or a
// backup would.
HANDLE HoldOpen(const ScratchDirectory& scratch) {
  return CreateFileA(scratch.EntryFilePath().c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs `call` while another program holds the entry file for its first
// 100 ms.
template <typename Call>
void DuringABriefHold(const ScratchDirectory& scratch, Call&& call) {
  const HANDLE held = HoldOpen(scratch);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CloseHandle(held);
  });
  call();
  release.join();
}

TEST(HeldEntryFile, BriefHoldIsWaitedFor) {
  ScratchDirectory scratch;
  const std::u16string directory = scratch.Wide();
  ASSERT_EQ(AddEntry(directory, 0), 0);
  DuringABriefHold(scratch, [&] { EXPECT_EQ(AddEntry(directory, 1), 0); });
  EXPECT_EQ(CountGroup(directory, u"K"), 2);
}

// Removing the file waits for a brief holder too (one that shares reading
// and writing but not deletion, as a virus scanner's handle on a file just
// saved), rather than failing at once.
TEST(HeldEntryFile, RemovalWaitsForABriefHolder) {
  ScratchDirectory scratch;
  const std::u16string directory = scratch.Wide();
  ASSERT_EQ(AddEntry(directory, 0), 0);
  DuringABriefHold(scratch, [&] {
    EXPECT_EQ(BdcDeleteOvRTQFile(Units(directory)), RESULT_OK);
  });
  EXPECT_FALSE(scratch.Exists("mlovrtq.dat"));
}

// A program that holds the file without sharing it makes a reading call
// fail (-1) after the moment it waits for a save's commit: reading calls
// never wait for other programs.
TEST(HeldEntryFile, ReadingCallsWaitOnlyAMomentForAHolder) {
  ScratchDirectory scratch;
  const std::u16string directory = scratch.Wide();
  ASSERT_EQ(AddEntry(directory, 0), 0);
  // Once a virus scanner that looks at the new file lets go of it.
  HANDLE held = INVALID_HANDLE_VALUE;
  const auto giveUp =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    held = CreateFileA(scratch.EntryFilePath().c_str(), GENERIC_READ, 0,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  } while (held == INVALID_HANDLE_VALUE &&
           GetLastError() == ERROR_SHARING_VIOLATION &&
           std::chrono::steady_clock::now() < giveUp);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CountGroup(directory, u"K"), RESULT_NO_FILE);
  const double milliseconds = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
  CloseHandle(held);
  EXPECT_LT(milliseconds, 1000.0);  // 50 ms, and generous beside it
  EXPECT_EQ(CountGroup(directory, u"K"), 1);
  std::printf("[ figures  ] count of a file held unshared: %.1f ms\n",
              milliseconds);
}

TEST(HeldEntryFile, HoldLongerThanTheRetriesFailsAndLosesNothing) {
  ScratchDirectory scratch;
  const std::u16string directory = scratch.Wide();
  ASSERT_EQ(AddEntry(directory, 0), 0);
  const std::string before = scratch.ReadFile("mlovrtq.dat");
  const HANDLE held = HoldOpen(scratch);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(AddEntry(directory, 1), RESULT_WRITE_FAILED);
  EXPECT_EQ(
      BdcDeleteOvPrinter(Units(u"entry-0"), Units(u"K"), Units(directory)),
      RESULT_WRITE_FAILED);
  CloseHandle(held);
  EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), before);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
  EXPECT_EQ(AddEntry(directory, 1), 0);
}
#endif

}  // namespace
}  // namespace tavrelo::testing
