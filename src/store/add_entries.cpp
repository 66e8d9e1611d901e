// Adding entries at the end of a directory's entry file: the file's entries
// are copied to a new file as any rewrite copies them, then the new entries
// are appended after them, and the new file replaces the old in one step.
#include "store/add_entries.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/file_bytes.h"
#include "platform/platform.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_lock.h"
#include "store/entry_scanner.h"
#include "store/storable_text.h"

namespace tavrelo {
namespace {

// A file that was missing but appeared at the commit is read again and
// the entries added to it. On a share the read may still be told "not
// found" for a while (an SMB client caches the answer for 5 s), so the
// rounds after the first appearance pause, the pauses growing, until they
// span more than that; a file that shows at once costs no pause. All
// within the writer's lock.
constexpr std::uint32_t kFirstPauseMilliseconds = 100;
constexpr std::uint32_t kLongestPauseMilliseconds = 1600;
constexpr std::uint32_t kAppearingFileMilliseconds = 6000;

// The entries written between two calls of the progress callback.
constexpr std::size_t kEntriesPerProgressCall = 4096;

std::uint64_t HashOf(std::string_view bytes) {
  return std::hash<std::string_view>{}(bytes);
}

// Which entries of `batch` a file of `fileBytes` (which does not end inside
// an entry) holds already. Two entries have the same fields (the shared flag
// as shared or not) exactly when a save writes them as the same bytes: the
// batch's are those bytes, and each of the file's is compared as a save
// would write it. One walk of the file, the batch's entries found by hash.
std::vector<bool> EntriesInFile(std::string_view fileBytes,
                                const EntryBatch& batch) {
  std::vector<std::pair<std::uint64_t, std::size_t>> byHash;
  byHash.reserve(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    byHash.emplace_back(HashOf(batch.Entry(i)), i);
  }
  std::sort(byHash.begin(), byHash.end());
  std::vector<bool> found(batch.size(), false);
  EntryScanner scanner(fileBytes);
  RawEntry raw;
  std::string normalised;
  while (scanner.Next(raw) == EntryScanner::Step::kEntry) {
    const char* start = raw.lines[RawEntry::kName].data();
    const char* end = fileBytes.data() + scanner.position();
    std::string_view saved(start, static_cast<std::size_t>(end - start));
    if (!WritesBackUnchanged(raw, end)) {
      normalised.clear();
      AppendNormalisedEntry(raw, normalised);
      saved = normalised;
    }
    const std::uint64_t hash = HashOf(saved);
    for (auto candidate =
             std::lower_bound(byHash.begin(), byHash.end(),
                              std::pair<std::uint64_t, std::size_t>(hash, 0));
         candidate != byHash.end() && candidate->first == hash; ++candidate) {
      if (batch.Entry(candidate->second) == saved) {
        found[candidate->second] = true;
      }
    }
  }
  return found;
}

}  // namespace

bool EntryBatch::Add(const PrinterEntry& entry) {
  if (!IsStorableEntry(entry)) return false;
  const std::size_t before = bytes_.size();
  try {
    AppendEncodedEntry(entry, bytes_);
    ends_.push_back(bytes_.size());
  } catch (...) {
    bytes_.resize(before);
    throw;
  }
  return true;
}

AddEntriesOutcome AddEntries(const std::string& path, const EntryBatch& batch,
                             const AddEntriesOptions& options) {
  AddEntriesOutcome outcome;
  if (batch.empty()) return outcome;
  const EntryFileLock lock(path);
  if (!lock.acquired()) {
    outcome.result = kStoreWriteFailed;
    outcome.lock = lock.status();
    return outcome;
  }
  // A file that was missing is created, never replaced: one that another
  // machine made meanwhile (on a share it may show late) is read, and the
  // entries added to it.
  std::uint32_t paused = 0;
  std::uint32_t pause = 0;  // none before the first round after appearing
  for (;;) {
    // Only a file that does not exist starts empty: one that exists but
    // cannot be read holds entries that a rewrite would lose.
    common::FileBytes bytes;
    platform::ReplacementAccess access;
    if (ReadEntryFile(path, bytes, access) == EntryFileState::kUnreadable) {
      outcome.result = kStoreNoFile;
      return outcome;
    }
    const std::string_view fileBytes = bytes.view();
    if (EndsInsideAnEntry(fileBytes)) {
      outcome.result = kStoreBadFile;
      return outcome;
    }
    std::vector<bool> skip;
    if (options.skipExisting) skip = EntriesInFile(fileBytes, batch);
    outcome.skipped =
        static_cast<std::size_t>(std::count(skip.begin(), skip.end(), true));
    const std::size_t toAdd = batch.size() - outcome.skipped;
    if (toAdd == 0) return outcome;

    EntryFileWriter writer(path, lock, access);
    WriteKeptEntries(writer, fileBytes, nullptr);
    // Runs of the entries added, as the batch holds them, at most so many
    // entries at a time, so that the progress is told between them.
    std::size_t written = 0;
    for (std::size_t first = 0; first < batch.size();) {
      if (!skip.empty() && skip[first]) {
        ++first;
        continue;
      }
      std::size_t end = first;
      while (end < batch.size() && end - first < kEntriesPerProgressCall &&
             (skip.empty() || !skip[end])) {
        ++end;
      }
      writer.Append(batch.Entries(first, end));
      written += end - first;
      if (options.progress) options.progress(written, toAdd);
      first = end;
    }
    outcome.result = writer.Commit();
    if (outcome.result == kStoreOk) outcome.added = toAdd;
    if (!writer.targetAppeared() || paused >= kAppearingFileMilliseconds) {
      return outcome;
    }
    if (pause > 0) platform::PauseMilliseconds(pause);
    paused += pause;
    pause = pause == 0 ? kFirstPauseMilliseconds
                       : std::min(pause * 2, kLongestPauseMilliseconds);
  }
}

}  // namespace tavrelo
