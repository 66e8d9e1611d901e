// Finding each entry's tail with AVX2 and PDEP; nothing on other
// processors.
#include "store/entry_tails.h"

#include "store/line_feeds.h"

#include <array>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVRELO_TAIL_FINDER 1
#include <immintrin.h>
#endif

namespace tavrelo {

// One round searches this many 64-byte blocks; a block holds at most 13
// line feeds that end an entry's third line.
constexpr std::size_t kBlocksPerRound = 64;
constexpr std::size_t kMostThirdsPerBlock = 13;
constexpr std::size_t kMostTailsPerRound =
    kBlocksPerRound * kMostThirdsPerBlock;

struct EntryTailFinder::Buffers {
  // Written two at a time past the count, whatever the count.
  std::array<std::uint32_t, kMostTailsPerRound + 2> thirdLineFeeds;
  std::array<EntryTail, kMostTailsPerRound> tails;
};

EntryTailFinder::EntryTailFinder(const TailAnswers& answers)
    : answers_(&answers) {
  // Left uninitialised: every element is written before it is read.
  if (EntryTailFinderAvailable()) buffers_.reset(new Buffers);
}

void EntryTailFinder::Start(std::string_view bytes) {
  bytes_ = bytes;
  position_ = 0;
  nextBlock_ = 0;
  lineFeeds_ = 0;
  // Positions are 32 bits; an entry of gigabytes takes the slow way.
  stopped_ = buffers_ == nullptr ||
             bytes.size() >= std::numeric_limits<std::uint32_t>::max() / 2;
}

EntryTailFinder::~EntryTailFinder() = default;

TailLines SplitTail(std::string_view tail) {
  const std::size_t feed = tail.find('\n');
  std::string_view groupKey = tail.substr(0, feed);
  if (!groupKey.empty() && groupKey.back() == '\r') groupKey.remove_suffix(1);
  return {groupKey, tail.substr(feed + 1)};
}

#if defined(TAVRELO_TAIL_FINDER)
namespace {

constexpr std::uint64_t EveryFifthBit(int first) {
  std::uint64_t bits = 0;
  for (int bit = first; bit < 64; bit += 5) bits |= std::uint64_t{1} << bit;
  return bits;
}

// Which of a block's line feeds end third lines, by the number of line
// feeds before the block modulo 5: the ranks r, r + 5, r + 10... among them,
// where (feeds before + r) % 5 == 2.
constexpr std::array<std::uint64_t, 5> kThirdsAfter = {
    EveryFifthBit(2), EveryFifthBit(1), EveryFifthBit(0), EveryFifthBit(4),
    EveryFifthBit(3)};

#define TAVRELO_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))

struct BlockBits {
  std::uint64_t lineFeeds;
  bool endOfData;  // the block holds 0x1A
};

TAVRELO_TARGET inline BlockBits BitsOf(const char* block) {
  const __m256i low =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i high = _mm256_loadu_si256(
      reinterpret_cast<const __m256i*>(block + kLineFeedBlock / 2));
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i end = _mm256_set1_epi8(kEndOfData);
  const auto lowFeeds = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed)));
  const auto highFeeds = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed)));
  const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(low, end),
                                       _mm256_cmpeq_epi8(high, end));
  return {lowFeeds | (std::uint64_t{highFeeds} << 32),
          _mm256_testz_si256(ends, ends) == 0};
}

// Where the second line feed after `from` is, or npos when the bytes end
// first or a 0x1A byte comes before it.
std::size_t SecondLineFeedAfter(std::string_view bytes, std::size_t from) {
  for (int found = 0; found < 2; ++found) {
    const void* feed =
        std::memchr(bytes.data() + from, '\n', bytes.size() - from);
    if (feed == nullptr) return std::string_view::npos;
    const std::size_t at = static_cast<const char*>(feed) - bytes.data();
    if (std::memchr(bytes.data() + from, kEndOfData, at - from) != nullptr) {
      return std::string_view::npos;
    }
    if (found == 1) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

// 32 bytes of ones, then 32 of zeros: the 32 bytes from (32 - n) on keep the
// first n bytes of a vector.
alignas(64) constexpr std::array<std::uint8_t, 64> kFirstBytes = [] {
  std::array<std::uint8_t, 64> bytes{};
  for (std::size_t i = 0; i < 32; ++i) bytes[i] = 0xFF;
  return bytes;
}();

// The answer bits of `slot` when it holds the `size` bytes of `tail`, else 0.
TAVRELO_TARGET inline std::uint8_t AnswerIn(const TailAnswers::Slot& slot,
                                            __m256i tail, std::uint32_t size) {
  const __m256i bytes =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(slot.bytes.data()));
  const bool holds = slot.size == size &&
                     _mm256_movemask_epi8(_mm256_cmpeq_epi8(tail, bytes)) == -1;
  return holds ? static_cast<std::uint8_t>(slot.answer) : std::uint8_t{0};
}

// The answer remembered for the tail of `size` bytes (under 32) at the start
// of `window`; kUnknown when it is not in the first two slots searched.
TAVRELO_TARGET inline TailAnswer LookUp(const TailAnswers& answers,
                                        __m256i window, std::uint32_t size) {
  const __m256i tail = _mm256_and_si256(
      window, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                  kFirstBytes.data() + 32 - size)));
  const __m128i first = _mm256_castsi256_si128(tail);
  const std::size_t slot = TailAnswers::SlotOf(
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(first)),
      static_cast<std::uint64_t>(_mm_extract_epi64(first, 1)), size);
  // Both slots, with no branch: which one holds the tail is not guessable.
  return static_cast<TailAnswer>(
      AnswerIn(answers.slots()[slot], tail, size) |
      AnswerIn(answers.slots()[(slot + 1) % TailAnswers::kSlots], tail, size));
}

