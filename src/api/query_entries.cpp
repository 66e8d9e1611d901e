// Counting and fetching the entries that match a query. Both walk the
// file's bytes and decode only what the query needs.
#include <cstring>

#include "api/arguments.h"
#include "api/line_text_matcher.h"
#include "api/operations.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_stream.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

class QueryMatcher {
 public:
  QueryMatcher(const char16_t* groupKey, std::int32_t includeShared)
      : groupKey_(groupKey), sharedMode_(includeShared == 1) {}

  // In shared mode a shared entry matches whatever its group key.
  bool Matches(const RawEntry& raw) {
    if (sharedMode_ && DecodeSharedLine(raw.lines[RawEntry::kShared]) == 1) {
      return true;
    }
    return groupKey_.Matches(raw.lines[RawEntry::kGroupKey]);
  }

 private:
  LineTextMatcher groupKey_;
  bool sharedMode_;
};

template <typename Char>
void CopyOut(const std::basic_string<Char>& field, Char* buffer) {
  std::memcpy(buffer, field.c_str(), (field.size() + 1) * sizeof(Char));
}

}  // namespace

int CountEntries(const char16_t* groupKey, std::int32_t includeShared,
                 const char16_t* directory) {
  EntryFileStream stream;
  if (OpenExistingEntryFile(EntryFilePathForDirectory(directory), stream) !=
      RESULT_OK) {
    return RESULT_NO_FILE;
  }
  QueryMatcher matcher(groupKey, includeShared);
  RawEntry raw;
  int count = 0;
  EntryScanner::Step step;
  while ((step = stream.Next(raw)) == EntryScanner::Step::kEntry) {
    if (matcher.Matches(raw)) ++count;
  }
  if (stream.failed()) return RESULT_NO_FILE;
  return step == EntryScanner::Step::kIncomplete ? RESULT_BAD_FILE : count;
}

int FetchEntry(std::int32_t index, char16_t* name, char* byteText,
               char16_t* extraText, char16_t* groupKey,
               std::int32_t* includeShared, const char* directory) {
  EntryFileStream stream;
  if (OpenExistingEntryFile(EntryFilePathForNarrowDirectory(directory),
                            stream) != RESULT_OK) {
    return RESULT_NO_FILE;
  }

  // The whole file is walked even after the entry is found: a file that
  // ends inside an entry gives RESULT_BAD_FILE whatever precedes it.
  QueryMatcher matcher(groupKey, *includeShared);
  RawEntry raw;
  PrinterEntry found;
  std::int64_t matches = 0;
  EntryScanner::Step step;
  while ((step = stream.Next(raw)) == EntryScanner::Step::kEntry) {
    if (!matcher.Matches(raw)) continue;
    // The stream's next piece replaces the lines: decode them now.
    if (matches == index) DecodeEntry(raw, found);
    // Found, or known to be out of range: only completeness is left to see.
    if (++matches > index) {
      step = stream.SkipRest();
      break;
    }
  }
  if (stream.failed()) return RESULT_NO_FILE;
  if (step == EntryScanner::Step::kIncomplete) return RESULT_BAD_FILE;
  if (matches == 0) return 0;
  if (index < 0 || index >= matches) return RESULT_BAD_INDEX;

  CopyOut(found.name, name);
  CopyOut(found.byteText, byteText);
  CopyOut(found.extraText, extraText);
  CopyOut(found.groupKey, groupKey);
  *includeShared = found.shared;
  return index + 1;
}

}  // namespace tavrelo
