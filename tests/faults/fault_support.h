// Helpers shared by the fault tests: entry files to start from, calls with
// the library's character type, and a look at what a save left behind.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/entry_bytes.h"
#include "support/library_units.h"
#include "support/scratch_directory.h"
#include "support/test_text.h"
#include "tavrelo.h"

namespace tavrelo::testing {

// `count` distinct entries of group key "K", each about `width` bytes, with
// CR LF line ends, as a save writes them.
std::string ManyEntries(int count, int width = 24);

// Names in `directory` that a changing call makes beside the entry file
// while it runs: temporary files and the lock file.
std::vector<std::string> TemporaryFiles(const ScratchDirectory& directory);

// The descriptors or handles the process holds: a call must not keep one.
int OpenHandles();

// The adding and deleting calls that the fault tests make, on a directory
// in its UTF-16 form: they add or delete the entry "victim" of group "V".
int AddVictim(const std::u16string& directory);
int DeleteVictim(const std::u16string& directory);
int CountGroup(const std::u16string& directory, const std::u16string& key);

// BdcGetOvPrinter's result for the `index`-th entry of group "K" in an 8-bit
// directory, shared entries too when `includeShared`. Allocates nothing.
int FetchFromGroupK(const std::string& directory, int index,
                    bool includeShared);

// Adds and deletes the victim entry until the process is killed.
[[noreturn]] void AddAndDeleteVictimForever(const std::u16string& directory);

// Adds the entries PREFIX-0 ... PREFIX-(count - 1) of group "K", in order,
// deleting each odd-numbered one again right after adding it when
// `deleteOdd`. Returns how many of these calls did not succeed.
int AddNumberedEntries(const std::u16string& directory,
                       const std::string& prefix, int count, bool deleteOdd);

// The names of the entries in the directory's entry file, in file order.
std::vector<std::string> EntryNames(const ScratchDirectory& directory);

// Takes the directory's writer lock, creates `readyFile`, and sleeps until
// the process is killed.
[[noreturn]] void HoldWriterLockForever(const std::string& directory,
                                        const std::string& readyFile);

// What one reader of group "K" saw.
struct ReaderReport {
  long reads = 0;
  long failures = 0;  // a negative result
  long decreases = 0;
  long worstResult = 0;  // long: no padding bytes go down a pipe
};

// Counts group "K" until the count reaches `expected` (never, when it is
// negative), or it is told to
// stop: by `stop` when given, else by `stopFile` appearing.
// Windows cannot replace a file while any handle holds it open: readers
// that never pause would make the writer wait, so by default those on
// Windows come and go as a program's queries do, with `pause` between reads.
#ifdef _WIN32
inline constexpr std::chrono::milliseconds kReaderPause{2};
#else
inline constexpr std::chrono::milliseconds kReaderPause{0};
#endif

ReaderReport ReadGroupUntil(const std::u16string& directory, int expected,
                            const std::atomic<bool>* stop,
                            const std::filesystem::path& stopFile,
                            std::chrono::milliseconds pause = kReaderPause);

#ifndef _WIN32
// A user that a test run as root runs the library as, in a child process:
// its user and group, its supplementary groups (none: the parent's are
// dropped) and its umask.
struct TestUser {
  unsigned uid;
  unsigned gid;
  std::vector<unsigned> groups = {};
  unsigned umask = 022;
};

// Forks a child that takes on `user`, runs `role` and exits with what it
// returns (kNoIdentity when it could not take on the user). Fork before any
// other thread starts: a child forked while another thread holds an
// allocator's lock would wait for it forever.
inline constexpr int kNoIdentity = 200;
int StartAsUser(const TestUser& user, const std::function<int()>& role);

// The exit code of a child that StartAsUser started, once it has ended;
// 1000 when it did not exit by itself.
int ExitCodeOf(int child);
#endif

// The bytes AddVictim appends.
std::string VictimLines();

// The name of a case of a table run once and from then on: the case's
// name, then "Once" or "FromThenOn".
template <typename Case>
std::string OnceOrFromThenOnName(
    const ::testing::TestParamInfo<std::tuple<Case, bool>>& param) {
  return std::string(std::get<0>(param.param).name) +
         (std::get<1>(param.param) ? "FromThenOn" : "Once");
}

}  // namespace tavrelo::testing
