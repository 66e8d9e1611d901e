// Counting, fetching and deleting the entries that match a query.
#include "store/entry_query.h"

#include <algorithm>
#include <limits>

#include "platform/platform.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_stream.h"
#include "store/entry_scanner.h"
#include "store/entry_tails.h"
#include "store/line_text_matcher.h"
#include "store/query_matcher.h"

namespace tavrelo {
namespace {

// How a walk hands matches over.
enum class Handing {
  // Only the match that brings the count to `most`, and those whose tails
  // are not remembered yet (the others are counted without a call).
  kLastWanted,
  // Every match, one walk of the stream at a time.
  kEveryMatch,
};

// Walks the file at `path` until `most` matches are counted into `count`,
// handing matches to `take` with the count before them, then checks that
// the file ends on an entry's boundary.
template <typename Take>
StoreResult WalkMatches(const std::string& path, const EntryQuery& query,
                        std::int64_t most, Handing handing, std::int64_t& count,
                        Take&& take) {
  count = 0;
  EntryFileStream stream;
  if (stream.Open(path) != EntryFileState::kRead) return kStoreNoFile;
  QueryMatcher matcher(query.groupKey, query.includeShared);
  EntryFileStream::CountStop stop;
  do {
    const std::int64_t roundMost =
        handing == Handing::kEveryMatch ? std::min(count + 1, most) : most;
    stop = stream.CountMatches(
        matcher.answers(), roundMost, count,
        [&](std::string_view entry, std::string_view tail, TailAnswer known) {
          const bool match = matcher.Matches(tail, known);
          if (match) take(entry, count);
          return match;
        });
  } while (stop == EntryFileStream::CountStop::kReachedMost && count < most);
  // The whole file is walked even after the last match wanted: a file that
  // ends inside an entry is refused whatever precedes it.
  const bool incomplete =
      stop == EntryFileStream::CountStop::kReachedMost
          ? stream.SkipRemainingEntries() == EntryScanner::Step::kIncomplete
          : stop == EntryFileStream::CountStop::kIncomplete;
  if (stream.failed()) return kStoreNoFile;
  return incomplete ? kStoreBadFile : kStoreOk;
}

}  // namespace

StoreResult CountMatchingEntries(const std::string& path,
                                 const EntryQuery& query, std::int64_t& count) {
  return WalkMatches(path, query, std::numeric_limits<std::int64_t>::max(),
                     Handing::kLastWanted, count,
                     [](std::string_view, std::int64_t) {});
}

StoreResult FetchMatchingEntry(const std::string& path, const EntryQuery& query,
                               std::int64_t index, std::int64_t& matches,
                               PrinterEntry& found) {
  // The stream's next piece replaces the bytes: the match is kept.
  std::string foundBytes;
  const StoreResult result =
      WalkMatches(path, query, index + 1, Handing::kLastWanted, matches,
                  [&](std::string_view entry, std::int64_t before) {
                    if (before == index) foundBytes.assign(entry);
                  });
  if (result == kStoreOk && matches == index + 1) {
    DecodeEntryBytes(foundBytes, found);
  }
  return result;
}

StoreResult FetchAllMatchingEntries(const std::string& path,
                                    const EntryQuery& query,
                                    std::vector<PrinterEntry>& matches) {
  matches.clear();
  std::int64_t count = 0;
  return WalkMatches(path, query, std::numeric_limits<std::int64_t>::max(),
                     Handing::kEveryMatch, count,
                     [&](std::string_view entry, std::int64_t) {
                       DecodeEntryBytes(entry, matches.emplace_back());
                     });
}

namespace {

// Where the entries of `fileBytes` with the name `name` and the group key
// `groupKey` begin, in order. The tail finder passes over the entries of
// other group keys, as counting does, so that only those of the key are
// looked at.
std::vector<std::size_t> StartsOfNamedEntries(std::string_view fileBytes,
                                              const char16_t* name,
                                              const char16_t* groupKey) {
  static_assert(TailAnswers::kReadableAfterTail <=
                    platform::FileBytes::kPadding &&
                EntryTailFinder::kReadPastEnd <= platform::FileBytes::kPadding);
  LineTextMatcher sameKey(groupKey);
  LineTextMatcher sameName(name);
  std::vector<std::size_t> starts;
  // Both texts must be equal; the group key, shared by many entries and so
  // remembered, is the cheaper test to make first.
  TailAnswers keyAnswers;
  EntryTailFinder finder(keyAnswers);
  finder.Start(fileBytes);
  EntryTail tail;
  const char* base = fileBytes.data();
  for (;;) {
    finder.CountKnown(0);  // passes over the tails known to be of other keys
    if (!finder.Take(tail)) break;
    const std::string_view tailBytes(base + tail.tailStart,
                                     tail.lineFeed - tail.tailStart);
    TailAnswer answer = tail.answer;
    if (answer == TailAnswer::kUnknown) answer = keyAnswers.Find(tailBytes);
    if (answer == TailAnswer::kUnknown) {
      const bool same = sameKey.Matches(SplitTail(tailBytes).groupKey);
      keyAnswers.Remember(tailBytes, same);
      answer = same ? TailAnswer::kYes : TailAnswer::kNo;
    }
    if (answer != TailAnswer::kYes) continue;
    std::string_view nameLine(base + tail.entryStart,
                              tail.tailStart - tail.entryStart);
    nameLine = nameLine.substr(0, nameLine.find('\n'));
    if (!nameLine.empty() && nameLine.back() == '\r') nameLine.remove_suffix(1);
    if (sameName.Judge(nameLine)) starts.push_back(tail.entryStart);
  }
  // The rest, near the end or past a 0x1A, or all of it where the finder
  // does not run.
  EntryScanner scanner(fileBytes.substr(finder.position()));
  RawEntry raw;
  while (scanner.Next(raw) == EntryScanner::Step::kEntry) {
    if (sameKey.Matches(raw.lines[RawEntry::kGroupKey]) &&
        sameName.Judge(raw.lines[RawEntry::kName])) {
      starts.push_back(
          static_cast<std::size_t>(raw.lines[RawEntry::kName].data() - base));
    }
  }
  return starts;
}

}  // namespace

StoreResult RemoveMatchingEntries(const std::string& path,
                                  std::string_view fileBytes,
                                  const platform::ReplacementAccess& access,
                                  const char16_t* name,
                                  const char16_t* groupKey,
                                  const EntryFileLock& lock, int& removed) {
  const std::vector<std::size_t> starts =
      StartsOfNamedEntries(fileBytes, name, groupKey);
  // More than 2^31 entries would take hundreds of GiB.
  removed = static_cast<int>(std::min<std::size_t>(
      starts.size(),
      static_cast<std::size_t>(std::numeric_limits<int>::max())));
  return RewriteEntryFile(path, fileBytes, access, starts, nullptr, lock);
}

}  // namespace tavrelo
