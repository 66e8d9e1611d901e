// Writers that overlap on one directory: threads and processes adding and
// deleting at once keep every change, a holder killed while it holds the
// writer lock lets the next writer in at once, a lock held past the wait
// fails the writer with the file as it was, a writer saving in a loop
// leaves others their turn, two users sharing a directory keep every
// change, and nothing is left beside the entry file afterwards but, on
// Windows, the lock's hidden file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "child_process.h"
#include "fault_support.h"
#include "store/entry_file_lock.h"
#ifdef _WIN32
#include "support/windows_documented.h"
#endif

namespace tavrelo::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThreadWriters = 8;
#ifdef _WIN32
constexpr int kProcessWriters = 6;  // each process starts slowly under Wine
#else
constexpr int kProcessWriters = 8;
#endif
constexpr int kEntriesEach = 50;

std::string Prefix(int writer) { return "w" + std::to_string(writer); }

// The names that writer `writer` leaves when nothing else removes them.
std::vector<std::string> NamesLeftBy(int writer, bool deleteOdd) {
  std::vector<std::string> names;
  for (int i = 0; i < kEntriesEach; ++i) {
    if (!deleteOdd || i % 2 == 0) {
      names.push_back(Prefix(writer) + "-" + std::to_string(i));
    }
  }
  return names;
}

// The entries of each of `writers` writers, in file order.
std::vector<std::vector<std::string>> NamesByWriter(
    const ScratchDirectory& scratch, int writers) {
  std::vector<std::vector<std::string>> byWriter(
      static_cast<std::size_t>(writers));
  for (const std::string& name : EntryNames(scratch)) {
    const int writer = std::stoi(name.substr(1, name.find('-') - 1));
    byWriter.at(static_cast<std::size_t>(writer)).push_back(name);
  }
  return byWriter;
}

// Every writer's entries are in the file, in the order it added them.
void ExpectEachWriterKept(const ScratchDirectory& scratch, int writers,
                          bool deleteOdd) {
  const auto byWriter = NamesByWriter(scratch, writers);
  for (int w = 0; w < writers; ++w) {
    EXPECT_EQ(byWriter[static_cast<std::size_t>(w)], NamesLeftBy(w, deleteOdd))
        << "writer " << w;
  }
}

void ExpectNoPartSeen(const ReaderReport& seen) {
  EXPECT_EQ(seen.failures, 0) << "worst result " << seen.worstResult;
  EXPECT_EQ(seen.decreases, 0);
}

// kProcessWriters processes, each running AddNumberedEntries with a prefix of
// its own; Wait gives each one's count of calls that did not succeed.
class WriterProcesses {
 public:
  WriterProcesses(const ScratchDirectory& scratch, bool deleteOdd) {
    for (int w = 0; w < kProcessWriters; ++w) {
#ifdef _WIN32
      children_.push_back(std::make_unique<ChildProcess>(
          std::vector<std::string>{"--adder-child", scratch.Narrow(), Prefix(w),
                                   std::to_string(kEntriesEach),
                                   deleteOdd ? "delete-odd" : "add-only"}));
      started_ = started_ && children_.back()->started();
#else
      const pid_t child = ::fork();
      if (child == 0) {
        ::_exit(AddNumberedEntries(scratch.Wide(), Prefix(w), kEntriesEach,
                                   deleteOdd));
      }
      started_ = started_ && child > 0;
      children_.push_back(child);
#endif
    }
  }

  bool started() const { return started_; }

  std::vector<long> Wait() {
    std::vector<long> failures;
    for (auto& child : children_) {
#ifdef _WIN32
      failures.push_back(static_cast<long>(child->Wait()));
#else
      int status = 0;
      ::waitpid(child, &status, 0);
      failures.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 1000);
#endif
    }
    return failures;
  }

 private:
#ifdef _WIN32
  std::vector<std::unique_ptr<ChildProcess>> children_;
#else
  std::vector<pid_t> children_;
#endif
  bool started_ = true;
};

// A reader thread counting group "K" while the writers run.
class BackgroundReader {
 public:
  explicit BackgroundReader(const std::u16string& directory)
      : thread_([this, directory] {
          report_ = ReadGroupUntil(directory, -1, &stop_, {});
        }) {}
  ReaderReport Stop() {
    stop_ = true;
    thread_.join();
    return report_;
  }

