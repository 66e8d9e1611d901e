// Opens of the entry file that Windows refuses: a real denial answers at
// once, for reading and changing calls alike; a file marked for deletion is
// waited for by a changing call, and by a reading call only a moment; a
// reading call makes one open and no look-up by name, also beside a
// leftover waiting signal of an older version. The NT status that tells a
// marked file from a denial is read right, from Wine's own answers too.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "fault_support.h"
#include "platform/win32/nt_status.h"
#include "support/windows_documented.h"

namespace tavrelo::testing {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

const std::string kThreeEntries = ManyEntries(3);

enum class Call { kCount, kFetch, kAdd, kDelete };

struct CallCase {
  const char* name;
  Call call;
  bool reading;
};

const CallCase kCalls[] = {
    {"Count", Call::kCount, true},
    {"Fetch", Call::kFetch, true},
    {"Add", Call::kAdd, false},
    {"Delete", Call::kDelete, false},
};

int RunCall(Call call, const ScratchDirectory& scratch) {
  switch (call) {
    case Call::kCount:
      return CountGroup(scratch.Wide(), u"K");
    case Call::kFetch:
      return FetchFromGroupK(scratch.Narrow(), 2, false);
    case Call::kAdd:
      return AddVictim(scratch.Wide());
    case Call::kDelete:
      return BdcDeleteOvPrinter(Units(u"entry-0"), Units(u"K"),
                                Units(scratch.Wide()));
  }
  return 1000;
}

// No right to read the file: every call gives -1 well inside a second (the
// goal is 50 ms; each used to retry for 3 s), and leaves the file as it
// was. A reading call opens the file once and looks up nothing.
TEST(DeniedEntryFile, EveryCallAnswersAtOnce) {
  for (const CallCase& c : kCalls) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    scratch.WriteFile("mlovrtq.dat", kThreeEntries);
    int result = 0;
    double milliseconds = 0;
    {
      const DenyAccessTo denial(scratch.EntryFilePath());
      const CountFileCalls calls(scratch.Narrow());
      const auto start = Clock::now();
      result = RunCall(c.call, scratch);
      milliseconds = MillisecondsSince(start);
      if (c.reading) {
        EXPECT_EQ(calls.opens(), 1);
        EXPECT_EQ(calls.lookUps(), 0);
      }
    }
    EXPECT_EQ(result, RESULT_NO_FILE);
    EXPECT_LT(milliseconds, 1000.0);
    EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), kThreeEntries);
    EXPECT_EQ(scratch.List(), c.reading
                                  ? std::vector<std::string>{"mlovrtq.dat"}
                                  : WithLockFileLeft({"mlovrtq.dat"}));
    std::printf("[ figures  ] %s of a denied file: %.2f ms\n", c.name,
                milliseconds);
  }
}

// What an older version left beside the entry file while its save waited
// for readers, as a file or a directory: nothing looks for it, and nothing
// removes it.
TEST(ReadingCalls, OpenTheFileOnceAndLookUpNothing) {
  enum class Leftover { kNone, kFile, kDirectory };
  for (const Leftover leftover :
       {Leftover::kNone, Leftover::kFile, Leftover::kDirectory}) {
    SCOPED_TRACE(static_cast<int>(leftover));
    ScratchDirectory scratch;
    scratch.WriteFile("mlovrtq.dat", kThreeEntries);
    if (leftover == Leftover::kFile) scratch.WriteFile("mlovrtq.wtr", "");
    if (leftover == Leftover::kDirectory) {
      std::filesystem::create_directory(scratch.path() / "mlovrtq.wtr");
    }
    for (const Call call : {Call::kCount, Call::kFetch}) {
      const CountFileCalls calls(scratch.Narrow());
      EXPECT_EQ(RunCall(call, scratch), 3);
      EXPECT_EQ(calls.opens(), 1);
      EXPECT_EQ(calls.lookUps(), 0);
    }
    EXPECT_EQ(AddVictim(scratch.Wide()), 0);
    EXPECT_EQ(CountGroup(scratch.Wide(), u"K"), 3);
    EXPECT_EQ(scratch.Exists("mlovrtq.wtr"), leftover != Leftover::kNone);
  }
}

