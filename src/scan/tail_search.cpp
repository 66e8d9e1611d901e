// The AVX2 kernels of the entry tail finder, in 64-bit and 32-bit x86 code
// alike; nothing on other processors.
#include "scan/tail_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "scan/avx2_masks.h"
#include "scan/line_feeds.h"

namespace tavrelo::scan {

#if defined(TAVRELO_AVX2_KERNELS)
namespace {

// The bit operations on byte masks, by their short names.
using namespace avx2;

// Which of a block's line feeds end third lines, by the block's phase.
constexpr std::array<ByteMask, 5> kThirdsAfter = RanksOf(2);

// The line feeds of 32 bytes, a bit each.
TAVRELO_AVX2_TARGET inline std::uint32_t FeedsOf(__m256i bytes) {
  return MaskOf(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')));
}

// The line feeds of the block at `block`; its 0x1A bytes are or-ed into
// `ends`.
#if defined(__x86_64__)
TAVRELO_AVX2_TARGET inline ByteMask LineFeedsAt(const char* block,
                                                __m256i& ends) {
  const __m256i low =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  const __m256i end = _mm256_set1_epi8(kEndOfData);
  ends = _mm256_or_si256(ends, _mm256_or_si256(_mm256_cmpeq_epi8(low, end),
                                               _mm256_cmpeq_epi8(high, end)));
  return ByteMaskOf(FeedsOf(low), FeedsOf(high));
}
#else
// 32-bit code has eight vector registers. A register that gathers the
// 0x1A bytes while the blocks are searched makes the compiler keep every
// block it loads in memory too; the 0x1A bytes are looked for afterwards,
// in a loop of their own (EndsIn), over bytes still in the cache.
TAVRELO_AVX2_TARGET inline ByteMask LineFeedsAt(const char* block, __m256i&) {
  return FeedsOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block)));
}

TAVRELO_AVX2_TARGET inline __m256i EndsIn(const char* from, const char* to) {
  const __m256i end = _mm256_set1_epi8(kEndOfData);
  __m256i ends = _mm256_setzero_si256();
  for (; from < to; from += 32) {
    ends = _mm256_or_si256(
        ends,
        _mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), end));
  }
  return ends;
}
#endif

// Appends to `out` where the line feeds of the block at `at` that end third
// lines are, by the block's phase; returns the end of what it wrote.
TAVRELO_AVX2_TARGET inline std::uint32_t* PickThirds(std::uint32_t* out,
                                                     ByteMask lineFeeds,
                                                     std::size_t phase,
                                                     std::size_t at) {
  ByteMask picked = Deposit(kThirdsAfter[phase], lineFeeds);
  const std::size_t count = BitsSet(picked);
  const auto base = static_cast<std::uint32_t>(at);
  // Most blocks hold at most two; writing two always spares a branch.
  out[0] = base + LowestBit(picked);
  picked = WithoutLowestBit(picked);
  out[1] = base + LowestBit(picked);
  if (count > 2) [[unlikely]] {
    for (std::size_t i = 2; i < count; ++i) {
      picked = WithoutLowestBit(picked);
      out[i] = base + LowestBit(picked);
    }
  }
  return out + count;
}

// 32 bytes of ones, then 32 of zeros: the 32 bytes from (32 - n) on keep the
// first n bytes of a vector.
alignas(64) constexpr std::array<std::uint8_t, 64> kFirstBytes = [] {
  std::array<std::uint8_t, 64> bytes{};
  for (std::size_t i = 0; i < 32; ++i) bytes[i] = 0xFF;
  return bytes;
}();

using ShortTails = TailAnswers::ShortTails;
using LongTails = TailAnswers::LongTails;

TAVRELO_AVX2_TARGET inline bool Holds(const ShortTails::Slot& slot,
                                      __m256i tail) {
  const __m256i bytes =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(slot.bytes.data()));
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(tail, bytes)) == -1;
}