 private:
  std::atomic<bool> stop_{false};
  ReaderReport report_;
  std::thread thread_;
};

TEST(OverlappingWriters, ProcessesLoseNoEntry) {
  ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", "");  // readers find a file from the start
  // Forked before the reader thread starts: a child forked while another
  // thread holds an allocator's lock would wait for it forever.
  WriterProcesses writers(scratch, false);
  BackgroundReader reader(scratch.Wide());
  ASSERT_TRUE(writers.started());
  EXPECT_EQ(writers.Wait(), std::vector<long>(kProcessWriters, 0));
  const ReaderReport seen = reader.Stop();

  ExpectEachWriterKept(scratch, kProcessWriters, false);
  ExpectNoPartSeen(seen);
  EXPECT_GT(seen.reads, 0);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
  std::printf("[ figures  ] %d processes x %d entries: %zu kept; %ld reads\n",
              kProcessWriters, kEntriesEach, EntryNames(scratch).size(),
              seen.reads);
}

TEST(OverlappingWriters, ThreadsLoseNoEntry) {
  ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", "");
  BackgroundReader reader(scratch.Wide());
  std::vector<int> failures(kThreadWriters, -1);
  std::vector<std::thread> writers;
  for (int w = 0; w < kThreadWriters; ++w) {
    writers.emplace_back([&, w] {
      failures[static_cast<std::size_t>(w)] =
          AddNumberedEntries(scratch.Wide(), Prefix(w), kEntriesEach, false);
    });
  }
  for (auto& writer : writers) writer.join();
  const ReaderReport seen = reader.Stop();

  EXPECT_EQ(failures, std::vector<int>(kThreadWriters, 0));
  ExpectEachWriterKept(scratch, kThreadWriters, false);
  ExpectNoPartSeen(seen);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
  std::printf("[ figures  ] %d threads x %d entries: %zu kept\n",
              kThreadWriters, kEntriesEach, EntryNames(scratch).size());
}

// Each process deletes half of what it adds: since the names are each
// process's own, every sequential order of the calls leaves the same file.
TEST(OverlappingWriters, MixedAddsAndDeletesEndAsInASequentialOrder) {
  ScratchDirectory scratch;
  WriterProcesses writers(scratch, true);
  ASSERT_TRUE(writers.started());
  EXPECT_EQ(writers.Wait(), std::vector<long>(kProcessWriters, 0));
  ExpectEachWriterKept(scratch, kProcessWriters, true);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
}

// Removing the file while others add: in any sequential order, what each
// writer still has in the file is what it added after the last removal
// before its adds ran out, that is an unbroken tail of its adds, in order.
TEST(OverlappingWriters, RemovalWhileOthersAddEndsAsInASequentialOrder) {
  ScratchDirectory scratch;
  WriterProcesses writers(scratch, false);
  ASSERT_TRUE(writers.started());
  int removals = 0;
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int result = BdcDeleteOvRTQFile(Units(scratch.Wide()));
    EXPECT_TRUE(result == RESULT_OK || result == RESULT_NO_FILE) << result;
    if (result == RESULT_OK) ++removals;
  }
  EXPECT_EQ(writers.Wait(), std::vector<long>(kProcessWriters, 0));

  const auto byWriter = NamesByWriter(scratch, kProcessWriters);
  for (int w = 0; w < kProcessWriters; ++w) {
    const auto& kept = byWriter[static_cast<std::size_t>(w)];
    const auto all = NamesLeftBy(w, false);
    const std::vector<std::string> tail(
        all.end() - static_cast<long>(kept.size()), all.end());
    EXPECT_EQ(kept, tail) << "writer " << w;
  }
  const std::vector<std::string> left = scratch.List();
  EXPECT_TRUE(left == WithLockFileLeft({}) ||
              left == WithLockFileLeft({"mlovrtq.dat"}));
  std::printf("[ figures  ] %d removals among %d adds\n", removals,
              kProcessWriters * kEntriesEach);
}

// A process that holds the writer lock, killed on demand.
class LockHolder {
 public:
  explicit LockHolder(const ScratchDirectory& scratch)
      : ready_(signals_.path() / "ready") {
#ifdef _WIN32
    child_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "--lock-holder-child", scratch.Narrow(), ready_.string()});
