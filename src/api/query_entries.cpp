// Counting and fetching the entries that match a query. Both look at each
// entry's tail only, and decode just the entry fetched.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "api/operations.h"
#include "api/query_matcher.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_path.h"
#include "store/entry_file_stream.h"
#include "store/entry_scanner.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

template <typename Char>
void CopyOut(const std::basic_string<Char>& field, Char* buffer) {
  std::memcpy(buffer, field.c_str(), (field.size() + 1) * sizeof(Char));
}

}  // namespace

int CountEntries(const char16_t* groupKey, std::int32_t includeShared,
                 const char16_t* directory) {
  const auto path = EntryFilePathForDirectory(directory);
  EntryFileStream stream;
  if (!path || stream.Open(*path) != EntryFileState::kRead) {
    return RESULT_NO_FILE;
  }
  QueryMatcher matcher(groupKey, includeShared);
  std::int64_t count = 0;
  const EntryFileStream::CountStop stop = stream.CountMatches(
      matcher.answers(), std::numeric_limits<std::int64_t>::max(), count,
      [&](std::string_view, std::string_view tail, TailAnswer known) {
        return matcher.Matches(tail, known);
      });
  if (stream.failed()) return RESULT_NO_FILE;
  if (stop == EntryFileStream::CountStop::kIncomplete) return RESULT_BAD_FILE;
  // A file of more than 2^31 matching entries would take hundreds of GiB.
  return static_cast<int>(
      std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
}

int FetchEntry(std::int32_t index, char16_t* name, char* byteText,
               char16_t* extraText, char16_t* groupKey,
               std::int32_t* includeShared, const char* directory) {
  const auto path = EntryFilePathForNarrowDirectory(directory);
  EntryFileStream stream;
  if (!path || stream.Open(*path) != EntryFileState::kRead) {
    return RESULT_NO_FILE;
  }

  // The whole file is walked even after the entry is found: a file that
  // ends inside an entry gives RESULT_BAD_FILE whatever precedes it.
  QueryMatcher matcher(groupKey, *includeShared);
  std::string foundBytes;
  std::int64_t matches = 0;
  // Up to the entry wanted; a negative index needs only to know whether
  // anything matches.
  const std::int64_t wanted = index < 0 ? 1 : std::int64_t{index} + 1;
  const EntryFileStream::CountStop stop = stream.CountMatches(
      matcher.answers(), wanted, matches,
      [&](std::string_view entry, std::string_view tail, TailAnswer known) {
        const bool match = matcher.Matches(tail, known);
        // The stream's next piece replaces the bytes: keep them.
        if (match && matches == index) foundBytes.assign(entry);
        return match;
      });
  const bool incomplete =
      stop == EntryFileStream::CountStop::kReachedMost
          ? stream.SkipRemainingEntries() == EntryScanner::Step::kIncomplete
          : stop == EntryFileStream::CountStop::kIncomplete;
  if (stream.failed()) return RESULT_NO_FILE;
  if (incomplete) return RESULT_BAD_FILE;
  if (matches == 0) return 0;
  if (index < 0 || index >= matches) return RESULT_BAD_INDEX;

  PrinterEntry found;
  DecodeEntryBytes(foundBytes, found);
  CopyOut(found.name, name);
  CopyOut(found.byteText, byteText);
  CopyOut(found.extraText, extraText);
  CopyOut(found.groupKey, groupKey);
  *includeShared = found.shared;
  return index + 1;
}

}  // namespace tavrelo
