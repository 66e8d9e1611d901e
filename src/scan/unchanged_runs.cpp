// The bulk judgement of entries that a save copies, with AVX2 and PDEP in
// 64-bit and 32-bit x86 code alike.
#include "scan/unchanged_runs.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "scan/avx2_masks.h"
#include "scan/line_feeds.h"
#include "store/printer_entry.h"

namespace tavrelo::scan {
#if defined(TAVRELO_AVX2_KERNELS)
namespace {

// The bit operations on byte masks, by their short names.
using namespace avx2;

// A line longer than a field has at least this many bytes between its line
// feeds: a field's bytes, one more, and its CR.
constexpr std::size_t kShortestLongGap = kMaxTextLength + 2;
// Such a gap holds at least this many whole blocks, wherever it starts.
constexpr std::size_t kBlocksOfALongLine =
    (kShortestLongGap - (kBlockBytes - 1)) / kBlockBytes;
static_assert(kBlocksOfALongLine >= 1);

// What the judgement asks of each byte of a block, a bit each.
struct ByteClasses {
  ByteMask feeds = 0;
  ByteMask returns = 0;
  ByteMask stops = 0;     // zero or 0x1A
  ByteMask nonAscii = 0;  // 0x80 and above
  ByteMask trailing = 0;  // 0x80-0xBF, a UTF-8 continuation byte
  ByteMask leading = 0;   // 0xC2-0xDF, a two-byte sequence's lead
};

struct HalfClasses {
  std::uint32_t feeds, returns, stops, nonAscii, trailing, leading;
};

// Whether the signed bytes of `v` lie below `bound`.
TAVRELO_AVX2_TARGET inline __m256i Below(__m256i v, char bound) {
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(bound), v);
}

// Whether the signed bytes of `v` lie in low..high, low above -128.
TAVRELO_AVX2_TARGET inline __m256i Within(__m256i v, char low, char high) {
  return _mm256_and_si256(
      _mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(low - 1))),
      _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), v));
}

TAVRELO_AVX2_TARGET inline HalfClasses HalfClassesAt(const char* bytes) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i stops =
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kEndOfData)));
  // As signed bytes, 0x80-0xBF lie below -64 and 0xC2-0xDF within -62..-33.
  return {MaskOf(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
          MaskOf(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))),
          MaskOf(stops),
          MaskOf(v),
          MaskOf(Below(v, -64)),
          MaskOf(Within(v, -62, -33))};
}

// A block's classes from those of its 32-byte halves: two in 64-bit code;
// in 32-bit code the block is one half, taken as both.
template <typename Half>
struct Halves {
  Half low;
  Half high;

  ByteMask Of(std::uint32_t Half::*member) const {
    return ByteMaskOf(low.*member, high.*member);
  }
};

template <typename Half, Half (*HalfAt)(const char*)>
TAVRELO_AVX2_TARGET inline Halves<Half> HalvesAt(const char* block) {
#if defined(__x86_64__)
  return {HalfAt(block), HalfAt(block + 32)};
#else
  const Half only = HalfAt(block);
  return {only, only};
#endif
}

TAVRELO_AVX2_TARGET inline ByteClasses ClassesAt(const char* block) {
  using Half = HalfClasses;
  const Halves<Half> halves = HalvesAt<Half, HalfClassesAt>(block);
  return {halves.Of(&Half::feeds),    halves.Of(&Half::returns),
          halves.Of(&Half::stops),    halves.Of(&Half::nonAscii),
          halves.Of(&Half::trailing), halves.Of(&Half::leading)};
}

// Where the bytes of `texts` in a block are not ASCII and two-byte UTF-8
// characters: every lead followed by one continuation byte, every
// continuation byte after a lead. `awaited` holds the continuation bytes
// that sequences begun before the block await at its start.
inline ByteMask NotAsciiOrTwoByte(const ByteClasses& classes, ByteMask texts,
                                  ByteMask awaited) {
  const ByteMask leading = classes.leading & texts;
  const ByteMask trailing = classes.trailing & texts;
  return (classes.nonAscii & texts & ~(leading | trailing)) |
         (trailing ^ ((leading << 1) | awaited));
}

