// Every allocation of every function made to fail in turn, once and from
// then on: each call ends in RESULT_OUT_OF_MEMORY or, where the failure hit
// a courtesy that a call can do without, in its usual result; the entry file
// is as it was after a failure, and no descriptor, handle or file is left.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <tuple>

#include "fault_support.h"
#include "support/failing_allocator.h"

namespace tavrelo::testing {
namespace {

const std::string kBefore = ManyEntries(300) + VictimLines();

struct AllocationCase {
  const char* name;
  bool fileExists;
  // Given the directory as UTF-16 and 8-bit text, made before any
  // allocation may fail.
  std::function<int(const std::u16string&, const std::string&)> call;
  int result;  // when no allocation fails
  bool changesFile;
};

const std::u16string kKey = u"K";

const AllocationCase kCases[] = {
    {"Add", true, [](const auto& w, const auto&) { return AddVictim(w); }, 0,
     true},
    {"AddCreatingTheFile", false,
     [](const auto& w, const auto&) { return AddVictim(w); }, 0, true},
    {"Delete", true, [](const auto& w, const auto&) { return DeleteVictim(w); },
     1, true},
    {"Count", true,
     [](const auto& w, const auto&) { return CountGroup(w, kKey); }, 300,
     false},
    {"FetchLast", true,
     [](const auto&, const auto& n) { return FetchFromGroupK(n, 299, true); },
     300, false},
    {"RemoveFile", true,
     [](const auto& w, const auto&) {
       return static_cast<int>(BdcDeleteOvRTQFile(Units(w)));
     },
     0, true},
};

void PrintTo(const AllocationCase& c, std::ostream* out) { *out << c.name; }

class AllocationFailures
    : public ::testing::TestWithParam<std::tuple<AllocationCase, bool>> {
 protected:
  void TearDown() override { StopFailingAllocations(); }
};

TEST_P(AllocationFailures, EveryFailureIsReportedAndLeavesNothing) {
  const auto& [c, persistent] = GetParam();
  int failurePoints = 0;
  for (long allocation = 1;; ++allocation) {
    SCOPED_TRACE("failing allocation " + std::to_string(allocation));
    ASSERT_LT(allocation, 1000) << "the call never completed";
    ScratchDirectory scratch;
    if (c.fileExists) scratch.WriteFile("mlovrtq.dat", kBefore);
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
      EXPECT_EQ(scratch.List(), listed);
      if (c.fileExists) {
        EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), kBefore);
      }
    } else {
      // A failure the call could do without: it went through.
      EXPECT_EQ(result, c.result);
      EXPECT_TRUE(TemporaryFiles(scratch).empty());
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(failurePoints, 1) << "the allocator is not wired in";
  std::printf("[ figures  ] %s: %d allocations\n", c.name, failurePoints);
}

std::string CaseName(
    const ::testing::TestParamInfo<std::tuple<AllocationCase, bool>>& param) {
  return std::string(std::get<0>(param.param).name) +
         (std::get<1>(param.param) ? "FromThenOn" : "Once");
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, AllocationFailures,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Bool()),
                         CaseName);

}  // namespace
}  // namespace tavrelo::testing
