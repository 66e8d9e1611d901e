// Reading a whole file in one read, over either backend's open, read and
// close.
#include "common/read_whole_file.h"

namespace tavrelo::common {

using platform::ReadStatus;

namespace {

// Closes the file however the read ends, an allocation failure included.
class ClosedOnExit {
 public:
  explicit ClosedOnExit(std::intptr_t file) : file_(file) {}
  ~ClosedOnExit() { platform::CloseFile(file_); }
  ClosedOnExit(const ClosedOnExit&) = delete;
  ClosedOnExit& operator=(const ClosedOnExit&) = delete;

 private:
  std::intptr_t file_;
};

}  // namespace

ReadStatus ReadWholeFile(const std::string& path, FileBytes& contents,
                         platform::ReplacementAccess* access) {
  contents.Clear();
  std::intptr_t file = -1;
  std::uint64_t size = 0;
  const ReadStatus opened = platform::OpenForReading(path, file, size, access);
  if (opened != ReadStatus::kOk) return opened;
  const ClosedOnExit closer(file);
  // One read for the size seen, with room for one byte more: a read that
  // stops short of the room has reached the end of a file that writers
  // replace and never append to. The loop only matters for a file that
  // grew while it was opened.
  contents.Reserve(static_cast<std::size_t>(size) + 1);
  for (;;) {
    std::size_t room = 0;
    char* at = contents.Room(room);
    std::size_t got = 0;
    if (!platform::ReadFromFile(file, at, room, got)) {
      contents.Clear();
      return ReadStatus::kUnreadable;
    }
    if (got == 0) return ReadStatus::kOk;
    contents.Filled(got);
    if (got < room && contents.view().size() >= size) return ReadStatus::kOk;
  }
}

}  // namespace tavrelo::common
