// Every allocation of every function made to fail in turn, once and from
// then on: each call ends in RESULT_OUT_OF_MEMORY or, where the failure hit
// a courtesy that a call can do without, in its usual result; the entry file
// is as it was after a failure, and no descriptor, handle or file is left.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <tuple>

#include "common/fault_injection.h"
#include "fault_support.h"
#include "platform/platform.h"
#include "support/failing_allocator.h"

namespace tavrelo::testing {
namespace {

const std::string kBefore = ManyEntries(300) + VictimLines();
// Several read pieces and several write pieces.
const std::string kLarge = ManyEntries(12000) + VictimLines();
// A line longer than a read piece: the reading calls' buffer grows to hold
// its entry.
const std::string kLongLine =
    ManyEntries(300) +
    EntryBytes(std::string(300 * 1024, 'N'), "b", "e", "K", "0") +
    VictimLines();

struct AllocationCase {
  const char* name;
  const std::string* before;  // nullptr: no entry file
  // Given the directory as UTF-16 and 8-bit text, made before any
  // allocation may fail.
  std::function<int(const std::u16string&, const std::string&)> call;
  int result;  // when no allocation fails
  bool changesFile;
  bool withoutLocks = false;  // the file system has no locks
};

const std::u16string kKey = u"K";

// A changing call where the file system has no locks: its own temporary
// name, and a look for what killed unlocked saves left.
int WithoutLocks(int (*call)(const std::u16string&),
                 const std::u16string& directory) {
  platform::SimulateMissingFileLocks(true);
  const int result = call(directory);
  platform::SimulateMissingFileLocks(false);
  return result;
}

const AllocationCase kCases[] = {
    {"Add", &kBefore, [](const auto& w, const auto&) { return AddVictim(w); },
     0, true},
    {"AddCreatingTheFile", nullptr,
     [](const auto& w, const auto&) { return AddVictim(w); }, 0, true},
    {"AddToLargeFile", &kLarge,
     [](const auto& w, const auto&) { return AddVictim(w); }, 0, true},
    {"AddWithoutLocks", &kBefore,
     [](const auto& w, const auto&) { return WithoutLocks(AddVictim, w); }, 0,
     true, true},
    {"Delete", &kBefore,
     [](const auto& w, const auto&) { return DeleteVictim(w); }, 1, true},
    {"DeleteWithoutLocks", &kBefore,
     [](const auto& w, const auto&) { return WithoutLocks(DeleteVictim, w); },
     1, true, true},
    {"DeleteWithoutFile", nullptr,
     [](const auto& w, const auto&) { return DeleteVictim(w); }, RESULT_NO_FILE,
     true},
    {"Count", &kBefore,
     [](const auto& w, const auto&) { return CountGroup(w, kKey); }, 300,
     false},
    {"CountLargeFile", &kLarge,
     [](const auto& w, const auto&) { return CountGroup(w, kKey); }, 12000,
     false},
    {"CountLongLine", &kLongLine,
     [](const auto& w, const auto&) { return CountGroup(w, kKey); }, 301,
     false},
    {"CountWithoutFile", nullptr,
     [](const auto& w, const auto&) { return CountGroup(w, kKey); },
     RESULT_NO_FILE, false},
    {"FetchFirst", &kBefore,
     [](const auto&, const auto& n) { return FetchFromGroupK(n, 0, true); }, 1,
     false},
    {"FetchLast", &kBefore,
     [](const auto&, const auto& n) { return FetchFromGroupK(n, 299, true); },
     300, false},
    {"FetchPastLongLine", &kLongLine,
     [](const auto&, const auto& n) { return FetchFromGroupK(n, 299, true); },
     300, false},
    {"FetchLastOfLargeFile", &kLarge,
     [](const auto&, const auto& n) { return FetchFromGroupK(n, 11999, true); },
     12000, false},
    {"FetchWithoutFile", nullptr,
     [](const auto&, const auto& n) { return FetchFromGroupK(n, 0, true); },
     RESULT_NO_FILE, false},
    {"RemoveFile", &kBefore,
     [](const auto& w, const auto&) {
       return static_cast<int>(BdcDeleteOvRTQFile(Units(w)));
     },
     0, true},
    {"RemoveMissingFile", nullptr,
     [](const auto& w, const auto&) {
       return static_cast<int>(BdcDeleteOvRTQFile(Units(w)));
     },
     RESULT_NO_FILE, true},
};

void PrintTo(const AllocationCase& c, std::ostream* out) { *out << c.name; }

class AllocationFailures
    : public ::testing::TestWithParam<std::tuple<AllocationCase, bool>> {
 protected:
  void TearDown() override {
    StopFailingAllocations();
    platform::SimulateMissingFileLocks(false);
  }
};

TEST_P(AllocationFailures, EveryFailureIsReportedAndLeavesNothing) {
  const auto& [c, persistent] = GetParam();
  int failurePoints = 0;
  for (long allocation = 1;; ++allocation) {
    SCOPED_TRACE("failing allocation " + std::to_string(allocation));
    ASSERT_LT(allocation, 1000) << "the call never completed";
    ScratchDirectory scratch;
    if (c.before) scratch.WriteFile("mlovrtq.dat", *c.before);
    const auto listed = scratch.List();
    const std::u16string wide = scratch.Wide();
    const std::string narrow = scratch.Narrow();
    const int handles = OpenHandles();

    FailAllocationAt(allocation, persistent);
    const int result = c.call(wide, narrow);
    const long failed = StopFailingAllocations();

    EXPECT_EQ(OpenHandles(), handles) << "a handle was not closed";
    if (failed == 0) {
      EXPECT_EQ(result, c.result);
      break;
    }
    ++failurePoints;
    if (result == RESULT_OUT_OF_MEMORY || !c.changesFile) {
      EXPECT_TRUE(result == RESULT_OUT_OF_MEMORY || result == c.result)
          << result;
      // The lock file, where it stays, once the call got as far as the
      // lock.
      const auto left = scratch.List();
      EXPECT_TRUE(left == listed ||
                  (c.changesFile && left == WithLockFileLeft(listed)))
          << ::testing::PrintToString(left);
      if (c.before) {
        EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), *c.before);
      }
    } else {
      // A failure the call could do without: it went through.
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(TemporaryFiles(scratch), WithLockFileLeft({}));
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(failurePoints, 1) << "the allocator is not wired in";
  std::printf("[ figures  ] %s: %d allocations\n", c.name, failurePoints);
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, AllocationFailures,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Bool()),
                         OnceOrFromThenOnName<AllocationCase>);

// A reading call's memory is a piece of the file and a few short lines,
// however long a line is: no allocation asks for more than a piece and a
// little room besides.
TEST(ReadingMemory, LongLinesAskForNoMoreThanAPiece) {
  constexpr std::size_t kLineBytes = 50u << 20;
  constexpr std::size_t kMostBytes = platform::kFilePieceBytes + 64 * 1024;
  ScratchDirectory scratch;
  // A long name, text and group key of group "K", then a shared entry of
  // another group whose flag line is spaces before its "1", each as the
  // last line of a file too.
  const std::string longEntries =
      ManyEntries(20) +
      EntryBytes(std::string(kLineBytes, 'N'), std::string(kLineBytes, 'b'),
                 "e", "K", "0") +
      EntryBytes("n", "b", "e", "K" + std::string(kLineBytes, '\0'), "0") +
      EntryBytes("s", "b", "e", "S", std::string(kLineBytes, ' ') + "1");
  struct Call {
    const char* label;
    std::string bytes;
    std::function<int()> call;
    int result;
  };
  const Call calls[] = {
      {"count", longEntries, [&] { return CountGroup(scratch.Wide(), u"K"); },
       22},
      {"count with shared", longEntries,
       [&] {
         return static_cast<int>(
             BdcGetOvPrinterNum(Units(u"K"), 1, Units(scratch.Wide())));
       },
       23},
      {"fetch of the long name", longEntries,
       [&] { return FetchFromGroupK(scratch.Narrow(), 20, false); }, 21},
      {"fetch of the long group key", longEntries,
       [&] { return FetchFromGroupK(scratch.Narrow(), 21, false); }, 22},
      {"fetch of the long shared line", longEntries,
       [&] { return FetchFromGroupK(scratch.Narrow(), 22, true); }, 23},
      {"count of a file ending in a long line",
       "K" + std::string(kLineBytes, 'x'),
       [&] { return CountGroup(scratch.Wide(), u"K"); }, RESULT_BAD_FILE},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.label);
    scratch.WriteFile("mlovrtq.dat", c.bytes);
    TakeLargestAllocation();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_LE(TakeLargestAllocation(), kMostBytes);
  }
}

}  // namespace
}  // namespace tavrelo::testing
