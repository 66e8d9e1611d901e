// Every opening and every read of the entry file made to fail in turn, once
// and from then on, in a file of one read piece and in one of several: the
// reading calls report an unreadable file (RESULT_NO_FILE) and write no
// buffer; adding and deleting report it too and leave the file byte for byte
// as it was, with nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "api/api_test_support.h"
#include "common/fault_injection.h"
#include "fault_support.h"
#include "store/entry_file_stream.h"

namespace tavrelo::testing {
namespace {

// Several read pieces: the later reads fail too, after entries were counted.
const std::string kLarge = ManyEntries(12000) + VictimLines();
const std::string kSmall = ManyEntries(20) + VictimLines();
static_assert(EntryFileStream::kPieceBytes <= 256 * 1024);

// An operation's result, and whether it wrote a caller's buffer.
struct GuardedFetch {
  int result;
  bool written;
};

// BdcGetOvPrinter on group "K" and shared entries into guarded buffers.
GuardedFetch FetchGuarded(const std::string& directory, int index) {
  FetchBuffers buffers(u"K", 1);
  const int result = buffers.Fetch(index, directory);
  return {result, !buffers.UnchangedByLastFetch()};
}

enum class Operation { kCount, kFetchFirst, kFetchLast, kAdd, kDelete };

struct ReadFaultCase {
  const char* name;
  Operation operation;
  const std::string* before;         // nullptr: no entry file
  int result;                        // once nothing fails
  std::optional<std::string> after;  // once nothing fails, if it changes
};

const std::string kLargeAdded = kLarge + VictimLines();
const std::string kSmallAdded = kSmall + VictimLines();
const std::string kLargeDeleted = ManyEntries(12000);

const ReadFaultCase kCases[] = {
    {"CountSmall", Operation::kCount, &kSmall, 20, std::nullopt},
    {"CountLarge", Operation::kCount, &kLarge, 12000, std::nullopt},
    // The first match ends the count; the rest is still read to tell a
    // complete file.
    {"FetchFirstLarge", Operation::kFetchFirst, &kLarge, 1, std::nullopt},
    {"FetchLastSmall", Operation::kFetchLast, &kSmall, 20, std::nullopt},
    {"FetchLastLarge", Operation::kFetchLast, &kLarge, 12000, std::nullopt},
    {"AddSmall", Operation::kAdd, &kSmall, 0, kSmallAdded},
    {"AddLarge", Operation::kAdd, &kLarge, 0, kLargeAdded},
    {"AddCreatingTheFile", Operation::kAdd, nullptr, 0, VictimLines()},
    {"DeleteLarge", Operation::kDelete, &kLarge, 1, kLargeDeleted},
};

void PrintTo(const ReadFaultCase& c, std::ostream* out) { *out << c.name; }

// The operation's result, and whether it wrote a caller's buffer.
GuardedFetch RunCase(const ReadFaultCase& c,
                     const ScratchDirectory& directory) {
  switch (c.operation) {
    case Operation::kCount:
      return {CountGroup(directory.Wide(), u"K"), false};
    case Operation::kFetchFirst:
      return FetchGuarded(directory.Narrow(), 0);
    case Operation::kFetchLast:
      return FetchGuarded(directory.Narrow(), c.result - 1);
    case Operation::kAdd:
      return {AddVictim(directory.Wide()), false};
    case Operation::kDelete:
      return {DeleteVictim(directory.Wide()), false};
  }
  return {1000, false};
}

class ReadFaults
    : public ::testing::TestWithParam<std::tuple<ReadFaultCase, bool>> {
 protected:
  void TearDown() override { platform::ClearInjectedFaults(); }
};

TEST_P(ReadFaults, EveryFailingReadIsReportedAndChangesNothing) {
  const auto& [c, persistent] = GetParam();
  ScratchDirectory directory;
  int faultPoints = 0;
  for (int call = 1;; ++call) {
    SCOPED_TRACE("failing read call " + std::to_string(call));
    ASSERT_LT(call, 100) << "the call never completed";
    if (c.before) {
      directory.WriteFile(kEntryFile, *c.before);
    } else {
      std::filesystem::remove(directory.path() / kEntryFile);
    }
    const int handlesBefore = OpenHandles();

    platform::InjectFaultAtCall(call, persistent,
                                platform::FallibleCall::kReading);
    const GuardedFetch got = RunCase(c, directory);
    const int callsMade = platform::FallibleCallsMade();
    platform::ClearInjectedFaults();

    EXPECT_EQ(OpenHandles(), handlesBefore) << "a handle was not closed";
    // Adding and deleting take the writer lock, which may leave its file.
    const bool changing =
        c.operation == Operation::kAdd || c.operation == Operation::kDelete;
    const auto expectLeft = [&](std::vector<std::string> names) {
      EXPECT_EQ(directory.List(),
                changing ? WithLockFileLeft(std::move(names)) : names);
    };
    if (callsMade < call) {
      // Nothing was injected: the call must have gone through.
      EXPECT_EQ(got.result, c.result);
      EXPECT_EQ(directory.ReadFile(kEntryFile), c.after ? *c.after : *c.before);
      expectLeft({kEntryFile});
      break;
    }
    ++faultPoints;
    EXPECT_EQ(got.result, RESULT_NO_FILE);
    EXPECT_FALSE(got.written) << "a buffer was written on failure";
    if (c.before) {
      EXPECT_EQ(directory.ReadFile(kEntryFile), *c.before);
      expectLeft({kEntryFile});
    } else {
      expectLeft({});
    }
    if (::testing::Test::HasFailure()) break;
  }
  // The opening and the read that finds the end at least; a file of several
  // pieces, one read a piece. Fewer: the reads are not on the seam.
  const std::size_t size = c.before ? c.before->size() : 0;
  const bool streamed = c.operation == Operation::kCount ||
                        c.operation == Operation::kFetchFirst ||
                        c.operation == Operation::kFetchLast;
  const int expected =
      c.before == nullptr
          ? 1
          : 2 + (streamed
                     ? static_cast<int>(size / EntryFileStream::kPieceBytes)
                     : 0);
  EXPECT_GE(faultPoints, expected);
  std::printf("[ figures  ] %s: %d read fault points\n", c.name, faultPoints);
}

INSTANTIATE_TEST_SUITE_P(EveryReadingCall, ReadFaults,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Bool()),
                         OnceOrFromThenOnName<ReadFaultCase>);

}  // namespace
}  // namespace tavrelo::testing
