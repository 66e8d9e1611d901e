// Adding an entry: the file's entries are copied to a new file, then the
// new entry is appended at its end.
#include "api/arguments.h"
#include "api/operations.h"
#include "store/entry_file.h"
#include "store/entry_file_path.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

// A file that keeps appearing under a new add is another program's race
// with us, not a share's delay: a few rounds are enough.
constexpr int kAttemptsOnAppearingFile = 3;

}  // namespace

int AddEntry(const char16_t* name, const char* byteText,
             const char16_t* extraText, const char16_t* groupKey,
             std::int32_t shared, const char16_t* directory) {
  const auto storableName = StorableText(name);
  const auto storableBytes = StorableBytes(byteText);
  const auto storableExtra = StorableText(extraText);
  const auto storableKey = StorableText(groupKey);
  if (!storableName || !storableBytes || !storableExtra || !storableKey) {
    return RESULT_BAD_ARGUMENT;
  }
  const auto path = EntryFilePathForChange(directory);
  if (!path) return RESULT_NO_FILE;

  const EntryFileLock lock(*path);
  if (!lock.acquired()) return RESULT_WRITE_FAILED;
  PrinterEntry entry;
  entry.name = *storableName;
  entry.byteText = *storableBytes;
  entry.extraText = *storableExtra;
  entry.groupKey = *storableKey;
  entry.shared = shared;
  // A file that was missing is created, never replaced: one that another
  // machine made meanwhile (on a share it may show late) is read, and the
  // entry added to it.
  for (int attempt = 1;; ++attempt) {
    // Only a file that does not exist starts an empty list: one that exists
    // but cannot be read holds entries that a rewrite would lose.
    platform::FileBytes bytes;
    platform::ReplacementAccess access;
    if (ReadEntryFile(*path, bytes, access) == EntryFileState::kUnreadable) {
      return RESULT_NO_FILE;
    }
    bool appeared = false;
    const StoreResult result = RewriteEntryFile(
        *path, bytes.view(), access, nullptr, &entry, lock, &appeared);
    if (!appeared || attempt == kAttemptsOnAppearingFile) return result;
  }
}

}  // namespace tavrelo
