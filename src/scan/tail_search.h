// The AVX2 kernels of the entry tail finder (store/entry_tails.h): the
// search, a round of blocks at a time, for the line feeds that end each
// entry's third line, and the walk over the tails after them whose answers
// are remembered. The finder decides when to search, when to ask its judge
// and where to stop; these run only where FastPathsOn() held when the
// finder was made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/tail_answers.h"

namespace tavrelo::scan {

// Bytes that the kernels may read past the end of the bytes given.
inline constexpr std::size_t kTailReadPastEnd = 64;

// The bytes one round searches, and the most third line feeds that it can
// find in them: at most a fifth of each 32-byte block's bytes, rounded up
// (64-byte blocks give fewer), and two more, written past the count.
inline constexpr std::size_t kTailRoundBytes = 4096;
inline constexpr std::size_t kMostThirdsPerRound =
    kTailRoundBytes / 32 * ((32 + 4) / 5) + 2;

struct TailRound {
  std::size_t thirdCount;  // third line feeds written
  std::size_t nextBlock;   // the first block not searched
  std::uint8_t phase;      // line feeds before nextBlock, modulo 5
  // Whether the round's blocks hold a 0x1A, which ends the data and with it
  // the thirds found; if so, where the first of them within the bytes is
  // (npos when it lies past them, in the bytes read past the end).
  bool endsData;
  std::size_t dataEnd;
};

// Writes into `thirds` (room for kMostThirdsPerRound) where the line feeds
// that end third lines are in the round of blocks from `at`, a block
// boundary `phase` line feeds (modulo 5) past the first byte of `bytes`,
// which begins an entry and is followed by kTailReadPastEnd readable bytes.
TailRound SearchTailRound(std::string_view bytes, std::size_t at,
                          std::uint8_t phase, std::uint32_t* thirds);

struct KnownTailRun {
  std::size_t walked;    // thirds walked
  std::size_t yes;       // tails among them remembered as kYes
  std::size_t position;  // where the next entry begins
  // Where the line feed that ends the next entry's tail is, from the tail's
  // start, when the walk stopped because no answer is remembered for a
  // tail that could be; 0 otherwise.
  std::uint32_t unknownLineFeed;
};

// Walks the entries after `thirds`, from `position`, while their tails are
// at most TailAnswers::kLongTail bytes, end before `searched` and are
// remembered in `answers`, and no more than `most` of them are kYes.
// Two functions, one without the count's limit: most walks cannot reach it,
// and their loop spares the compare.
KnownTailRun WalkKnownTailsUnlimited(const char* bytes, std::size_t searched,
                                     const TailAnswers& answers,
                                     const std::uint32_t* thirds,
                                     std::size_t thirdCount,
                                     std::size_t position);
KnownTailRun WalkKnownTailsUpTo(const char* bytes, std::size_t searched,
                                const TailAnswers& answers,
                                const std::uint32_t* thirds,
                                std::size_t thirdCount, std::size_t position,
                                std::size_t most);

inline KnownTailRun WalkKnownTails(const char* bytes, std::size_t searched,
                                   const TailAnswers& answers,
                                   const std::uint32_t* thirds,
                                   std::size_t thirdCount, std::size_t position,
                                   std::size_t most) {
  return most >= thirdCount
             ? WalkKnownTailsUnlimited(bytes, searched, answers, thirds,
                                       thirdCount, position)
             : WalkKnownTailsUpTo(bytes, searched, answers, thirds, thirdCount,
                                  position, most);
}

struct ShortTail {
  std::uint32_t lineFeed;  // from the tail's start; 32 when not within 32
  TailAnswer answer;       // as remembered, when the line feed is within 32
};

// The tail at `tailStart`, followed by 32 readable bytes, if it is short.
ShortTail FindShortTail(const char* tailStart,
                        const TailAnswers::ShortTails& tails);

}  // namespace tavrelo::scan
