// Finding the line feeds of an entry file's bytes quickly.
#include "store/line_feeds.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrelo {
namespace {

constexpr std::size_t kBlock = 64;

// Bit i is set when block[i] is a line feed; `size` is at most kBlock.
std::uint64_t FeedMask(const char* block, std::size_t size) {
#if defined(__SSE2__)
  if (size == kBlock) {
    const __m128i feed = _mm_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
      const auto bits = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
      // Each part gives 16 bits, shifted to its place in the block: a line feed at byte 37 is bit
      // 5 of part 2, hence bit 37.
      mask |= std::uint64_t{bits} << (16 * part);
    }
    return mask;
  }
#endif
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < size; ++i) {
    mask |= std::uint64_t{block[i] == '\n'} << i;
  }
  return mask;
}

}  // namespace

// The first call loads the block at 0, and later ones step on by 64; once the start reaches the
// data's end the result is false and mask_ is left as it was.
bool LineFeedFinder::LoadNextBlock() {
  if (started_) {
    blockStart_ += kBlock;
  } else {
    started_ = true;
  }
  if (blockStart_ >= data_.size()) return false;
  mask_ = FeedMask(data_.data() + blockStart_,
                   std::min(kBlock, data_.size() - blockStart_));
  return true;
}

std::size_t LineFeedFinder::CountRest() {
  std::size_t count = static_cast<std::size_t>(std::popcount(mask_));
  mask_ = 0;
  // The current block's feeds were counted from mask_, so the rest starts after it, or at 0 when
  // no block is loaded yet.
  const std::size_t restStart = started_ ? blockStart_ + kBlock : 0;
  if (restStart < data_.size())
    count += CountLineFeeds(data_.substr(restStart));
  // At or past the end, so that a later LoadNextBlock returns false.
  blockStart_ = std::max(restStart, data_.size());
  started_ = true;
  return count;
}

std::size_t CountLineFeeds(std::string_view data) {
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + kBlock <= data.size(); i += kBlock) {
    count += static_cast<std::size_t>(
        std::popcount(FeedMask(data.data() + i, kBlock)));
  }
  // Fewer than 64 bytes remain: of 150, two blocks cover 128 and this counts 22.
  return count + static_cast<std::size_t>(
                     std::count(data.begin() + i, data.end(), '\n'));
}

}  // namespace tavrelo
