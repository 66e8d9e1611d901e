// The platform's text services: directories in 8-bit form and text equality.
//
// The code-page cases run only on Windows, where the ANSI code page of a Wine
// test process is 1252 unless its locale says otherwise; on POSIX the 8-bit
// form is UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "guarded_narrow.h"
#include "platform/platform.h"

namespace tavrelo::platform {
namespace {

TEST(ConvertDirectoryToNarrow, AsciiIsCopiedExactly) {
  EXPECT_EQ(Narrow(u"C:\\Program Files\\data"), "C:\\Program Files\\data");
  EXPECT_EQ(Narrow(u"/var/lib/x y"), "/var/lib/x y");
  EXPECT_EQ(Narrow(u""), "");
}

TEST(ConvertDirectoryToNarrow, UnpairedSurrogatesAreRefused) {
  const std::u16string cases[] = {
      {u'd', 0xD800},
      {0xDC00, u'd'},
      {u'a', 0xDBFF, u'b'},
      {0xDC00, 0xD800},
  };
  for (const std::u16string& directory : cases) {
    SCOPED_TRACE(::testing::PrintToString(directory));
    EXPECT_EQ(Narrow(directory), std::nullopt);
  }
}

// The limit counts the terminating zero; the guard checks that neither a
// refused nor an accepted text spills over the capacity.
TEST(ConvertDirectoryToNarrow, FitsExactlyOrIsRefused) {
  EXPECT_EQ(Narrow(u"abcdefg", 8), "abcdefg");
  EXPECT_EQ(Narrow(u"abcdefgh", 8), std::nullopt);
  EXPECT_EQ(Narrow(u"abcdefghijklmnop", 8), std::nullopt);
  EXPECT_EQ(Narrow(u"", 1), "");
  EXPECT_EQ(Narrow(u"a", 1), std::nullopt);
  EXPECT_EQ(Narrow(std::u16string(259, u'd')), std::string(259, 'd'));
  EXPECT_EQ(Narrow(std::u16string(260, u'd')), std::nullopt);
  EXPECT_EQ(Narrow(std::u16string(100000, u'd')), std::nullopt);
}

#ifdef _WIN32

TEST(ConvertDirectoryToNarrowCodePage1252, ExactCharactersOnly) {
  ASSERT_EQ(GetACP(), 1252u) << "the test's locale was not applied";
  EXPECT_EQ(Narrow(u"caf\u00E9"), "caf\xE9");
  EXPECT_EQ(Narrow(u"\u20AC\u00FF"), "\x80\xFF");
  // Best fit would give "A" and a real backslash: another directory.
  EXPECT_EQ(Narrow(u"\u0100"), std::nullopt);
  EXPECT_EQ(Narrow(u"data\uFF3Cother"), std::nullopt);
  EXPECT_EQ(Narrow(u"\u3042"), std::nullopt);
  EXPECT_EQ(Narrow(u"\U0001F600"), std::nullopt);
  // A literal question mark is not mistaken for the default character.
  EXPECT_EQ(Narrow(u"what?"), "what?");
}

// In a code page of one byte per character the limit is one unit per byte.
TEST(ConvertDirectoryToNarrowCodePage1252, FitsExactlyOrIsRefused) {
  ASSERT_EQ(GetACP(), 1252u);
  EXPECT_EQ(Narrow(u"\u00E9\u00E9\u00E9", 4), "\xE9\xE9\xE9");
  EXPECT_EQ(Narrow(u"\u00E9\u00E9\u00E9\u00E9", 4), std::nullopt);
}

#else

TEST(ConvertDirectoryToNarrowUtf8, EveryCharacterHasAnExactForm) {
  EXPECT_EQ(Narrow(u"caf\u00E9"), "caf\xC3\xA9");
  EXPECT_EQ(Narrow(u"\u0100\uFF3C"), "\xC4\x80\xEF\xBC\xBC");
  EXPECT_EQ(Narrow(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

// The limit counts bytes of the UTF-8 form, not units.
TEST(ConvertDirectoryToNarrowUtf8, LimitCountsBytes) {
  EXPECT_EQ(Narrow(u"\u00E9\u00E9\u00E9", 7), "\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_EQ(Narrow(u"\u00E9\u00E9\u00E9", 6), std::nullopt);
  EXPECT_EQ(Narrow(u"\U0001F600", 5), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Narrow(u"\U0001F600", 4), std::nullopt);
  EXPECT_EQ(Narrow(std::u16string(130, u'\u00E9'), 260), std::nullopt);
  EXPECT_TRUE(Narrow(std::u16string(129, u'\u00E9'), 260).has_value());
}

#endif

struct EqualityCase {
  const char* label;
  std::u16string left;
  std::u16string right;
  bool equal;
};

void PrintTo(const EqualityCase& c, std::ostream* out) { *out << c.label; }

class TextEqualsTest : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(TextEqualsTest, ComparesBothWays) {
  const EqualityCase& c = GetParam();
  EXPECT_EQ(TextEquals(c.left.c_str(), c.right.c_str()), c.equal);
  EXPECT_EQ(TextEquals(c.right.c_str(), c.left.c_str()), c.equal);
  EXPECT_TRUE(TextEquals(c.left.c_str(), c.left.c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextEqualsTest,
    ::testing::Values(
        EqualityCase{"BothEmpty", u"", u"", true},
        EqualityCase{"EmptyAndText", u"", u"a", false},
        EqualityCase{"Same", u"Printer 1", u"Printer 1", true},
        EqualityCase{"Prefix", u"Print", u"Printer", false},
        EqualityCase{"CaseDiffers", u"printer", u"PRINTER", false},
        EqualityCase{"AccentCaseDiffers", u"\u00E9", u"\u00C9", false},
        EqualityCase{"AccentDiffers", u"e", u"\u00E9", false},
        EqualityCase{"TrailingSpace", u"a", u"a ", false},
        EqualityCase{"SameNonLatin", u"\u30D7\u30EA\u30F3\u30BF",
                     u"\u30D7\u30EA\u30F3\u30BF", true},
        EqualityCase{"SameSupplementary", u"x\U0001F600", u"x\U0001F600", true},
        EqualityCase{"OtherSupplementary", u"\U0001F600", u"\U0001F601",
                     false}),
    [](const auto& caseInfo) { return caseInfo.param.label; });

#ifndef _WIN32
// Without a locale-aware comparison, equality is unit for unit: canonically
// equivalent spellings and lone surrogates are compared as they are.
TEST(TextEqualsPosix, ComparesCodeUnits) {
  EXPECT_FALSE(TextEquals(u"e\u0301", u"\u00E9"));
  EXPECT_FALSE(TextEquals(u"\uFB01", u"fi"));
  const std::u16string loneHigh{0xD800};
  const std::u16string otherHigh{0xD801};
  EXPECT_TRUE(TextEquals(loneHigh.c_str(), loneHigh.c_str()));
  EXPECT_FALSE(TextEquals(loneHigh.c_str(), otherHigh.c_str()));
}
#endif

}  // namespace
}  // namespace tavrelo::platform
