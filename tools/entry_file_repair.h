// Repairing an entry file that ends inside an entry: its complete entries
// are kept, the incomplete one and anything after it dropped, after the
// original is copied to a backup beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo::tool {

// A line that a repair drops: its first bytes, and its length.
struct DroppedLine {
  std::string start;  // at most kDroppedLineBytesShown bytes
  std::size_t length = 0;
};

inline constexpr std::size_t kDroppedLineBytesShown = 48;

// What a repair keeps of an entry file's bytes, and what it drops.
struct RepairPlan {
  bool needed = false;            // the file ends inside an entry
  std::uint64_t keptEntries = 0;  // the complete entries
  std::size_t keptBytes = 0;      // the bytes they take, from the start
  // The lines of the incomplete entry (1 to 4, the last maybe without its
  // line end), and where the first of them is, counted from 1.
  std::vector<DroppedLine> droppedLines;
  std::uint64_t firstDroppedLine = 0;
  // The bytes from a 0x1A byte to the end, which no call reads.
  std::size_t ignoredBytes = 0;
  // The file begins with a byte-order mark, which the kept entries keep:
  // the library reads it as the first character of the first name.
  bool keepsByteOrderMark = false;
};

// What is kept and dropped of `fileBytes`, split by the library's rules.
RepairPlan PlanRepair(std::string_view fileBytes);

enum class RepairStatus {
  kRepaired,         // the file holds the complete entries, and a backup
  kNothingToRepair,  // the file does not end inside an entry; untouched
  kPlanned,          // a dry run: nothing was changed
  kNoFile,           // missing or unreadable: RESULT_NO_FILE
  kLockBusy,         // another writer held the lock for the whole wait
  kLockRefused,      // the lock file cannot be used (see CheckWriterLock)
  kNoBackup,         // no backup could be written; nothing was changed
  kChanged,          // the file changed after it was read; left as it was
  kWriteFailed,      // the save failed; the file is as it was
};

struct RepairOptions {
  bool dryRun = false;
  // Called after the backup is made and the new content written, just
  // before the file is checked for changes and replaced: a seam for tests.
  std::function<void()> beforeReplacing;
  // Called as the repair goes, with what it does and how far it has come:
  // the bytes done of those its steps read and write in all.
  std::function<void(std::string_view step, std::uint64_t done,
                     std::uint64_t total)>
      progress;
};

struct RepairOutcome {
  RepairStatus status = RepairStatus::kNoFile;
  RepairPlan plan;
  std::string backupPath;  // where the original went, once repaired
};

// Repairs the entry file at `path` (the store's 8-bit path). Unless it is a
// dry run, holds the directory's writer lock from before it reads the file
// until the new content is in place, copies the original byte for byte to
// the first free name of mlovrtq.dat.bak, mlovrtq.dat.1.bak,
// mlovrtq.dat.2.bak, ... (never over anything there), flushed to disk, and
// saves the complete entries with the store's atomic save, as a save by the
// library would write them. When anything fails after the backup was made,
// the backup is removed again and the file is as it was.
RepairOutcome RepairEntryFile(const std::string& path,
                              const RepairOptions& options);

}  // namespace tavrelo::tool
