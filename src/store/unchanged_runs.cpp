// The bulk judgement of entries that a save copies, with AVX2 and PDEP in
// 64-bit and 32-bit x86 code alike.
#include "store/unchanged_runs.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "store/block_masks.h"
#include "store/line_feeds.h"
#include "store/printer_entry.h"

namespace tavrelo {
#if defined(TAVRELO_BLOCK_MASKS)
namespace {

using block_masks::BitsSet;
using block_masks::BlockMaskOf;
using block_masks::Deposit;
using block_masks::kModuloFive;
using block_masks::LowestBit;
using block_masks::MaskOf;

// A line longer than a field has at least this many bytes between its line
// feeds: a field's bytes, one more, and its CR.
constexpr std::size_t kShortestLongGap = kMaxTextLength + 2;
// Such a gap holds at least this many whole blocks, wherever it starts.
constexpr std::size_t kBlocksOfALongLine =
    (kShortestLongGap - (kMaskBlock - 1)) / kMaskBlock;
static_assert(kBlocksOfALongLine >= 1);

// What the judgement asks of each byte of a block, a bit each.
struct ByteClasses {
  BlockMask feeds = 0;
  BlockMask returns = 0;
  BlockMask stops = 0;     // zero or 0x1A
  BlockMask nonAscii = 0;  // 0x80 and above
  BlockMask trailing = 0;  // 0x80-0xBF, a UTF-8 continuation byte
  BlockMask leading = 0;   // 0xC2-0xDF, a two-byte sequence's lead
};

struct HalfClasses {
  std::uint32_t feeds, returns, stops, nonAscii, trailing, leading;
};

TAVRELO_BLOCK_TARGET inline HalfClasses HalfClassesAt(const char* bytes) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i stops =
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kEndOfData)));
  // As signed bytes, 0x80-0xBF lie below -64 and 0xC2-0xDF within -62..-33.
  const __m256i leading =
      _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-63)),
                       _mm256_cmpgt_epi8(_mm256_set1_epi8(-32), v));
  return {MaskOf(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
          MaskOf(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))),
          MaskOf(stops),
          MaskOf(v),
          MaskOf(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v)),
          MaskOf(leading)};
}

TAVRELO_BLOCK_TARGET inline ByteClasses ClassesAt(const char* block) {
  const HalfClasses low = HalfClassesAt(block);
#if defined(__x86_64__)
  const HalfClasses high = HalfClassesAt(block + 32);
#else
  const HalfClasses& high = low;
#endif
  return {BlockMaskOf(low.feeds, high.feeds),
          BlockMaskOf(low.returns, high.returns),
          BlockMaskOf(low.stops, high.stops),
          BlockMaskOf(low.nonAscii, high.nonAscii),
          BlockMaskOf(low.trailing, high.trailing),
          BlockMaskOf(low.leading, high.leading)};
}

// Where UTF-8 ends wrong among `texts`: every lead is followed by one
// continuation byte, every continuation byte follows a lead. `leadBefore`
// is 1 when the byte before the block leads a sequence.
inline BlockMask BadUtf8(const ByteClasses& classes, BlockMask texts,
                         BlockMask leadBefore) {
  const BlockMask leading = classes.leading & texts;
  const BlockMask trailing = classes.trailing & texts;
  return (classes.nonAscii & texts & ~(leading | trailing)) |
         (trailing ^ ((leading << 1) | leadBefore));
}

inline std::size_t HighestBit(BlockMask bits) {
  return kMaskBlock - 1 - static_cast<std::size_t>(std::countl_zero(bits));
}

// Which line feeds of a block end an entry's first, second and fifth
// lines, by the block's phase (the line feeds before it, modulo 5).
constexpr auto kFirstLineEnds = block_masks::RanksOf(0);
constexpr auto kSecondLineEnds = block_masks::RanksOf(1);
constexpr auto kEntryEnds = block_masks::RanksOf(4);

// An entry's last line and its line end, as four bytes from the line feed
// before it: "\n0\r\n", or "\n1\r\n" with the flag's low bit set.
constexpr std::uint32_t kFlagLine = 0x0A0D310A;
constexpr std::uint32_t kFlagLowBit = 0x100;

TAVRELO_BLOCK_TARGET std::size_t UnchangedRunEndOfBlocks(const char* bytes,
                                                         std::size_t size) {
  std::size_t runEnd = 0;
  std::size_t phase = 0;
  std::size_t blocksWithoutFeed = 0;
  BlockMask returnBefore = 0;
  BlockMask leadBefore = 0;
  for (std::size_t at = 0; at + kMaskBlock <= size; at += kMaskBlock) {
    const ByteClasses classes = ClassesAt(bytes + at);
    const BlockMask feeds = classes.feeds;
    const BlockMask entryEnds = Deposit(kEntryEnds[phase], feeds);
    BlockMask faults =
        classes.stops | (feeds & ~((classes.returns << 1) | returnBefore));
    BlockMask texts = ~BlockMask{0};
    BlockMask badText = BadUtf8(classes, texts, leadBefore);
    if (badText != 0) {
      // Byte texts keep whatever bytes they hold: judged again without
      // them, each from the byte after the first line's line feed (or the
      // block's first byte, within one) to its own line feed. Two such
      // line feeds give the bits between them by one subtraction, which
      // wraps around for a byte text that runs on into the next block.
      const BlockMask from =
          (Deposit(kFirstLineEnds[phase], feeds) << 1) | (phase == 1);
      const BlockMask to = Deposit(kSecondLineEnds[phase], feeds) << 1;
      texts = ~(to - from);
      // A lead before the block, within a byte text, leads nothing judged.
      badText = BadUtf8(classes, texts, phase == 1 ? 0 : leadBefore);
    }
    faults |= badText;
    phase = kModuloFive[phase + BitsSet(feeds)];
    blocksWithoutFeed = feeds == 0 ? blocksWithoutFeed + 1 : 0;
    if (blocksWithoutFeed >= kBlocksOfALongLine) faults |= 1;
    // Each fault lies in the entry it spoils, at or before its last line
    // feed: the run ends with the last entry before the first fault.
    BlockMask endsBefore =
        faults == 0 ? entryEnds
                    : entryEnds & ((BlockMask{1} << LowestBit(faults)) - 1);
    for (BlockMask ends = endsBefore; ends != 0;
         ends = block_masks::WithoutLowestBit(ends)) {
      // Entries are at least five line ends long: the flag's line feed
      // lies within the bytes.
      std::uint32_t flagLine;
      std::memcpy(&flagLine, bytes + at + LowestBit(ends) - 3, sizeof flagLine);
      if ((flagLine | kFlagLowBit) != kFlagLine) {
        faults = 1;
        endsBefore &= (BlockMask{1} << LowestBit(ends)) - 1;
        break;
      }
    }
    if (endsBefore != 0) runEnd = at + HighestBit(endsBefore) + 1;
    if (faults != 0) return runEnd;
    returnBefore = classes.returns >> (kMaskBlock - 1);
    leadBefore = (classes.leading & texts) >> (kMaskBlock - 1);
  }
  return runEnd;
}

}  // namespace

std::size_t UnchangedRunEnd(std::string_view bytes) {
  if (!BlockMasksAvailable() || PlainEntryScanForced()) return 0;
  return UnchangedRunEndOfBlocks(bytes.data(), bytes.size());
}

#else

std::size_t UnchangedRunEnd(std::string_view) { return 0; }

#endif
}  // namespace tavrelo