#else
    child_ = ::fork();
    if (child_ == 0) HoldWriterLockForever(scratch.Narrow(), ready_.string());
#endif
  }
  ~LockHolder() { Kill(); }

  // Whether the holder took the lock within a few seconds.
  bool Holds() {
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    std::string said;
    while (said.empty() && Clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::filesystem::exists(ready_)) said = signals_.ReadFile("ready");
    }
    return said == "held";
  }

  void Kill() {
#ifdef _WIN32
    if (child_ && child_->started()) {
      child_->Kill();
      child_->Wait();
    }
    child_.reset();
#else
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    child_ = -1;
#endif
  }

 private:
  ScratchDirectory signals_;
  std::filesystem::path ready_;
#ifdef _WIN32
  std::unique_ptr<ChildProcess> child_;
#else
  pid_t child_ = -1;
#endif
};

// A process that adds and deletes the victim entry in a loop, killed when
// it goes.
class LoopingWriter {
 public:
  explicit LoopingWriter(const ScratchDirectory& scratch)
      : ready_(signals_.path() / "ready") {
#ifdef _WIN32
    child_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "--writer-child", scratch.Narrow(), ready_.string()});
#else
    child_ = ::fork();
    if (child_ == 0) {
      std::FILE* ready = std::fopen(ready_.c_str(), "w");
      if (ready != nullptr) std::fclose(ready);
      AddAndDeleteVictimForever(scratch.Wide());
    }
#endif
  }
  ~LoopingWriter() {
#ifdef _WIN32
    child_.reset();  // killed and waited for
#else
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
#endif
  }

  // Whether the loop began within a few seconds.
  bool Runs() const {
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(ready_)) {
      if (Clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  ScratchDirectory signals_;
  std::filesystem::path ready_;
#ifdef _WIN32
  std::unique_ptr<ChildProcess> child_;
#else
  pid_t child_ = -1;
#endif
};

// A writer that saves again the moment it has saved cannot keep another
// out: waiting writers are let in about in the order they came.
TEST(WriterLock, AddsBesideAWriterSavingInALoopAllGetThrough) {
  ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", "");
  LoopingWriter looping(scratch);
  ASSERT_TRUE(looping.Runs());
  constexpr int kAdds = 20;
  std::vector<int> results;
  std::vector<double> waits;
  for (int i = 0; i < kAdds; ++i) {
    const std::u16string name = WideOf("a-" + std::to_string(i));
    const auto start = Clock::now();
    results.push_back(BdcSetOvPrinter(Units(name), "b", Units(u"e"),
                                      Units(u"K"), 0, Units(scratch.Wide())));
    waits.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start)
            .count());
  }
  const double longest = *std::max_element(waits.begin(), waits.end());
  std::sort(waits.begin(), waits.end());
  std::printf(
      "[ figures  ] %d adds beside a looping writer: median %.1f ms, "
      "longest %.1f ms\n",
      kAdds, waits[kAdds / 2], longest);
  EXPECT_EQ(results, std::vector<int>(kAdds, 0));
#ifdef _WIN32
  // Generous beside a save's few milliseconds: well inside the 5 s wait,
  // also where a sleep lasts a timer tick. (POSIX writers poll, and a
  // loaded machine may keep one out for longer; all must still succeed.)
  EXPECT_LT(longest, 1000.0);
#endif
  std::vector<std::string> added;
  for (const std::string& name : EntryNames(scratch)) {
    if (name.compare(0, 2, "a-") == 0) added.push_back(name);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < kAdds; ++i) expected.push_back("a-" + std::to_string(i));
  EXPECT_EQ(added, expected);
}

