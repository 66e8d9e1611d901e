// Loading and saving the entry file as a whole.
#include "store/entry_file.h"

#include "store/entry_file_stream.h"

namespace tavrelo {
namespace {

// Writes go out in pieces of this size: few system calls, little memory.
constexpr std::size_t kWriteChunkBytes = 256 * 1024;

// A save removes temporary files that a process killed while saving left
// behind, once no live save can still be writing them.
constexpr std::int64_t kStaleTemporaryAgeSeconds = 5 * 60;

}  // namespace

EntryFileState ReadEntryFile(const std::string& path,
                             platform::FileBytes& bytes) {
  switch (platform::ReadWholeFile(path, bytes)) {
    case platform::ReadStatus::kOk:
      return EntryFileState::kRead;
    case platform::ReadStatus::kNotFound:
      return EntryFileState::kMissing;
    case platform::ReadStatus::kUnreadable:
      break;
  }
  return EntryFileState::kUnreadable;
}

EntryFileWriter::EntryFileWriter(const std::string& path) {
  platform::RemoveStaleReplacements(path, kStaleTemporaryAgeSeconds);
  failed_ = !platform::BeginReplacement(path, pending_);
  buffer_.reserve(kWriteChunkBytes + kWriteChunkBytes / 4);
}

EntryFileWriter::~EntryFileWriter() { platform::AbandonReplacement(pending_); }

void EntryFileWriter::WriteBuffered() {
  if (buffer_.size() >= kWriteChunkBytes) Flush();
}

void EntryFileWriter::Flush() {
  if (!failed_ && !buffer_.empty()) {
    failed_ =
        !platform::WriteReplacement(pending_, buffer_.data(), buffer_.size());
  }
  buffer_.clear();
}

StoreResult EntryFileWriter::Commit() {
  Flush();
  if (failed_ || !platform::CommitReplacement(pending_)) {
    failed_ = true;
    return kStoreWriteFailed;
  }
  return kStoreOk;
}

bool EndsInsideAnEntry(std::string_view fileBytes) {
  return EntryScanner(fileBytes).SkipRest() == EntryScanner::Step::kIncomplete;
}

StoreResult LoadEntries(EntryList& list, const std::string& path) {
  EntryFileStream stream;
  if (stream.Open(path) != EntryFileState::kRead) return kStoreNoFile;
  RawEntry raw;
  EntryScanner::Step step;
  while ((step = stream.Next(raw)) == EntryScanner::Step::kEntry) {
    DecodeEntry(raw, list.emplace_back());
  }
  // A read that fails midway leaves nothing to rely on.
  if (stream.failed()) {
    list.clear();
    return kStoreNoFile;
  }
  return step == EntryScanner::Step::kIncomplete ? kStoreBadFile : kStoreOk;
}

StoreResult SaveEntries(const EntryList& list, const std::string& path) {
  EntryFileWriter writer(path);
  for (const PrinterEntry& entry : list) {
    AppendEncodedEntry(entry, writer.Buffer());
    writer.WriteBuffered();
  }
  return writer.Commit();
}

}  // namespace tavrelo
