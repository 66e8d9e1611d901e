// The entries that "tavrelo list" shows. No exported function walks every
// entry regardless of group key, and a fetch of every match in turn with
// BdcGetOvPrinter would read the file once for each: both are read here with
// the store's own reading code, which the library uses too, and matches are
// found with the store's own query.
#include "entry_rows.h"

#include <cstdint>

#include "store/entry_file.h"
#include "store/entry_query.h"
#include "tavrelo.h"

namespace tavrelo::tool {

// The same query as BdcGetOvPrinter's, in one walk of the file.
int ListMatches(const Directory& directory, const std::u16string& groupKey,
                bool shared, std::vector<Row>& rows) {
  const auto path = EntryFilePath(directory);
  if (!path) return RESULT_NO_FILE;
  std::vector<PrinterEntry> found;
  const StoreResult result = FetchAllMatchingEntries(
      *path, EntryQuery{groupKey.c_str(), shared}, found);
  if (result != kStoreOk) return result;
  std::vector<Row> matches;
  for (PrinterEntry& entry : found) {
    matches.push_back({matches.size(), std::move(entry.name),
                       std::move(entry.byteText), std::move(entry.extraText),
                       std::move(entry.groupKey), entry.shared == 1});
  }
  rows = std::move(matches);
  return 0;
}

int ReadAllEntries(const Directory& directory, std::vector<Row>& rows) {
  const auto path = EntryFilePath(directory);
  if (!path) return RESULT_NO_FILE;
  EntryList entries;
  const StoreResult loaded = LoadEntries(entries, *path);
  if (loaded != kStoreOk) return loaded;
  for (PrinterEntry& entry : entries) {
    rows.push_back({rows.size(), std::move(entry.name),
                    std::move(entry.byteText), std::move(entry.extraText),
                    std::move(entry.groupKey), entry.shared == 1});
  }
  return 0;
}

}  // namespace tavrelo::tool
