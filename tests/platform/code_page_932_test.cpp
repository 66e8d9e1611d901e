// Directories under the Japanese ANSI code page 932, where characters take
// one or two bytes and best fit would map some look-alikes onto a backslash.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "guarded_narrow.h"
#include "platform/platform.h"

namespace tavrelo::platform {
namespace {

class CodePage932Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 932u) << "the test's locale was not applied";
  }
};

TEST_F(CodePage932Test, DoubleByteCharactersConvertExactly) {
  EXPECT_EQ(Narrow(u"\u3042"), "\x82\xA0");
  // The second byte of this character is 0x5C, the backslash's byte.
  EXPECT_EQ(Narrow(u"\u30BD"), "\x83\x5C");
  EXPECT_EQ(Narrow(u"\uFF3C"), "\x81\x5F");
  EXPECT_EQ(Narrow(u"C:\\data"), "C:\\data");
}

TEST_F(CodePage932Test, CharactersWithoutAnExactFormAreRefused) {
  // Best fit would give 'e' and a real backslash.
  EXPECT_EQ(Narrow(u"caf\u00E9"), std::nullopt);
  EXPECT_EQ(Narrow(u"data\u00A5"), std::nullopt);
  EXPECT_EQ(Narrow({u'd', 0xD800}), std::nullopt);
}

// Fewer units than bytes of room is not enough: the bytes must fit.
TEST_F(CodePage932Test, LimitCountsBytes) {
  EXPECT_EQ(Narrow(u"\u3042\u3042", 5), "\x82\xA0\x82\xA0");
  EXPECT_EQ(Narrow(u"\u3042\u3042\u3042", 5), std::nullopt);
  EXPECT_EQ(Narrow(u"a\u3042\u3042", 5), std::nullopt);
  EXPECT_TRUE(Narrow(std::u16string(129, u'\u3042')).has_value());
  EXPECT_EQ(Narrow(std::u16string(130, u'\u3042')), std::nullopt);
}

}  // namespace
}  // namespace tavrelo::platform
