// Entry files that cannot be used as they stand: read-only (also for root),
// a missing directory, a directory in the file's place, a file in the
// directory's place, a named pipe in the file's place (which must not make
// any call wait), a directory in the lock file's place, a lock file the
// caller may not open, and a file that cannot be read when adding. And lock
// files that cannot be used: every changing call fails at once and leaves
// everything as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "fault_support.h"
#include "store/entry_file_lock.h"
#ifdef _WIN32
#include "support/windows_documented.h"
#endif

namespace tavrelo::testing {
namespace {

namespace fs = std::filesystem;

enum class State {
  kReadOnlyFile,
  kMissingDirectory,
  kDirectoryInPlaceOfFile,
  kFileInPlaceOfDirectory,
  kPipeInPlaceOfFile,
  kDirectoryInPlaceOfLockFile,
  kDeniedLockFile,
};

constexpr int kNotChecked = 1000;

struct StateCase {
  const char* name;
  State state;
  int add;
  int remove;  // BdcDeleteOvPrinter
  int count;
  int fetch;
  int removeFile;  // BdcDeleteOvRTQFile
  bool locked;     // the changing calls get the writer lock
};

const StateCase kStateCases[] = {
    // Readable, so queries work; never rewritten. Removing a read-only file
    // is allowed by POSIX and refused by Windows: not checked here.
    {"ReadOnlyFile", State::kReadOnlyFile, RESULT_WRITE_FAILED,
     RESULT_WRITE_FAILED, 1, 1, kNotChecked, true},
    // The file cannot be created, and nothing else is either.
    {"MissingDirectory", State::kMissingDirectory, RESULT_WRITE_FAILED,
     RESULT_NO_FILE, RESULT_NO_FILE, RESULT_NO_FILE, RESULT_NO_FILE, false},
    // Something exists at the path but is no file: no entries to keep, and
    // no file to create over it.
    {"DirectoryInPlaceOfFile", State::kDirectoryInPlaceOfFile, RESULT_NO_FILE,
     RESULT_NO_FILE, RESULT_NO_FILE, RESULT_NO_FILE, RESULT_NO_FILE, true},
    {"FileInPlaceOfDirectory", State::kFileInPlaceOfDirectory,
     RESULT_WRITE_FAILED, RESULT_NO_FILE, RESULT_NO_FILE, RESULT_NO_FILE,
     RESULT_NO_FILE, false},
    // A lock file that cannot be used stops every changing call at once,
    // the entry file as it was; the queries read it.
    {"DirectoryInPlaceOfLockFile", State::kDirectoryInPlaceOfLockFile,
     RESULT_WRITE_FAILED, RESULT_WRITE_FAILED, 1, 1, RESULT_NO_FILE, false},
#ifdef _WIN32
    {"DeniedLockFile", State::kDeniedLockFile, RESULT_WRITE_FAILED,
     RESULT_WRITE_FAILED, 1, 1, RESULT_NO_FILE, false},
#endif
#ifndef _WIN32
    // Opening a pipe for reading would wait for a writer forever. Removing
    // it would remove what is not an entry file: not checked here.
    {"PipeInPlaceOfFile", State::kPipeInPlaceOfFile, RESULT_NO_FILE,
     RESULT_NO_FILE, RESULT_NO_FILE, RESULT_NO_FILE, kNotChecked, true},
#endif
};

void PrintTo(const StateCase& stateCase, std::ostream* out) {
  *out << stateCase.name;
}

const std::string kOneEntry = EntryBytes("n", "b", "e", "K", "0");

class FileStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(FileStates, FailWithoutChangingAnything) {
  const StateCase& c = GetParam();
  ScratchDirectory scratch;
  fs::path directory = scratch.path();
  const fs::path file = directory / "mlovrtq.dat";
  switch (c.state) {
    case State::kReadOnlyFile:
      scratch.WriteFile("mlovrtq.dat", kOneEntry);
      fs::permissions(file,
                      fs::perms::owner_write | fs::perms::group_write |
                          fs::perms::others_write,
                      fs::perm_options::remove);
      break;
    case State::kMissingDirectory:
      directory /= "missing";
      break;
    case State::kDirectoryInPlaceOfFile:
      fs::create_directory(file);
      break;
    case State::kFileInPlaceOfDirectory:
      scratch.WriteFile("plain", kOneEntry);
      directory /= "plain";
      break;
    case State::kPipeInPlaceOfFile:
#ifndef _WIN32
      ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
#endif
      break;
    case State::kDirectoryInPlaceOfLockFile:
      scratch.WriteFile("mlovrtq.dat", kOneEntry);
      fs::create_directory(directory / "mlovrtq.lck");
      break;
    case State::kDeniedLockFile:
      scratch.WriteFile("mlovrtq.dat", kOneEntry);
      scratch.WriteFile("mlovrtq.lck", "");  // another user's
      break;
  }
#ifdef _WIN32
  std::optional<DenyAccessTo> denial;
  if (c.state == State::kDeniedLockFile) {
    denial.emplace((directory / "mlovrtq.lck").string());
  }
#endif
  const auto before = scratch.List();
  const std::u16string wide = WideOf(directory.string());

