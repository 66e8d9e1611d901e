// The entries that "tavrelo list" shows. No exported function walks every
// entry regardless of group key, and a fetch of every match in turn with
// BdcGetOvPrinter would read the file once for each: both are read here with
// the store's own reading code, which the library uses too, and matches are
// found with the store's own query.
#include "entry_rows.h"

#include <cstdint>

#include "store/entry_list_file.h"
#include "store/entry_query.h"
#include "tavrelo.h"

namespace tavrelo::tool {
namespace {

// The entries as rows, numbered from 0 in the file's order.
std::vector<Row> RowsOf(std::vector<PrinterEntry>&& entries) {
  std::vector<Row> rows;
  rows.reserve(entries.size());
  for (PrinterEntry& entry : entries) {
    rows.push_back({rows.size(), std::move(entry.name),
                    std::move(entry.byteText), std::move(entry.extraText),
                    std::move(entry.groupKey), entry.shared == 1});
  }
  return rows;
}

}  // namespace

// The same query as BdcGetOvPrinter's, in one walk of the file.
int ListMatches(const Directory& directory, const std::u16string& groupKey,
                bool shared, std::vector<Row>& rows) {
  const auto path = EntryFilePath(directory);
  if (!path) return RESULT_NO_FILE;
  std::vector<PrinterEntry> found;
  const StoreResult result = FetchAllMatchingEntries(
      *path, EntryQuery{groupKey.c_str(), shared}, found);
  if (result != kStoreOk) return result;
  rows = RowsOf(std::move(found));
  return 0;
}

int ReadAllEntries(const Directory& directory, std::vector<Row>& rows,
                   Progress* progress) {
  const auto path = EntryFilePath(directory);
  if (!path) return RESULT_NO_FILE;
  EntryList entries;
  ReadProgress shown;
  if (progress != nullptr) {
    shown = [progress](std::uint64_t read, std::uint64_t size) {
      progress->Update("reading the entries", read, size, ProgressUnit::kBytes);
    };
  }
  const StoreResult loaded = LoadEntries(entries, *path, shown);
  if (loaded != kStoreOk) return loaded;
  rows = RowsOf(std::move(entries));
  return 0;
}

}  // namespace tavrelo::tool
