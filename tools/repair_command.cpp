// "tavrelo repair": an entry file that ends inside an entry, which every call
// refuses, made whole again by dropping its incomplete tail.
#include <string>

#include "commands.h"
#include "console.h"
#include "entry_file_repair.h"
#include "messages.h"
#include "progress.h"
#include "store/entry_file_format.h"
#include "tavrelo.h"
#include "tool.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

// Carries out a repair request on one directory and tells the user what happened. RunRepair
// resolves the entry file's path, hands it to RepairEntryFile and turns the returned status into
// one message and an exit status. The small text helpers above it describe the plan inside the
// outcome, so a dry run and a finished repair word the kept and dropped parts alike. Failures go
// out through Fail or LibraryFailure, results through WriteOut.
constexpr std::string_view kCommand = "repair";

// What check notes of such a mark, said the same way here.
constexpr std::string_view kByteOrderMarkKept =
    "The byte-order mark at the start stays: the library reads it as the "
    "first\ncharacter of the first entry's name (\"tavrelo check\" notes "
    "it).";

// Only exactly 1 takes the singular: 1 gives "1 line", while 0 gives "0 lines".
std::string Count(std::uint64_t count, std::string_view one,
                  std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Both ends are inclusive, so equal ends mean a single line.
std::string LineRange(std::uint64_t first, std::uint64_t last) {
  return first == last
             ? "line " + std::to_string(first)
             : "lines " + std::to_string(first) + " to " + std::to_string(last);
}

std::string Kept(const RepairPlan& plan) {
  if (plan.keptEntries == 0) return "no entries";
  return Count(plan.keptEntries, "complete entry", "complete entries") + " (" +
         LineRange(1, plan.keptEntries * kEntryLines) + ")";
}

std::string Dropped(const RepairPlan& plan) {
  const std::uint64_t last =
      plan.firstDroppedLine + plan.droppedLines.size() - 1;
  return "an incomplete entry of " +
         Count(plan.droppedLines.size(), "line", "lines") + " (" +
         LineRange(plan.firstDroppedLine, last) + ")";
}

// The bytes from a 0x1A byte on, which no call reads.
std::string Ignored(const RepairPlan& plan) {
  // ignoredBytes includes the 0x1A byte itself, so 5 ignored bytes read as "the 4 bytes after it".
  // Call this only when ignoredBytes is above 0, as both callers do; at 0 the subtraction would
  // wrap to a huge count.
  return "a 0x1A byte and the " +
         Count(plan.ignoredBytes - 1, "byte", "bytes") + " after it";
}

void PrintDryRun(const std::string& shownPath, const RepairPlan& plan) {
  std::string out = Quote(shownPath) +
                    " ends inside an entry. A repair would keep " + Kept(plan) +
                    " and drop " + Dropped(plan) + ":\n";
  std::uint64_t line = plan.firstDroppedLine;
  for (const DroppedLine& dropped : plan.droppedLines) {
    out += "  line " + std::to_string(line++) + ": \"" +
           EscapeBytes(dropped.start) + "\"";
    if (dropped.length > dropped.start.size()) {
      out += " (" + std::to_string(dropped.length) + " bytes; the first " +
             std::to_string(dropped.start.size()) + " shown)";
    }
    out += "\n";
  }
  if (plan.ignoredBytes > 0) {
    out += "It would also drop " + Ignored(plan) + ", which no call reads.\n";
  }
  if (plan.keepsByteOrderMark) out += std::string(kByteOrderMarkKept) + "\n";
  out +=
      "The complete entries would be written as the library saves them, "
      "after the\noriginal is copied to a backup beside it. Nothing was "
      "changed (dry run).\n";
  WriteOut(out);
}

}  // namespace

int RunRepair(const ParsedArguments& arguments, const Directory& directory) {
  const auto path = EntryFilePath(directory);
  if (!path) return LibraryFailure(kCommand, RESULT_NO_FILE, directory.shown);
  RepairOptions options;
  options.dryRun = arguments.Has("--dry-run");
  Progress progress(kCommand);
  options.progress = [&progress](std::string_view step, std::uint64_t done,
                                 std::uint64_t total) {
    progress.Update(step, done, total, ProgressUnit::kBytes);
  };
  const RepairOutcome outcome = RepairEntryFile(*path, options);
  const std::string shownPath = ShownEntryFilePath(directory);
  const RepairPlan& plan = outcome.plan;
  switch (outcome.status) {
    case RepairStatus::kNoFile:
      return LibraryFailure(kCommand, RESULT_NO_FILE, directory.shown);
    case RepairStatus::kWriteFailed:
      return LibraryFailure(kCommand, RESULT_WRITE_FAILED, directory.shown);
    case RepairStatus::kLockBusy:
      return Fail(kCommand,
                  ResultName(RESULT_WRITE_FAILED) +
                      ": another program kept changing the entries of " +
                      Quote(directory.shown) +
                      " for the whole wait, and the file is unchanged; run "
                      "the command again",
                  kExitFailed);
    case RepairStatus::kLockRefused:
      // What the library's changing calls meet there too, and its cause.
      return LibraryFailure(kCommand, RESULT_WRITE_FAILED, directory.shown);
    case RepairStatus::kNoBackup:
      return Fail(kCommand,
                  "no backup of " + Quote(shownPath) +
                      " could be written beside it, so nothing was changed; "
                      "make sure the directory is writable and has room",
                  kExitFailed);
    case RepairStatus::kChanged:
      return Fail(kCommand,
                  Quote(shownPath) +
                      " was changed meanwhile by a program that does not wait "
                      "for other writers, and is left as it is; run the "
                      "command again",
                  kExitFailed);
    case RepairStatus::kNothingToRepair:
      WriteOut(Quote(shownPath) + " does not end inside an entry (" +
               Count(plan.keptEntries, "complete entry", "complete entries") +
               "): nothing to repair, nothing changed. \"tavrelo check\" "
               "shows any other irregular lines.\n");
      return kExitOk;
    case RepairStatus::kPlanned:
      PrintDryRun(shownPath, plan);
      return kExitOk;
    case RepairStatus::kRepaired:
      break;
  }
  std::string out = "Repaired " + Quote(shownPath) + ": kept " + Kept(plan) +
                    ", dropped " + Dropped(plan);
  if (plan.ignoredBytes > 0) out += " and " + Ignored(plan);
  out += ".\nThe original is in " +
         Quote(shownPath + outcome.backupPath.substr(path->size())) + ".\n";
  if (plan.keepsByteOrderMark) out += std::string(kByteOrderMarkKept) + "\n";
  WriteOut(out);
  return kExitOk;
}

}  // namespace tavrelo::tool
