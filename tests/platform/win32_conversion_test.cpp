// The system's own UTF-8 conversions (MultiByteToWideChar and
// WideCharToMultiByte, called here directly) against the portable ones that
// the POSIX backend uses, and the library's Win32 conversions against both:
// both builds must give the same entry files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/unicode.h"
#include "platform/platform.h"
#include "unicode_cases.h"

namespace tavrelo {
namespace {

using testing::Utf16Case;
using testing::Utf8Case;

// MultiByteToWideChar's decoding, with `flags`; `refused` tells whether it
// failed (with MB_ERR_INVALID_CHARS: found the bytes ill-formed).
std::u16string SystemUtf16(const std::string& text, DWORD flags,
                           bool& refused) {
  refused = false;
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed =
      MultiByteToWideChar(CP_UTF8, flags, text.data(), length, nullptr, 0);
  if (needed <= 0) {
    refused = true;
    return {};
  }
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  const int written =
      MultiByteToWideChar(CP_UTF8, flags, text.data(), length,
                          reinterpret_cast<wchar_t*>(out.data()), needed);
  EXPECT_EQ(written, needed);
  return out;
}

std::u16string SystemUtf16(const std::string& text) {
  bool refused = false;
  std::u16string out = SystemUtf16(text, 0, refused);
  EXPECT_FALSE(refused) << "without MB_ERR_INVALID_CHARS nothing is refused";
  return out;
}

// WideCharToMultiByte's encoding.
std::string SystemUtf8(const std::u16string& text) {
  if (text.empty()) return {};
  const auto source = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, source, length, nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, source, length, out.data(), needed, nullptr,
                      nullptr);
  return out;
}

// What the library's Win32 backend gives.
std::u16string LibraryUtf16(const std::string& text) {
  std::u16string out;
  platform::AppendUtf16(text, out);
  return out;
}

std::string LibraryUtf8(const std::u16string& text) {
  std::string out;
  platform::AppendUtf8(text, out);
  return out;
}

std::u16string PortableUtf16(const std::string& text) {
  std::u16string out;
  unicode::AppendUtf16FromUtf8(text, out);
  return out;
}

std::string PortableUtf8(const std::u16string& text) {
  std::string out;
  unicode::AppendUtf8FromUtf16(text, out);
  return out;
}

template <typename Text>
std::string Hex(const Text& text) {
  std::ostringstream out;
  out << std::hex << std::uppercase;
  for (const auto unit : text) {
    out << ' '
        << static_cast<unsigned>(
               static_cast<std::make_unsigned_t<decltype(unit)>>(unit));
  }
  return out.str();
}

// Wine 8's MultiByteToWideChar, as measured, where it departs from ours:
//  - when fewer bytes remain than a lead byte announces, it gives one U+FFFD
//    and drops every remaining byte, ASCII included ("E0 41" gives only
//    U+FFFD where ours gives U+FFFD "A");
//  - a lead byte whose first trail lies in 80..BF but outside the lead's own
//    range (overlong, surrogate, past U+10FFFF) is one part together with
//    that trail ("E0 80 AF" gives two U+FFFD where ours gives three).
// Inputs where the system agrees with this model and not with ours are
// reported, not hidden: the library writes different files for them on
// Wine and on POSIX.
std::u16string Wine8Utf16(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0) {
      out.push_back(testing::kFffd);
      ++i;
      continue;
    }
    if (text.size() - i < length) {
      out.push_back(testing::kFffd);
      break;
    }
    const auto first = static_cast<unsigned char>(text[i + 1]);
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (first < 0x80 || first > 0xBF) {
      out.push_back(testing::kFffd);
      i += 1;
      continue;
    }
    if (first < low || first > high) {
      out.push_back(testing::kFffd);
      i += 2;
      continue;
    }
    std::size_t end = i + 2;
    while (end < i + length &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      ++end;
    }
    if (end < i + length) {
      out.push_back(testing::kFffd);
      i = end;
      continue;
    }
    unicode::AppendUtf16FromUtf8(text.substr(i, length), out);
    i += length;
  }
  return out;
}

// Checks one input's decoding. The library must give the portable result
// whatever the input; the system must agree with the portable decoder on
// well-formed input (so that the library's own decoding gives what the
// system would) and in refusing exactly the input that ours finds
// ill-formed; on ill-formed input
// (which the library decodes itself) a system result that the Wine 8 model
// predicts is logged as a known difference, any other difference fails.
bool DecodingAgrees(const std::string& bytes, std::string& knownDifference,
                    std::string& failure) {
  const std::u16string system = SystemUtf16(bytes);
  const std::u16string portable = PortableUtf16(bytes);
  const std::u16string library = LibraryUtf16(bytes);
  const bool wellFormed = unicode::IsWellFormedUtf8(bytes);
  bool refused = false;
  SystemUtf16(bytes, MB_ERR_INVALID_CHARS, refused);
  const std::string input = "bytes" + Hex(bytes) + ": ";
  if (library != portable) {
    failure = input + "library" + Hex(library) + ", portable" + Hex(portable);
    return false;
  }
  if (refused == wellFormed) {
    failure = input + (refused ? "refused by the system, well-formed to us"
                               : "taken by the system, ill-formed to us");
    return false;
  }
  if (system == portable) return true;
  const std::string report =
      input + "system" + Hex(system) + ", portable" + Hex(portable);
  if (!wellFormed && system == Wine8Utf16(bytes)) {
    knownDifference = report;
  } else {
    failure = report;
  }
  return false;
}

