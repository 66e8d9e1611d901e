// The entry file's format: five lines per entry, UTF-8 for the UTF-16
// fields, the byte text as it is, and "0" or "1" for the shared flag.
//
// Line ends follow the rules of a Windows text-mode file, applied here over
// plain bytes so that every platform reads and writes the same file: CR LF
// reads as a line end, any other CR is data, a 0x1A byte ends the data, and
// every line is written with CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "store/line_feeds.h"
#include "store/printer_entry.h"

namespace tavrelo {

inline constexpr std::size_t kEntryLines = 5;

// One entry's lines as they stand in the file, line ends removed.
struct RawEntry {
  enum Line { kName, kByteText, kExtraText, kGroupKey, kShared };
  std::array<std::string_view, kEntryLines> lines;
};

// Walks the entries of an entry file's bytes without copying them. The
// bytes may be the whole file, or a piece of it that ends before the file
// does (`final` false): the scanner then stops, with kNeedMore, at the first
// entry that the piece does not hold in full.
class EntryScanner {
 public:
  enum class Step { kEntry, kEnd, kIncomplete, kNeedMore };

  // What is left of the data after the entries walked so far.
  struct Rest {
    std::size_t lineFeeds = 0;
    std::string_view bytes;  // up to the end of the data in this piece
    bool dataEnded = false;  // the piece holds the end of the data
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
  Step SkipRest();

  // Counts the line feeds left without looking at lines; the scanner is
  // spent afterwards.
  Rest TakeRest();

  // Where the entry that kNeedMore stopped at begins.
  std::size_t position() const { return position_; }

  // Whether `rest`, after `lineFeedsBefore` line feeds of earlier pieces
  // whose last byte was `lastByteBefore`, ends on an entry's boundary.
  static Step EndOfRest(const Rest& rest, std::size_t lineFeedsBefore,
                        std::optional<char> lastByteBefore);

 private:
  bool DataEnded() const { return final_ || feeds_.DataEnd() < bytes_.size(); }

  Step Stop(std::size_t entryStart, Step step) {
    if (DataEnded()) return step;
    position_ = entryStart;
    return Step::kNeedMore;
  }

  bool NextLine(std::string_view& line) {
    const std::size_t feed = feeds_.Next();
    if (feed == LineFeedFinder::kNone) {
      // The last line may lack its line end; a CR there is data. In a piece
      // that the file goes on after, the line is not whole yet.
      if (!DataEnded()) return false;
      const std::size_t end = feeds_.DataEnd();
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
  LineFeedFinder feeds_;
  bool final_;
  std::size_t position_ = 0;
};

// Fills a UTF-16 field from its line: up to the first zero byte, malformed
// UTF-8 replaced, cut to kMaxTextLength units without splitting a pair.
void DecodeTextLine(std::string_view line, std::u16string& field);

// Fills the byte field from its line: up to the first zero byte, cut to
// kMaxTextLength bytes.
void DecodeByteLine(std::string_view line, std::string& field);

// Reads line 5 as C's atoi would: 1 when the number is 1, else 0.
std::int32_t DecodeSharedLine(std::string_view line);

void DecodeEntry(const RawEntry& raw, PrinterEntry& entry);

// Decodes the one entry whose bytes, its last line end included, are
// `entryBytes`, as EntryFileStream::CountMatches hands an entry over.
void DecodeEntryBytes(std::string_view entryBytes, PrinterEntry& entry);

// Appends the five lines of `entry`, each ended by CR LF.
void AppendEncodedEntry(const PrinterEntry& entry, std::string& out);

// Appends what loading and saving `raw` again would write. Lines that would
// come back unchanged are copied without conversion.
void AppendNormalisedEntry(const RawEntry& raw, std::string& out);

}  // namespace tavrelo
