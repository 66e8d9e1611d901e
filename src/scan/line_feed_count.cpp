// Counting line feeds 64 bytes at a time with AVX2, where saves and fetches
// count those of the rest of a file.
#include "scan/avx2_masks.h"
#include "scan/line_feeds.h"

namespace tavrelo::scan {

#if defined(TAVRELO_AVX2_KERNELS)
TAVRELO_AVX2_TARGET std::size_t CountLineFeedsOfBlocksWide(const char* bytes,
                                                           std::size_t size,
                                                           std::size_t& at) {
  std::size_t count = 0;
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i end = _mm256_set1_epi8(kEndOfData);
  while (at + kCountBlockBytes <= size) {
    // Byte counters: each block adds at most 2 to each, so 127 blocks fit.
    __m256i counters = _mm256_setzero_si256();
    for (int block = 0; block < 127 && at + kCountBlockBytes <= size; ++block) {
      const __m256i low =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
      const __m256i high =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 32));
      const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(low, end),
                                           _mm256_cmpeq_epi8(high, end));
      if (!_mm256_testz_si256(ends, ends)) {
        size = at;  // stop before this block
        break;
      }
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(low, feed));
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(high, feed));
      at += kCountBlockBytes;
    }
    const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    const __m128i pairs = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                        _mm256_extracti128_si256(sums, 1));
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(pairs)) +
             static_cast<std::size_t>(
                 _mm_cvtsi128_si32(_mm_unpackhi_epi64(pairs, pairs)));
  }
  return count;
}
#else
// Never called: FastPathsOn() is false where the kernels are not compiled.
std::size_t CountLineFeedsOfBlocksWide(const char*, std::size_t, std::size_t&) {
  return 0;
}
#endif

}  // namespace tavrelo::scan
