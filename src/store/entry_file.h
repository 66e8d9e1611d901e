// Loading and saving the entry file as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "store/entry_file_format.h"
#include "store/entry_file_lock.h"
#include "store/entry_file_state.h"
#include "store/entry_scanner.h"
#include "store/printer_entry.h"
#include "store/store_result.h"

namespace tavrelo {

// Reads the entry file's bytes in one read, to change them and replace the
// file; `bytes` is empty unless kRead. `access` is for the writer that
// replaces it.
EntryFileState ReadEntryFile(const std::string& path,
                             platform::FileBytes& bytes,
                             platform::ReplacementAccess& access);

// Writes a new entry file beside the old one and puts it in the old one's
// place in one step, only on Commit: until then, and whenever anything
// fails, the old file stays byte for byte as it was. The caller holds `lock`
// (acquired) for the writer's whole life; `access` is what ReadEntryFile
// found, if the caller read the file.
class EntryFileWriter {
 public:
  EntryFileWriter(const std::string& path, const EntryFileLock& lock,
                  const platform::ReplacementAccess& access = {});
  ~EntryFileWriter();
  EntryFileWriter(const EntryFileWriter&) = delete;
  EntryFileWriter& operator=(const EntryFileWriter&) = delete;

  // The buffer that the entries are encoded into; Append... into it, then
  // call WriteBuffered, which writes once enough has gathered.
  std::string& Buffer() { return buffer_; }
  void WriteBuffered();

  // Writes `bytes` after what was buffered; a long run goes straight from
  // where it lies, without a copy.
  void Append(std::string_view bytes);

  // kStoreOk when the new file is in place, else kStoreWriteFailed.
  StoreResult Commit();

  // After a failed Commit: the entry file was missing when the writer began
  // and has appeared since, so the change must be made again on it.
  bool targetAppeared() const { return pending_.targetAppeared; }

 private:
  void Flush();

  platform::PendingReplacement pending_;
  std::string buffer_;
  bool failed_ = false;
};

// Called now and then while a file is read, with the bytes read so far and
// the file's size.
using ReadProgress =
    std::function<void(std::uint64_t read, std::uint64_t size)>;

// Reads the entry file at `path`, appending its entries to `list`.
// kStoreOk; kStoreNoFile when the file is missing or cannot be read (the list
// stays empty); kStoreBadFile when it ends inside an entry (the list holds
// the entries before that one).
StoreResult LoadEntries(EntryList& list, const std::string& path,
                        const ReadProgress& progress = {});

// Replaces the entry file at `path` with the entries of `list`, under the
// writer lock. kStoreOk, or kStoreWriteFailed with the old file untouched.
StoreResult SaveEntries(const EntryList& list, const std::string& path);

// Whether the bytes of an entry file end inside an entry.
bool EndsInsideAnEntry(std::string_view fileBytes);

// The entries that a rewrite leaves out, found as the rewrite goes.
class RemovedEntries {
 public:
  virtual ~RemovedEntries() = default;
  // Where the first entry left out begins at or after `offset`, an entry's
  // start; the file's size when there is none. Asked with offsets that
  // never decrease.
  virtual std::size_t NextFrom(std::size_t offset) = 0;
};

// Writes the entries of `fileBytes` but those that `removed` (if given)
// names, each as loading and saving it would write it. Entries that come
// back as they are, one after another, are written as one run of the file's
// own bytes.
void WriteKeptEntries(EntryFileWriter& writer, std::string_view fileBytes,
                      RemovedEntries* removed);

// Replaces the entry file at `path`, whose whole content is `fileBytes`,
// with what WriteKeptEntries writes of it. The caller read `fileBytes` (and
// `access`) with ReadEntryFile under `lock` and still holds it.
// kStoreBadFile, with nothing written, when `fileBytes` end inside an entry;
// kStoreWriteFailed with the old file untouched; else kStoreOk.
StoreResult RewriteEntryFile(const std::string& path,
                             std::string_view fileBytes,
                             const platform::ReplacementAccess& access,
                             RemovedEntries* removed,
                             const EntryFileLock& lock);

}  // namespace tavrelo