class SystemUtf8DecodingTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(SystemUtf8DecodingTest, MatchesThePortableDecoding) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(Hex(LibraryUtf16(c.utf8)), Hex(c.utf16));
  std::string knownDifference;
  std::string failure;
  if (!DecodingAgrees(c.utf8, knownDifference, failure)) {
    EXPECT_EQ(failure, "") << "an unknown difference";
    if (!knownDifference.empty()) {
      std::printf("KNOWN WINE 8 DIFFERENCE %s\n", knownDifference.c_str());
      RecordProperty("known_wine8_difference", knownDifference);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SystemUtf8DecodingTest,
                         ::testing::ValuesIn(testing::Utf8Cases()),
                         [](const auto& caseInfo) {
                           return caseInfo.param.label;
                         });

class SystemUtf16EncodingTest : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(SystemUtf16EncodingTest, MatchesThePortableEncoding) {
  const Utf16Case& c = GetParam();
  EXPECT_EQ(Hex(SystemUtf8(c.utf16)), Hex(c.utf8))
      << "input units:" << Hex(c.utf16);
  EXPECT_EQ(Hex(LibraryUtf8(c.utf16)), Hex(c.utf8))
      << "input units:" << Hex(c.utf16);
}

INSTANTIATE_TEST_SUITE_P(Table, SystemUtf16EncodingTest,
                         ::testing::ValuesIn(testing::Utf16Cases()),
                         [](const auto& caseInfo) {
                           return caseInfo.param.label;
                         });

TEST(SystemConversions, EveryScalarValueMatches) {
  const std::u16string all = testing::EveryScalarValue();
  const std::string utf8 = SystemUtf8(all);
  EXPECT_TRUE(utf8 == PortableUtf8(all));
  EXPECT_TRUE(LibraryUtf8(all) == utf8);
  EXPECT_TRUE(SystemUtf16(utf8) == all);
  EXPECT_TRUE(LibraryUtf16(utf8) == all);
}

// Every sequence of up to four bytes drawn from the bytes where the rules
// change (ASCII, trail ranges, lead ranges, bytes that never occur).
TEST(SystemConversions, ShortByteSequencesMatch) {
  const unsigned char boundaries[] = {
      0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
      0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
      0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  std::vector<std::string> failures;
  std::vector<std::string> knownDifferences;
  std::size_t knownCount = 0;
  std::string bytes;
  const auto check = [&] {
    std::string known;
    std::string failure;
    if (DecodingAgrees(bytes, known, failure)) return;
    if (!failure.empty() && failures.size() < 20) failures.push_back(failure);
    if (!known.empty()) {
      ++knownCount;
      if (knownDifferences.size() < 5) knownDifferences.push_back(known);
    }
  };
  for (const unsigned char a : boundaries) {
    bytes.assign(1, static_cast<char>(a));
    check();
    for (const unsigned char b : boundaries) {
      bytes.assign({static_cast<char>(a), static_cast<char>(b)});
      check();
      for (const unsigned char c : boundaries) {
        bytes.assign(
            {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        check();
        for (const unsigned char d : boundaries) {
          bytes.assign({static_cast<char>(a), static_cast<char>(b),
                        static_cast<char>(c), static_cast<char>(d)});
          check();
        }
      }
    }
  }
  for (const std::string& failure : failures) {
    ADD_FAILURE() << "an unknown difference: " << failure;
  }
  if (knownCount > 0) {
    std::printf("KNOWN WINE 8 DIFFERENCES in %zu inputs, for example:\n",
                knownCount);
    for (const std::string& known : knownDifferences) {
      std::printf("  %s\n", known.c_str());
    }
    RecordProperty("known_wine8_differences", std::to_string(knownCount));
  }
}

// Every sequence of up to three units drawn from the surrogate boundaries.
TEST(SystemConversions, ShortUnitSequencesMatch) {
  const char16_t boundaries[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF,
                                 0x0800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00,
                                 0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF};
  std::vector<std::string> mismatches;
  std::u16string units;
  const auto check = [&] {
    const std::string system = SystemUtf8(units);
    const std::string portable = PortableUtf8(units);
    const std::string library = LibraryUtf8(units);
    if ((system != portable || library != portable) && mismatches.size() < 20) {
      mismatches.push_back("units" + Hex(units) + ": system" + Hex(system) +
                           ", library" + Hex(library) + ", portable" +
                           Hex(portable));
    }
  };
  for (const char16_t a : boundaries) {
    units.assign(1, a);
    check();
    for (const char16_t b : boundaries) {
      units.assign({a, b});
      check();
      for (const char16_t c : boundaries) {
        units.assign({a, b, c});
        check();
      }
    }
  }
  for (const std::string& mismatch : mismatches) ADD_FAILURE() << mismatch;
}

}  // namespace
}  // namespace tavrelo
