// Finding each entry's tail: its last two lines, the group key and the
// shared flag, which are all that counting entries and choosing the one to
// fetch look at. On processors with AVX2 and a fast PDEP the line feeds of
// 64 bytes at a time become a bit mask, and PDEP picks out every fifth of
// them, so an entry costs a few instructions rather than five line walks.
//
// Elsewhere (and for the rest of the bytes when a 0x1A byte or the end of
// the file is near) callers walk the entries with EntryScanner instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "store/tail_answers.h"

namespace tavrelo {

// Whether this processor runs EntryTailFinder; when false, Next never
// yields a tail.
bool EntryTailFinderAvailable();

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

// `tail` as EntryFileStream::VisitTails hands it out: one line feed between
// the two lines.
TailLines SplitTail(std::string_view tail);

class EntryTailFinder {
 public:
  // Bytes that EntryTailFinder may read past the end of the bytes given.
  static constexpr std::size_t kReadPastEnd = 64;

  // A tail's answer is looked up in `answers`, which must outlive the
  // finder; it may be kUnknown even when remembered there.
  explicit EntryTailFinder(const TailAnswers& answers);
  ~EntryTailFinder();
  EntryTailFinder(const EntryTailFinder&) = delete;
  EntryTailFinder& operator=(const EntryTailFinder&) = delete;

  // Starts over on `bytes`, which begin on an entry's first line and are
  // followed by kReadPastEnd readable bytes; they must outlive the search.
  void Start(std::string_view bytes);

  // The next entries, in order, each ended by a line feed, but for those
  // whose tail `answers` remembers as kNo; empty when the finder is done.
  // Valid until the next call.
  std::span<const EntryTail> Next();

  // Where the first entry not yielded begins, once Next has returned empty:
  // the rest is for EntryScanner, which knows the rules for 0x1A and for a
  // last line without a line feed.
  std::size_t position() const { return position_; }

 private:
  struct Buffers;

  std::size_t SearchRound(std::uint32_t* thirds);

  const TailAnswers* answers_;
  std::string_view bytes_;
  std::size_t position_ = 0;     // where the next entry begins
  std::size_t nextBlock_ = 0;    // the first 64-byte block not searched
  std::uint64_t lineFeeds_ = 0;  // line feeds before nextBlock_
  bool stopped_ = true;          // done, or a block held 0x1A
  std::unique_ptr<Buffers> buffers_;
};

}  // namespace tavrelo
