// Deleting the entries with a given name and group key: the file is
// rewritten with the others, also when nothing matched.
#include "api/line_text_matcher.h"
#include "api/operations.h"
#include "platform/platform.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_path.h"
#include "tavrelo.h"

namespace tavrelo {

int DeleteEntries(const char16_t* name, const char16_t* groupKey,
                  const char16_t* directory) {
  const auto path = EntryFilePathForChange(directory);
  if (!path) return RESULT_NO_FILE;
  const EntryFileLock lock(*path);
  if (!lock.acquired()) return RESULT_WRITE_FAILED;
  platform::FileBytes bytes;
  if (ReadEntryFile(*path, bytes) != EntryFileState::kRead)
    return RESULT_NO_FILE;

  LineTextMatcher sameKey(groupKey);
  std::u16string entryName;
  int removed = 0;
  const StoreResult saved = RewriteEntryFile(
      *path, bytes.view(),
      [&](const RawEntry& raw) {
        // Both texts must be equal; the group key, shared by many entries
        // and so remembered, is the cheaper test to make first.
        if (!sameKey.Matches(raw.lines[RawEntry::kGroupKey])) return true;
        DecodeTextLine(raw.lines[RawEntry::kName], entryName);
        if (!platform::TextEquals(entryName.c_str(), name)) return true;
        ++removed;
        return false;
      },
      nullptr, lock);
  return saved == kStoreOk ? removed : saved;
}

}  // namespace tavrelo
