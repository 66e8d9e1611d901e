// Every fallible system call of a save made to fail in turn, once or from
// then on, with the writer lock and where the file system has none: each
// time the operation reports a failed write, the entry file is byte for byte
// as it was and nothing is left beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "common/fault_injection.h"
#include "fault_support.h"
#include "store/add_entries.h"
#include "support/test_text.h"

namespace tavrelo::testing {
namespace {

enum class Operation { kAdd, kAddMany, kDeleteVictim, kDeleteNobody };

struct FaultCase {
  const char* name;
  Operation operation;
  std::optional<std::string> before;  // nothing: no entry file
  std::string after;                  // once the save succeeds
  int result;                         // once the save succeeds
};

// Not as a save writes it (bare line feeds, "01", a stray CR, bytes after
// 0x1A), so that any rewrite that got through would show.
const std::string kUntidy =
    "a\nb\r\n\re\nK\n01\nvictim\nbytes\nextra\nV\n7\n\x1Agarbage";
const std::string kUntidyRewritten =
    EntryBytes("a", "b", "\re", "K", "1") +
    EntryBytes("victim", "bytes", "extra", "V", "0");
// Large enough to be written in several pieces.
const std::string kLarge = ManyEntries(12000);

const FaultCase kCases[] = {
    {"AddToUntidyFile", Operation::kAdd, kUntidy,
     kUntidyRewritten + VictimLines(), 0},
    {"AddCreatingTheFile", Operation::kAdd, std::nullopt, VictimLines(), 0},
    {"AddToLargeFile", Operation::kAdd, kLarge, kLarge + VictimLines(), 0},
    {"AddManyToLargeFile", Operation::kAddMany, kLarge,
     kLarge + Repeat(VictimLines(), 3), 0},
    {"DeleteFromUntidyFile", Operation::kDeleteVictim, kUntidy,
     EntryBytes("a", "b", "\re", "K", "1"), 1},
    {"DeleteNothingStillRewrites", Operation::kDeleteNobody, kUntidy,
     kUntidyRewritten, 0},
    {"DeleteFromLargeFile", Operation::kDeleteVictim, kLarge + VictimLines(),
     kLarge, 1},
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const FaultCase& faultCase, std::ostream* out) {
  *out << faultCase.name;
}

// `count` copies of the victim in one save, as an import adds them.
int AddVictims(const ScratchDirectory& directory, std::size_t count) {
  PrinterEntry victim;
  victim.name = u"victim";
  victim.byteText = "bytes";
  victim.extraText = u"extra";
  victim.groupKey = u"V";
  EntryBatch batch;
  for (std::size_t i = 0; i < count; ++i) batch.Add(victim);
  return AddEntries(directory.EntryFilePath(), batch).result;
}

int RunOperation(Operation operation, const ScratchDirectory& directory) {
  switch (operation) {
    case Operation::kAdd:
      return AddVictim(directory.Wide());
    case Operation::kAddMany:
      return AddVictims(directory, 3);
    case Operation::kDeleteVictim:
      return DeleteVictim(directory.Wide());
    case Operation::kDeleteNobody:
      return BdcDeleteOvPrinter(Units(u"nobody"), Units(u"V"),
                                Units(directory.Wide()));
  }
  return 1000;
}

// The case, whether the fault persists, and whether the file system has no
// locks (the save then writes a temporary file of its own name).
using FaultParameters = std::tuple<FaultCase, bool, bool>;

class InjectedFaults : public ::testing::TestWithParam<FaultParameters> {
 protected:
  void TearDown() override {
    platform::ClearInjectedFaults();
    platform::SimulateMissingFileLocks(false);
  }
};

TEST_P(InjectedFaults, EveryFailingCallLeavesTheFileAsItWas) {
  const auto& [faultCase, persistent, withoutLocks] = GetParam();
  platform::SimulateMissingFileLocks(withoutLocks);
  ScratchDirectory directory;
  const std::string file = "mlovrtq.dat";

  int faultPoints = 0;
  for (int call = 1;; ++call) {
    SCOPED_TRACE("failing call " + std::to_string(call));
    ASSERT_LT(call, 100) << "the save never completed";
    if (faultCase.before) {
      directory.WriteFile(file, *faultCase.before);
    } else {
      std::filesystem::remove(directory.path() / file);
    }

    const int handlesBefore = OpenHandles();
    platform::InjectFaultAtCall(call, persistent);
    const int result = RunOperation(faultCase.operation, directory);
    const int callsMade = platform::FallibleCallsMade();
    platform::ClearInjectedFaults();

    if (callsMade < call) {
      // Nothing was injected: the save must have gone through.
      EXPECT_EQ(result, faultCase.result);
      EXPECT_EQ(directory.ReadFile(file), faultCase.after);
      EXPECT_EQ(directory.List(), WithLockFileLeft({file}));
      break;
    }
    ++faultPoints;
    EXPECT_EQ(result, RESULT_WRITE_FAILED);
    if (faultCase.before) {
      EXPECT_EQ(directory.ReadFile(file), *faultCase.before);
    } else {
      EXPECT_FALSE(directory.Exists(file));
    }
    EXPECT_EQ(TemporaryFiles(directory), WithLockFileLeft({}));
    EXPECT_EQ(OpenHandles(), handlesBefore) << "a handle was not closed";
    if (::testing::Test::HasFailure()) break;
  }
  // A save at least checks the target, creates, writes, flushes and
  // renames the temporary file (closing it is one more step on POSIX):
  // fewer means the seam is not wired in.
  EXPECT_GE(faultPoints, 5);
  RecordProperty("fault_points", faultPoints);
  std::printf("[ figures  ] %s: %d fault points\n", faultCase.name,
              faultPoints);
}

std::string CaseName(const ::testing::TestParamInfo<FaultParameters>& param) {
  return std::string(std::get<0>(param.param).name) +
         (std::get<1>(param.param) ? "FromThenOn" : "Once") +
         (std::get<2>(param.param) ? "WithoutLocks" : "");
}

INSTANTIATE_TEST_SUITE_P(Saves, InjectedFaults,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Bool(),
                                            ::testing::Bool()),
                         CaseName);

#ifdef _WIN32
// Where the system does not know a delete with POSIX semantics (older
// Windows, FAT, shares), removing the file falls back to the older delete.
TEST(InjectedFaultsOnRemoval, UnknownPosixDeleteFallsBackToDeleteFile) {
  ScratchDirectory directory;
  directory.WriteFile("mlovrtq.dat", VictimLines());
  platform::SimulateOlderWindows(true);
  const int result = BdcDeleteOvRTQFile(Units(directory.Wide()));
  platform::SimulateOlderWindows(false);
  EXPECT_EQ(result, RESULT_OK);
  EXPECT_EQ(directory.List(), WithLockFileLeft({}));
}

// Where the system knows no rename by handle, a save moves the file into
// place by name; where it knows one, the save uses it. Both replace the
// file, create a missing one, and never replace one that appeared.
TEST(InjectedFaultsOnReplacement, EveryWayOfRenamingReplacesTheFile) {
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "older Windows" : "this system");
    platform::SimulateOlderWindows(older);
    ScratchDirectory directory;
    EXPECT_EQ(AddVictim(directory.Wide()), 0);
    EXPECT_EQ(AddVictim(directory.Wide()), 0);
    EXPECT_EQ(directory.ReadFile("mlovrtq.dat"), VictimLines() + VictimLines());
    EXPECT_EQ(DeleteVictim(directory.Wide()), 2);
    EXPECT_EQ(directory.List(), WithLockFileLeft({"mlovrtq.dat"}));
    platform::SimulateOlderWindows(false);
  }
}
#endif

}  // namespace
}  // namespace tavrelo::testing
