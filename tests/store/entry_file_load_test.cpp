// LoadEntries over small entry files: results, entries and the field limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include "platform/platform.h"

#include "store/entry_file_path.h"
#include "store/entry_list_file.h"
#include "store/printer_entry.h"
#include "store/store_test_support.h"
#include "support/scratch_directory.h"

namespace tavrelo {
namespace {

using namespace std::string_literals;
using testing::ScratchDirectory;

// One entry file and the outcome of loading it. An entry takes five lines, in the order of
// MakeEntry's arguments, with the shared flag last.
struct LoadCase {
  // Also serves as the test's name, so it must be unique and hold only characters that googletest
  // allows in names.
  const char* label;
  // A string rather than a char pointer, so that a case can hold zero bytes. Such a case needs the
  // s suffix on its literal, or the text would end at the first zero.
  std::string bytes;
  StoreResult result;
  // What the list holds after the call, also when the result is kStoreBadFile: complete entries
  // read before the faulty part stay in it.
  EntryList entries;
};

// Googletest finds this by argument lookup and shows the label in place of the raw parameter.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.label; }

class LoadEntriesTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadEntriesTest, GivesTheResultAndTheEntries) {
  const LoadCase& c = GetParam();
  ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, c.bytes);
  EntryList list;
  // EXPECT, not ASSERT, so that the list and the file are still compared when the result is wrong.
  EXPECT_EQ(LoadEntries(list, directory.EntryFilePath()), c.result);
  EXPECT_EQ(list, c.entries);
  EXPECT_EQ(directory.ReadFile(kEntryFileName), c.bytes) << "loading wrote";
}

// The two entries differ in every field, so a swapped entry or a field taken from the wrong one
// shows up in a comparison.
const PrinterEntry kPlain = MakeEntry(u"n", "b", u"e", u"g", 1);
const PrinterEntry kSecond = MakeEntry(u"n2", "b2", u"e2", u"g2", 0);

// A line ends at the line feed, and just one carriage return before it is dropped: "g\r\r\n" gives
// "g\r". Byte 0x1A ends the file wherever it stands, so inside the second entry it leaves two of
// five lines, a bad file. A blank line or a lone "\r" after the last entry counts as a sixth line
// and is bad too. A zero byte ends its field but not its line. The second field keeps its bytes as
// they are, while malformed UTF-8 in the others becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadEntriesTest,
    ::testing::Values(
        LoadCase{"Empty", "", kStoreOk, {}},
        LoadCase{"CrLf", "n\r\nb\r\ne\r\ng\r\n1\r\n", kStoreOk, {kPlain}},
        LoadCase{"BareLf", "n\nb\ne\ng\n1\n", kStoreOk, {kPlain}},
        LoadCase{"NoFinalLineEnd", "n\r\nb\r\ne\r\ng\r\n1", kStoreOk, {kPlain}},
        LoadCase{"TwoEntries",
                 "n\r\nb\r\ne\r\ng\r\n1\r\nn2\nb2\ne2\ng2\n0\n",
                 kStoreOk,
                 {kPlain, kSecond}},
        LoadCase{"AllEmpty",
                 "\r\n\r\n\r\n\r\n\r\n",
                 kStoreOk,
                 {MakeEntry(u"", "", u"", u"", 0)}},
        LoadCase{"CarriageReturnsInTexts",
                 "a\rb\r\n\rbytes\r\r\n\r\r\ng\r\r\n1\r\n",
                 kStoreOk,
                 {MakeEntry(u"a\rb", "\rbytes\r", u"\r", u"g\r", 1)}},
        LoadCase{"MarkerAfterLastEntry",
                 "n\r\nb\r\ne\r\ng\r\n1\r\n\x1A",
                 kStoreOk,
                 {kPlain}},
        LoadCase{"MarkerHidesTheRest",
                 "n\r\nb\r\ne\r\ng\r\n1\r\n\x1A"
                 "n2\nb2\ne2\ng2\n0\n",
                 kStoreOk,
                 {kPlain}},
        LoadCase{"MarkerInsideSecondEntry",
                 "n\r\nb\r\ne\r\ng\r\n1\r\nn2\nb2\x1A\ne2\ng2\n0\n",
                 kStoreBadFile,
                 {kPlain}},
        LoadCase{"ByteOrderMark",
                 "\xEF\xBB\xBFn\r\nb\r\ne\r\ng\r\n1\r\n",
                 kStoreOk,
                 {MakeEntry(u"\uFEFFn", "b", u"e", u"g", 1)}},
        LoadCase{"ZeroBytes",
                 "na\0me\r\nby\0te\r\ne\0\r\ng\r\n1\r\nn2\nb2\ne2\ng2\n0\n"s,
                 kStoreOk,
                 {MakeEntry(u"na", "by", u"e", u"g", 1), kSecond}},
        LoadCase{"HighBytesInByteText",
                 "n\r\n\xE9\xFF\x80\xC3\r\ne\r\ng\r\n0\r\n",
                 kStoreOk,
                 {MakeEntry(u"n", "\xE9\xFF\x80\xC3", u"e", u"g", 0)}},
        LoadCase{"MalformedUtf8",
                 "a\xFF\r\nb\r\n\xC3\r\n\x80g\r\n1\r\n",
                 kStoreOk,
                 {MakeEntry(u"a\uFFFD", "b", u"\uFFFD", u"\uFFFDg", 1)}},
        LoadCase{"OneLine", "n\r\n", kStoreBadFile, {}},
        LoadCase{"FourLines", "n\r\nb\r\ne\r\ng\r\n", kStoreBadFile, {}},
        LoadCase{"SixLines",
                 "n\r\nb\r\ne\r\ng\r\n1\r\nn2\r\n",
                 kStoreBadFile,
                 {kPlain}},
        LoadCase{"NineLines",
                 "n\r\nb\r\ne\r\ng\r\n1\r\nn2\nb2\ne2\ng2",
                 kStoreBadFile,
                 {kPlain}},
        LoadCase{"TrailingBlankLine",
                 "n\r\nb\r\ne\r\ng\r\n1\r\n\r\n",
                 kStoreBadFile,
                 {kPlain}},
        LoadCase{"TrailingLoneCr",
                 "n\r\nb\r\ne\r\ng\r\n1\r\n\r",
                 kStoreBadFile,
                 {kPlain}}),
    [](const auto& caseInfo) { return caseInfo.param.label; });

