// An entry's bytes as a save writes them, for the fixtures of every test.
#pragma once

#include <string>
#include <string_view>

namespace tavrelo::testing {

// The five lines of one entry, each ended by CR LF. `sharedLine` is the
// fifth line as it stands: "1", "0", or an untidy one such as " +01 ".
inline std::string EntryBytes(std::string_view name, std::string_view byteText,
                              std::string_view extraText,
                              std::string_view groupKey,
                              std::string_view sharedLine) {
  std::string bytes;
  for (const std::string_view line :
       {name, byteText, extraText, groupKey, sharedLine}) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace tavrelo::testing