#ifdef _WIN32
// Windows queues the waiting writers' lock requests and grants them in the
// order they came; Wine 8 does not queue them, and its writers poll.
TEST(WriterLock, WaitingWritersAreServedInTheOrderTheyCame) {
  if ((ActiveWindowsProfiles() & kQueuedLocksProfile) == 0) {
    GTEST_SKIP() << "lock waits are queued only as Windows queues them "
                    "(TAVRELO_WINDOWS_PROFILE=queued-locks)";
  }
  ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", "");
  constexpr int kWaiters = 5;
  std::vector<int> results(kWaiters, 1000);
  std::vector<std::thread> waiters;
  {
    const EntryFileLock held(scratch.EntryFilePath());
    ASSERT_TRUE(held.exclusive());
    for (int i = 0; i < kWaiters; ++i) {
      waiters.emplace_back([&, i] {
        const std::u16string name = WideOf("q-" + std::to_string(i));
        results[static_cast<std::size_t>(i)] =
            BdcSetOvPrinter(Units(name), "b", Units(u"e"), Units(u"K"), 0,
                            Units(scratch.Wide()));
      });
      // Long enough for each to wait before the next comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(results, std::vector<int>(kWaiters, 0));
  std::vector<std::string> expected;
  for (int i = 0; i < kWaiters; ++i) {
    expected.push_back("q-" + std::to_string(i));
  }
  EXPECT_EQ(EntryNames(scratch), expected);
}

// A writer of an older version of this library, which marked the lock file
// for deletion once it held it, so that the file went with its handle.
class OlderVersionHolder {
 public:
  // Locks and marks the lock file, waiting for it as that version did.
  explicit OlderVersionHolder(const std::filesystem::path& lockFile) {
    const auto giveUp = Clock::now() + std::chrono::seconds(5);
    while (!held_ && Clock::now() < giveUp) {
      file_ = CreateFileW(
          lockFile.wstring().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      OVERLAPPED region{};
      held_ =
          file_ != INVALID_HANDLE_VALUE &&
          LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                     0, 1, 0, &region);
      if (held_) break;
      if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
      Sleep(1);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    held_ =
        held_ && SetFileInformationByHandle(file_, FileDispositionInfo,
                                            &disposition, sizeof disposition);
  }
  ~OlderVersionHolder() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  OlderVersionHolder(const OlderVersionHolder&) = delete;
  OlderVersionHolder& operator=(const OlderVersionHolder&) = delete;

  bool held() const { return held_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool held_ = false;
};

// A directory shared with an older version: while its writer holds the
// marked lock file, Windows refuses every open of it, and a moment after
// its close the name is gone. Each add waits that out, and changes nothing
// before the older writer is done.
TEST(WriterLock, OlderVersionsMarkingTheLockFileAreWaitedFor) {
  ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", "");
  constexpr int kRounds = 15;
  std::vector<int> results;
  int changedWhileHeld = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> state{0};  // 1: held, 2: could not be held
    std::thread older([&] {
      OlderVersionHolder holder(scratch.path() / "mlovrtq.lck");
      const std::string before = scratch.ReadFile("mlovrtq.dat");
      state = holder.held() ? 1 : 2;
      // Its save, of a length that puts the close at another moment of the
      // waiting writer's retries each round.
      Sleep(static_cast<DWORD>(30 + 3 * round));
      if (scratch.ReadFile("mlovrtq.dat") != before) ++changedWhileHeld;
    });
    while (state == 0) std::this_thread::yield();
    const std::u16string name = WideOf("r-" + std::to_string(round));
    results.push_back(state == 1 ? BdcSetOvPrinter(Units(name), "b",
                                                   Units(u"e"), Units(u"K"), 0,
                                                   Units(scratch.Wide()))
                                 : 1000);
    older.join();
  }
  EXPECT_EQ(results, std::vector<int>(kRounds, 0));
  EXPECT_EQ(changedWhileHeld, 0) << "an add went on beside the older writer";
  std::vector<std::string> expected;
  for (int i = 0; i < kRounds; ++i)
    expected.push_back("r-" + std::to_string(i));
  EXPECT_EQ(EntryNames(scratch), expected);
}
#endif

TEST(WriterLock, KilledHolderLetsTheNextWriterInAtOnce) {
  ScratchDirectory scratch;
  ASSERT_EQ(AddVictim(scratch.Wide()), 0);
  const std::string before = scratch.ReadFile("mlovrtq.dat");
  LockHolder holder(scratch);
  ASSERT_TRUE(holder.Holds());

  const auto start = Clock::now();
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.Kill();
  });
  const int result = AddVictim(scratch.Wide());
  const auto waited = Clock::now() - start;
  killer.join();

  EXPECT_EQ(result, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(300)) << "the lock was not held";
  EXPECT_LT(waited, std::chrono::milliseconds(kWriterLockWaitMilliseconds))
      << "the writer waited for the whole wait, not for the holder";
  EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), before + VictimLines());
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
}

