// Conversion cases shared by the portable and the Win32 conversion tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavrelo::testing {

// Supplies two tables that pair UTF-8 bytes with UTF-16 units, one for decoding and one for
// encoding, and a generated text for round trips. Parameterised suites take the rows, use each
// label as the test name and compare a conversion's result with the row. The directions need
// separate tables because ill-formed input does not convert back: many different byte strings
// decode to the same U+FFFD.
inline constexpr char16_t kFffd = u'\uFFFD';

// The label becomes part of a googletest name, so it must be unique within its table and hold only
// letters, digits and underscores.
struct Utf8Case {
  const char* label;
  std::string utf8;
  std::u16string utf16;  // what decoding gives
  // A zero byte makes this false although it decodes without loss: the ZeroByte row gives three
  // units, yet the clean length expected for it is -1. For a true row the expected length is
  // utf16.size(), so Emoji stands for 2, not 1.
  bool wellFormed;       // well-formed UTF-8 without a zero byte
};

struct Utf16Case {
  const char* label;
  std::u16string utf16;
  std::string utf8;  // what encoding gives
  // This cannot be read off utf8: a lone surrogate is encoded as EF BF BD, the same bytes that a
  // real U+FFFD gives.
  bool hasUnpairedSurrogate;
};

// Every Unicode scalar value but U+0000, in order, as UTF-16.
inline std::u16string EveryScalarValue() {
  std::u16string all;
  // Zero is left out because the clean-length check gives -1 for text that holds it, which would
  // spoil the length comparison over the whole text.
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D here, and its lower
      // ten, 0x200, give 0xDE00 below.
      all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  // The result holds 63,487 units from below U+10000 and two for each of the 1,048,576 code points
  // above, 2,160,639 in all.
  return all;
}

// Parameterised case names carry the label; printing it keeps test names
// short and readable.
inline void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.label; }
inline void PrintTo(const Utf16Case& c, std::ostream* out) { *out << c.label; }