// The flag is 1 only when the number at the start of the line is 1; anything else loads as 0 and
// does not make the file bad.
TEST(LoadEntries, SharedLineVariants) {
  const struct {
    const char* line;
    // "1abc" gives 1 because what follows the digits is ignored. 4294967297 is 2^32 + 1, which
    // would wrap to 1 if cut to 32 bits, yet must give 0.
    std::int32_t shared;
  } cases[] = {{" 1", 1}, {"+1", 1}, {"0001", 1}, {"1abc", 1},      {"2", 0},
               {"-1", 0}, {"", 0},   {"x", 0},    {"4294967297", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDirectory directory;
    directory.WriteFile(kEntryFileName,
                        "n\r\nb\r\ne\r\ng\r\n" + std::string(c.line) + "\r\n");
    EntryList list;
    ASSERT_EQ(LoadEntries(list, directory.EntryFilePath()), kStoreOk);
    // Must stop the test here, since the next line indexes the list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].shared, c.shared);
  }
}

TEST(LoadEntries, MissingFileOrDirectoryIsNoFile) {
  ScratchDirectory directory;
  EntryList list;
  EXPECT_EQ(LoadEntries(list, directory.EntryFilePath()), kStoreNoFile);
  EXPECT_TRUE(list.empty());
  // Here the parent directory is absent as well, which must look the same to the caller as an
  // absent file.
  const std::string inMissingDirectory =
      directory.Narrow() + platform::kPathSeparator + "missing" +
      platform::kPathSeparator + kEntryFileName;
  EXPECT_EQ(LoadEntries(list, inMissingDirectory), kStoreNoFile);
  EXPECT_TRUE(list.empty());
}

// Opening a directory can fail differently from opening a missing name, or even succeed on some
// platforms, but the result must be the same.
TEST(LoadEntries, DirectoryInPlaceOfTheFileIsNoFile) {
  ScratchDirectory directory;
  std::filesystem::create_directory(directory.path() / kEntryFileName);
  EntryList list;
  EXPECT_EQ(LoadEntries(list, directory.EntryFilePath()), kStoreNoFile);
  EXPECT_TRUE(list.empty());
}

// Over-long lines are cut to their field and do not disturb the lines after
// them.
TEST(LoadEntries, LongLinesAreCutToTheirFields) {
  // 300 characters of three bytes each, to show that the limit counts UTF-16 units and not bytes:
  // 259 of them are kept, which is 777 bytes of the line.
  const std::string threeByte = Repeat("\xE2\x82\xAC", 300);
  ScratchDirectory directory;
  // The fourth line is 258 units plus a character that needs a surrogate pair, 260 in all and one
  // too many. The pair is dropped whole, leaving 258 units and no lone half. The line of 2^20
  // bytes shows that the excess is skipped however long it is, and not taken for the next field.
  directory.WriteFile(kEntryFileName,
                      std::string(300, 'a') + "\r\n" + std::string(300, 'b') +
                          "\r\n" + threeByte + "\r\n" + std::string(258, 'g') +
                          "\xF0\x9F\x98\x80\r\n1\r\n" +
                          std::string(1 << 20, 'm') +
                          "\r\nb\r\ne\r\ng\r\n0\r\n");
  EntryList list;
  ASSERT_EQ(LoadEntries(list, directory.EntryFilePath()), kStoreOk);
  const EntryList expected = {
      MakeEntry(std::u16string(259, u'a'), std::string(259, 'b'),
                std::u16string(259, u'\u20AC'), std::u16string(258, u'g'), 1),
      MakeEntry(std::u16string(259, u'm'), "b", u"e", u"g", 0)};
  EXPECT_TRUE(list == expected) << ::testing::PrintToString(list);
}

// Loading does not clear the list, so a caller that wants the file's entries alone must pass an
// empty one.
TEST(LoadEntries, AppendsAfterEntriesAlreadyInTheList) {
  ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, "n\r\nb\r\ne\r\ng\r\n1\r\n");
  EntryList list = {kSecond};
  ASSERT_EQ(LoadEntries(list, directory.EntryFilePath()), kStoreOk);
  EXPECT_EQ(list, (EntryList{kSecond, kPlain}));
}

}  // namespace
}  // namespace tavrelo
