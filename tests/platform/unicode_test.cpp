// The portable UTF-8/UTF-16 conversions and the length and surrogate checks.
#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>

#include "unicode_cases.h"

namespace tavrelo::unicode {
namespace {

using testing::Utf16Case;
using testing::Utf8Case;

class Utf8DecodingTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8DecodingTest, GivesTheExpectedUnits) {
  const Utf8Case& c = GetParam();
  std::u16string out;
  AppendUtf16FromUtf8(c.utf8, out);
  EXPECT_EQ(out, c.utf16);
}

TEST_P(Utf8DecodingTest, AppendsAfterWhatIsThere) {
  const Utf8Case& c = GetParam();
  std::u16string out = u"\u00E9x";
  AppendUtf16FromUtf8(c.utf8, out);
  EXPECT_EQ(out, u"\u00E9x" + c.utf16);
}

TEST_P(Utf8DecodingTest, CleanLengthIsTheUnitCountOnlyForCleanText) {
  const Utf8Case& c = GetParam();
  const std::ptrdiff_t expected =
      c.wellFormed ? static_cast<std::ptrdiff_t>(c.utf16.size()) : -1;
  EXPECT_EQ(Utf16LengthOfCleanUtf8(c.utf8), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8DecodingTest,
                         ::testing::ValuesIn(testing::Utf8Cases()),
                         [](const auto& caseInfo) {
                           return caseInfo.param.label;
                         });

class Utf16EncodingTest : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16EncodingTest, GivesTheExpectedBytes) {
  const Utf16Case& c = GetParam();
  std::string out = "pre";
  AppendUtf8FromUtf16(c.utf16, out);
  EXPECT_EQ(out, "pre" + c.utf8);
}

TEST_P(Utf16EncodingTest, LengthMatchesTheEncodedForm) {
  const Utf16Case& c = GetParam();
  EXPECT_EQ(Utf8LengthOf(c.utf16), c.utf8.size());
}

TEST_P(Utf16EncodingTest, FindsUnpairedSurrogates) {
  const Utf16Case& c = GetParam();
  EXPECT_EQ(HasUnpairedSurrogate(c.utf16), c.hasUnpairedSurrogate);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf16EncodingTest,
                         ::testing::ValuesIn(testing::Utf16Cases()),
                         [](const auto& caseInfo) {
                           return caseInfo.param.label;
                         });

// Every scalar value survives a round trip, and the length helpers agree
// with the conversions over all of them.
TEST(UnicodeRoundTrip, EveryScalarValue) {
  const std::u16string all = testing::EveryScalarValue();
  std::string utf8;
  AppendUtf8FromUtf16(all, utf8);
  EXPECT_EQ(utf8.size(), Utf8LengthOf(all));
  EXPECT_EQ(Utf16LengthOfCleanUtf8(utf8),
            static_cast<std::ptrdiff_t>(all.size()));
  EXPECT_FALSE(HasUnpairedSurrogate(all));
  std::u16string back;
  AppendUtf16FromUtf8(utf8, back);
  EXPECT_TRUE(back == all);  // EXPECT_EQ would print 2 million units
}

// A text or byte sequence put in place of one 'a' of a text of 'a's, and
// what the other form of that text then is.
template <typename Input, typename Expected>
struct Placed {
  Input input;
  Expected expected;
  bool flag;  // what the test asks of the placed sequence
};

// Calls check(input, expected, placed) for every one of `table` put in
// place of every 'a' of texts of 1 to `longest` of them.
template <typename Input, typename Expected, std::size_t kCount, typename Check>
void ForEveryPlace(std::size_t longest,
                   const Placed<Input, Expected> (&table)[kCount],
                   Check&& check) {
  for (std::size_t size = 1; size <= longest; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const Placed<Input, Expected>& placed : table) {
        SCOPED_TRACE(std::to_string(size) + " " + std::to_string(at) + " " +
                     ::testing::PrintToString(placed.input));
        Input input(size, 'a');
        input.replace(at, 1, placed.input);
        Expected expected(size, 'a');
        expected.replace(at, 1, placed.expected);
        check(input, expected, placed);
      }
    }
  }
}