struct TailRound {
  std::size_t tails;     // tails written
  std::size_t position;  // where the next entry begins
  bool stopped;          // an entry is not whole in the bytes
};

// Each tail runs to the second line feed after its third line's: within
// the next 32 bytes for the usual short group key. A function of its own,
// so that the compiler keeps nothing of the finder in memory.
TAVRELO_TARGET TailRound TailsOf(std::string_view bytes,
                                 const TailAnswers& answers,
                                 const std::uint32_t* thirds,
                                 std::size_t thirdCount, std::size_t position,
                                 EntryTail* tails) {
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i end = _mm256_set1_epi8(kEndOfData);
  std::size_t tailCount = 0;
  for (std::size_t i = 0; i < thirdCount; ++i) {
    const std::size_t tailStart = thirds[i] + std::size_t{1};
    // Reads at most 32 bytes past the end, which kReadPastEnd allows.
    const __m256i window = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(bytes.data() + tailStart));
    const auto feeds = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(window, feed)));
    const auto ends = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(window, end)));
    const std::uint32_t second = _tzcnt_u32(_blsr_u32(feeds));  // 32: none
    std::size_t lineFeed = tailStart + second;
    TailAnswer answer = TailAnswer::kUnknown;
    if (second == 32 || (ends & _bzhi_u32(~0u, second)) != 0) {
      lineFeed = SecondLineFeedAfter(bytes, tailStart);
    } else {
      answer = LookUp(answers, window, second);
    }
    if (lineFeed >= bytes.size()) {
      // Not whole here, or cut by 0x1A: the scanner's.
      return {tailCount, position, true};
    }
    // Written always, kept unless known not to match: no branch to guess.
    tails[tailCount] = {static_cast<std::uint32_t>(position),
                        static_cast<std::uint32_t>(tailStart),
                        static_cast<std::uint32_t>(lineFeed), answer};
    tailCount += answer != TailAnswer::kNo;
    position = lineFeed + 1;
  }
  return {tailCount, position, false};
}

}  // namespace

// Collects, into `thirds`, the line feeds that end third lines in the next
// round of blocks, and returns how many. The bytes begin an entry, so line
// feed number n (from 0) ends a third line when n % 5 == 2.
TAVRELO_TARGET std::size_t EntryTailFinder::SearchRound(std::uint32_t* thirds) {
  // Locals, so that the stores below keep nothing of the finder's state
  // in memory.
  const char* bytes = bytes_.data();
  const std::size_t lastBlock = bytes_.size() - kLineFeedBlock;  // size >= 64
  std::size_t at = nextBlock_;
  // Fewer than 2^32: the bytes are (see Start).
  auto lineFeeds = static_cast<std::uint32_t>(lineFeeds_);
  std::uint32_t* out = thirds;
  for (std::size_t block = 0; block < kBlocksPerRound && at <= lastBlock;
       ++block, at += kLineFeedBlock) {
    const BlockBits bits = BitsOf(bytes + at);
    if (bits.endOfData) {
      stopped_ = true;  // the scanner cuts the data there
      break;
    }
    std::uint64_t picked =
        _pdep_u64(kThirdsAfter[lineFeeds % 5], bits.lineFeeds);
    const auto count = static_cast<std::size_t>(_mm_popcnt_u64(picked));
    const auto base = static_cast<std::uint32_t>(at);
    // Most blocks hold at most two; writing two always spares a branch.
    out[0] = base + static_cast<std::uint32_t>(_tzcnt_u64(picked));
    picked = _blsr_u64(picked);
    out[1] = base + static_cast<std::uint32_t>(_tzcnt_u64(picked));
    for (std::size_t i = 2; i < count; ++i) {
      picked = _blsr_u64(picked);
      out[i] = base + static_cast<std::uint32_t>(_tzcnt_u64(picked));
    }
    out += count;
    lineFeeds += static_cast<std::uint32_t>(_mm_popcnt_u64(bits.lineFeeds));
  }
  nextBlock_ = at;
  lineFeeds_ = lineFeeds;
  return static_cast<std::size_t>(out - thirds);
}

TAVRELO_TARGET std::span<const EntryTail> EntryTailFinder::Next() {
  if (stopped_) return {};
  std::uint32_t* thirds = buffers_->thirdLineFeeds.data();
  std::size_t thirdCount = 0;
  // A round without any, within a very long line, goes on to the next.
  while (thirdCount == 0) {
    if (stopped_ || nextBlock_ + kLineFeedBlock > bytes_.size()) {
      stopped_ = true;
      return {};
    }
    thirdCount = SearchRound(thirds);
  }

  const TailRound round = TailsOf(bytes_, *answers_, thirds, thirdCount,
                                  position_, buffers_->tails.data());
  position_ = round.position;
  stopped_ = stopped_ || round.stopped;
  return {buffers_->tails.data(), round.tails};
}

bool EntryTailFinderAvailable() {
  // PDEP is microcoded, and slow, on AMD's family 17h.
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt") && !__builtin_cpu_is("amdfam17h");
  }();
  return available;
}

#else

std::span<const EntryTail> EntryTailFinder::Next() { return {}; }

bool EntryTailFinderAvailable() { return false; }

#endif

}  // namespace tavrelo