  // Each call answers at once: none of these states is waited out.
  using Clock = std::chrono::steady_clock;
  Clock::duration longest{};
  const auto timed = [&](auto&& call) {
    const auto start = Clock::now();
    const int result = call();
    longest = std::max(longest, Clock::now() - start);
    return result;
  };
  EXPECT_EQ(timed([&] {
              return BdcSetOvPrinter(Units(u"x"), "y", Units(u"z"), Units(u"K"),
                                     0, Units(wide));
            }),
            c.add);
  EXPECT_EQ(timed([&] {
              return BdcDeleteOvPrinter(Units(u"n"), Units(u"K"), Units(wide));
            }),
            c.remove);
  EXPECT_EQ(BdcGetOvPrinterNum(Units(u"K"), 0, Units(wide)), c.count);
  EXPECT_EQ(FetchFromGroupK(directory.string(), 0, false), c.fetch);
  if (c.removeFile != kNotChecked) {
    EXPECT_EQ(timed([&] { return BdcDeleteOvRTQFile(Units(wide)); }),
              c.removeFile);
  }
  // Well inside the writer lock's wait of 5 s, also on a loaded machine.
  EXPECT_LT(longest, std::chrono::milliseconds(2500));

  EXPECT_EQ(scratch.List(), c.locked ? WithLockFileLeft(before) : before);
  switch (c.state) {
    case State::kReadOnlyFile:
      EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), kOneEntry);
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write,
                fs::perms::none);
      break;
    case State::kMissingDirectory:
      EXPECT_FALSE(fs::exists(directory));
      break;
    case State::kDirectoryInPlaceOfFile:
      EXPECT_TRUE(fs::is_directory(file));
      EXPECT_TRUE(fs::is_empty(file));
      break;
    case State::kFileInPlaceOfDirectory:
      EXPECT_EQ(scratch.ReadFile("plain"), kOneEntry);
      break;
    case State::kPipeInPlaceOfFile:
      EXPECT_EQ(fs::status(file).type(), fs::file_type::fifo);
      break;
    case State::kDeniedLockFile:
      EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), kOneEntry);
      break;
    case State::kDirectoryInPlaceOfLockFile:
      EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), kOneEntry);
      EXPECT_TRUE(fs::is_empty(directory / "mlovrtq.lck"));
      break;
  }
}

std::string CaseName(const ::testing::TestParamInfo<StateCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Unusable, FileStates, ::testing::ValuesIn(kStateCases),
                         CaseName);

// An entry file that exists but cannot be read holds entries that a rewrite
// would lose: adding must not treat it as missing. Results of adding,
// deleting and counting, in that order.
struct UnreadableResults {
  int add = kNotChecked;
  int remove = kNotChecked;
  int count = kNotChecked;
};

UnreadableResults CallOnUnreadable(const ScratchDirectory& scratch) {
  UnreadableResults results;
  results.add = AddVictim(scratch.Wide());
  results.remove =
      BdcDeleteOvPrinter(Units(u"n"), Units(u"K"), Units(scratch.Wide()));
  results.count = CountGroup(scratch.Wide(), u"K");
  return results;
}

