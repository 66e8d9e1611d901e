// Entry files that cannot be used as they stand: read-only (also for root),
// a missing directory, a directory in the file's place, a file in the
// directory's place, a named pipe in the file's or the lock file's place, a
// directory in the lock file's place, a lock file the caller may not open
// (none of which may make any call wait), and a file that cannot be read
// when adding.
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
  kPipeInPlaceOfLockFile,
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
    // No lock can be had: the calls go on without one, and change nothing
    // here because the file is read-only.
    {"PipeInPlaceOfLockFile", State::kPipeInPlaceOfLockFile,
     RESULT_WRITE_FAILED, RESULT_WRITE_FAILED, 1, 1, kNotChecked, false},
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
    case State::kPipeInPlaceOfLockFile:
#ifndef _WIN32
      scratch.WriteFile("mlovrtq.dat", kOneEntry);
      fs::permissions(file,
                      fs::perms::owner_write | fs::perms::group_write |
                          fs::perms::others_write,
                      fs::perm_options::remove);
      ASSERT_EQ(::mkfifo((directory / "mlovrtq.lck").c_str(), 0666), 0);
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
    case State::kPipeInPlaceOfLockFile:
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

}  // namespace
}  // namespace tavrelo::testing
