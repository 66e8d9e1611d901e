// The entries that "tavrelo list" shows, read from the entry file with the
// library's own reading and query code.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "directory_argument.h"
#include "progress.h"

namespace tavrelo::tool {

struct Row {
  std::size_t position = 0;
  std::u16string name;
  std::string byteText;
  std::u16string extraText;
  std::u16string groupKey;
  bool shared = false;
};

// The matches of (groupKey, shared) as BdcGetOvPrinter finds and numbers
// them, in one walk of the file. 0 with `rows` filled, else the library's
// result code: RESULT_NO_FILE when the file cannot be read, RESULT_BAD_FILE
// when it ends inside an entry.
int ListMatches(const Directory& directory, const std::u16string& groupKey,
                bool shared, std::vector<Row>& rows);

// Every entry of the file, loaded as the library loads it: 0 with `rows`
// filled, else the library's result code. The reading is shown on
// `progress`, if given.
int ReadAllEntries(const Directory& directory, std::vector<Row>& rows,
                   Progress* progress = nullptr);

}  // namespace tavrelo::tool