// Valid text, every kind of ill-formed sequence, and the boundaries between
// them. Each maximal ill-formed part becomes one U+FFFD.
inline std::vector<Utf8Case> Utf8Cases() {
  using namespace std::string_literals;
  // Some literals are split because a \x escape takes in every hex digit that follows, so an "a"
  // written directly after \x82 would become part of the escape. The s suffix keeps the text
  // behind a zero byte, which a plain literal would lose on its way into std::string.
  return {
      {"Empty", "", u"", true},
      {"Ascii", "abc", u"abc", true},
      {"ZeroByte", "a\0b"s, u"a\0b"s, false},
      {"Delete", "\x7F", u"\x7F", true},
      {"FirstTwoByte", "\xC2\x80", u"\u0080", true},
      {"LastTwoByte", "\xDF\xBF", u"\u07FF", true},
      {"FirstThreeByte", "\xE0\xA0\x80", u"\u0800", true},
      {"LastBeforeSurrogates", "\xED\x9F\xBF", u"\uD7FF", true},
      {"FirstAfterSurrogates", "\xEE\x80\x80", u"\uE000", true},
      {"ByteOrderMark", "\xEF\xBB\xBF", u"\uFEFF", true},
      {"ReplacementCharacterItself", "\xEF\xBF\xBD", u"\uFFFD", true},
      {"LastBmp", "\xEF\xBF\xBF", u"\uFFFF", true},
      {"FirstSupplementary", "\xF0\x90\x80\x80", u"\U00010000", true},
      {"Emoji", "\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      {"Mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
       u"a\u00E9\u20AC\U0001F600z", true},
      // Truncated sequences: the valid prefix is one part.
      {"TruncatedTwoByte", "\xC3", {kFffd}, false},
      {"TruncatedThreeByteAfterLead", "\xE2", {kFffd}, false},
      {"TruncatedThreeByte", "\xE2\x82", {kFffd}, false},
      {"TruncatedFourByte", "\xF0\x9F\x98", {kFffd}, false},
      {"TruncatedThenAscii",
       "\xE2\x82"
       "a",
       {kFffd, u'a'},
       false},
      {"TruncatedFourThenAscii",
       "\xF0\x9F\x98"
       "a",
       {kFffd, u'a'},
       false},
      {"TruncatedAfterValid", "\xC3\xA9\xC3", {u'\u00E9', kFffd}, false},
      {"TruncatedThenTruncated", "\xE2\x82\xE2\x82", {kFffd, kFffd}, false},
      {"TruncatedBeforeLastAscii",
       "\xE0"
       "A",
       {kFffd, u'A'},
       false},
      {"TruncatedFourBeforeAscii",
       "\xF0\x9F"
       "AB",
       {kFffd, u'A', u'B'},
       false},
      {"TruncatedE0Prefix", "\xE0\xA0", {kFffd}, false},
      // Bytes that cannot start a sequence.
      {"LoneContinuation", "\x80", {kFffd}, false},
      {"TwoContinuations", "\x80\xBF", {kFffd, kFffd}, false},
      {"ContinuationAfterComplete", "\xC3\xA9\xA9", {u'\u00E9', kFffd}, false},
      {"ByteFE", "\xFE", {kFffd}, false},
      {"ByteFF",
       "a\xFF"
       "b",
       {u'a', kFffd, u'b'},
       false},
      // Overlong forms: the lead byte alone is a part, then each trail.
      {"OverlongC0", "\xC0\xAF", {kFffd, kFffd}, false},
      {"OverlongC1", "\xC1\xBF", {kFffd, kFffd}, false},
      {"OverlongThreeByte", "\xE0\x80\xAF", {kFffd, kFffd, kFffd}, false},
      {"OverlongThreeByteMax", "\xE0\x9F\xBF", {kFffd, kFffd, kFffd}, false},
      {"OverlongFourByte",
       "\xF0\x80\x80\xAF",
       {kFffd, kFffd, kFffd, kFffd},
       false},
      {"OverlongFourByteMax",
       "\xF0\x8F\xBF\xBF",
       {kFffd, kFffd, kFffd, kFffd},
       false},
      // Encoded surrogates.
      {"EncodedHighSurrogate", "\xED\xA0\x80", {kFffd, kFffd, kFffd}, false},
      {"EncodedLowSurrogate", "\xED\xBF\xBF", {kFffd, kFffd, kFffd}, false},
      {"EncodedSurrogatePair",
       "\xED\xA0\xBD\xED\xB8\x80",
       {kFffd, kFffd, kFffd, kFffd, kFffd, kFffd},
       false},
      // Past U+10FFFF.
      {"AboveMaxWithF4",
       "\xF4\x90\x80\x80",
       {kFffd, kFffd, kFffd, kFffd},
       false},
      {"AboveMaxWithF5",
       "\xF5\x80\x80\x80",
       {kFffd, kFffd, kFffd, kFffd},
       false},
      {"FiveByteForm",
       "\xF8\x88\x80\x80\x80",
       {kFffd, kFffd, kFffd, kFffd, kFffd},
       false},
      {"SixByteForm",
       "\xFC\x84\x80\x80\x80\x80",
       {kFffd, kFffd, kFffd, kFffd, kFffd, kFffd},
       false},
      // The worked example of the Unicode standard (table 3-8).
      {"UnicodeTable3_8",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       {u'a', kFffd, kFffd, kFffd, u'b', kFffd, u'c', kFffd, kFffd, u'd'},
       false},
  };
}

// In HighBeforePair the first 0xD800 is lone while the second pairs with 0xDC00, so one U+FFFD and
// then U+10000 are expected; an encoder that skipped the unit after a lone high surrogate would
// break the pair.
inline std::vector<Utf16Case> Utf16Cases() {
  const char* const fffd = "\xEF\xBF\xBD";
  return {
      {"Empty", u"", "", false},
      {"Ascii", u"abc", "abc", false},
      {"TwoByte", u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF", false},
      {"ThreeByte", u"\u0800\u20AC\uFFFF",
       "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF", false},
      {"Pair", u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       false},
      {"LoneHighAtStart", {0xD800, u'a'}, std::string(fffd) + "a", true},
      {"LoneHighInMiddle",
       {u'a', 0xDBFF, u'b'},
       "a" + std::string(fffd) + "b",
       true},
      {"LoneHighAtEnd", {u'a', 0xD83D}, "a" + std::string(fffd), true},
      {"LoneLowAtStart", {0xDC00, u'a'}, std::string(fffd) + "a", true},
      {"LoneLowInMiddle",
       {u'a', 0xDFFF, u'b'},
       "a" + std::string(fffd) + "b",
       true},
      {"LoneLowAtEnd", {u'a', 0xDE00}, "a" + std::string(fffd), true},
      {"ReversedPair", {0xDC00, 0xD800}, std::string(fffd) + fffd, true},
      {"HighBeforePair",
       {0xD800, 0xD800, 0xDC00},
       std::string(fffd) + "\xF0\x90\x80\x80",
       true},
      {"LowAfterPair",
       {0xD800, 0xDC00, 0xDC00},
       "\xF0\x90\x80\x80" + std::string(fffd),
       true},
      {"HighThenZero", {0xD800, 0, u'a'}, std::string(fffd) + '\0' + "a", true},
  };
}

}  // namespace tavrelo::testing
