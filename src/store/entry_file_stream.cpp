// Walking the entries of an entry file a piece at a time.
#include "store/entry_file_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/platform.h"
#include "scan/line_feeds.h"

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
  // An entry that outgrows half a piece has a long line: cut to what its
  // fields need, it keeps the buffer within a piece whatever the line.
  if (fieldsOnly_ && buffer_.view().size() > pieceBytes_ / 2) {
    if (!CutLongLines()) return false;
  }
  if (file_ != -1 && !ReadMore()) return false;
  ScanFrom(0);
  return true;
}

bool EntryFileStream::ReadMore() {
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
  return true;
}

namespace {

// A text line cut to its deciding bytes ends with this byte: any but a CR,
// which a line end would take.
constexpr char kCutMark = '~';
constexpr std::size_t kKeptLineBytes = kFieldDecidingBytes + 1;

}  // namespace

bool EntryFileStream::CutLongLines() {
  // The entry has fewer than five line feeds in the buffer and no 0x1A
  // before its end: the scanner asked for more of it.
  const std::string_view bytes = buffer_.view();
  char* data = buffer_.data();
  std::size_t kept = 0;  // the bytes kept, moved to the front
  std::size_t lineStart = 0;
  for (std::size_t line = 0;; ++line) {
    const std::size_t feed = bytes.find('\n', lineStart);
    const bool whole = feed != std::string_view::npos;
    const std::size_t end = whole ? feed : bytes.size();
    std::size_t length = end - lineStart;
    if (whole && length > 0 && bytes[end - 1] == '\r') --length;
    // A last CR of a line not ended yet may begin its line end.
    const bool cut = length > kKeptLineBytes + (whole ? 0 : 1);
    SharedLineReader shared;
    if (!cut) {
      const std::size_t size = (whole ? feed + 1 : end) - lineStart;
      std::memmove(data + kept, data + lineStart, size);
      kept += size;
    } else if (line == RawEntry::kShared) {
      shared.Read(bytes.substr(lineStart, length));
      // Its value, once the line has ended.
      data[kept++] = '0';
      if (whole) {
        data[kept - 1] = static_cast<char>('0' + shared.Value());
        data[kept++] = '\n';
      }
    } else {
      std::memmove(data + kept, data + lineStart, kFieldDecidingBytes);
      kept += kFieldDecidingBytes;
      data[kept++] = kCutMark;
      if (whole) data[kept++] = '\n';
    }
    if (!whole) {
      buffer_.Truncate(kept);
      if (!cut) return true;
      return SkipRestOfLine(line == RawEntry::kShared ? &shared : nullptr);
    }
    lineStart = feed + 1;
  }
}

bool EntryFileStream::SkipRestOfLine(SharedLineReader* shared) {
  const std::size_t cutEnd = buffer_.view().size();
  while (file_ != -1) {
    if (!ReadMore()) return false;
    const std::string_view read = buffer_.view().substr(cutEnd);
    scan::LineFeedFinder feeds(read);
    const std::size_t feed = feeds.Next();
    // The line ends at its line feed, or where the data ends.
    const std::size_t end =
        feed != scan::LineFeedFinder::kNone ? feed : feeds.DataEndOffset();
    if (shared != nullptr) shared->Read(read.substr(0, end));
    if (end < read.size()) {
      char* data = buffer_.data();
      std::memmove(data + cutEnd, data + cutEnd + end, read.size() - end);
      buffer_.Truncate(cutEnd + read.size() - end);
      break;
    }
    buffer_.Truncate(cutEnd);
  }
  if (shared != nullptr) {
    buffer_.data()[cutEnd - 1] = static_cast<char>('0' + shared->Value());
  }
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
