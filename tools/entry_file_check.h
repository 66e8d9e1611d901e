// Examines an entry file line by line and says what the library will make of
// every irregular line: one summary for each kind of finding, however often
// it occurs. The file is read a piece at a time, so that neither memory nor
// the report grows with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/entry_file_state.h"
#include "store/entry_list_file.h"

namespace tavrelo::tool {

// How many of the lines with a kind of finding its summary names.
inline constexpr std::size_t kFirstLinesNamed = 5;

// Every finding of one kind.
struct FindingSummary {
  std::string kind;         // a stable identifier, e.g. "bare-line-feed"
  std::uint64_t count = 0;  // the lines with such a finding
  // The first kFirstLinesNamed of those lines in order, 1-based, counted as
  // the library splits lines.
  std::vector<std::uint64_t> firstLines;
  std::string detail;  // what is in the file, on the first of the lines
  std::string action;  // what the library does with it there
};

struct CheckReport {
  std::uint64_t entries = 0;  // complete entries
  bool complete = true;       // false when the file ends inside an entry
  // One for each kind found, in the order of their first lines.
  std::vector<FindingSummary> findings;
  // What the library takes as it stands, and every rewrite and repair
  // keeps, but a reader of the file should know: a byte-order mark at the
  // start. Not findings: they do not make a file one to repair.
  std::vector<FindingSummary> notes;

  // The findings of every kind together.
  std::uint64_t FindingCount() const;
};

// Reads the entry file at `path` and reports on it: kRead with `report`
// filled; kMissing; kUnreadable, also when a read fails before the end.
// `progress`, if given, is called after each piece read.
EntryFileState CheckEntryFile(const std::string& path, CheckReport& report,
                              const ReadProgress& progress = {});

// What a changing call would find at the writer lock file beside the entry
// file, found out with the library's own lock, without waiting.
struct WriterLockReport {
  // "usable" (or no directory), "busy" (a writer is saving right now),
  // "no-locks" (the file system has none: changes go on without the lock);
  // a finding, when every change fails: "lock-not-a-file",
  // "lock-no-access", "lock-error".
  std::string state = "usable";
  std::string detail;  // empty when usable
  std::string action;
  bool finding = false;  // changing calls fail until it is fixed
};

// Takes the writer lock of the entry file at `entryFilePath` and lets it go
// again at once; a lock file made for it goes with it.
WriterLockReport CheckWriterLock(const std::string& entryFilePath);

}  // namespace tavrelo::tool