// What the full UTF-8 judgement asks besides ByteClasses, a bit each.
struct LongerSequenceClasses {
  ByteMask threeByteLeads = 0;  // 0xE0-0xEF
  ByteMask fourByteLeads = 0;   // 0xF0-0xF4
  // Leads that narrow the byte after them.
  ByteMask e0 = 0, ed = 0, f0 = 0, f4 = 0;
  ByteMask below90 = 0;  // 0x80-0x8F
  ByteMask belowA0 = 0;  // 0x80-0x9F
};

struct HalfLongerSequenceClasses {
  std::uint32_t threeByteLeads, fourByteLeads, e0, ed, f0, f4, below90, belowA0;
};

TAVRELO_AVX2_TARGET inline std::uint32_t Equal(__m256i v, int byte) {
  return MaskOf(
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(byte))));
}

TAVRELO_AVX2_TARGET inline HalfLongerSequenceClasses
HalfLongerSequenceClassesAt(const char* bytes) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  // As signed bytes: 0x80 is -128, 0x8F -113, 0x9F -97, 0xE0 -32, 0xEF -17,
  // 0xF0 -16, 0xF4 -12.
  return {MaskOf(Within(v, -32, -17)),
          MaskOf(Within(v, -16, -12)),
          Equal(v, 0xE0),
          Equal(v, 0xED),
          Equal(v, 0xF0),
          Equal(v, 0xF4),
          MaskOf(Below(v, -112)),
          MaskOf(Below(v, -96))};
}

TAVRELO_AVX2_TARGET inline LongerSequenceClasses LongerSequenceClassesAt(
    const char* block, ByteMask texts) {
  using Half = HalfLongerSequenceClasses;
  const Halves<Half> halves =
      HalvesAt<Half, HalfLongerSequenceClassesAt>(block);
  const auto of = [&](std::uint32_t Half::*member) {
    return halves.Of(member) & texts;
  };
  return {of(&Half::threeByteLeads),
          of(&Half::fourByteLeads),
          of(&Half::e0),
          of(&Half::ed),
          of(&Half::f0),
          of(&Half::f4),
          of(&Half::below90),
          of(&Half::belowA0)};
}

// Where the bytes of `texts` in the block at `block` are not well-formed
// UTF-8 without a zero byte, as Unicode's table 3-7 has it: every lead
// followed by as many continuation bytes as it announces (the first of
// them narrowed after 0xE0, 0xED, 0xF0 and 0xF4: no overlong form, no
// surrogate, nothing past U+10FFFF), and no other continuation byte.
// `awaited` holds the continuation bytes awaited at the block's start; the
// block's own are left in it for the next.
TAVRELO_AVX2_TARGET inline ByteMask NotUtf8(const char* block,
                                            const ByteClasses& classes,
                                            ByteMask texts, ByteMask& awaited) {
  const LongerSequenceClasses c = LongerSequenceClassesAt(block, texts);
  const ByteMask trailing = classes.trailing & texts;
  const ByteMask twoOn = c.threeByteLeads | c.fourByteLeads;
  const ByteMask leads = (classes.leading & texts) | twoOn;
  const ByteMask expected =
      (leads << 1) | (twoOn << 2) | (c.fourByteLeads << 3) | awaited;
  ByteMask faults =
      (classes.nonAscii & texts & ~(leads | trailing)) | (trailing ^ expected) |
      ((c.e0 << 1) & c.belowA0) | ((c.ed << 1) & trailing & ~c.belowA0) |
      ((c.f0 << 1) & c.below90) | ((c.f4 << 1) & trailing & ~c.below90);
  // A narrowing lead last in the block: its next byte is the caller's to
  // judge, one by one.
  const ByteMask narrowing = c.e0 | c.ed | c.f0 | c.f4;
  faults |= narrowing & (ByteMask{1} << (kBlockBytes - 1));
  awaited = (leads >> (kBlockBytes - 1)) | (twoOn >> (kBlockBytes - 2)) |
            (c.fourByteLeads >> (kBlockBytes - 3));
  return faults;
}

inline std::size_t HighestBit(ByteMask bits) {
  return kBlockBytes - 1 - static_cast<std::size_t>(std::countl_zero(bits));
}

