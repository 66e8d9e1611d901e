// Walking the entries of an entry file a piece at a time: a call that only
// reads the file holds one piece of it and one entry, whatever its size,
// and parses each piece while it is still in the processor's cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_bytes.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_tails.h"

namespace tavrelo {

class EntryFileStream {
 public:
  static constexpr std::size_t kPieceBytes = 256 * 1024;

  explicit EntryFileStream(std::size_t pieceBytes = kPieceBytes)
      : pieceBytes_(pieceBytes) {}
  ~EntryFileStream();
  EntryFileStream(const EntryFileStream&) = delete;
  EntryFileStream& operator=(const EntryFileStream&) = delete;

  EntryFileState Open(const std::string& path);

  // As EntryScanner::Next over the whole file. The entry's lines hold until
  // the next call.
  EntryScanner::Step Next(RawEntry& entry) {
    EntryScanner::Step step;
    while ((step = scanner_.Next(entry)) == EntryScanner::Step::kNeedMore) {
      if (!Refill()) return EntryScanner::Step::kEnd;
    }
    return step;
  }

  // As EntryScanner::SkipRest over the whole file.
  EntryScanner::Step SkipRest();

  // Walks the entries left as Next does, but hands `visit` only each
  // entry's bytes (with its last line end, if it has one) and its tail (the
  // fourth and fifth lines, from the first byte of the fourth to the last line
  // feed, which is left out, maybe with a CR before it), which is where queries
  // look. `visit` also gets the answer remembered in `answers` for the tail,
  // which may be kUnknown even when it is there; entries whose tail it
  // remembers as kNo may be passed over. `visit` returns false to stop: the
  // walk then returns kEntry and the stream goes on after that entry. Both
  // views hold until the next call, and are followed by at least
  // kReadableAfterTail readable bytes.
  template <typename Visit>
  EntryScanner::Step VisitTails(const TailAnswers& answers, Visit&& visit);

  // What remembering a tail's answer reads.
  static constexpr std::size_t kReadableAfterTail = TailAnswers::kShortTail;

  // Whether reading failed after the file was opened: then the steps
  // returned do not describe the file.
  bool failed() const { return failed_; }

 private:
  // Keeps the bytes from where the scanner stopped and reads more after
  // them. False, and failed() from then on, when the read fails.
  bool Refill();

  // Scans on from `offset` bytes into the buffer.
  void ScanFrom(std::size_t offset) {
    scanned_ = offset;
    scanner_ = EntryScanner(buffer_.view().substr(offset), final_);
  }

  // Where the scanner stands in the buffer.
  std::size_t ScannerOffset() const { return scanned_ + scanner_.position(); }

  std::size_t pieceBytes_;
  std::intptr_t file_ = -1;
  platform::FileBytes buffer_;
  EntryScanner scanner_{std::string_view(), false};
  std::size_t scanned_ = 0;  // where the scanner's bytes begin in the buffer
  bool final_ = false;       // the buffer holds the end of the file
  bool failed_ = false;
};

template <typename Visit>
EntryScanner::Step EntryFileStream::VisitTails(const TailAnswers& answers,
                                               Visit&& visit) {
  static_assert(kReadableAfterTail <= platform::FileBytes::kPadding &&
                EntryTailFinder::kReadPastEnd <= platform::FileBytes::kPadding);
  EntryTailFinder finder(answers);
  for (;;) {
    // The finder takes the entries that lie in whole 64-byte blocks and do
    // not meet 0x1A; the scanner takes the rest of the piece.
    const std::size_t start = ScannerOffset();
    const std::string_view bytes = buffer_.view().substr(start);
    finder.Start(bytes);
    for (auto tails = finder.Next(); !tails.empty(); tails = finder.Next()) {
      for (const EntryTail& tail : tails) {
        const char* base = bytes.data();
        const bool goOn =
            visit(std::string_view(base + tail.entryStart,
                                   tail.lineFeed + 1 - tail.entryStart),
                  std::string_view(base + tail.tailStart,
                                   tail.lineFeed - tail.tailStart),
                  tail.answer);
        if (!goOn) {
          ScanFrom(start + tail.lineFeed + 1);
          return EntryScanner::Step::kEntry;
        }
      }
    }
    if (finder.position() > 0) ScanFrom(start + finder.position());

    RawEntry raw;
    EntryScanner::Step step;
    while ((step = scanner_.Next(raw)) == EntryScanner::Step::kEntry) {
      const char* first = raw.lines[RawEntry::kName].data();
      const char* tail = raw.lines[RawEntry::kGroupKey].data();
      const std::string_view last = raw.lines[RawEntry::kShared];
      const char* tailEnd = last.data() + last.size();
      // The entry's line end too: an empty fifth line is nothing without it.
      const char* entryEnd = buffer_.view().data() + ScannerOffset();
      if (!visit(std::string_view(first, entryEnd - first),
                 std::string_view(tail, tailEnd - tail),
                 TailAnswer::kUnknown)) {
        return step;
      }
    }
    if (step != EntryScanner::Step::kNeedMore) return step;
    if (!Refill()) return EntryScanner::Step::kEnd;
  }
}

}  // namespace tavrelo
