// Adding entries at the end of a directory's entry file, any number of them
// in one save.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "store/printer_entry.h"
#include "store/store_result.h"

namespace tavrelo {

// Entries to be added, held as the file will hold them: about as much memory
// as they take in the file, and nothing to convert when they are written.
class EntryBatch {
 public:
  // Appends `entry` when every text of it can be stored as it is, by the
  // checks BdcSetOvPrinter makes (IsStorableEntry); false, with the batch
  // as it was, when not.
  bool Add(const PrinterEntry& entry);

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

  // The five lines of the `index`-th entry, each ended by CR LF.
  std::string_view Entry(std::size_t index) const {
    return Entries(index, index + 1);
  }

  // Those of the entries from `first` up to `end`, one after another.
  std::string_view Entries(std::size_t first, std::size_t end) const {
    const std::size_t start = first == 0 ? 0 : ends_[first - 1];
    const std::size_t stop = end == 0 ? 0 : ends_[end - 1];
    return std::string_view(bytes_).substr(start, stop - start);
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;  // where each entry's bytes end
};

struct AddEntriesOptions {
  // Leaves out every entry equal in every field (the shared flag as shared
  // or not) to one that the file holds before the call. Entries are not
  // compared with each other: two equal ones are both added, or both left
  // out, so that what the file holds after a second identical call is what
  // it held after the first.
  bool skipExisting = false;
  // Called now and then while the entries are written, with how many of
  // those to be added are written so far and how many there are.
  std::function<void(std::size_t written, std::size_t total)> progress;
};

struct AddEntriesOutcome {
  StoreResult result = kStoreOk;
  std::size_t added = 0;    // entries now at the end of the file
  std::size_t skipped = 0;  // left out as already in the file
  // With kStoreWriteFailed: whether the writer lock was had (kBusy: another
  // writer held it for the whole wait; kRefused: it cannot be used).
  platform::LockStatus lock = platform::LockStatus::kLocked;
};

// Appends the entries of `batch`, in their order, to the entry file at
// `path` (the store's 8-bit path), creating the file if there is none, in
// one save under the writer lock: read, rewrite, replace, as BdcSetOvPrinter
// does for one entry. All of them or none: on any failure the file is as it
// was, byte for byte. kStoreNoFile when the file exists but cannot be read;
// kStoreBadFile when it ends inside an entry; kStoreWriteFailed when the
// lock is not had or the file cannot be replaced. When nothing is left to
// add (no entries, or all of them skipped), the file is not written at all.
// Takes time linear in the file's size and the entries' number, and memory
// for the file's bytes besides the batch (with skipExisting, a few words
// more per entry).
AddEntriesOutcome AddEntries(const std::string& path, const EntryBatch& batch,
                             const AddEntriesOptions& options = {});

}  // namespace tavrelo
