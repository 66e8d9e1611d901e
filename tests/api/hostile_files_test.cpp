// Entry files that no save of the library writes, through every function:
// each row gives what counting, fetching and adding return and the bytes
// that adding leaves.
#include <gtest/gtest.h>

#include <string>

#include "api/api_test_support.h"
#include "support/scratch_directory.h"

namespace tavrelo::testing {
namespace {

using namespace std::string_literals;

struct HostileFile {
  const char* label;
  std::string bytes;
  std::int32_t countOfK;         // BdcGetOvPrinterNum for "K", not shared
  std::int32_t fetchOfK;         // BdcGetOvPrinter at position 0 for "K"
  std::int32_t added;            // BdcSetOvPrinter of kAdded
  std::string bytesAfterAdding;  // the old bytes where adding fails
};

void PrintTo(const HostileFile& file, std::ostream* out) { *out << file.label; }

const EntryArguments kAdded{u"new", "b", u"e", u"K", 0};
const std::string kAddedBytes = EntryBytes("new", "b", "e", "K", "0");
const std::string kMegabyte(1 << 20, 'x');
const std::string kJunk = "\x00\x01\xFF\xFE\r\x7F\n\x1B\x80\xC0\xAF\n\xF5"s;
const std::string kFffd = "\xEF\xBF\xBD";

class HostileFiles : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileFiles, EveryFunctionGivesTheDocumentedResult) {
  const HostileFile& file = GetParam();
  ScratchDirectory directory;
  directory.WriteFile(kEntryFile, file.bytes);

  EXPECT_EQ(Count(u"K", 0, directory.Wide()), file.countOfK);
  FetchBuffers buffers(u"K", 0);
  EXPECT_EQ(buffers.Fetch(0, directory.Narrow()), file.fetchOfK);
  EXPECT_TRUE(buffers.GuardsIntact());
  // Nothing found, or a file refused: no buffer written.
  if (file.fetchOfK <= 0) {
    EXPECT_TRUE(buffers.UnchangedByLastFetch());
  }
  EXPECT_EQ(directory.ReadFile(kEntryFile), file.bytes) << "a query wrote";

  EXPECT_EQ(Add(kAdded, directory.Wide()), file.added);
  EXPECT_EQ(directory.ReadFile(kEntryFile), file.bytesAfterAdding);
  EXPECT_EQ(directory.List(), WithLockFileLeft({kEntryFile}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileFiles,
    ::testing::Values(
        HostileFile{"OnlyEndOfData", "\x1A", 0, 0, 0, kAddedBytes},
        HostileFile{"EndOfDataThenJunk", "\x1A\x1A" + kJunk, 0, 0, 0,
                    kAddedBytes},
        HostileFile{"BinaryJunk", kJunk, RESULT_BAD_FILE, RESULT_BAD_FILE,
                    RESULT_BAD_FILE, kJunk},
        HostileFile{"OneMegabyteLine", kMegabyte, RESULT_BAD_FILE,
                    RESULT_BAD_FILE, RESULT_BAD_FILE, kMegabyte},
        // The name is cut to what its field holds, and saved so.
        HostileFile{"OneMegabyteName", kMegabyte + "\nb\ne\nK\n0\n", 1, 1, 0,
                    EntryBytes(std::string(259, 'x'), "b", "e", "K", "0") +
                        kAddedBytes},
        // Only the CR before the LF ends a line: "K\r" is not "K".
        HostileFile{"CrCrLfLines", "n\r\r\nb\r\r\ne\r\r\nK\r\r\n1\r\r\n", 0, 0,
                    0,
                    EntryBytes("n\r", "b\r", "e\r", "K\r", "1") + kAddedBytes},
        // Each ill-formed UTF-8 field loads as U+FFFD; the byte text stays.
        HostileFile{"MalformedUtf8InEveryField",
                    "\xFF\n\xFF\n\xFE\n\xC3\n\x80\n", 0, 0, 0,
                    EntryBytes(kFffd, "\xFF", kFffd, kFffd, "0") + kAddedBytes},
        // A zero byte ends what a line gives its field.
        HostileFile{"ZeroBytesInEveryLine", "\0n\n\0b\nx\0y\nK\0z\n1\0\n"s, 1,
                    1, 0, EntryBytes("", "", "x", "K", "1") + kAddedBytes}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

}  // namespace
}  // namespace tavrelo::testing
