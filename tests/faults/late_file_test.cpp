// An add that finds no entry file while one is there (a share's client
// caching "not found" for a file another machine just made): the commit,
// which never replaces a file it was told is missing, meets the file, and
// the add reads it again until it shows, for longer than such a cache
// lasts, then adds to it; it never replaces the file it was not shown.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/fault_injection.h"
#include "fault_support.h"
#include "support/entry_bytes.h"

namespace tavrelo::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct LateFileCase {
  const char* name;
  unsigned hiddenMilliseconds;  // how long it answers "not found"; 0: always
  int result;
  bool added;
};

// An SMB client keeps a "not found" for 5 s; a file hidden for good is
// given up on, unchanged, after a little longer than that.
const LateFileCase kLateFileCases[] = {
    {"ShowsAfterFiveSeconds", 5000, 0, true},
    {"NeverShows", 0, -3, false},
};

TEST(LateFile, AddWaitsOutACachedNotFoundAndNeverReplacesTheHiddenFile) {
  const std::string other = EntryBytes("other", "bytes", "", "K", "1");
  for (const LateFileCase& c : kLateFileCases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory directory;
    directory.WriteFile("mlovrtq.dat", other);
    platform::SimulateCachedNotFound(true);
    const auto started = Clock::now();
    // The cache runs out after its time, while the add goes on.
    std::thread expiry([&] {
      if (c.hiddenMilliseconds == 0) return;
      std::this_thread::sleep_for(
          std::chrono::milliseconds(c.hiddenMilliseconds));
      platform::SimulateCachedNotFound(false);
    });
    const int result = AddVictim(directory.Wide());
    const auto spent = Clock::now() - started;
    platform::SimulateCachedNotFound(false);
    expiry.join();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(directory.ReadFile("mlovrtq.dat"),
              c.added ? other + VictimLines() : other);
    EXPECT_EQ(directory.List(), WithLockFileLeft({"mlovrtq.dat"}));
    // Given up on only once the cache would have run out (a lower bound,
    // which a loaded machine only helps to meet).
    if (!c.added) {
      EXPECT_GE(spent, std::chrono::seconds(5));
    }
  }
}

}  // namespace
}  // namespace tavrelo::testing