// ASCII and two-byte characters are judged and decoded 16 bytes at a time,
// the last bytes as one more vector or word that overlaps the others: what
// is not clean is seen wherever it lies, and a sequence across a vector's
// edge is one character.
TEST(Utf16LengthOfCleanUtf8, SeesEveryByteThatIsNotPlainAscii) {
  using Bytes = Placed<std::string, std::u16string>;  // flag: clean
  const Bytes kPlaced[] = {
      {std::string(1, '\0'), std::u16string(1, u'\0'), false},
      {"\xFF", u"\uFFFD", false},
      {"\xC3", u"\uFFFD", false},
      {"\xA9", u"\uFFFD", false},
      {"\xC0\x80", u"\uFFFD\uFFFD", false},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
      {"\xC3\xA9", u"\u00E9", true},
      {"\xD0\x9F", u"\u041F", true},
      {"\xE2\x82\xAC", u"\u20AC", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true}};
  ForEveryPlace(40, kPlaced,
                [](const std::string& line, const std::u16string& expected,
                   const Bytes& placed) {
                  EXPECT_EQ(Utf16LengthOfCleanUtf8(line),
                            placed.flag
                                ? static_cast<std::ptrdiff_t>(expected.size())
                                : -1);
                  std::u16string decoded;
                  AppendUtf16FromUtf8(line, decoded);
                  EXPECT_EQ(decoded, expected);
                });
}

// Texts are encoded, measured and checked for surrogates eight ASCII units
// at a time from their start: whatever is not ASCII is seen wherever it
// lies, a pair across a vector's edge is one character.
TEST(Utf8FromUtf16, SeesEveryUnitThatIsNotAscii) {
  using Units = Placed<std::u16string, std::string>;  // flag: unpaired
  const Units kPlaced[] = {{u"\u007F", "\x7F", false},
                           {u"\u0080", "\xC2\x80", false},
                           {u"\u00E9", "\xC3\xA9", false},
                           {u"\u20AC", "\xE2\x82\xAC", false},
                           {u"\U0001F600", "\xF0\x9F\x98\x80", false},
                           {std::u16string(1, u'\xD83D'), "\xEF\xBF\xBD", true},
                           {std::u16string(1, u'\xDE00'), "\xEF\xBF\xBD", true},
                           {u"\uFF80", "\xEF\xBE\x80", false}};
  ForEveryPlace(24, kPlaced,
                [](const std::u16string& text, const std::string& expected,
                   const Units& placed) {
                  std::string encoded;
                  AppendUtf8FromUtf16(text, encoded);
                  EXPECT_EQ(encoded, expected);
                  EXPECT_EQ(Utf8LengthOf(text), expected.size());
                  EXPECT_EQ(HasUnpairedSurrogate(text), placed.flag);
                });
}

// A pair cut apart by a view boundary is two unpaired surrogates.
TEST(UnicodeSurrogates, PairSplitByTheViewIsUnpaired) {
  const std::u16string pair = u"\U0001F600";
  const std::u16string_view high(pair.data(), 1);
  const std::u16string_view low(pair.data() + 1, 1);
  EXPECT_FALSE(HasUnpairedSurrogate(pair));
  EXPECT_TRUE(HasUnpairedSurrogate(high));
  EXPECT_TRUE(HasUnpairedSurrogate(low));
  EXPECT_EQ(Utf8LengthOf(high), 3u);
  std::string out;
  AppendUtf8FromUtf16(high, out);
  EXPECT_EQ(out, "\xEF\xBF\xBD");
}

// Decoding stops at nothing: a zero byte in the view is converted like any
// other character, which is why the clean-length check refuses it.
TEST(UnicodeZeroBytes, AreKeptByDecodingAndRefusedByTheCleanCheck) {
  using namespace std::string_literals;
  std::u16string out;
  AppendUtf16FromUtf8("\0\0"s, out);
  EXPECT_EQ(out, u"\0\0"s);
  EXPECT_EQ(Utf16LengthOfCleanUtf8("\xC3\xA9\0"s), -1);
  EXPECT_EQ(Utf16LengthOfCleanUtf8("\xC3\xA9"), 1);
  // Long ASCII runs are checked a word at a time: a zero byte, a lone
  // continuation byte or a two-byte character counts wherever it lies.
  for (std::size_t at = 0; at < 24; ++at) {
    SCOPED_TRACE(at);
    std::string text(24, 'a');
    text[at] = '\0';
    EXPECT_EQ(Utf16LengthOfCleanUtf8(text), -1);
    text[at] = '\x80';
    EXPECT_EQ(Utf16LengthOfCleanUtf8(text), -1);
    text.replace(at, 1, "\xC3\xA9");
    EXPECT_EQ(Utf16LengthOfCleanUtf8(text), 24);
    text.replace(at, 2, "\xC3");
    EXPECT_EQ(Utf16LengthOfCleanUtf8(text), -1);
  }
}

}  // namespace
}  // namespace tavrelo::unicode
