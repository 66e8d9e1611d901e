// Deleting the entries with a given name and group key: the file is
// rewritten with the others, also when nothing matched.
#include "api/operations.h"
#include "common/file_bytes.h"
#include "store/entry_file.h"
#include "store/entry_file_path.h"
#include "store/entry_query.h"
#include "tavrelo.h"

namespace tavrelo {

int DeleteEntries(const char16_t* name, const char16_t* groupKey,
                  const char16_t* directory) {
  const auto path = EntryFilePathForChange(directory);
  if (!path) return RESULT_NO_FILE;
  const EntryFileLock lock(*path);
  if (!lock.acquired()) return RESULT_WRITE_FAILED;
  common::FileBytes bytes;
  platform::ReplacementAccess access;
  if (ReadEntryFile(*path, bytes, access) != EntryFileState::kRead) {
    return RESULT_NO_FILE;
  }
  int removed = 0;
  const StoreResult saved = RemoveMatchingEntries(
      *path, bytes.view(), access, name, groupKey, lock, removed);
  return saved == kStoreOk ? removed : saved;
}

}  // namespace tavrelo
