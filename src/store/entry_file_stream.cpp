// Walking the entries of an entry file a piece at a time.
#include "store/entry_file_stream.h"

#include <algorithm>
#include <optional>

#include "platform/platform.h"

namespace tavrelo {

EntryFileStream::~EntryFileStream() {
  if (file_ != -1) platform::CloseFile(file_);
}

EntryFileState EntryFileStream::Open(const std::string& path) {
  std::uint64_t size = 0;
  const EntryFileState opened =
      StateOf(platform::OpenForReading(path, file_, size));
  if (opened != EntryFileState::kRead) return opened;
  // A small file in one read, a large one piece by piece.
  size_ = size;
  unreadBytes_ = size;
  buffer_.Reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, pieceBytes_)));
  return EntryFileState::kRead;
}

bool EntryFileStream::Refill() {
  if (file_ == -1) return false;  // closed once its end was read
  buffer_.DropFront(ScannerOffset());
  // Room for half a piece, or for what is left of a smaller file and the
  // end after it: a small file needs no more memory than it holds. An entry
  // longer than a piece makes the buffer grow to hold it.
  buffer_.EnsureRoom(static_cast<std::size_t>(std::clamp<std::uint64_t>(
      unreadBytes_ + 1, 1, std::max<std::size_t>(1, pieceBytes_ / 2))));
  std::size_t room = 0;
  char* at = buffer_.Room(room);
  std::size_t got = 0;
  if (!platform::ReadFromFile(file_, at, room, got)) {
    failed_ = true;
    return false;
  }
  buffer_.Filled(got);
  // A read that ends short once the file's bytes at opening are all in
  // ends the file as it was opened (writers replace the file, they never
  // append to it): no further read is needed to find the end.
  const bool readAll = got >= unreadBytes_;
  unreadBytes_ -= std::min<std::uint64_t>(unreadBytes_, got);
  final_ = got == 0 || (readAll && got < room);
  if (final_) {
    // Closed before the walk: under Windows every open handle holds up a
    // writer's replacement of the file.
    platform::CloseFile(file_);
    file_ = -1;
  }
  ScanFrom(0);
  return true;
}

EntryScanner::Step EntryFileStream::SkipRemainingEntries() {
  std::size_t lineFeedsBefore = 0;
  std::optional<char> lastByteBefore;
  for (;;) {
    const EntryScanner::Unscanned unscanned = scanner_.TakeUnscanned();
    if (unscanned.holdsEndOfData) {
      return EntryScanner::FinalStepOf(unscanned, lineFeedsBefore,
                                       lastByteBefore);
    }
    lineFeedsBefore += unscanned.lineFeeds;
    if (!unscanned.bytes.empty()) lastByteBefore = unscanned.bytes.back();
    if (!Refill()) return EntryScanner::Step::kEnd;
  }
}

}  // namespace tavrelo
