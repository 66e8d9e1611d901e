// The entries that "tavrelo list" shows. No exported function walks every
// entry regardless of group key, and a fetch of every match in turn with
// BdcGetOvPrinter would read the file once for each: both are read here with
// the store's own reading code, which the library uses too, and matches are
// found with the library's own query matcher.
#include "entry_rows.h"

#include <cstdint>

#include "api/query_matcher.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_stream.h"
#include "tavrelo.h"

namespace tavrelo::tool {

// The same stream and matcher as BdcGetOvPrinter, each match taken as the
// one that brings the count of matches to its position plus one, as a fetch
// of that position takes it.
int ListMatches(const Directory& directory, const std::u16string& groupKey,
                bool shared, std::vector<Row>& rows) {
  const auto path = EntryFilePath(directory);
  EntryFileStream stream;
  if (!path || stream.Open(*path) != EntryFileState::kRead) {
    return RESULT_NO_FILE;
  }
  QueryMatcher matcher(groupKey.c_str(), shared ? 1 : 0);
  std::vector<Row> matches;
  std::int64_t count = 0;
  EntryScanner::Step step;
  do {
    step = stream.CountMatches(
        matcher.answers(), count + 1, count,
        [&](std::string_view entry, std::string_view tail, TailAnswer known) {
          if (!matcher.Matches(tail, known)) return false;
          PrinterEntry found;
          DecodeEntryBytes(entry, found);
          matches.push_back({matches.size(), std::move(found.name),
                             std::move(found.byteText),
                             std::move(found.extraText),
                             std::move(found.groupKey), found.shared == 1});
          return true;
        });
  } while (step == EntryScanner::Step::kEntry);
  if (stream.failed()) return RESULT_NO_FILE;
  if (step == EntryScanner::Step::kIncomplete) return RESULT_BAD_FILE;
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
