// The entry file's line rules and the decoding of each line into its field.
#include "store/entry_file_format.h"
#include "store/entry_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/printer_entry.h"
#include "store/store_test_support.h"

namespace tavrelo {
namespace {

using namespace std::string_literals;

// Checks how an entry file's bytes become entries and go back to bytes. EntryScanner cuts a text
// into raw entries of five lines and reports how it stopped; the line decoders turn single lines
// into fields, cut at 259 units or bytes. The later tests join these steps: they take one raw
// entry from the scanner, hold its direct rewriting to what decoding and encoding give, and then
// hold the unchanged check to that rewriting.
const char* StepName(EntryScanner::Step step) {
  switch (step) {
    case EntryScanner::Step::kEntry:
      return "entry";
    case EntryScanner::Step::kEnd:
      return "end";
    case EntryScanner::Step::kIncomplete:
      return "incomplete";
    case EntryScanner::Step::kNeedMore:
      return "need more";
  }
  return "?";
}

// The entries are those completed before the scan stopped, and last is the step that stopped it,
// so a row can expect an entry and still end with kIncomplete.
struct ScanCase {
  const char* label;
  std::string bytes;
  std::vector<Lines> entries;
  EntryScanner::Step last;
};

// PrintToString escapes control characters and zero bytes, which would not show if the bytes were
// printed raw.
void PrintTo(const ScanCase& c, std::ostream* out) {
  *out << c.label << ": " << ::testing::PrintToString(c.bytes);
}

class EntryScannerTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(EntryScannerTest, SplitsLinesAndEntries) {
  const ScanCase& c = GetParam();
  const Scan scan = ScanAll(c.bytes);
  EXPECT_EQ(scan.entries, c.entries);
  EXPECT_STREQ(StepName(scan.last), StepName(c.last));
}

constexpr auto kEnd = EntryScanner::Step::kEnd;
constexpr auto kIncomplete = EntryScanner::Step::kIncomplete;

// A line ends at a LF and loses one CR standing directly before it: "d\r\r\r\n" gives "d\r\r". The
// byte 0x1A ends the data wherever it stands, and a last line without a LF counts if it has bytes.
// The scan ends with kEnd when the data stops on an entry boundary and with kIncomplete when one
// to four lines are left over: TrailingLoneCr leaves the single line "\r" behind a whole entry.
INSTANTIATE_TEST_SUITE_P(
    LineRules, EntryScannerTest,
    ::testing::Values(
        ScanCase{"Empty", "", {}, kEnd},
        ScanCase{"CrLf",
                 "a\r\nb\r\nc\r\nd\r\ne\r\n",
                 {{"a", "b", "c", "d", "e"}},
                 kEnd},
        ScanCase{
            "BareLf", "a\nb\nc\nd\ne\n", {{"a", "b", "c", "d", "e"}}, kEnd},
        ScanCase{"LastLineWithoutLineEnd",
                 "a\r\nb\r\nc\r\nd\r\ne",
                 {{"a", "b", "c", "d", "e"}},
                 kEnd},
        ScanCase{
            "EmptyLines", "\r\n\n\r\n\n\r\n", {{"", "", "", "", ""}}, kEnd},
        ScanCase{"LoneCrMidLine",
                 "a\rb\r\n\rc\nd\r\r\r\n\r\n\r\n",
                 {{"a\rb", "\rc", "d\r\r", "", ""}},
                 kEnd},
        ScanCase{"CrAsLastByte",
                 "a\nb\nc\nd\ne\r",
                 {{"a", "b", "c", "d", "e\r"}},
                 kEnd},
        ScanCase{"CrCrLf",
                 "a\r\r\nb\r\nc\r\nd\r\ne\r\n",
                 {{"a\r", "b", "c", "d", "e"}},
                 kEnd},
        ScanCase{"LoneCrsEndNoLine", "a\rb\rc\rd\re\r", {}, kIncomplete},
        ScanCase{"ZeroByteIsData",
                 "a\0b\n\0\nc\nd\ne\n"s,
                 {{"a\0b"s, "\0"s, "c", "d", "e"}},
                 kEnd},
        ScanCase{"TwoEntries",
                 "1\n2\n3\n4\n5\r\n6\n7\n8\n9\n10",
                 {{"1", "2", "3", "4", "5"}, {"6", "7", "8", "9", "10"}},
                 kEnd},
        ScanCase{"MarkerDirectlyAfterEntry",
                 "a\nb\nc\nd\ne\r\n\x1A"
                 "f\r\ng\r\n",
                 {{"a", "b", "c", "d", "e"}},
                 kEnd},
        ScanCase{"MarkerAtStart",
                 "\x1A"
                 "a\nb\nc\nd\ne\n",
                 {},
                 kEnd},
        ScanCase{"MarkerInsideEntry", "a\nb\x1A\nc\nd\ne\n", {}, kIncomplete},
        ScanCase{"MarkerInsideSecondEntry",
                 "a\nb\nc\nd\ne\nf\ng\x1A\nh\ni\nj\n",
                 {{"a", "b", "c", "d", "e"}},
                 kIncomplete},
        // The CR before the marker is no longer followed by a LF: it is data.
        ScanCase{"MarkerBetweenCrAndLf",
                 "a\nb\nc\nd\ne\r\x1A\n",
                 {{"a", "b", "c", "d", "e\r"}},
                 kEnd},
        ScanCase{"OneLine", "a\r\n", {}, kIncomplete},
        ScanCase{"FourLines", "a\nb\nc\nd\n", {}, kIncomplete},
        ScanCase{"SixLines",
                 "a\nb\nc\nd\ne\nf\n",
                 {{"a", "b", "c", "d", "e"}},
                 kIncomplete},
        ScanCase{"TrailingBlankLine",
                 "a\r\nb\r\nc\r\nd\r\ne\r\n\r\n",
                 {{"a", "b", "c", "d", "e"}},
                 kIncomplete},
        ScanCase{"TrailingLoneCr",
                 "a\r\nb\r\nc\r\nd\r\ne\r\n\r",
                 {{"a", "b", "c", "d", "e"}},
                 kIncomplete}),
    [](const auto& caseInfo) { return caseInfo.param.label; });

struct SharedCase {
  std::string line;
  std::int32_t shared;
};

const SharedCase kSharedCases[] = {
    {"1", 1},
    {" 1", 1},
    {"\t\v\f\r 1", 1},
    {"+1", 1},
    {" +1", 1},
    {"0001", 1},
    {"+0001", 1},
    {"00000000000000000000000001", 1},
    {"1abc", 1},
    {"1 2", 1},
    {"1.0", 1},
    {"1\r", 1},
    {"1\0"s
     "2",
     1},
    {"0", 0},
    {"", 0},
    {"x", 0},
    {"x1", 0},
    {"2", 0},
    {"10", 0},
    {"11", 0},
    {"-1", 0},
    {"-0001", 0},
    {"+-1", 0},
    {"+ 1", 0},
    {"0x1", 0},
    {"\0"s
     "1",
     0},
    {"\xEF\xBC\x91", 0},  // a fullwidth digit one
    {"\xC2\xA0"
     "1",
     0},  // no-break space is not skipped
    // Numbers whose low 32 bits are 1: a wrapping conversion says 1.
    {"4294967297", 0},
    {"-4294967295", 0},
    {"18446744073709551617", 0},
    {"100000000000000000000000000001", 0},
};

TEST(DecodeSharedLine, OnlyTheNumberOneIsShared) {
  for (const SharedCase& c : kSharedCases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    EXPECT_EQ(DecodeSharedLine(c.line), c.shared);
  }
}

// Read in two parts split anywhere, and a byte at a time.
TEST(SharedLineReader, AgreesWithDecodeSharedLineHoweverSplit) {
  for (const SharedCase& c : kSharedCases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    const std::string_view line = c.line;
    for (std::size_t split = 0; split <= line.size(); ++split) {
      SharedLineReader reader;
      reader.Read(line.substr(0, split));
      reader.Read(line.substr(split));
      EXPECT_EQ(reader.Value(), c.shared) << "split at " << split;
    }
    SharedLineReader bytewise;
    for (const char c2 : line) bytewise.Read(std::string_view(&c2, 1));
    EXPECT_EQ(bytewise.Value(), c.shared);
  }
}

struct TextLineCase {
  const char* label;
  std::string line;
  std::u16string field;
};

void PrintTo(const TextLineCase& c, std::ostream* out) { *out << c.label; }

class DecodeTextLineTest : public ::testing::TestWithParam<TextLineCase> {};

TEST_P(DecodeTextLineTest, FillsTheField) {
  const TextLineCase& c = GetParam();
  // The old contents must be gone afterwards: decoding replaces the field, whereas the encoders
  // tested below append.
  std::u16string field = u"previous contents";
  DecodeTextLine(c.line, field);
  EXPECT_EQ(field.size(), c.field.size());
  EXPECT_TRUE(field == c.field) << ::testing::PrintToString(field);
}

// Four bytes in UTF-8 but two units in UTF-16, which lets a row lay one character across the
// 259-unit limit.
const std::string kGrin = "\xF0\x9F\x98\x80";
const std::u16string kGrin16 = u"\U0001F600";

// The limit is 259 UTF-16 units, counted after decoding: 300 euro signs are 900 bytes and fill all
// 259. A surrogate pair is kept whole or dropped, so 258 letters and a pair, 260 units, give 258,
// and 200 pairs give 129, again 258 units. A malformed part takes up one unit like any other:
// after 258 letters the first of two FF bytes still fits as U+FFFD and the second is cut.
INSTANTIATE_TEST_SUITE_P(
    Lines, DecodeTextLineTest,
    ::testing::Values(
        TextLineCase{"Empty", "", u""},
        TextLineCase{"Utf8", "caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
        TextLineCase{"ByteOrderMark", "\xEF\xBB\xBFname", u"\uFEFFname"},
        TextLineCase{"CrKept", "\rname\r", u"\rname\r"},
        TextLineCase{"ZeroByteEnds", "na\0me"s, u"na"},
        TextLineCase{"ZeroByteFirst", "\0name"s, u""},
        TextLineCase{"Malformed",
                     "a\xFF"
                     "b\xC3",
                     u"a\uFFFDb\uFFFD"},
        TextLineCase{"Exactly259", std::string(259, 'a'),
                     std::u16string(259, u'a')},
        TextLineCase{"Ascii300", std::string(300, 'a'),
                     std::u16string(259, u'a')},
        TextLineCase{"ZeroAfter300", std::string(300, 'a') + '\0',
                     std::u16string(259, u'a')},
        TextLineCase{"ThreeByte300", Repeat("\xE2\x82\xAC", 300),
                     std::u16string(259, u'\u20AC')},
        TextLineCase{"PairEndsAt259", std::string(257, 'a') + kGrin,
                     std::u16string(257, u'a') + kGrin16},
        TextLineCase{"PairStraddles259", std::string(258, 'a') + kGrin,
                     std::u16string(258, u'a')},
        TextLineCase{"PairsOnly", Repeat(kGrin, 200), Repeat(kGrin16, 129)},
        TextLineCase{"MalformedAtTheCut", std::string(258, 'a') + "\xFF\xFF",
                     std::u16string(258, u'a') + u"\uFFFD"},
        TextLineCase{"TruncatedAtTheCut",
                     std::string(258, 'a') + "\xF0\x9F\x98",
                     std::u16string(258, u'a') + u"\uFFFD"},
        TextLineCase{"OneMegabyte", std::string(1 << 20, 'x'),
                     std::u16string(259, u'x')},
        TextLineCase{"OneMegabyteOfPairs", Repeat(kGrin, 1 << 18),
                     Repeat(kGrin16, 129)}),
    [](const auto& caseInfo) { return caseInfo.param.label; });

// No decoding takes place, so the limit of 259 counts bytes here, and bytes that are not UTF-8,
// such as E9, come through as they are.
TEST(DecodeByteLine, CopiesBytesUpToZeroAndTheLimit) {
  const struct {
    std::string line;
    std::string field;
  } cases[] = {
      {"", ""},
      {"\xE9\xFF\x80\r\x7F", "\xE9\xFF\x80\r\x7F"},
      {"ab\0cd"s, "ab"},
      {std::string(259, '\xE9'), std::string(259, '\xE9')},
      {std::string(300, 'b'), std::string(259, 'b')},
      {std::string(1 << 20, 'b'), std::string(259, 'b')},
      {std::string(10, 'b') + '\0' + std::string(300, 'c'),
       std::string(10, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.size());
    std::string field = "previous";
    DecodeByteLine(c.line, field);
    EXPECT_EQ(field, c.field);
  }
}

// Lines are searched a word at a time, the last bytes as one more word that
// overlaps the others: a zero byte is found wherever it lies.
TEST(DecodeByteLine, FindsAZeroByteAtEveryPlace) {
  // Sizes from 1 to 26 take in lines shorter than an eight-byte word, exact multiples of it and
  // lengths with bytes left over, where the last word must overlap the one before.
  for (std::size_t size = 1; size <= 26; ++size) {
    for (std::size_t zero = 0; zero < size; ++zero) {
      std::string line(size, 'b');
      line[zero] = '\0';
      std::string field;
      DecodeByteLine(line, field);
      EXPECT_EQ(field, std::string(zero, 'b')) << size << " " << zero;
    }
  }
}

TEST(AppendEncodedEntry, WritesFiveLinesWithCrLf) {
  std::string out = "before";
  AppendEncodedEntry(MakeEntry(u"N\u00E9", "b\xE9\r", u"\rx", u"g", 1), out);
  // Only a flag of 1 is written as 1; the 7 here comes out as 0. Empty fields still take a line
  // each, since entries are told apart by counting five lines.
  AppendEncodedEntry(MakeEntry(u"", "", u"", u"", 7), out);
  EXPECT_EQ(out,
            "beforeN\xC3\xA9\r\nb\xE9\r\r\n\rx\r\ng\r\n1\r\n"
            "\r\n\r\n\r\n\r\n0\r\n");
}

// Rewriting a raw entry must give what decoding then encoding would give.
TEST(AppendNormalisedEntry, MatchesDecodingThenEncoding) {
  // The third text exceeds the limit in all four text lines, its last one falling to 258 units
  // because the pair does not fit, and its flag "0001x" becomes 1. The fourth starts with a line
  // holding only a CR, goes on with ill-formed UTF-8 and ends without a line end, its "-1"
  // becoming 0.
  const std::string files[] = {
      "a\nb\nc\nd\ne\n",
      "\xEF\xBB\xBFn\r\nb\xE9\r\nx\xFFy\r\ng\0h\r\n +1\r\n"s,
      std::string(300, 'a') + "\n" + std::string(300, 'b') + "\n" +
          Repeat("\xE2\x82\xAC", 300) + "\n" + std::string(258, 'g') + kGrin +
          "\n0001x\n",
      "\r\r\n\r\n\xED\xA0\x80\r\n\xC0\xAF\n-1",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(::testing::PrintToString(file.substr(0, 40)));
    EntryScanner scanner(file);
    RawEntry raw;
    ASSERT_EQ(scanner.Next(raw), EntryScanner::Step::kEntry);
    PrinterEntry decoded;
    DecodeEntry(raw, decoded);
    std::string expected;
    AppendEncodedEntry(decoded, expected);
    std::string normalised;
    AppendNormalisedEntry(raw, normalised);
    EXPECT_EQ(normalised, expected);
  }
}

// A save copies an entry's own bytes exactly when rewriting it would give
// them back: every way an entry can differ from its rewritten form must be
// seen, and an entry already in that form must not be rewritten.
TEST(WritesBackUnchanged, HoldsExactlyWhenRewritingGivesTheSameBytes) {
  // The limit counts units in the UTF-8 texts and bytes in the byte text: 259 euro signs are 777
  // bytes and still pass, while 260 letters in the second line do not. The flag must be spelled
  // exactly as it is written: "01" means 1 but would come back one byte shorter.
  const std::string entries[] = {
      "n\r\nb\r\nx\r\ng\r\n0\r\n",
      "N\xC3\xA9\r\nb\xE9\xFF\r\n\xF0\x9F\x98\x80\r\ng\r\n1\r\n",
      "\r\n\r\n\r\n\r\n0\r\n",
      "a\rb\r\nb\r\nx\r\ng\r\n0\r\n",  // a CR inside a line is data
      // Byte texts keep their bytes, whatever UTF-8 makes of them.
      "n\r\nb\xE4\xF6\xFC\r\nx\r\ng\r\n0\r\n",
      "n\r\nb\xC3\r\nx\r\ng\r\n0\r\n",
      std::string(259, 'n') + "\r\n" + std::string(259, 'b') + "\r\nx\r\n" +
          Repeat("\xE2\x82\xAC", 259) + "\r\n1\r\n",
      // Not in the rewritten form:
      "n\nb\r\nx\r\ng\r\n0\r\n",               // a bare LF
      "n\r\nb\r\nx\r\ng\r\n0",                 // no line end at the end
      "n\r\nb\r\nx\r\ng\r\n01\r\n",            // a flag that reads as 1
      "n\r\nb\r\nx\r\ng\r\n \r\n",             // a flag that reads as 0
      "n\r\nb\0c\r\nx\r\ng\r\n0\r\n"s,         // a zero byte in the byte text
      "n\0m\r\nb\r\nx\r\ng\r\n0\r\n"s,         // and in a text
      "n\r\nb\r\nx\xFF\r\ng\r\n0\r\n",         // malformed UTF-8
      "n\xC3\r\nb\r\nx\r\ng\r\n0\r\n",         // a sequence cut by the line end
      "n\r\nb\r\nx\r\n\xED\xA0\x80\r\n0\r\n",  // a surrogate's bytes
      std::string(260, 'n') + "\r\nb\r\nx\r\ng\r\n0\r\n",  // too long
      "n\r\n" + std::string(260, 'b') + "\r\nx\r\ng\r\n0\r\n",
      "n\r\nb\r\nx\r\n" + std::string(258, 'g') + kGrin + "\r\n0\r\n",
  };
  for (const std::string& entry : entries) {
    SCOPED_TRACE(::testing::PrintToString(entry.substr(0, 40)));
    EntryScanner scanner(entry);
    RawEntry raw;
    ASSERT_EQ(scanner.Next(raw), EntryScanner::Step::kEntry);
    std::string normalised;
    AppendNormalisedEntry(raw, normalised);
    // The second argument marks where the entry's own bytes end, its line end included, which is
    // how a missing final CR LF can be noticed. The expected value is computed from the rewriting,
    // so a row carries no flag and its place in the table means nothing to the test.
    EXPECT_EQ(WritesBackUnchanged(raw, entry.data() + scanner.position()),
              normalised == entry);
  }
}

}  // namespace
}  // namespace tavrelo
