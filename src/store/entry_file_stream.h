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
      if (!Refill()) {
        failed_ = true;
        return EntryScanner::Step::kEnd;
      }
    }
    return step;
  }

  // As EntryScanner::SkipRest over the whole file.
  EntryScanner::Step SkipRest();

  // Whether reading failed after the file was opened: then the steps
  // returned do not describe the file.
  bool failed() const { return failed_; }

 private:
  // Keeps the bytes from where the scanner stopped and reads more after
  // them. False when the read fails.
  bool Refill();

  std::size_t pieceBytes_;
  std::intptr_t file_ = -1;
  platform::FileBytes buffer_;
  EntryScanner scanner_{std::string_view(), false};
  bool failed_ = false;
};

}  // namespace tavrelo