TAVRELO_AVX2_TARGET inline bool Holds(const LongTails::Slot& slot, __m256i low,
                                      __m256i high) {
  const auto* bytes = reinterpret_cast<const __m256i*>(slot.bytes.data());
  return _mm256_movemask_epi8(_mm256_and_si256(
             _mm256_cmpeq_epi8(low, _mm256_load_si256(bytes)),
             _mm256_cmpeq_epi8(high, _mm256_load_si256(bytes + 1)))) == -1;
}

// The answer in the slot that `slot` starts the search at, or in the next;
// kUnknown when it is in neither: most tails sit in the first. A free
// slot's bytes are not to be read. (No lambda here: it would be compiled
// without the vector instructions that its arguments need.)
template <typename Table, typename... Vectors>
TAVRELO_AVX2_TARGET inline TailAnswer FirstTwoSlots(const Table& table,
                                                    std::size_t slot,
                                                    Vectors... tail) {
  const TailAnswer* known = table.answers();
  if (known[slot] != TailAnswer::kUnknown &&
      Holds(table.slots()[slot], tail...)) {
    return known[slot];
  }
  const std::size_t next = (slot + 1) % Table::kSlots;
  return known[next] != TailAnswer::kUnknown &&
                 Holds(table.slots()[next], tail...)
             ? known[next]
             : TailAnswer::kUnknown;
}

// Where the search for the tail folded into `folded` begins in `Table`.
template <typename Table>
TAVRELO_AVX2_TARGET inline std::size_t SlotOfFolded(const Table&,
                                                    __m128i folded) {
#if defined(__i386__)
  // The four products in one vector multiply, xor-ed across the vector:
  // the six general registers of 32-bit code are all the walk's.
  constexpr auto& kFactors = Table::SlotHash::kHalfFactors;
  const __m128i products =
      _mm_mullo_epi32(folded, _mm_setr_epi32(static_cast<int>(kFactors[0]),
                                             static_cast<int>(kFactors[1]),
                                             static_cast<int>(kFactors[2]),
                                             static_cast<int>(kFactors[3])));
  const __m128i pairs =
      _mm_xor_si128(products, _mm_shuffle_epi32(products, 0x4E));
  const __m128i all = _mm_xor_si128(pairs, _mm_shuffle_epi32(pairs, 0xB1));
  return Table::SlotHash::OfHash(
      static_cast<std::uint32_t>(_mm_cvtsi128_si32(all)));
#else
  std::uint64_t words[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(words), folded);
  return Table::SlotHash::OfFolded(words[0], words[1]);
#endif
}

TAVRELO_AVX2_TARGET inline __m128i Folded(__m256i bytes) {
  return _mm_xor_si128(_mm256_castsi256_si128(bytes),
                       _mm256_extracti128_si256(bytes, 1));
}

// A tail as the finder sees it: the 32 bytes from its start, and where in
// them its line feed is (32 when not within them).
struct TailWindow {
  __m256i bytes;
  std::uint32_t feeds;  // bit i: bytes[i] is a line feed
  std::uint32_t lineFeed;
};

// Each tail runs to the second line feed after its third line's: within
// the next 32 bytes for the usual short group key. Reads at most 32 bytes
// past the end, which kReadPastEnd allows.
TAVRELO_AVX2_TARGET inline TailWindow WindowAt(const char* tailStart) {
  const __m256i bytes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tailStart));
  const std::uint32_t feeds = FeedsOf(bytes);
  return {bytes, feeds, _tzcnt_u32(_blsr_u32(feeds))};
}

// The 32 bytes from (31 - n) on keep the first n + 1 bytes of a vector: the
// tail and its line feed, then zeros, as a slot holds them.
TAVRELO_AVX2_TARGET inline __m256i KeptUpTo(__m256i bytes, std::uint32_t n) {
  return _mm256_and_si256(bytes,
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                              kFirstBytes.data() + 31 - n)));
}

// The answer remembered for the short tail of `window`; kUnknown when it is
// not in the first two slots searched.
TAVRELO_AVX2_TARGET inline TailAnswer LookUp(const ShortTails& tails,
                                             const TailWindow& window) {
  const __m256i tail = KeptUpTo(window.bytes, window.lineFeed);
  return FirstTwoSlots(tails, SlotOfFolded(tails, Folded(tail)), tail);
}