TEST(WriterLock, HeldPastTheWaitFailsTheWritersAndChangesNothing) {
  ScratchDirectory scratch;
  ASSERT_EQ(AddVictim(scratch.Wide()), 0);
  const std::string before = scratch.ReadFile("mlovrtq.dat");
  const std::u16string directory = scratch.Wide();
  {
    const EntryFileLock held(scratch.EntryFilePath());
    ASSERT_TRUE(held.exclusive());
    // All three changing calls wait at once, in threads of this process.
    struct Call {
      int (*run)(const std::u16string&);
      int expected;
      int result = 1000;
      Clock::duration waited{};
    } calls[] = {
        {AddVictim, RESULT_WRITE_FAILED},
        {DeleteVictim, RESULT_WRITE_FAILED},
        {[](const std::u16string& d) {
           return static_cast<int>(BdcDeleteOvRTQFile(Units(d)));
         },
         RESULT_NO_FILE},
    };
    std::vector<std::thread> threads;
    for (Call& call : calls) {
      threads.emplace_back([&call, &directory] {
        const auto start = Clock::now();
        call.result = call.run(directory);
        call.waited = Clock::now() - start;
      });
    }
    for (auto& thread : threads) thread.join();
    for (const Call& call : calls) {
      EXPECT_EQ(call.result, call.expected);
      // Less a tick of the coarsest system clock.
      EXPECT_GE(call.waited,
                std::chrono::milliseconds(kWriterLockWaitMilliseconds - 20))
          << "gave up before the wait was over";
    }
    EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), before);
  }
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
}

#ifndef _WIN32
// Two users writing one directory, each with a umask of their own: each
// takes the lock in a lock file the other may have made, even one that a
// killed writer of the other left, so that no change is lost.
struct SharingCase {
  const char* name;
  unsigned umask;
  // True: the directory and the entry file belong to a group that both
  // users are in (0770, 0660), though each has a primary group of its own;
  // false: they are open to everyone (0777, 0666).
  bool sharedGroup;
};

constexpr unsigned kSharedGroup = 4710;

void PrintTo(const SharingCase& c, std::ostream* out) { *out << c.name; }

class UsersSharingADirectory : public ::testing::TestWithParam<SharingCase> {};

