// The order of the calls by which a save makes its new file durable, as the
// backends made them: every byte written and the new file flushed before it
// is moved into place, and then (POSIX) the directory flushed, so that a
// power cut leaves the old file or the new one whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/fault_injection.h"
#include "fault_support.h"

namespace tavrelo::testing {
namespace {

using platform::FileCall;

// A letter a call: upper case where it succeeded, lower case where it
// failed.
std::string Letters(const std::vector<platform::FileCallRecord>& calls) {
  constexpr std::pair<FileCall, char> kLetters[] = {
      {FileCall::kWrite, 'W'},
      {FileCall::kFlushFile, 'F'},
      {FileCall::kRename, 'R'},
      {FileCall::kRenameNoReplace, 'N'},
      {FileCall::kLink, 'L'},
      {FileCall::kFlushDirectory, 'D'},
      {FileCall::kRenameByHandlePosix, 'P'},
      {FileCall::kRenameByHandle, 'C'},
      {FileCall::kMoveFile, 'M'},
  };
  std::string letters;
  for (const platform::FileCallRecord& record : calls) {
    const auto* known = std::find_if(
        std::begin(kLetters), std::end(kLetters),
        [&](const auto& pair) { return pair.first == record.call; });
    const char letter = known == std::end(kLetters) ? '?' : known->second;
    letters +=
        record.succeeded ? letter : static_cast<char>(letter - 'A' + 'a');
  }
  return letters;
}

enum class Change { kAdd, kDelete };

struct OrderCase {
  const char* name;
  Change change;
  bool fileExists;
  void (*simulate)(bool);  // the older way taken, or null
  const char* calls;       // a regular expression over Letters
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

// W write, F flush the file, R rename, N rename without replacing, L link,
// D flush the directory; P, C rename by handle with POSIX semantics or the
// classic way, M MoveFileExW (written through). The classic rename by
// handle flushes the file again, the rename with it. MoveFileExW may be
// retried: the temporary file is closed before it, and a virus scanner
// that opens it then keeps it from being moved for a moment.
#ifdef _WIN32
// The newer rename answering as exFAT does (ERROR_FILE_SYSTEM_LIMITATION,
// ERROR_NOT_SUPPORTED) on a volume that claims it: the next way runs.
void AnswerFileSystemLimitation(bool on) {
  platform::SimulateNewerRenameAnswer(on ? 665 : 0);
}
void AnswerNotSupported(bool on) {
  platform::SimulateNewerRenameAnswer(on ? 50 : 0);
}

// The volume chooses the first rename: Wine 8 reports no POSIX semantics
// (and would answer that rename with "invalid parameter").
const OrderCase kCases[] = {
    {"AddToFile", Change::kAdd, true, nullptr, "W+F(P|p?C)F"},
    {"AddCreatingTheFile", Change::kAdd, false, nullptr, "W+F(P|p?C)F"},
    {"DeleteFromFile", Change::kDelete, true, nullptr, "W+F(P|p?C)F"},
    {"AddAfterFileSystemLimitation", Change::kAdd, true,
     AnswerFileSystemLimitation, "W+FpCF"},
    {"CreateAfterFileSystemLimitation", Change::kAdd, false,
     AnswerFileSystemLimitation, "W+FpCF"},
    {"DeleteAfterNotSupported", Change::kDelete, true, AnswerNotSupported,
     "W+FpCF"},
    {"AddByClassicRename", Change::kAdd, true, platform::SimulateOlderRename,
     "W+FCF"},
    {"AddByMoveFile", Change::kAdd, true, platform::SimulateOlderWindows,
     "W+Fm*M"},
    {"DeleteByMoveFile", Change::kDelete, true, platform::SimulateOlderWindows,
     "W+Fm*M"},
};
#else
const OrderCase kCases[] = {
    {"AddToFile", Change::kAdd, true, nullptr, "W+FRD"},
    {"AddCreatingTheFile", Change::kAdd, false, nullptr, "W+FND"},
    {"AddCreatingTheFileByLink", Change::kAdd, false,
     platform::SimulateOlderRename, "W+FLD"},
    {"DeleteFromFile", Change::kDelete, true, nullptr, "W+FRD"},
};
#endif

class SaveCallOrder : public ::testing::TestWithParam<OrderCase> {
 protected:
  void TearDown() override {
    platform::RecordFileCalls(false);
    if (GetParam().simulate != nullptr) GetParam().simulate(false);
  }
};

TEST_P(SaveCallOrder, FlushesBeforeAndAfterTheMove) {
  const OrderCase& c = GetParam();
  ScratchDirectory directory;
  // Several write pieces of entries, so that there are several writes.
  const std::string entries = ManyEntries(12000);
  if (c.fileExists) directory.WriteFile("mlovrtq.dat", entries + VictimLines());
  if (c.simulate != nullptr) c.simulate(true);

  platform::RecordFileCalls(true);
  const int result = c.change == Change::kAdd ? AddVictim(directory.Wide())
                                              : DeleteVictim(directory.Wide());
  const std::string calls = Letters(platform::RecordedFileCalls());
  platform::RecordFileCalls(false);

  EXPECT_EQ(result, c.change == Change::kAdd ? 0 : 1);
  EXPECT_TRUE(std::regex_match(calls, std::regex(c.calls)))
      << calls << " is not " << c.calls;
  const std::string before = c.fileExists ? entries + VictimLines() : "";
  EXPECT_EQ(directory.ReadFile("mlovrtq.dat"),
            c.change == Change::kAdd ? before + VictimLines() : entries);
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveCallOrder, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return c.param.name; });

}  // namespace
}  // namespace tavrelo::testing