// A tail that `window` showed to be longer: where its line feed is in the
// 64 bytes from its start (64 when not within them), and the answer
// remembered for it if it is within them. Reads at most 64 bytes past the
// end, which kReadPastEnd allows.
struct LongTail {
  std::uint32_t lineFeed;
  TailAnswer answer;
};

TAVRELO_AVX2_TARGET inline LongTail LookUpLong(const LongTails& tails,
                                               const TailWindow& window,
                                               const char* tailStart) {
  const __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tailStart + 32));
  std::uint32_t highFeeds = FeedsOf(high);
  // The first 32 bytes hold one line feed or none: the tail's is the first
  // or the second of the next 32.
  if (window.feeds == 0) highFeeds = _blsr_u32(highFeeds);
  const std::uint32_t inHigh = _tzcnt_u32(highFeeds);
  if (inHigh == 32) return {64, TailAnswer::kUnknown};
  const __m256i keptHigh = KeptUpTo(high, inHigh);
  return {
      32 + inHigh,
      FirstTwoSlots(
          tails,
          SlotOfFolded(tails, Folded(_mm256_xor_si256(window.bytes, keptHigh))),
          window.bytes, keptHigh)};
}

// Walks the entries of `thirds` while their tails are short, end before
// `searched` and are remembered, and no more than `most` of them kYes; without
// `kLimited`, there are too few thirds to reach `most`. A function of its own,
// so that the compiler keeps nothing of the finder in memory.
template <bool kLimited>
TAVRELO_AVX2_TARGET KnownTailRun CountKnownTails(
    const char* bytes, std::size_t searched, const TailAnswers& answers,
    const std::uint32_t* thirds, std::size_t thirdCount, std::size_t position,
    std::size_t most) {
  std::size_t yes = 0;
  std::size_t walked = 0;
  std::uint32_t unknownLineFeed = 0;
  const ShortTails& shortTails = answers.shortTails();
  const LongTails* longTails = answers.longTails();
  for (; walked < thirdCount; ++walked) {
    const std::size_t tailStart = thirds[walked] + std::size_t{1};
    const TailWindow window = WindowAt(bytes + tailStart);
    std::uint32_t lineFeed = window.lineFeed;
    TailAnswer answer;
    if (lineFeed < 32) [[likely]] {
      answer = LookUp(shortTails, window);
    } else {
      // Longer tails than any remembered, or than 63 bytes, are Take's.
      if (longTails == nullptr) break;
      const LongTail tail = LookUpLong(*longTails, window, bytes + tailStart);
      if (tail.lineFeed == 64) break;
      lineFeed = tail.lineFeed;
      answer = tail.answer;
    }
    // So are those that run on into bytes not searched.
    if (tailStart + lineFeed >= searched) break;
    if (answer == TailAnswer::kUnknown) {
      unknownLineFeed = lineFeed;
      break;
    }
    // Counted without a branch: which tails match is not guessable.
    const std::size_t isYes = answer == TailAnswer::kYes;
    if (kLimited && yes + isYes > most) break;
    yes += isYes;
    position = tailStart + lineFeed + 1;
  }
  return {walked, yes, position, unknownLineFeed};
}

}  // namespace

