// Reading the entry file and replacing it, as the changing calls do.
#include "store/entry_file.h"

#include <cstddef>
#include <cstdint>

#include "common/read_whole_file.h"
#include "scan/unchanged_runs.h"
#include "store/entry_file_format.h"
#include "store/entry_file_path.h"
#include "store/entry_scanner.h"

namespace tavrelo {
namespace {

// Writes go out in pieces of this size: few system calls, little memory.
constexpr std::size_t kWriteChunkBytes = platform::kFilePieceBytes;

// A save without the lock removes the temporary files that others killed
// while saving left behind, once no live save can still be writing them.
constexpr std::int64_t kStaleTemporaryAgeSeconds = 5 * 60;

}  // namespace

EntryFileState ReadEntryFile(const std::string& path, common::FileBytes& bytes,
                             platform::ReplacementAccess& access) {
  return StateOf(common::ReadWholeFile(path, bytes, &access));
}

EntryFileWriter::EntryFileWriter(const std::string& path,
                                 const EntryFileLock& lock,
                                 const platform::ReplacementAccess& access) {
  // Everything that may throw comes before the temporary file exists: a
  // constructor that throws runs no destructor to remove it.
  buffer_.reserve(kWriteChunkBytes + kWriteChunkBytes / 4);
  platform::TemporaryName name;
  if (lock.exclusive()) {
    // One writer at a time: one name, which a killed writer's leftover
    // shares, so that the next save replaces it without listing anything.
    name.path = PathBeside(path, kTemporaryFileName);
    name.owned = true;
  } else {
    name.path = PathBeside(path, kUnlockedTemporaryPrefix);
    platform::RemoveStaleReplacements(name.path, kStaleTemporaryAgeSeconds);
  }
  failed_ = !platform::BeginReplacement(path, name, pending_, access);
}

EntryFileWriter::~EntryFileWriter() { platform::AbandonReplacement(pending_); }

void EntryFileWriter::WriteBuffered() {
  if (buffer_.size() >= kWriteChunkBytes) Flush();
}

void EntryFileWriter::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() < kWriteChunkBytes) {
    buffer_.append(bytes);
    WriteBuffered();
    return;
  }
  Flush();
  if (!failed_) {
    failed_ = !platform::WriteReplacement(pending_, bytes.data(), bytes.size());
  }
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

namespace {

// After a run that ended at once, this many entries are judged one by one
// before the blocks are looked at again: a file of entries that are not in
// their written form costs little more than with the line scanner alone.
constexpr int kEntriesJudgedAfterShortRun = 16;

// The bytes written as they stand, gathered into runs as long as possible.
// What is gathered when the caller stops without a Flush, as when memory
// runs out, is dropped with the writer's replacement.
class RunWriter {
 public:
  explicit RunWriter(EntryFileWriter& writer) : writer_(writer) {}

  void Extend(const char* start, std::size_t size) {
    if (run_.data() + run_.size() != start) {
      Flush();
      run_ = std::string_view(start, 0);
    }
    run_ = std::string_view(run_.data(), run_.size() + size);
  }

  void Flush() {
    writer_.Append(run_);
    run_ = {};
  }

 private:
  EntryFileWriter& writer_;
  std::string_view run_;
};

}  // namespace

void WriteKeptEntries(EntryFileWriter& writer, std::string_view fileBytes,
                      RemovedEntries* removed) {
  RunWriter runs(writer);
  std::size_t scanFrom = 0;  // where the scanner's bytes begin
  EntryScanner scanner(fileBytes);
  int judgedOneByOne = 0;
  RawEntry raw;
  for (;;) {
    std::size_t at = scanFrom + scanner.position();
    const std::size_t nextRemoved =
        removed == nullptr ? fileBytes.size() : removed->NextFrom(at);
    if (judgedOneByOne == 0) {
      // The entries before the next one removed that the blocks show to
      // come back as they are.
      const std::size_t run =
          scan::UnchangedRunEnd(fileBytes.substr(at, nextRemoved - at));
      if (run > 0) {
        runs.Extend(fileBytes.data() + at, run);
        at += run;
        scanFrom = at;
        scanner = EntryScanner(fileBytes.substr(at));
      } else if (at != nextRemoved) {
        judgedOneByOne = kEntriesJudgedAfterShortRun;
      }
    } else {
      --judgedOneByOne;
    }
    if (scanner.Next(raw) != EntryScanner::Step::kEntry) break;
    const std::size_t entryEnd = scanFrom + scanner.position();
    if (at == nextRemoved) {
      runs.Flush();
    } else if (WritesBackUnchanged(raw, fileBytes.data() + entryEnd)) {
      runs.Extend(fileBytes.data() + at, entryEnd - at);
    } else {
      runs.Flush();
      AppendNormalisedEntry(raw, writer.Buffer());
      writer.WriteBuffered();
    }
  }
  runs.Flush();
}

StoreResult RewriteEntryFile(const std::string& path,
                             std::string_view fileBytes,
                             const platform::ReplacementAccess& access,
                             RemovedEntries* removed,
                             const EntryFileLock& lock) {
  if (EndsInsideAnEntry(fileBytes)) return kStoreBadFile;
  EntryFileWriter writer(path, lock, access);
  WriteKeptEntries(writer, fileBytes, removed);
  return writer.Commit();
}

bool EndsInsideAnEntry(std::string_view fileBytes) {
  return EntryScanner(fileBytes).SkipRemainingEntries() ==
         EntryScanner::Step::kIncomplete;
}

}  // namespace tavrelo
