// Counting and fetching the entries that match a query.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "api/operations.h"
#include "store/entry_file_path.h"
#include "store/entry_query.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

// The buffer's size is not checked, so a field may hold at most TEXT_CAPACITY - 1 units.
template <typename Char>
void CopyOut(const std::basic_string<Char>& field, Char* buffer) {
  // The extra unit is the terminating zero: three char16_t units copy 8 bytes.
  std::memcpy(buffer, field.c_str(), (field.size() + 1) * sizeof(Char));
}

}  // namespace

int CountEntries(const char16_t* groupKey, std::int32_t includeShared,
                 const char16_t* directory) {
  const auto path = EntryFilePathForDirectory(directory);
  if (!path) return RESULT_NO_FILE;
  std::int64_t count = 0;
  // Only exactly 1 includes shared entries; 2 or -1 acts like 0.
  const StoreResult result = CountMatchingEntries(
      *path, EntryQuery{groupKey, includeShared == 1}, count);
  if (result != kStoreOk) return result;
  // A file of more than 2^31 matching entries would take hundreds of GiB.
  return static_cast<int>(
      std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
}

int FetchEntry(std::int32_t index, char16_t* name, char* byteText,
               char16_t* extraText, char16_t* groupKey,
               std::int32_t* includeShared, const char* directory) {
  const auto path = EntryFilePathForNarrowDirectory(directory);
  if (!path) return RESULT_NO_FILE;
  // A negative index needs only to know whether anything matches.
  PrinterEntry found;
  std::int64_t matches = 0;
  // The query points into the caller's groupKey buffer, so nothing may be written there before the
  // search ends.
  const StoreResult result =
      FetchMatchingEntry(*path, EntryQuery{groupKey, *includeShared == 1},
                         std::max<std::int32_t>(index, 0), matches, found);
  if (result != kStoreOk) return result;
  // Tested before the index, so that index -1 or 7 without matches gives 0, not RESULT_BAD_INDEX.
  if (matches == 0) return 0;
  if (index < 0 || index >= matches) return RESULT_BAD_INDEX;
  CopyOut(found.name, name);
  CopyOut(found.byteText, byteText);
  CopyOut(found.extraText, extraText);
  // A shared match can carry another key, so a caller stepping through positions must restore
  // groupKey and *includeShared before each call.
  CopyOut(found.groupKey, groupKey);
  *includeShared = found.shared;
  return index + 1;
}

}  // namespace tavrelo
