// Finding each entry's tail: its last two lines, the group key and the
// shared flag, which are all that counting entries and choosing the one to
// fetch look at. On processors with AVX2 and a fast PDEP the line feeds of
// a block of bytes (a word's bits) become a bit mask, and PDEP picks out
// every fifth of them, so an entry costs a few instructions rather than five
// line walks.
//
// The finder stops at the first 0x1A, which ends the data, and before an
// entry that the end of the bytes cuts. Elsewhere, and from there on,
// callers walk the entries with EntryScanner instead.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "scan/avx2_masks.h"
#include "store/tail_answers.h"

namespace tavrelo {

struct EntryTail {
  std::uint32_t entryStart;  // the entry's first byte
  std::uint32_t tailStart;   // the first byte of its fourth line
  std::uint32_t lineFeed;    // the line feed that ends its fifth line
  TailAnswer answer;         // as remembered for the tail's bytes
};

// A tail's two lines: the group key line without its line end, and the
// shared flag line, which may keep a CR at its end (its number is the same).
struct TailLines {
  std::string_view groupKey;
  std::string_view shared;
};

// `tail` as EntryFileStream::CountMatches hands it out: one line feed between
// the two lines.
TailLines SplitTail(std::string_view tail);

class EntryTailFinder {
 public:
  // Bytes that EntryTailFinder may read past the end of the bytes given.
  static constexpr std::size_t kReadPastEnd = 64;

  // Tails are looked up in `answers`; those not found there are asked of
  // `judge`, if there is one. Both must outlive the finder.
  explicit EntryTailFinder(const TailAnswers& answers,
                           TailJudge* judge = nullptr);
  EntryTailFinder(const EntryTailFinder&) = delete;
  EntryTailFinder& operator=(const EntryTailFinder&) = delete;

  // Starts over on `bytes`, which begin on an entry's first line and are
  // followed by kReadPastEnd readable bytes; they must outlive the search.
  void Start(std::string_view bytes);

  // Walks on over the entries whose tails `answers` remembers, or that the
  // judge answers, counting those answered kYes, and returns the count.
  // Stops before an entry whose tail it has no answer for or runs on past
  // the blocks searched so far, before the one that would make the count
  // pass `most`, and where the finder is done.
  std::size_t CountKnown(std::size_t most);

  // The entry where CountKnown stopped, ended by a line feed, with its
  // tail's answer if remembered (kUnknown otherwise). False when the finder
  // is done: it then yields nothing more.
  bool Take(EntryTail& tail);

  // Where the first entry not walked begins, once Take has returned false:
  // the rest is for EntryScanner, which knows the rules for a last line
  // without a line feed.
  std::size_t position() const { return position_; }

 private:
  // The third line feeds that one round can find: in 4 KiB, at most a
  // fifth of each 32-byte block's bytes, rounded up (64-byte blocks give
  // fewer), and two more, written past the count.
  static constexpr std::size_t kRoundBytes = 4096;
  static constexpr std::size_t kMostThirdsPerRound =
      kRoundBytes / 32 * ((32 + 4) / 5) + 2;

  // Finds the next round's third line feeds; false when there are none.
  bool NextRound();
  std::size_t SearchRound(std::uint32_t* thirds);

  // Where the bytes searched end: known free of 0x1A before it.
  std::size_t Searched() const { return std::min(nextBlock_, bytes_.size()); }

  const TailAnswers* answers_;
  TailJudge* judge_;
  std::string_view bytes_;
  std::size_t position_ = 0;    // where the next entry begins
  std::size_t nextBlock_ = 0;   // the first block not searched
  std::size_t thirdCount_ = 0;  // third line feeds found in this round
  std::size_t nextThird_ = 0;   // the first of them not walked
  std::uint8_t phase_ = 0;      // line feeds before nextBlock_, modulo 5
  bool stopped_ = true;         // no more rounds
  bool runs_;                   // the finder runs on this processor
  // Left uninitialised, so that a finder costs nothing to make: every
  // element is written before it is read.
  std::array<std::uint32_t, kMostThirdsPerRound> thirdLineFeeds_;
};

}  // namespace tavrelo
