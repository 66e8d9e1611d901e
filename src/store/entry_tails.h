// Finding each entry's tail: its last two lines, the group key and the
// shared flag, which are all that counting entries and choosing the one to
// fetch look at. Where the AVX2 fast paths run (scan/fast_paths.h), the
// kernels of scan/tail_search.h turn the line feeds of a block of bytes into
// a bit mask and pick out every fifth of them with PDEP, so that an entry
// costs a few instructions rather than five line walks; the finder here
// decides what to do with the tails they find.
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

#include "scan/tail_search.h"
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
  static constexpr std::size_t kReadPastEnd = scan::kTailReadPastEnd;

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
  // Finds the next round's third line feeds; false when there are none.
  bool NextRound();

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
  bool runs_;                   // FastPathsOn() when the finder was made
  // Left uninitialised, so that a finder costs nothing to make: every
  // element is written before it is read.
  std::array<std::uint32_t, scan::kMostThirdsPerRound> thirdLineFeeds_;
};

}  // namespace tavrelo