// Which line feeds of a block end an entry's first, second and fifth
// lines, by the block's phase (the line feeds before it, modulo 5).
constexpr auto kFirstLineEnds = RanksOf(0);
constexpr auto kSecondLineEnds = RanksOf(1);
constexpr auto kEntryEnds = RanksOf(4);

// An entry's last line and its line end, as four bytes from the line feed
// before it: "\n0\r\n", or "\n1\r\n" with the flag's low bit set.
constexpr std::uint32_t kFlagLine = 0x0A0D310A;
constexpr std::uint32_t kFlagLowBit = 0x100;

TAVRELO_AVX2_TARGET std::size_t UnchangedRunEndOfBlocks(const char* bytes,
                                                        std::size_t size) {
  std::size_t runEnd = 0;
  std::size_t phase = 0;
  std::size_t blocksWithoutFeed = 0;
  ByteMask returnBefore = 0;
  ByteMask awaited = 0;  // continuation bytes due at the block's start
  for (std::size_t at = 0; at + kBlockBytes <= size; at += kBlockBytes) {
    const ByteClasses classes = ClassesAt(bytes + at);
    const ByteMask feeds = classes.feeds;
    const ByteMask entryEnds = Deposit(kEntryEnds[phase], feeds);
    ByteMask faults =
        classes.stops | (feeds & ~((classes.returns << 1) | returnBefore));
    // Most blocks hold ASCII and two-byte characters only, in every line.
    ByteMask badText = NotAsciiOrTwoByte(classes, ~ByteMask{0}, awaited);
    if (badText == 0) {
      awaited = classes.leading >> (kBlockBytes - 1);
    } else {
      // Byte texts keep whatever bytes they hold: judged again without
      // them, each from the byte after the first line's line feed (or the
      // block's first byte, within one) to its own line feed. Two such
      // line feeds give the bits between them by one subtraction, which
      // wraps around for a byte text that runs on into the next block.
      const ByteMask from =
          (Deposit(kFirstLineEnds[phase], feeds) << 1) | (phase == 1);
      const ByteMask to = Deposit(kSecondLineEnds[phase], feeds) << 1;
      const ByteMask texts = ~(to - from);
      // Awaited in a byte text, the bytes are not judged: a text's lead
      // leaves no continuation byte due past its line's CR.
      if (phase == 1) awaited = 0;
      badText = NotAsciiOrTwoByte(classes, texts, awaited);
      if (badText == 0) {
        awaited = (classes.leading & texts) >> (kBlockBytes - 1);
      } else {
        // Characters of three or four bytes, or faults: the full judgement.
        badText = NotUtf8(bytes + at, classes, texts, awaited);
      }
    }
    faults |= badText;
    phase = kModuloFive[phase + BitsSet(feeds)];
    blocksWithoutFeed = feeds == 0 ? blocksWithoutFeed + 1 : 0;
    if (blocksWithoutFeed >= kBlocksOfALongLine) faults |= 1;
    // Each fault lies in the entry it spoils, at or before its last line
    // feed: the run ends with the last entry before the first fault.
    ByteMask endsBefore =
        faults == 0 ? entryEnds
                    : entryEnds & ((ByteMask{1} << LowestBit(faults)) - 1);
    for (ByteMask ends = endsBefore; ends != 0; ends = WithoutLowestBit(ends)) {
      // Entries are at least five line ends long: the flag's line feed
      // lies within the bytes.
      std::uint32_t flagLine;
      std::memcpy(&flagLine, bytes + at + LowestBit(ends) - 3, sizeof flagLine);
      if ((flagLine | kFlagLowBit) != kFlagLine) {
        faults = 1;
        endsBefore &= (ByteMask{1} << LowestBit(ends)) - 1;
        break;
      }
    }
    if (endsBefore != 0) runEnd = at + HighestBit(endsBefore) + 1;
    if (faults != 0) return runEnd;
    returnBefore = classes.returns >> (kBlockBytes - 1);
  }
  return runEnd;
}

}  // namespace

std::size_t UnchangedRunEnd(std::string_view bytes) {
  if (!FastPathsOn()) return 0;
  return UnchangedRunEndOfBlocks(bytes.data(), bytes.size());
}

#else

std::size_t UnchangedRunEnd(std::string_view) { return 0; }

#endif
}  // namespace tavrelo::scan