TEST_P(UsersSharingADirectory, LoseNoEntry) {
  const SharingCase& c = GetParam();
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can write as other users";
  ScratchDirectory scratch;
  std::string blocked;
  if (!ReachableByEveryone(scratch.path(), blocked)) {
    GTEST_SKIP() << blocked << " cannot be searched by other users";
  }
  scratch.WriteFile("mlovrtq.dat", "");
  const std::string directory = scratch.Narrow();
  const std::string file = scratch.EntryFilePath();
  const gid_t group = c.sharedGroup ? kSharedGroup : 0;
  ASSERT_EQ(::chown(directory.c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(directory.c_str(), c.sharedGroup ? 0770 : 0777), 0);
  ASSERT_EQ(::chown(file.c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(file.c_str(), c.sharedGroup ? 0660 : 0666), 0);

  constexpr int kUsers = 2;
  std::vector<TestUser> users;
  for (unsigned u = 0; u < kUsers; ++u) {
    users.push_back({4711u + u, 4711u + u});
    if (c.sharedGroup) users.back().groups = {kSharedGroup};
    users.back().umask = c.umask;
  }

  // The first user's writer is killed while it holds the lock, and its lock
  // file stays, long enough for no one to wait for it to be opened up: the
  // other user must still be able to take it.
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const int holder = StartAsUser(users[0], [&scratch, &held] {
    ::close(held[0]);
    const EntryFileLock lock(scratch.EntryFilePath());
    if (!lock.exclusive() || ::write(held[1], "h", 1) != 1) return 1;
    for (;;) ::pause();
  });
  ::close(held[1]);
  char said = 0;
  const bool holds = ::read(held[0], &said, 1) == 1;
  ::close(held[0]);
  ::kill(holder, SIGKILL);
  ExitCodeOf(holder);
  ASSERT_TRUE(holds) << "the first user could not take the lock";
  ASSERT_TRUE(scratch.Exists("mlovrtq.lck"));
  std::filesystem::last_write_time(
      scratch.path() / "mlovrtq.lck",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

  // The users start together, once both are there: each waits for the end
  // of a pipe that the test closes then.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<int> children;
  for (int u = 0; u < kUsers; ++u) {
    children.push_back(
        StartAsUser(users[static_cast<std::size_t>(u)], [&scratch, &gate, u] {
          ::close(gate[1]);
          char none;
          if (::read(gate[0], &none, 1) != 0) return 100;
          return AddNumberedEntries(scratch.Wide(), Prefix(u), kEntriesEach,
                                    false);
        }));
  }
  ::close(gate[0]);
  ::close(gate[1]);
  std::vector<int> failures;
  for (const int child : children) failures.push_back(ExitCodeOf(child));
  EXPECT_EQ(failures, std::vector<int>(kUsers, 0));

  const auto byWriter = NamesByWriter(scratch, kUsers);
  for (int u = 0; u < kUsers; ++u) {
    EXPECT_EQ(byWriter[static_cast<std::size_t>(u)], NamesLeftBy(u, false))
        << "user " << u;
  }
  EXPECT_EQ(scratch.List(), std::vector<std::string>{"mlovrtq.dat"});
}

// Between making the lock file and opening it up to the entry file's users,
// its creator has a file that the others may not open: they wait for it as
// for a holder, and refuse it only once it has been so for longer than a
// creator takes, within the wait.
TEST(WriterLock, LockFileJustMadeByAnotherUserIsWaitedFor) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only root can write as other users";
  const struct {
    const char* name;
    bool openedUp;  // after a moment, as its creator would
    int expected;
  } cases[] = {{"opened up", true, 0},
               {"never opened up", false, RESULT_WRITE_FAILED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    std::string blocked;
    if (!ReachableByEveryone(scratch.path(), blocked)) {
      GTEST_SKIP() << blocked << " cannot be searched by other users";
    }
    scratch.WriteFile("mlovrtq.dat", "");
    const std::string lock = scratch.Narrow() + "/mlovrtq.lck";
    ASSERT_EQ(::chmod(scratch.Narrow().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(scratch.EntryFilePath().c_str(), 0666), 0);
    scratch.WriteFile("mlovrtq.lck", "");
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    ASSERT_EQ(::chown(lock.c_str(), 4713, 4713), 0);

    struct Report {
      int result;
      long waitedMilliseconds;
    } report{1000, -1};
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const int child = StartAsUser({4711, 4711}, [&] {
      ::close(channel[0]);
      const auto start = Clock::now();
      const Report got{
          AddVictim(scratch.Wide()),
          static_cast<long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(
                  Clock::now() - start)
                  .count())};
      return ::write(channel[1], &got, sizeof got) == sizeof got ? 0 : 3;
    });
    ::close(channel[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (c.openedUp) {
      EXPECT_EQ(::chmod(lock.c_str(), 0666), 0);
    }
    const ssize_t got = ::read(channel[0], &report, sizeof report);
    ::close(channel[0]);
    ASSERT_EQ(ExitCodeOf(child), 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof report));

    EXPECT_EQ(report.result, c.expected);
    EXPECT_GE(report.waitedMilliseconds, 250) << "did not wait";
    EXPECT_LT(report.waitedMilliseconds, kWriterLockWaitMilliseconds)
        << "waited for the whole wait";
    if (c.openedUp) {
      EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), VictimLines());
      EXPECT_EQ(scratch.List(), std::vector<std::string>{"mlovrtq.dat"});
    } else {
      EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), "");
      EXPECT_TRUE(scratch.Exists("mlovrtq.lck"));
    }
    std::printf("[ figures  ] lock file %s: %d after %ld ms\n", c.name,
                report.result, report.waitedMilliseconds);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Umasks, UsersSharingADirectory,
    ::testing::Values(SharingCase{"OpenDirectoryUmask022", 022, false},
                      SharingCase{"OpenDirectoryUmask077", 077, false},
                      SharingCase{"SharedGroupUmask077", 077, true}),
    [](const auto& param) { return std::string(param.param.name); });
#endif

}  // namespace
}  // namespace tavrelo::testing
