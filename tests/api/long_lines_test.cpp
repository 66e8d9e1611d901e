// Entry files with a line of a gigabyte: counting and fetching give what the
// format's rules give, with memory to spare in a 32-bit process, where
// holding the line would not fit.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/api_test_support.h"
#include "support/scratch_directory.h"

namespace tavrelo::testing {
namespace {

// Zero bytes in a hole of a sparse file: quick to write and to read.
constexpr std::uintmax_t kHugeLineBytes = std::uintmax_t{1} << 30;

struct LongLineFile {
  const char* label;
  std::string before;  // the bytes before kHugeLineBytes zero bytes
  std::string after;   // and after them
  std::u16string groupKey;
  std::int32_t includeShared;
  std::int32_t count;  // BdcGetOvPrinterNum
  std::int32_t fetch;  // BdcGetOvPrinter at position 0
  // The fields fetched, where the fetch finds the entry.
  std::u16string name = {};
  std::string byteText = {};
  std::u16string fetchedGroupKey = {};
  std::int32_t shared = 0;
};

void PrintTo(const LongLineFile& file, std::ostream* out) {
  *out << file.label;
}

void WriteWithZeros(const std::filesystem::path& path,
                    const std::string& before, const std::string& after) {
  {
    std::ofstream out(path, std::ios::binary);
    out << before;
  }
  std::filesystem::resize_file(path, before.size() + kHugeLineBytes);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << after;
}

class LongLines : public ::testing::TestWithParam<LongLineFile> {};

TEST_P(LongLines, CountAndFetchGiveTheFormatsAnswer) {
  const LongLineFile& file = GetParam();
  ScratchDirectory scratch;
  WriteWithZeros(scratch.path() / kEntryFile, file.before, file.after);
  EXPECT_EQ(Count(file.groupKey, file.includeShared, scratch.Wide()),
            file.count);
  FetchBuffers buffers(file.groupKey, file.includeShared);
  ASSERT_EQ(buffers.Fetch(0, scratch.Narrow()), file.fetch);
  EXPECT_TRUE(buffers.GuardsIntact());
  if (file.fetch != 1) {
    EXPECT_TRUE(buffers.UnchangedByLastFetch());
    return;
  }
  EXPECT_EQ(buffers.Name(), file.name);
  EXPECT_EQ(buffers.ByteText(), file.byteText);
  EXPECT_EQ(buffers.ExtraText(), u"e");
  EXPECT_EQ(buffers.GroupKey(), file.fetchedGroupKey);
  EXPECT_EQ(buffers.IncludeShared(), file.shared);
}

// Each field is read up to its first zero byte; the shared flag's line is
// read as atoi reads it, which stops at the zero after "1".
INSTANTIATE_TEST_SUITE_P(
    Gigabyte, LongLines,
    ::testing::Values(
        LongLineFile{"OneLineWithoutLineEnd", "K", "x", u"K", 0,
                     RESULT_BAD_FILE, RESULT_BAD_FILE},
        LongLineFile{"EndsInsideTheLongLine", CrLfLines({"n", "b", "e"}) + "K",
                     "", u"K", 0, RESULT_BAD_FILE, RESULT_BAD_FILE},
        LongLineFile{"LongName", "N", "\r\n" + CrLfLines({"b", "e", "K", "1"}),
                     u"K", 0, 1, 1, u"N", "b", u"K", 1},
        LongLineFile{"LongByteText", "n\r\nB",
                     "\r\n" + CrLfLines({"e", "K", "0"}) +
                         CrLfLines({"n2", "b", "e", "K", "0"}),
                     u"K", 0, 2, 1, u"n", "B", u"K", 0},
        LongLineFile{"LongGroupKeyMatches", CrLfLines({"n", "b", "e"}) + "K",
                     "\r\n0\r\n", u"K", 0, 1, 1, u"n", "b", u"K", 0},
        LongLineFile{"LongGroupKeyOfAnother", CrLfLines({"n", "b", "e"}) + "KX",
                     "\r\n0\r\n", u"K", 0, 0, 0},
        LongLineFile{"LongSharedLineWithoutLineEnd",
                     CrLfLines({"n", "b", "e", "other"}) + "1", "", u"K", 1, 1,
                     1, u"n", "b", u"other", 1},
        LongLineFile{"LongSharedLineOfAZero",
                     CrLfLines({"n", "b", "e", "other"}) + "0", "\r\n", u"K", 1,
                     0, 0}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace tavrelo::testing