TEST(UnreadableEntryFile, AddingKeepsItsEntries) {
  ScratchDirectory scratch;
  scratch.WriteFile("mlovrtq.dat", kOneEntry);
  UnreadableResults results;
#ifdef _WIN32
  // Another handle that shares nothing makes the file unreadable.
  const HANDLE holder =
      CreateFileA(scratch.EntryFilePath().c_str(), GENERIC_READ, 0, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  results = CallOnUnreadable(scratch);
  CloseHandle(holder);
#else
  const fs::path file = scratch.path() / "mlovrtq.dat";
  fs::permissions(file, fs::perms::none);
  // Anyone may write the directory, so a wrong rewrite would succeed.
  fs::permissions(scratch.path(), fs::perms::all);
  if (RunningAsRoot()) {
    // Root reads every file: drop to an ordinary user in a child.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(channel[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      const UnreadableResults got = CallOnUnreadable(scratch);
      const bool sent = ::write(channel[1], &got, sizeof got) == sizeof got;
      ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    ASSERT_EQ(::read(channel[0], &results, sizeof results),
              static_cast<ssize_t>(sizeof results));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    results = CallOnUnreadable(scratch);
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_EQ(results.add, RESULT_NO_FILE);
  EXPECT_EQ(results.remove, RESULT_NO_FILE);
  EXPECT_EQ(results.count, RESULT_NO_FILE);
  EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), kOneEntry);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({"mlovrtq.dat"}));
}

#ifndef _WIN32
// Something at the lock file's name that no writer can lock: a changing
// call must neither wait for it nor go on without the lock, and must leave
// it, and whatever it leads to, as it is.
enum class LockFileState {
  kDirectory,
  kSymbolicLink,  // to a file outside the directory
  kPipe,
  kOtherUsersFile,  // 0600, of a user other than the writer's, made long ago
};

struct LockFileCase {
  const char* name;
  LockFileState state;
};

void PrintTo(const LockFileCase& c, std::ostream* out) { *out << c.name; }

// What the calls returned, and the longest that a changing call took.
struct LockFileResults {
  int add = kNotChecked;
  int remove = kNotChecked;      // BdcDeleteOvPrinter
  int removeFile = kNotChecked;  // BdcDeleteOvRTQFile
  int count = kNotChecked;
  long longestMilliseconds = -1;
};

LockFileResults CallThroughUnusableLock(const std::u16string& directory) {
  LockFileResults results;
  long longest = 0;
  const auto timed = [&longest](auto&& call) {
    const auto start = std::chrono::steady_clock::now();
    const int result = call();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    longest = std::max(longest, static_cast<long>(took.count()));
    return result;
  };
  results.add = timed([&] { return AddVictim(directory); });
  results.remove = timed([&] {
    return BdcDeleteOvPrinter(Units(u"n"), Units(u"K"), Units(directory));
  });
  results.removeFile =
      timed([&] { return BdcDeleteOvRTQFile(Units(directory)); });
  results.count = CountGroup(directory, u"K");
  results.longestMilliseconds = longest;
  return results;
}

// The writers' user where the tests run as root, and the other user whose
// lock file they find.
constexpr unsigned kWriterUser = 4711;
constexpr unsigned kOtherUser = 4713;

class UnusableLockFile : public ::testing::TestWithParam<LockFileCase> {};

