// Walking the entries of an entry file's bytes: the line feeds are found
// by the fast finder of scan/line_feeds.h, and each entry's five lines handed
// out without copying them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "scan/line_feeds.h"
#include "store/entry_file_format.h"
#include "store/printer_entry.h"

namespace tavrelo {

// Walks the entries of an entry file's bytes without copying them. The
// bytes may be the whole file, or a piece of it that ends before the file
// does (`final` false): the scanner then stops, with kNeedMore, at the first
// entry that the piece does not hold in full.
class EntryScanner {
 public:
  enum class Step { kEntry, kEnd, kIncomplete, kNeedMore };

  // What is left of the data after the entries walked so far.
  struct Unscanned {
    std::size_t lineFeeds = 0;
    std::string_view bytes;       // up to the end of the data in this piece
    bool holdsEndOfData = false;  // the piece holds the end of the data
  };

  // `bytes` must outlive the scanner and every RawEntry it yields.
  explicit EntryScanner(std::string_view bytes, bool final = true)
      : bytes_(bytes), feeds_(bytes), final_(final) {}

  // Yields the next entry; kEnd after the last one, kIncomplete when the data
  // ends after one to four lines of an entry.
  Step Next(RawEntry& entry) {
    const std::size_t start = position_;
    if (!NextLine(entry.lines[0])) return Stop(start, Step::kEnd);
    for (std::size_t i = 1; i < kEntryLines; ++i) {
      if (!NextLine(entry.lines[i])) return Stop(start, Step::kIncomplete);
    }
    return Step::kEntry;
  }

  // Passes over the entries that are left without looking into them: kEnd,
  // or kIncomplete when the data ends inside one of them.
  Step SkipRemainingEntries();

  // Counts the line feeds left without looking at lines; the scanner is
  // spent afterwards.
  Unscanned TakeUnscanned();

  // Where the entry that kNeedMore stopped at begins.
  std::size_t position() const { return position_; }

  // kEnd when the data, ending with `unscanned` after `lineFeedsBefore`
  // line feeds of earlier pieces whose last byte was `lastByteBefore`, ends
  // on an entry's boundary; else kIncomplete.
  static Step FinalStepOf(const Unscanned& unscanned,
                          std::size_t lineFeedsBefore,
                          std::optional<char> lastByteBefore);

 private:
  bool HoldsEndOfData() const {
    return final_ || feeds_.DataEndOffset() < bytes_.size();
  }

  Step Stop(std::size_t entryStart, Step step) {
    if (HoldsEndOfData()) return step;
    position_ = entryStart;
    return Step::kNeedMore;
  }

  bool NextLine(std::string_view& line) {
    const std::size_t feed = feeds_.Next();
    if (feed == scan::LineFeedFinder::kNone) {
      // The last line may lack its line end; a CR there is data. In a piece
      // that the file goes on after, the line is not whole yet.
      if (!HoldsEndOfData()) return false;
      const std::size_t end = feeds_.DataEndOffset();
      if (position_ >= end) return false;
      line = bytes_.substr(position_, end - position_);
      position_ = end;
      return true;
    }
    std::size_t end = feed;
    if (end > position_ && bytes_[end - 1] == '\r') --end;
    line = std::string_view(bytes_.data() + position_, end - position_);
    position_ = feed + 1;
    return true;
  }

  std::string_view bytes_;
  scan::LineFeedFinder feeds_;
  bool final_;
  std::size_t position_ = 0;
};

// A scanned entry's tail, as the tail finder gives it: from its group key
// line's first byte to the end of its shared flag line, the line end left
// out.
inline std::string_view TailOf(const RawEntry& raw) {
  const char* start = raw.lines[RawEntry::kGroupKey].data();
  const std::string_view flag = raw.lines[RawEntry::kShared];
  return std::string_view(
      start, static_cast<std::size_t>(flag.data() + flag.size() - start));
}

// Decodes the one entry whose bytes, its last line end included, are
// `entryBytes`, as EntryFileStream::CountMatches hands an entry over.
void DecodeEntryBytes(std::string_view entryBytes, PrinterEntry& entry);

}  // namespace tavrelo
