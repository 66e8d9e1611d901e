// Walking the entries of an entry file a piece at a time: a call that only
// reads the file holds one piece of it and one entry, and parses each piece
// while it is still in the processor's cache. A stream that keeps only what
// the fields need holds no more than a piece and five short lines, whatever
// the longest line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file_bytes.h"
#include "platform/platform.h"
#include "store/entry_file_format.h"
#include "store/entry_file_state.h"
#include "store/entry_scanner.h"
#include "store/entry_tails.h"

namespace tavrelo {

class EntryFileStream {
 public:
  static constexpr std::size_t kPieceBytes = platform::kFilePieceBytes;

  // What the stream keeps of a line.
  enum class Lines {
    kWhole,       // every byte: the entries are the file's own lines
    kFieldsOnly,  // what decides the entry's fields: a text line of more
                  // than kFieldDecidingBytes + 1 bytes is cut to those
                  // bytes and one more; a long fifth line becomes "0" or
                  // "1". The entries decode as the file's own.
  };

  explicit EntryFileStream(std::size_t pieceBytes = kPieceBytes,
                           Lines lines = Lines::kWhole)
      : pieceBytes_(pieceBytes), fieldsOnly_(lines == Lines::kFieldsOnly) {}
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

  // As EntryScanner::SkipRemainingEntries over the whole file.
  EntryScanner::Step SkipRemainingEntries();

  // Where CountMatches stopped.
  enum class CountStop {
    kReachedMost,  // `count` reached `most`; the stream goes on after the
                   // entry that brought it there
    kEnd,          // the file ended after a whole entry (or reading failed)
    kIncomplete,   // the file ends inside an entry
  };

  // Walks the entries left as Next does and counts, into `count`, those
  // that match a query, until `count` reaches `most`.
  // Entries whose tails `answers` remembers are counted, or passed over,
  // without a call, but for the one that would bring `count` to `most`.
  // Every other entry is handed to `matches`, which tells whether it
  // matches: its bytes (with its last line end, if it has one), its tail
  // (the fourth and fifth lines, from the first byte of the fourth to the
  // last line feed, which is left out, maybe with a CR before it) and the
  // answer remembered for the tail, if it is known. Both views hold until
  // the next call, and are followed by at least kReadableAfterTail readable
  // bytes.
  // Where `judge` is given, tails that `answers` does not remember are asked
  // of it instead, and their entries are handed to `matches` only where
  // the walk stops before them.
  template <typename Matches>
  CountStop CountMatches(const TailAnswers& answers, TailJudge* judge,
                         std::int64_t most, std::int64_t& count,
                         Matches&& matches);

  // What remembering a tail's answer reads.
  static constexpr std::size_t kReadableAfterTail =
      TailAnswers::kReadableAfterTail;

  // Whether reading failed after the file was opened: then the steps
  // returned do not describe the file.
  bool failed() const { return failed_; }

  // How far the reading has come, of the file's size when it was opened.
  std::uint64_t bytesRead() const { return size_ - unreadBytes_; }
  std::uint64_t size() const { return size_; }

 private:
  // Keeps the bytes from where the scanner stopped and reads more after
  // them. False, and failed() from then on, when the read fails.
  bool Refill();

  // Reads more after the bytes in the buffer, into room for at least half
  // a piece. False, and failed() from then on, when the read fails.
  bool ReadMore();

  // Cuts the long lines of the entry that the buffer begins with, which the
  // buffer does not hold to its end, to what decides their fields (see
  // Lines::kFieldsOnly); a last line too long to keep is read on, and
  // passed over, to its end. False when a read fails.
  bool CutLongLines();

  // Passes over the rest of a line whose first bytes end the buffer, and
  // ends it there; a fifth line, whose bytes `shared` reads, ends with its
  // value. False when a read fails.
  bool SkipRestOfLine(SharedLineReader* shared);

  // Scans on from `offset` bytes into the buffer.
  void ScanFrom(std::size_t offset) {
    scanned_ = offset;
    scanner_ = EntryScanner(buffer_.view().substr(offset), final_);
  }

  // Where the scanner stands in the buffer.
  std::size_t ScannerOffset() const { return scanned_ + scanner_.position(); }

  std::size_t pieceBytes_;
  bool fieldsOnly_;
  std::intptr_t file_ = -1;
  std::uint64_t size_ = 0;         // the size the file had when opened
  std::uint64_t unreadBytes_ = 0;  // of that size
  common::FileBytes buffer_;
  EntryScanner scanner_{std::string_view(), false};
  std::size_t scanned_ = 0;  // where the scanner's bytes begin in the buffer
  bool final_ = false;       // the buffer holds the end of the file
  bool failed_ = false;
};

template <typename Matches>
EntryFileStream::CountStop EntryFileStream::CountMatches(
    const TailAnswers& answers, TailJudge* judge, std::int64_t most,
    std::int64_t& count, Matches&& matches) {
  static_assert(kReadableAfterTail <= common::FileBytes::kPadding &&
                EntryTailFinder::kReadPastEnd <= common::FileBytes::kPadding);
  EntryTailFinder finder(answers, judge);
  for (;;) {
    if (count >= most) return CountStop::kReachedMost;
    // The finder takes the entries that end within the piece before any
    // 0x1A; the scanner takes the rest of the piece.
    const std::size_t start = ScannerOffset();
    const std::string_view bytes = buffer_.view().substr(start);
    finder.Start(bytes);
    EntryTail tail;
    for (;;) {
      // Known tails up to the last match wanted, then one entry to look at.
      count += static_cast<std::int64_t>(
          finder.CountKnown(static_cast<std::size_t>(most - count - 1)));
      if (!finder.Take(tail)) break;
      const char* base = bytes.data();
      count += matches(std::string_view(base + tail.entryStart,
                                        tail.lineFeed + 1 - tail.entryStart),
                       std::string_view(base + tail.tailStart,
                                        tail.lineFeed - tail.tailStart),
                       tail.answer);
      if (count >= most) {
        ScanFrom(start + tail.lineFeed + 1);
        return CountStop::kReachedMost;
      }
    }
    if (finder.position() > 0) ScanFrom(start + finder.position());

    RawEntry raw;
    EntryScanner::Step step;
    while ((step = scanner_.Next(raw)) == EntryScanner::Step::kEntry) {
      const char* first = raw.lines[RawEntry::kName].data();
      // The entry's line end too: an empty fifth line is nothing without it.
      const char* entryEnd = buffer_.view().data() + ScannerOffset();
      count += matches(std::string_view(first, entryEnd - first), TailOf(raw),
                       TailAnswer::kUnknown);
      if (count >= most) return CountStop::kReachedMost;
    }
    if (step == EntryScanner::Step::kIncomplete) return CountStop::kIncomplete;
    if (step == EntryScanner::Step::kEnd || !Refill()) return CountStop::kEnd;
  }
}

}  // namespace tavrelo