TEST_P(UnusableLockFile, FailsEveryChangeAtOnceAndTouchesNothing) {
  const LockFileCase& c = GetParam();
  if (c.state == LockFileState::kOtherUsersFile && !RunningAsRoot()) {
    GTEST_SKIP() << "only root can make another user's file";
  }
  ScratchDirectory scratch;
  const ScratchDirectory outside;
  std::string blocked;
  if (RunningAsRoot() && !ReachableByEveryone(scratch.path(), blocked)) {
    GTEST_SKIP() << blocked << " cannot be searched by other users";
  }
  // Anyone may change the entry file: only the lock stops the writers.
  scratch.WriteFile("mlovrtq.dat", kOneEntry);
  fs::permissions(scratch.path(), fs::perms::all);
  fs::permissions(scratch.path() / "mlovrtq.dat",
                  fs::perms::owner_read | fs::perms::owner_write |
                      fs::perms::group_read | fs::perms::group_write |
                      fs::perms::others_read | fs::perms::others_write);
  const fs::path lock = scratch.path() / "mlovrtq.lck";
  const fs::path target = outside.path() / "target";
  const std::string kTargetBytes = "not the library's\n";
  outside.WriteFile("target", kTargetBytes);
  switch (c.state) {
    case LockFileState::kDirectory:
      fs::create_directory(lock);
      break;
    case LockFileState::kSymbolicLink:
      fs::create_symlink(target, lock);
      break;
    case LockFileState::kPipe:
      ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
      break;
    case LockFileState::kOtherUsersFile:
      scratch.WriteFile("mlovrtq.lck", "");
      ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
      ASSERT_EQ(::chown(lock.c_str(), kOtherUser, kOtherUser), 0);
      // Made an hour ago, by a writer killed then: no one is opening it up.
      fs::last_write_time(
          lock, fs::file_time_type::clock::now() - std::chrono::hours(1));
      break;
  }
  const auto before = scratch.List();
  struct stat lockBefore {};
  ASSERT_EQ(::lstat(lock.c_str(), &lockBefore), 0);

  LockFileResults results;
  if (RunningAsRoot()) {
    // As root, permission bits stop nothing: write as an ordinary user.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const int child = StartAsUser({kWriterUser, kWriterUser}, [&] {
      ::close(channel[0]);
      const LockFileResults got = CallThroughUnusableLock(scratch.Wide());
      return ::write(channel[1], &got, sizeof got) == sizeof got ? 0 : 3;
    });
    ::close(channel[1]);
    const ssize_t got = ::read(channel[0], &results, sizeof results);
    ::close(channel[0]);
    ASSERT_EQ(ExitCodeOf(child), 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof results));
  } else {
    results = CallThroughUnusableLock(scratch.Wide());
  }

  EXPECT_EQ(results.add, RESULT_WRITE_FAILED);
  EXPECT_EQ(results.remove, RESULT_WRITE_FAILED);
  EXPECT_EQ(results.removeFile, RESULT_NO_FILE);
  EXPECT_EQ(results.count, 1);  // readers take no lock
  // At once: nothing about these changes within the wait.
  EXPECT_LT(results.longestMilliseconds, kWriterLockWaitMilliseconds / 2);
  EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), kOneEntry);
  EXPECT_EQ(scratch.List(), before);
  EXPECT_EQ(outside.ReadFile("target"), kTargetBytes);
  EXPECT_EQ(outside.List(), std::vector<std::string>{"target"});
  struct stat lockAfter {};
  ASSERT_EQ(::lstat(lock.c_str(), &lockAfter), 0);
  EXPECT_EQ(lockAfter.st_ino, lockBefore.st_ino);
  EXPECT_EQ(lockAfter.st_mode, lockBefore.st_mode);
  EXPECT_EQ(lockAfter.st_uid, lockBefore.st_uid);
  if (c.state == LockFileState::kSymbolicLink) {
    EXPECT_EQ(fs::read_symlink(lock), target);
  }
}

// A holder removes the lock file when it lets go, but only while the name
// still leads to the file it locked: a file put in its place since is
// someone else's.
TEST(WriterLockRelease, LeavesAFilePutInItsPlace) {
  ScratchDirectory scratch;
  const fs::path lock = scratch.path() / "mlovrtq.lck";
  {
    const EntryFileLock held(scratch.EntryFilePath());
    ASSERT_TRUE(held.exclusive());
    scratch.WriteFile("other", "someone else's");
    fs::rename(scratch.path() / "other", lock);
  }
  EXPECT_EQ(scratch.ReadFile("mlovrtq.lck"), "someone else's");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableLockFile,
    ::testing::Values(
        LockFileCase{"Directory", LockFileState::kDirectory},
        LockFileCase{"SymbolicLink", LockFileState::kSymbolicLink},
        LockFileCase{"Pipe", LockFileState::kPipe},
        LockFileCase{"OtherUsersFile", LockFileState::kOtherUsersFile}),
    [](const auto& param) { return std::string(param.param.name); });
#endif

}  // namespace
}  // namespace tavrelo::testing
