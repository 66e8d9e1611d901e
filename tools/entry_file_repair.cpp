// Repairing an entry file that ends inside an entry. The complete entries
// are saved by the store's own writer, the one every changing call uses, so
// the repaired file is what a save by the library would write of them.
#include "entry_file_repair.h"

#include <optional>

#include "common/file_bytes.h"
#include "platform/platform.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_lock.h"
#include "store/entry_scanner.h"
#include "tool_files.h"

namespace tavrelo::tool {
namespace {

// Numbered backups beyond this say that something is wrong elsewhere.
constexpr int kMostBackups = 999;

std::string BackupName(const std::string& path, int number) {
  return number == 0 ? path + ".bak"
                     : path + "." + std::to_string(number) + ".bak";
}

// Whether the file at `path` still holds exactly `expected`, read a piece
// at a time so that a large file is not held twice; `read`, if given, is
// called after each piece with the bytes compared.
bool StillHolds(const std::string& path, std::string_view expected,
                const std::function<void(std::uint64_t)>& read) {
  std::intptr_t file = -1;
  std::uint64_t size = 0;
  if (platform::OpenForReading(path, file, size) != platform::ReadStatus::kOk) {
    return false;
  }
  bool same = size == expected.size();
  std::string piece(platform::kFilePieceBytes, '\0');
  std::size_t at = 0;
  while (same) {
    std::size_t got = 0;
    if (!platform::ReadFromFile(file, piece.data(), piece.size(), got)) {
      same = false;
    } else if (got == 0) {
      same = at == expected.size();
      break;
    } else {
      same = at + got <= expected.size() &&
             expected.substr(at, got) == std::string_view(piece.data(), got);
      at += got;
      if (read) read(at);
    }
  }
  platform::CloseFile(file);
  return same;
}

}  // namespace

RepairPlan PlanRepair(std::string_view fileBytes) {
  RepairPlan plan;
  EntryScanner scanner(fileBytes);
  RawEntry raw;
  EntryScanner::Step step;
  while ((step = scanner.Next(raw)) == EntryScanner::Step::kEntry) {
    ++plan.keptEntries;
    plan.keptBytes = scanner.position();
  }
  const std::size_t dataEnd =
      std::min(fileBytes.find(scan::kEndOfData), fileBytes.size());
  plan.ignoredBytes = fileBytes.size() - dataEnd;
  plan.keepsByteOrderMark =
      plan.keptEntries > 0 && fileBytes.starts_with("\xEF\xBB\xBF");
  if (step != EntryScanner::Step::kIncomplete) return plan;
  plan.needed = true;
  plan.firstDroppedLine = plan.keptEntries * kEntryLines + 1;
  std::string_view rest =
      fileBytes.substr(plan.keptBytes, dataEnd - plan.keptBytes);
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
    if (feed != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    plan.droppedLines.push_back(
        {std::string(line.substr(0, kDroppedLineBytesShown)), line.size()});
  }
  return plan;
}

RepairOutcome RepairEntryFile(const std::string& path,
                              const RepairOptions& options) {
  RepairOutcome outcome;
  // A dry run only reads, as the reading calls do, without the lock.
  std::optional<EntryFileLock> lock;
  if (!options.dryRun) {
    lock.emplace(path);
    if (!lock->acquired()) {
      outcome.status = lock->status() == platform::LockStatus::kRefused
                           ? RepairStatus::kLockRefused
                           : RepairStatus::kLockBusy;
      return outcome;
    }
  }
  common::FileBytes bytes;
  platform::ReplacementAccess access;
  if (ReadEntryFile(path, bytes, access) != EntryFileState::kRead) {
    outcome.status = RepairStatus::kNoFile;
    return outcome;
  }
  const std::string_view original = bytes.view();
  outcome.plan = PlanRepair(original);
  if (!outcome.plan.needed) {
    outcome.status = RepairStatus::kNothingToRepair;
    return outcome;
  }
  if (options.dryRun) {
    outcome.status = RepairStatus::kPlanned;
    return outcome;
  }

  // Each step's bytes: read, backed up, saved and compared.
  const std::uint64_t size = original.size();
  const std::uint64_t total = 3 * size + outcome.plan.keptBytes;
  const auto show = [&options, total](std::string_view step,
                                      std::uint64_t done) {
    if (options.progress) options.progress(step, done, total);
  };
  show("writing the backup", size);
  for (int number = 0; number <= kMostBackups; ++number) {
    const std::string name = BackupName(path, number);
    const NewFile made =
        CreateFlushedFile(name, original, [&](std::uint64_t written) {
          show("writing the backup", size + written);
        });
    if (made == NewFile::kNameTaken) continue;
    if (made == NewFile::kCreated) outcome.backupPath = name;
    break;
  }
  if (outcome.backupPath.empty()) {
    outcome.status = RepairStatus::kNoBackup;
    return outcome;
  }

  RepairStatus status = RepairStatus::kWriteFailed;
  {
    show("saving the complete entries", 2 * size);
    EntryFileWriter writer(path, *lock, access);
    WriteKeptEntries(writer, original.substr(0, outcome.plan.keptBytes),
                     nullptr);
    if (options.beforeReplacing) options.beforeReplacing();
    // Writers that take the lock wait for us; a program that does not could
    // still have changed the file, and its change must not be lost.
    const std::uint64_t compareFrom = 2 * size + outcome.plan.keptBytes;
    show("comparing the entry file", compareFrom);
    if (!StillHolds(path, original, [&](std::uint64_t compared) {
          show("comparing the entry file", compareFrom + compared);
        })) {
      status = RepairStatus::kChanged;
    } else if (writer.Commit() == kStoreOk) {
      status = RepairStatus::kRepaired;
    }
  }
  if (status != RepairStatus::kRepaired) {
    platform::RemoveFile(outcome.backupPath);
    outcome.backupPath.clear();
  }
  outcome.status = status;
  return outcome;
}

}  // namespace tavrelo::tool
