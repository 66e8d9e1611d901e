// Walking the entries of an entry file's bytes.
#include "store/entry_scanner.h"

namespace tavrelo {

EntryScanner::Unscanned EntryScanner::TakeUnscanned() {
  Unscanned unscanned;
  unscanned.lineFeeds = feeds_.CountRemaining();
  unscanned.holdsEndOfData = HoldsEndOfData();
  const std::size_t end = feeds_.DataEndOffset();
  // When nothing is left, `bytes` stays empty, which makes FinalStepOf fall back on the last byte
  // of earlier pieces.
  if (position_ < end) {
    unscanned.bytes = bytes_.substr(position_, end - position_);
  }
  position_ = end;
  return unscanned;
}

EntryScanner::Step EntryScanner::FinalStepOf(
    const Unscanned& unscanned, std::size_t lineFeedsBefore,
    std::optional<char> lastByteBefore) {
  const std::optional<char> lastByte =
      unscanned.bytes.empty() ? lastByteBefore : unscanned.bytes.back();
  // Every line but an unterminated last one ends in a line feed.
  const std::size_t lines = lineFeedsBefore + unscanned.lineFeeds +
                            (lastByte.has_value() && *lastByte != '\n');
  // Nine line feeds and an unterminated line make 10 lines, so kEnd; seven and one make 8, so
  // kIncomplete.
  return lines % kEntryLines == 0 ? Step::kEnd : Step::kIncomplete;
}

EntryScanner::Step EntryScanner::SkipRemainingEntries() {
  // Entries already walked were whole, so counting afresh from zero leaves the remainder by five
  // unchanged.
  return FinalStepOf(TakeUnscanned(), 0, std::nullopt);
}

void DecodeEntryBytes(std::string_view entryBytes, PrinterEntry& entry) {
  RawEntry raw;
  // Scanned as final, so a fifth line without a line feed still completes the entry.
  EntryScanner(entryBytes).Next(raw);
  DecodeEntry(raw, entry);
}

}  // namespace tavrelo
