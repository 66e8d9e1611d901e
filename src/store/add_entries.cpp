// Adding entries at the end of a directory's entry file: the file's entries
// are copied to a new file as any rewrite copies them, then the new entries
// are appended after them, and the new file replaces the old in one step.
#include "store/add_entries.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_lock.h"
#include "store/entry_scanner.h"
#include "store/storable_text.h"

namespace tavrelo {
namespace {

// A file that keeps appearing under a new add is another program's race
// with us, not a share's delay: a few rounds are enough.
constexpr int kAttemptsOnAppearingFile = 3;

// How many entries are written between two calls of the progress callback.
constexpr std::size_t kEntriesPerProgressCall = 4096;

bool IsShared(const PrinterEntry& entry) { return entry.shared == 1; }

bool SameFields(const PrinterEntry& a, const PrinterEntry& b) {
  return a.name == b.name && a.byteText == b.byteText &&
         a.extraText == b.extraText && a.groupKey == b.groupKey &&
         IsShared(a) == IsShared(b);
}

std::uint64_t FieldsHash(const PrinterEntry& entry) {
  std::uint64_t hash = IsShared(entry) ? 1 : 0;
  const auto mix = [&hash](std::size_t part) {
    hash ^= part + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  };
  mix(std::hash<std::u16string>{}(entry.name));
  mix(std::hash<std::string>{}(entry.byteText));
  mix(std::hash<std::u16string>{}(entry.extraText));
  mix(std::hash<std::u16string>{}(entry.groupKey));
  return hash;
}

// Which of `entries` equal an entry of `fileBytes` (a whole file that does
// not end inside an entry), each file entry read as loading reads it. One
// walk of the file, with the entries found by their hashes.
std::vector<bool> EntriesInFile(std::string_view fileBytes,
                                std::span<const PrinterEntry> entries) {
  std::vector<std::pair<std::uint64_t, std::size_t>> byHash;
  byHash.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    byHash.emplace_back(FieldsHash(entries[i]), i);
  }
  std::sort(byHash.begin(), byHash.end());
  std::vector<bool> found(entries.size(), false);
  EntryScanner scanner(fileBytes);
  RawEntry raw;
  PrinterEntry stored;
  while (scanner.Next(raw) == EntryScanner::Step::kEntry) {
    stored = PrinterEntry();
    DecodeEntry(raw, stored);
    const std::uint64_t hash = FieldsHash(stored);
    auto candidate =
        std::lower_bound(byHash.begin(), byHash.end(),
                         std::pair<std::uint64_t, std::size_t>(hash, 0));
    for (; candidate != byHash.end() && candidate->first == hash; ++candidate) {
      if (SameFields(entries[candidate->second], stored)) {
        found[candidate->second] = true;
      }
    }
  }
  return found;
}

}  // namespace

AddEntriesOutcome AddEntries(const std::string& path,
                             std::span<const PrinterEntry> entries,
                             const AddEntriesOptions& options) {
  AddEntriesOutcome outcome;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!IsStorableEntry(entries[i])) {
      outcome.result = kStoreBadArgument;
      outcome.firstUnstorable = i;
      return outcome;
    }
  }
  if (entries.empty()) return outcome;

  const EntryFileLock lock(path);
  if (!lock.acquired()) {
    outcome.result = kStoreWriteFailed;
    outcome.lock = lock.status();
    return outcome;
  }
  // A file that was missing is created, never replaced: one that another
  // machine made meanwhile (on a share it may show late) is read, and the
  // entries added to it.
  for (int attempt = 1;; ++attempt) {
    // Only a file that does not exist starts empty: one that exists but
    // cannot be read holds entries that a rewrite would lose.
    platform::FileBytes bytes;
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
    if (options.skipExisting) skip = EntriesInFile(fileBytes, entries);
    outcome.skipped =
        static_cast<std::size_t>(std::count(skip.begin(), skip.end(), true));
    const std::size_t toAdd = entries.size() - outcome.skipped;
    if (toAdd == 0) return outcome;

    EntryFileWriter writer(path, lock, access);
    WriteKeptEntries(writer, fileBytes, nullptr);
    std::size_t written = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!skip.empty() && skip[i]) continue;
      AppendEncodedEntry(entries[i], writer.Buffer());
      writer.WriteBuffered();
      if (++written % kEntriesPerProgressCall == 0 && options.progress) {
        options.progress(written, toAdd);
      }
    }
    if (options.progress) options.progress(written, toAdd);
    outcome.result = writer.Commit();
    if (outcome.result == kStoreOk) outcome.added = toAdd;
    if (!writer.targetAppeared() || attempt == kAttemptsOnAppearingFile) {
      return outcome;
    }
  }
}

}  // namespace tavrelo
