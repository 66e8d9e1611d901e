// Loading the entry file into a list of entries and saving a list as the
// whole file.
#include "store/entry_list_file.h"

#include <cstddef>

#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_lock.h"
#include "store/entry_file_state.h"
#include "store/entry_file_stream.h"
#include "store/entry_scanner.h"

namespace tavrelo {
namespace {

// How many entries are read between two calls of a progress callback.
constexpr std::size_t kEntriesPerProgressCall = 4096;

}  // namespace

StoreResult LoadEntries(EntryList& list, const std::string& path,
                        const ReadProgress& progress) {
  EntryFileStream stream;
  if (stream.Open(path) != EntryFileState::kRead) return kStoreNoFile;
  RawEntry raw;
  EntryScanner::Step step;
  while ((step = stream.Next(raw)) == EntryScanner::Step::kEntry) {
    DecodeEntry(raw, list.emplace_back());
    if (progress && list.size() % kEntriesPerProgressCall == 0) {
      progress(stream.bytesRead(), stream.size());
    }
  }
  // A read that fails midway leaves nothing to rely on.
  if (stream.failed()) {
    list.clear();
    return kStoreNoFile;
  }
  return step == EntryScanner::Step::kIncomplete ? kStoreBadFile : kStoreOk;
}

StoreResult SaveEntries(const EntryList& list, const std::string& path) {
  const EntryFileLock lock(path);
  if (!lock.acquired()) return kStoreWriteFailed;
  EntryFileWriter writer(path, lock);
  for (const PrinterEntry& entry : list) {
    AppendEncodedEntry(entry, writer.Buffer());
    writer.WriteBuffered();
  }
  return writer.Commit();
}

}  // namespace tavrelo
