// Finding the line feeds of an entry file's bytes, and the 0x1A byte that
// ends its data, in one pass: 64 bytes at a time into bit masks, so that a
// short line costs a few instructions rather than a call to memchr.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrelo {

inline constexpr std::size_t kLineFeedBlock = 64;
inline constexpr char kEndOfData = '\x1A';

struct BlockMasks {
  std::uint64_t feeds = 0;  // bit i: block[i] is a line feed
  std::uint64_t ends = 0;   // bit i: block[i] is 0x1A
};

#if !defined(__SSE2__)
// Eight bits, bit i set when byte i of the little-endian word `bytes` equals
// `wanted`: the classic exact zero-byte test, then the high bits gathered.
inline std::uint64_t ByteMatches(std::uint64_t bytes, char wanted) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x =
      bytes ^ (0x0101010101010101ULL * static_cast<unsigned char>(wanted));
  const std::uint64_t zeroHighBits = ~(((x & kLow7) + kLow7) | x | kLow7);
  return ((zeroHighBits >> 7) * 0x0102040810204080ULL) >> 56;
}
#endif

// The masks of a block of at most 64 bytes.
inline BlockMasks MasksOf(const char* block, std::size_t size) {
  BlockMasks masks;
#if defined(__SSE2__)
  if (size == kLineFeedBlock) {
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i end = _mm_set1_epi8(kEndOfData);
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
      const auto feeds = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
      const auto ends = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, end)));
      masks.feeds |= std::uint64_t{feeds} << (16 * part);
      masks.ends |= std::uint64_t{ends} << (16 * part);
    }
    return masks;
  }
#else
  if (size == kLineFeedBlock) {
    for (std::size_t word = 0; word < kLineFeedBlock / 8; ++word) {
      std::uint64_t bytes;
      std::memcpy(&bytes, block + 8 * word, 8);
      masks.feeds |= ByteMatches(bytes, '\n') << (8 * word);
      masks.ends |= ByteMatches(bytes, kEndOfData) << (8 * word);
    }
    return masks;
  }
#endif
  for (std::size_t i = 0; i < size; ++i) {
    masks.feeds |= std::uint64_t{block[i] == '\n'} << i;
    masks.ends |= std::uint64_t{block[i] == kEndOfData} << i;
  }
  return masks;
}

// Walks the line feeds of a file's data, which ends at the first 0x1A byte
// or at the end of the bytes.
class LineFeedFinder {
 public:
  static constexpr std::size_t kNone = std::string_view::npos;

  explicit LineFeedFinder(std::string_view bytes)
      : bytes_(bytes), dataEnd_(bytes.size()) {}

  // The position of the first line feed after the one returned last (from
  // the start at first), or kNone at the end of the data.
  std::size_t Next() {
    while (mask_ == 0) {
      if (nextBlock_ >= dataEnd_) return kNone;
      LoadNextBlock();
    }
    const auto bit = static_cast<std::size_t>(std::countr_zero(mask_));
    mask_ &= mask_ - 1;
    return blockStart_ + bit;
  }

  // The number of line feeds after the one returned last.
  std::size_t CountRest() {
    std::size_t count = static_cast<std::size_t>(std::popcount(mask_));
    mask_ = 0;
    while (nextBlock_ < dataEnd_) {
      LoadNextBlock();
      count += static_cast<std::size_t>(std::popcount(mask_));
      mask_ = 0;
    }
    return count;
  }

  // Where the data ends; final once Next has returned kNone or CountRest
  // has run.
  std::size_t DataEnd() const { return dataEnd_; }

 private:
  void LoadNextBlock() {
    blockStart_ = nextBlock_;
    nextBlock_ += kLineFeedBlock;
    const BlockMasks masks =
        MasksOf(bytes_.data() + blockStart_,
                std::min(kLineFeedBlock, dataEnd_ - blockStart_));
    mask_ = masks.feeds;
    if (masks.ends != 0) {
      const auto cut = static_cast<std::size_t>(std::countr_zero(masks.ends));
      dataEnd_ = blockStart_ + cut;
      mask_ &= (std::uint64_t{1} << cut) - 1;  // cut < 64
    }
  }

  std::string_view bytes_;
  std::size_t dataEnd_;
  std::size_t blockStart_ = 0;  // where the bits of mask_ start
  std::size_t nextBlock_ = 0;
  std::uint64_t mask_ = 0;  // line feeds of the block not returned yet
};

}  // namespace tavrelo
