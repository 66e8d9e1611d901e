// Reading the entry file and replacing it, as the DLL's changing calls do:
// read its bytes under the writer lock, check them, and write the entries
// that stay (and any new ones) into a new file that takes its place.
// Loading and saving a whole list of entries is in entry_list_file.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/file_bytes.h"
#include "platform/platform.h"
#include "store/entry_file_lock.h"
#include "store/entry_file_state.h"
#include "store/store_result.h"

namespace tavrelo {

// Reads the entry file's bytes in one read, to change them and replace the
// file; `bytes` is empty unless kRead. `access` is for the writer that
// replaces it.
EntryFileState ReadEntryFile(const std::string& path, common::FileBytes& bytes,
                             platform::ReplacementAccess& access);

// Whether the bytes of an entry file end inside an entry: a changing call
// then leaves the file as it is.
bool EndsInsideAnEntry(std::string_view fileBytes);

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
