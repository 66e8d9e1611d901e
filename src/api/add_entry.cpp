// Adding an entry: the arguments checked as texts that can be stored, then
// one save that appends the entry to the file's entries.
#include "api/operations.h"
#include "store/add_entries.h"
#include "store/entry_file_path.h"
#include "store/storable_text.h"
#include "tavrelo.h"

namespace tavrelo {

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

  PrinterEntry entry;
  entry.name = *storableName;
  entry.byteText = *storableBytes;
  entry.extraText = *storableExtra;
  entry.groupKey = *storableKey;
  entry.shared = shared;
  EntryBatch batch;
  if (!batch.Add(entry)) return RESULT_BAD_ARGUMENT;
  return AddEntries(*path, batch).result;
}

}  // namespace tavrelo
