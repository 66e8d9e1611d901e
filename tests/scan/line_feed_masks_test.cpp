// The line scanner's masks: the SSE2 compares and the word-at-a-time twin
// mark the same bytes, and both mark exactly the line feeds and the 0x1A
// bytes of a block, whatever the bytes around them.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <string>

#include "scan/line_feeds.h"

namespace tavrelo {
namespace {

using scan::kEndOfData;
using scan::kScanBlockBytes;
using scan::LineFeedMasks;
using scan::ScanMask;

// The masks a look at every byte gives.
LineFeedMasks MasksByteByByte(const char* block) {
  LineFeedMasks masks;
  for (std::size_t i = 0; i < kScanBlockBytes; ++i) {
    if (block[i] == '\n') masks.feeds |= ScanMask{1} << i;
    if (block[i] == kEndOfData) masks.ends |= ScanMask{1} << i;
  }
  return masks;
}

void ExpectAllAgree(const std::string& block) {
  ASSERT_EQ(block.size(), kScanBlockBytes);
  const LineFeedMasks exact = MasksByteByByte(block.data());
  const LineFeedMasks fast = scan::MasksOf(block.data(), block.size());
  const LineFeedMasks words = scan::MasksOfWords(block.data());
  EXPECT_EQ(fast.feeds, exact.feeds);
  EXPECT_EQ(fast.ends, exact.ends);
  EXPECT_EQ(words.feeds, exact.feeds);
  EXPECT_EQ(words.ends, exact.ends);
}

TEST(LineFeedMasks, SixteenAtATimeMatchWordAtATime) {
  // Bytes that differ from a line feed or 0x1A in one bit, the bytes whose
  // high bit a borrow could reach, and the two themselves, in every place.
  const std::array<char, 10> tricky = {'\n',   kEndOfData, '\x0B', '\x08',
                                       '\x1B', '\x1E',     '\x8A', '\x9A',
                                       '\0',   '\xFF'};
  for (const char filler : tricky) {
    for (const char marked : {'\n', kEndOfData}) {
      for (std::size_t at = 0; at < kScanBlockBytes; ++at) {
        std::string block(kScanBlockBytes, filler);
        block[at] = marked;
        SCOPED_TRACE(::testing::Message()
                     << "filler " << int{filler} << ", mark at " << at);
        ExpectAllAgree(block);
      }
    }
  }
  std::mt19937 random(20270103);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(tricky.size()));
  std::uniform_int_distribution<int> anyByte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    std::string block(kScanBlockBytes, '\0');
    for (char& byte : block) {
      const int which = pick(random);
      byte = which < static_cast<int>(tricky.size())
                 ? tricky[static_cast<std::size_t>(which)]
                 : static_cast<char>(anyByte(random));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectAllAgree(block);
  }
}

TEST(LineFeedMasks, AShortBlockMarksNothingPastItsEnd) {
  // The bytes past a short block are line feeds here: they must not count.
  std::string bytes(kScanBlockBytes, '\n');
  bytes[0] = 'a';
  bytes[2] = kEndOfData;
  const LineFeedMasks masks = scan::MasksOf(bytes.data(), 3);
  EXPECT_EQ(masks.feeds, ScanMask{0b010});
  EXPECT_EQ(masks.ends, ScanMask{0b100});
}

}  // namespace
}  // namespace tavrelo