// The bytes begin an entry, so line feed number n (from 0) ends a third
// line when n % 5 == 2.
TAVRELO_AVX2_TARGET TailRound SearchTailRound(std::string_view text,
                                              std::size_t at,
                                              std::uint8_t startPhase,
                                              std::uint32_t* thirds) {
  // Blocks hold at most a fifth of their bytes, rounded up, of line feeds
  // that end a third line.
  static_assert(kTailRoundBytes / kBlockBytes * ((kBlockBytes + 4) / 5) + 2 <=
                kMostThirdsPerRound);
  const char* bytes = text.data();
  const std::size_t first = at;
  // The last block may run on past the bytes, into the kTailReadPastEnd
  // after them: whatever line feeds it finds there end no entry within the
  // bytes, and only entries within them are walked.
  const std::size_t roundEnd = std::min(text.size(), at + kTailRoundBytes);
  std::size_t phase = startPhase;
  std::uint32_t* out = thirds;
  __m256i ends = _mm256_setzero_si256();
  // Two blocks a step: the phase that the next step needs waits for one
  // table load a step, not one a block.
  for (; at + kBlockBytes < roundEnd; at += 2 * kBlockBytes) {
    // The 0x1A bytes are gathered for the round (in 64-bit code): a 0x1A is
    // rare, a branch per block is not.
    const ByteMask firstBlock = LineFeedsAt(bytes + at, ends);
    const ByteMask second = LineFeedsAt(bytes + at + kBlockBytes, ends);
    const std::size_t firstFeeds = BitsSet(firstBlock);
    out = PickThirds(out, firstBlock, phase, at);
    out = PickThirds(out, second, kModuloFive[phase + firstFeeds],
                     at + kBlockBytes);
    phase = kModuloFive[phase + firstFeeds + BitsSet(second)];
  }
  if (at < roundEnd) {
    const ByteMask block = LineFeedsAt(bytes + at, ends);
    out = PickThirds(out, block, phase, at);
    phase = kModuloFive[phase + BitsSet(block)];
    at += kBlockBytes;
  }
#if !defined(__x86_64__)
  ends = EndsIn(bytes + first, bytes + at);
#endif
  const bool endsData = !_mm256_testz_si256(ends, ends);
  std::size_t dataEnd = std::string_view::npos;
  if (endsData) [[unlikely]] {
    // The data ends at the round's first 0x1A: so do the thirds found.
    dataEnd = text.find(kEndOfData, first);
    out = std::lower_bound(thirds, out, dataEnd);
  }
  return {static_cast<std::size_t>(out - thirds), at,
          static_cast<std::uint8_t>(phase), endsData, dataEnd};
}

TAVRELO_AVX2_TARGET KnownTailRun WalkKnownTailsUnlimited(
    const char* bytes, std::size_t searched, const TailAnswers& answers,
    const std::uint32_t* thirds, std::size_t thirdCount, std::size_t position) {
  return CountKnownTails<false>(bytes, searched, answers, thirds, thirdCount,
                                position, thirdCount);
}

TAVRELO_AVX2_TARGET KnownTailRun WalkKnownTailsUpTo(
    const char* bytes, std::size_t searched, const TailAnswers& answers,
    const std::uint32_t* thirds, std::size_t thirdCount, std::size_t position,
    std::size_t most) {
  return CountKnownTails<true>(bytes, searched, answers, thirds, thirdCount,
                               position, most);
}

TAVRELO_AVX2_TARGET ShortTail
FindShortTail(const char* tailStart, const TailAnswers::ShortTails& tails) {
  const TailWindow window = WindowAt(tailStart);
  if (window.lineFeed == 32) return {32, TailAnswer::kUnknown};
  return {window.lineFeed, LookUp(tails, window)};
}

#else

// Never called: FastPathsOn() is false where the kernels are not compiled.
TailRound SearchTailRound(std::string_view text, std::size_t, std::uint8_t,
                          std::uint32_t*) {
  return {0, text.size(), 0, false, std::string_view::npos};
}

KnownTailRun WalkKnownTailsUnlimited(const char*, std::size_t,
                                     const TailAnswers&, const std::uint32_t*,
                                     std::size_t, std::size_t position) {
  return {0, 0, position, 0};
}

KnownTailRun WalkKnownTailsUpTo(const char*, std::size_t, const TailAnswers&,
                                const std::uint32_t*, std::size_t,
                                std::size_t position, std::size_t) {
  return {0, 0, position, 0};
}

ShortTail FindShortTail(const char*, const TailAnswers::ShortTails&) {
  return {32, TailAnswer::kUnknown};
}

#endif

}  // namespace tavrelo::scan
