// Removing a directory's entry file, without reading it.
#include "api/operations.h"
#include "platform/platform.h"
#include "store/entry_file_lock.h"
#include "store/entry_file_path.h"
#include "tavrelo.h"

namespace tavrelo {

int RemoveEntryFile(const char16_t* directory) {
  const auto path = EntryFilePathForChange(directory);
  if (!path) return RESULT_NO_FILE;
  // Under the writer lock, so that no save in progress puts the file back.
  // A writer that kept the lock for the whole wait means nothing was removed.
  const EntryFileLock lock(*path);
  if (!lock.acquired()) return RESULT_NO_FILE;
  // What a writer killed mid-save left goes with the file; its path is
  // made first, so that nothing can fail once the file is gone. The lock
  // file is the lock's: Windows keeps it, hidden, for the next writer, and
  // on POSIX its holder removes it as it lets go.
  const std::string leftover = PathBeside(*path, kTemporaryFileName);
  const bool removed = platform::RemoveFile(*path);
  if (lock.exclusive()) platform::RemoveFile(leftover);
  return removed ? RESULT_OK : RESULT_NO_FILE;
}

}  // namespace tavrelo
