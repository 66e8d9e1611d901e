// Counting and fetching the entries of an entry file that answer a query of
// BdcGetOvPrinterNum or BdcGetOvPrinter, and deleting by name and group
// key. The file is walked a piece at a time and matched on each entry's
// tail (its group key and shared flag lines); only the entries handed back
// are decoded. What the walk remembers stays inside the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/entry_file_lock.h"
#include "store/printer_entry.h"
#include "store/store_result.h"

namespace tavrelo {

struct EntryQuery {
  const char16_t* groupKey;  // zero-terminated
  // Also the shared entries of every other key.
  bool includeShared = false;
};

// The number of entries of the file at `path` that answer `query`, into
// `count`: kStoreOk; kStoreNoFile when the file is missing or cannot be read
// to its end; kStoreBadFile when it ends inside an entry.
StoreResult CountMatchingEntries(const std::string& path,
                                 const EntryQuery& query, std::int64_t& count);

// The match at `index` (0 is the first) into `found`, with `matches` the
// matches counted: index + 1 when it was found, else all there are. Results
// as CountMatchingEntries; a file that ends inside an entry is kStoreBadFile
// even when the match lies before (and `found` may then hold it all the
// same).
StoreResult FetchMatchingEntry(const std::string& path, const EntryQuery& query,
                               std::int64_t index, std::int64_t& matches,
                               PrinterEntry& found);

// Every match, in the file's order, decoded: one walk of the file.
StoreResult FetchAllMatchingEntries(const std::string& path,
                                    const EntryQuery& query,
                                    std::vector<PrinterEntry>& matches);

// Rewrites the entry file at `path`, whose whole content is `fileBytes`,
// without the entries whose name and group key equal `name` and `groupKey`
// (as the platform compares texts), into `removed`; `access` and `lock` as
// for RewriteEntryFile. `fileBytes` are followed by FileBytes::kPadding
// readable bytes, as ReadEntryFile leaves them. Results as
// RewriteEntryFile's.
StoreResult RemoveMatchingEntries(const std::string& path,
                                  std::string_view fileBytes,
                                  const platform::ReplacementAccess& access,
                                  const char16_t* name,
                                  const char16_t* groupKey,
                                  const EntryFileLock& lock, int& removed);

}  // namespace tavrelo