// Another handle marks the entry file for deletion and holds it. Windows
// refuses opens of it until that handle closes: the layer's delete-pending
// profile does so under Wine.
class MarkedEntryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!(ActiveWindowsProfiles() & kDeletePendingProfile)) {
      GTEST_SKIP() << "Wine opens a marked file; run with "
                      "TAVRELO_WINDOWS_PROFILE=delete-pending";
    }
    scratch_.WriteFile("mlovrtq.dat", kThreeEntries);
    const std::filesystem::path path = scratch_.EntryFilePath();
    holder_ =
        CreateFileW(path.wstring().c_str(), GENERIC_READ | DELETE, kShareAll,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder_, INVALID_HANDLE_VALUE);
    FILE_DISPOSITION_INFO disposition{TRUE};
    ASSERT_TRUE(SetFileInformationByHandle(holder_, FileDispositionInfo,
                                           &disposition, sizeof disposition));
  }
  void TearDown() override {
    if (holder_ != INVALID_HANDLE_VALUE) CloseHandle(holder_);
  }

  ScratchDirectory scratch_;
  HANDLE holder_ = INVALID_HANDLE_VALUE;
};

// A changing call waits for the file to go, as it would for a scanner, and
// then starts a new one.
TEST_F(MarkedEntryFile, ChangingCallWaitsUntilItIsGone) {
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CloseHandle(holder_);
  });
  EXPECT_EQ(AddVictim(scratch_.Wide()), 0);
  release.join();
  holder_ = INVALID_HANDLE_VALUE;
  EXPECT_EQ(scratch_.ReadFile("mlovrtq.dat"), VictimLines());
}

// A reading call waits only the moment that a save's commit may take.
TEST_F(MarkedEntryFile, ReadingCallWaitsOnlyAMoment) {
  const auto start = Clock::now();
  EXPECT_EQ(CountGroup(scratch_.Wide(), u"K"), RESULT_NO_FILE);
  const double milliseconds = MillisecondsSince(start);
  EXPECT_LT(milliseconds, 1000.0);
  std::printf("[ figures  ] count of a file marked for deletion: %.2f ms\n",
              milliseconds);
}

using platform::LastNtStatus;

// Opens the file for writing and closes it; the last error is the open's.
bool OpenForWriting(const std::filesystem::path& path) {
  const HANDLE file =
      CreateFileW(path.wstring().c_str(), GENERIC_WRITE, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Wine's own failing opens leave their NT status as Windows does, so that
// a real denial is told from a marked file also without the layer, and a
// marked file's status left from an earlier call misleads nothing.
TEST(LastErrorIsDeletePending, ReadsWhatTheFailingCallLeft) {
  ScratchDirectory scratch;
  scratch.WriteFile("marked", "x");
  scratch.WriteFile("held", "x");

  // A file marked for deletion, where the layer refuses it: pending.
  if (ActiveWindowsProfiles() & kDeletePendingProfile) {
    const HANDLE holder = CreateFileW(
        (scratch.path() / "marked").wstring().c_str(), GENERIC_READ | DELETE,
        kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    FILE_DISPOSITION_INFO disposition{TRUE};
    ASSERT_TRUE(SetFileInformationByHandle(holder, FileDispositionInfo,
                                           &disposition, sizeof disposition));
    EXPECT_FALSE(OpenForWriting(scratch.path() / "marked"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(platform::LastErrorIsDeletePending());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(holder);
  }

  // Wine's own refusal of a directory opened as a file: a denial, with a
  // status of its own.
  EXPECT_FALSE(OpenForWriting(scratch.path()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  const LONG status = LastNtStatus();
  std::printf("[ figures  ] a directory opened as a file: status 0x%08lX\n",
              static_cast<unsigned long>(status));
  EXPECT_LT(status, 0) << "no error status left";
  EXPECT_FALSE(platform::LastErrorIsDeletePending());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // The layer's denial: not pending.
  {
    const DenyAccessTo denial((scratch.path() / "held").string());
    EXPECT_FALSE(OpenForWriting(scratch.path() / "held"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(platform::LastErrorIsDeletePending());
  }

  // Another error: not pending.
  const HANDLE holder =
      CreateFileW((scratch.path() / "held").wstring().c_str(), GENERIC_READ, 0,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(OpenForWriting(scratch.path() / "held"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(platform::LastErrorIsDeletePending());
  CloseHandle(holder);
}

}  // namespace
}  // namespace tavrelo::testing
#endif
