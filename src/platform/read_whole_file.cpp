// Reading a whole file in one read, over either backend's open, read and
// close.
#include "platform/platform.h"

namespace tavrelo::platform {

ReadStatus ReadWholeFile(const std::string& path, FileBytes& contents) {
  contents.Clear();
  std::intptr_t file = -1;
  std::uint64_t size = 0;
  const ReadStatus opened = OpenForReading(path, file, size);
  if (opened != ReadStatus::kOk) return opened;
  try {
    // One read for the size seen; the loop only matters for a file that
    // grows while it is read.
    contents.Reserve(static_cast<std::size_t>(size) + 1);
    for (;;) {
      std::size_t room = 0;
      char* at = contents.Room(room);
      std::size_t got = 0;
      if (!ReadFromFile(file, at, room, got)) {
        CloseFile(file);
        contents.Clear();
        return ReadStatus::kUnreadable;
      }
      if (got == 0) break;
      contents.Filled(got);
    }
  } catch (...) {
    CloseFile(file);
    throw;
  }
  CloseFile(file);
  return ReadStatus::kOk;
}

}  // namespace tavrelo::platform
