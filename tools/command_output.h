// What "list" and "check" print: the entry table, the check report, and the
// JSON forms of both.
#pragma once

#include <string>
#include <vector>

#include "directory_argument.h"
#include "entry_file_check.h"
#include "entry_rows.h"
#include "progress.h"

namespace tavrelo::tool {

// A header, a row for each entry with every text escaped, and
// "(no entries)" when there is none. The rows done are shown on `progress`,
// if given.
void PrintTable(const std::vector<Row>& rows, Progress* progress = nullptr);

// One JSON object: the directory, the query (`groupKey` null without one)
// and the entries, each with its exact bytes in byteTextHex.
void PrintJson(const Directory& directory, const std::u16string* groupKey,
               bool shared, const std::vector<Row>& rows,
               Progress* progress = nullptr);

// The report on the entry file's lines, then on its writer lock file: a
// finding where the lock file stops every change, a note where it is busy
// or the file system has no locks.
void PrintCheckText(const std::string& shownPath, const CheckReport& report,
                    const WriterLockReport& lock);
void PrintCheckJson(const std::string& shownPath, const CheckReport& report,
                    const WriterLockReport& lock);

// The lock file's finding or note as the text report shows it; empty when
// there is nothing to say.
std::string WriterLockLines(const WriterLockReport& lock);

}  // namespace tavrelo::tool
