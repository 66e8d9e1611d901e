// Counting, fetching and deleting the entries that match a query.
#include "store/entry_query.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "common/file_bytes.h"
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
  // Only the fields are read: a long line costs no more memory than a
  // short one.
  EntryFileStream stream(EntryFileStream::kPieceBytes,
                         EntryFileStream::Lines::kFieldsOnly);
  if (stream.Open(path) != EntryFileState::kRead) return kStoreNoFile;
  QueryMatcher matcher(query.groupKey, query.includeShared);
  EntryFileStream::CountStop stop;
  do {
    const std::int64_t roundMost =
        handing == Handing::kEveryMatch ? std::min(count + 1, most) : most;
    stop = stream.CountMatches(
        matcher.answers(), &matcher, roundMost, count,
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
  // Decoded where it is found: the stream's next piece replaces the bytes.
  return WalkMatches(path, query, index + 1, Handing::kLastWanted, matches,
                     [&](std::string_view entry, std::int64_t before) {
                       if (before == index) DecodeEntryBytes(entry, found);
                     });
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

// The entries of a file's bytes with a given name and group key, found as
// a rewrite asks for them: the tail finder passes over the entries of other
// group keys, as counting does (a query of the key without shared mode), so
// that only those of the key are looked at, and nothing is kept of those
// found but the last.
class NamedEntries final : public RemovedEntries {
 public:
  // The bytes are followed by FileBytes::kPadding readable bytes; the texts
  // are zero-terminated; all must outlive the object.
  NamedEntries(std::string_view fileBytes, const char16_t* name,
               const char16_t* groupKey)
      : bytes_(fileBytes), sameKey_(groupKey, false), sameName_(name) {
    static_assert(TailAnswers::kReadableAfterTail <=
                      common::FileBytes::kPadding &&
                  EntryTailFinder::kReadPastEnd <= common::FileBytes::kPadding);
    finder_.Start(fileBytes);
  }

  std::size_t NextFrom(std::size_t offset) override {
    while (!started_ || next_ < offset) {
      started_ = true;
      next_ = Next();
      if (next_ < bytes_.size()) ++found_;
    }
    return next_;
  }

  // How many of them NextFrom has named.
  int found() const { return found_; }

 private:
  // Where the next one begins after the last found; the size at the end.
  std::size_t Next() {
    // Both texts must be equal; the group key, shared by many entries and
    // so remembered, is the cheaper test to make first.
    EntryTail tail;
    while (!scanner_) {
      finder_.CountKnown(0);  // passes over tails known to be of other keys
      if (!finder_.Take(tail)) {
        // The rest, near the end or past a 0x1A, or all of it where the
        // finder does not run.
        scanner_.emplace(bytes_.substr(finder_.position()));
        break;
      }
      if (sameKey_.Matches(
              bytes_.substr(tail.tailStart, tail.lineFeed - tail.tailStart),
              tail.answer) &&
          HasTheName(tail)) {
        return tail.entryStart;
      }
    }
    RawEntry raw;
    while (scanner_->Next(raw) == EntryScanner::Step::kEntry) {
      if (sameKey_.Matches(TailOf(raw)) &&
          sameName_.Judge(raw.lines[RawEntry::kName])) {
        return static_cast<std::size_t>(raw.lines[RawEntry::kName].data() -
                                        bytes_.data());
      }
    }
    return bytes_.size();
  }

  bool HasTheName(const EntryTail& tail) {
    std::string_view line =
        bytes_.substr(tail.entryStart, tail.tailStart - tail.entryStart);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return sameName_.Judge(line);
  }

  std::string_view bytes_;
  QueryMatcher sameKey_;
  LineTextMatcher sameName_;
  EntryTailFinder finder_{sameKey_.answers(), &sameKey_};
  std::optional<EntryScanner> scanner_;
  std::size_t next_ = 0;
  bool started_ = false;
  int found_ = 0;
};

}  // namespace

StoreResult RemoveMatchingEntries(const std::string& path,
                                  std::string_view fileBytes,
                                  const platform::ReplacementAccess& access,
                                  const char16_t* name,
                                  const char16_t* groupKey,
                                  const EntryFileLock& lock, int& removed) {
  NamedEntries named(fileBytes, name, groupKey);
  const StoreResult result =
      RewriteEntryFile(path, fileBytes, access, &named, lock);
  removed = named.found();
  return result;
}

}  // namespace tavrelo
