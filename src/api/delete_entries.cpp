// Deleting the entries with a given name and group key: the file is
// rewritten with the others, also when nothing matched.
#include "api/arguments.h"
#include "api/operations.h"
#include "platform/platform.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "tavrelo.h"

namespace tavrelo {

int DeleteEntries(const char16_t* name, const char16_t* groupKey,
                  const char16_t* directory) {
  const auto path = EntryFilePathForDirectory(directory);
  std::string bytes;
  if (ReadExistingEntryFile(path, bytes) != RESULT_OK) return RESULT_NO_FILE;
  if (EndsInsideAnEntry(bytes)) return RESULT_BAD_FILE;

  EntryFileWriter writer(*path);
  EntryScanner scanner(bytes);
  RawEntry raw;
  std::u16string entryName;
  std::u16string entryKey;
  int removed = 0;
  while (scanner.Next(raw) == EntryScanner::Step::kEntry) {
    // The group key is compared only when the name is equal.
    DecodeTextLine(raw.lines[RawEntry::kName], entryName);
    if (platform::TextEquals(entryName.c_str(), name)) {
      DecodeTextLine(raw.lines[RawEntry::kGroupKey], entryKey);
      if (platform::TextEquals(entryKey.c_str(), groupKey)) {
        ++removed;
        continue;
      }
    }
    AppendNormalisedEntry(raw, writer.Buffer());
    writer.WriteBuffered();
  }
  const StoreResult saved = writer.Commit();
  return saved == kStoreOk ? removed : saved;
}

}  // namespace tavrelo
