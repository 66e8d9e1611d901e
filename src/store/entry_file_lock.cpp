// One changing call at a time on a directory's entry file.
#include "store/entry_file_lock.h"

#include "store/entry_file_path.h"

namespace tavrelo {

EntryFileLock::EntryFileLock(const std::string& entryFilePath) {
  // May throw: before anything is opened.
  lock_.guardedPath = entryFilePath;
  status_ =
      platform::AcquireWriterLock(PathBeside(entryFilePath, kLockFileName),
                                  kWriterLockWaitMilliseconds, lock_);
}

}  // namespace tavrelo
