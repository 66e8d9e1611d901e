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

#include "scan/byte_words.h"
#include "scan/fast_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrelo::scan {

// The bulk count of CountLineFeedsOfBlocks takes 64 bytes at a time, in
// 32-bit code as in 64-bit: it adds byte counters in vector registers and
// keeps no mask in a general one.
inline constexpr std::size_t kCountBlockBytes = 64;
// The byte that ends an entry file's data wherever it stands.
inline constexpr char kEndOfData = '\x1A';

// The line scanner's masks are as wide as the processor's words: a block of
// 64 bytes on 64-bit processors, of 32 on 32-bit ones, where a 64-bit mask
// takes two registers and its every operation two instructions or a call.
using ScanMask = std::uintptr_t;
inline constexpr std::size_t kScanBlockBytes = 8 * sizeof(ScanMask);

// The line feeds and 0x1A bytes of one block of the line scanner.
struct LineFeedMasks {
  ScanMask feeds = 0;  // bit i: block[i] is a line feed
  ScanMask ends = 0;   // bit i: block[i] is 0x1A
};

// Eight bits, bit i set when byte i of the little-endian word `bytes` equals
// `wanted`: the classic exact zero-byte test, then the high bits gathered.
inline std::uint64_t ByteMatches(std::uint64_t bytes, char wanted) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x =
      bytes ^ (0x0101010101010101ULL * static_cast<unsigned char>(wanted));
  const std::uint64_t zeroHighBits = ~(((x & kLow7) + kLow7) | x | kLow7);
  return ((zeroHighBits >> 7) * 0x0102040810204080ULL) >> 56;
}

// The masks of a whole block of kScanBlockBytes bytes, a 64-bit word at a
// time: the plain twin of MasksOf's SSE2 compares, for targets without
// them.
inline LineFeedMasks MasksOfWords(const char* block) {
  LineFeedMasks masks;
  for (std::size_t word = 0; word < kScanBlockBytes / 8; ++word) {
    std::uint64_t bytes;
    std::memcpy(&bytes, block + 8 * word, 8);
    masks.feeds |= static_cast<ScanMask>(ByteMatches(bytes, '\n'))
                   << (8 * word);
    masks.ends |= static_cast<ScanMask>(ByteMatches(bytes, kEndOfData))
                  << (8 * word);
  }
  return masks;
}

// As CountLineFeedsOfBlocks, with AVX2: only while FastPathsOn().
std::size_t CountLineFeedsOfBlocksWide(const char* bytes, std::size_t size,
                                       std::size_t& at);

// Counts the line feeds in the whole 64-byte blocks from `at` on, up to the
// first block that holds 0x1A; `at` moves to the first block not counted.
inline std::size_t CountLineFeedsOfBlocks(const char* bytes, std::size_t size,
                                          std::size_t& at) {
  if (FastPathsOn()) return CountLineFeedsOfBlocksWide(bytes, size, at);
  std::size_t count = 0;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i end = _mm_set1_epi8(kEndOfData);
  while (at + kCountBlockBytes <= size) {
    // Byte counters: each block adds at most 4 to each, so 63 blocks fit.
    __m128i counters = _mm_setzero_si128();
    for (int block = 0; block < 63 && at + kCountBlockBytes <= size; ++block) {
      __m128i parts[4];
      __m128i ends = _mm_setzero_si128();
      for (int part = 0; part < 4; ++part) {
        parts[part] = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(bytes + at + 16 * part));
        ends = _mm_or_si128(ends, _mm_cmpeq_epi8(parts[part], end));
      }
      if (_mm_movemask_epi8(ends) != 0) {
        size = at;  // stop before this block
        break;
      }
      for (const __m128i& part : parts) {
        counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(part, feed));
      }
      at += kCountBlockBytes;
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(
                 _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#else
  (void)bytes;
  (void)size;
  (void)at;
#endif
  return count;
}

// The masks of a block of at most kScanBlockBytes bytes.
inline LineFeedMasks MasksOf(const char* block, std::size_t size) {
  if (size < kScanBlockBytes) {
    // A short last block, copied into a whole one whose other bytes are
    // zeros, neither line feeds nor 0x1A: a copy costs less than a look at
    // every byte.
    char whole[kScanBlockBytes] = {};
    std::memcpy(whole, block, size);
    return MasksOf(whole, kScanBlockBytes);
  }
#if defined(__SSE2__)
  LineFeedMasks masks;
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i end = _mm_set1_epi8(kEndOfData);
  for (std::size_t part = 0; part < kScanBlockBytes / 16; ++part) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const auto feeds = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
    const auto ends = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, end)));
    masks.feeds |= ScanMask{feeds} << (16 * part);
    masks.ends |= ScanMask{ends} << (16 * part);
  }
  return masks;
#else
  return MasksOfWords(block);
#endif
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
  std::size_t CountRemaining() {
    std::size_t count = CountBits(mask_);
    mask_ = 0;
    // Whole blocks in bulk; a block with 0x1A, and the last, one by one.
    count += CountLineFeedsOfBlocks(bytes_.data(), dataEnd_, nextBlock_);
    while (nextBlock_ < dataEnd_) {
      LoadNextBlock();
      count += CountBits(mask_);
      mask_ = 0;
    }
    return count;
  }

  // Where the data ends; final once Next has returned kNone or
  // CountRemaining has run.
  std::size_t DataEndOffset() const { return dataEnd_; }

 private:
  void LoadNextBlock() {
    blockStart_ = nextBlock_;
    nextBlock_ += kScanBlockBytes;
    const LineFeedMasks masks =
        MasksOf(bytes_.data() + blockStart_,
                std::min(kScanBlockBytes, dataEnd_ - blockStart_));
    mask_ = masks.feeds;
    if (masks.ends != 0) {
      const auto cut = static_cast<std::size_t>(std::countr_zero(masks.ends));
      dataEnd_ = blockStart_ + cut;
      mask_ &= (ScanMask{1} << cut) - 1;  // cut < kScanBlockBytes
    }
  }

  std::string_view bytes_;
  std::size_t dataEnd_;
  std::size_t blockStart_ = 0;  // where the bits of mask_ start
  std::size_t nextBlock_ = 0;
  ScanMask mask_ = 0;  // line feeds of the block not returned yet
};

}  // namespace tavrelo::scan
