// Examines the bytes of an entry file line by line and says what the library
// will make of every irregular line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo::tool {

struct Finding {
  std::size_t line = 0;  // 1-based, counted as the library splits lines
  std::string kind;      // a stable identifier, e.g. "bare-line-feed"
  std::string detail;    // what is in the file
  std::string action;    // what the library does with it
};

struct CheckReport {
  std::size_t entries = 0;        // complete entries
  bool complete = true;           // false when the file ends inside an entry
  std::vector<Finding> findings;  // in line order
};

CheckReport CheckEntryFile(std::string_view fileBytes);

}  // namespace tavrelo::tool
