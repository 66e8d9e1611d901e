// The DIR argument of a tool command, in the forms that the library's
// functions and the store take.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tavrelo.h"

namespace tavrelo::tool {

struct Directory {
  std::string shown;    // UTF-8, as given on the command line
  std::u16string wide;  // for the functions that take UTF-16
  // The 8-bit form that BdcGetOvPrinter and the store take: the ANSI code
  // page on Windows, UTF-8 elsewhere; nothing when it has no exact form.
  // It may be too long for a path, which EntryFilePath tells.
  std::optional<std::string> narrow;
};

// Nothing when `argument` is not well-formed UTF-8.
std::optional<Directory> MakeDirectory(const std::string& argument);

// The entry file's path in the 8-bit form the store opens, or nothing when
// the directory gives none (empty, only separators, too long, or no exact
// form in the ANSI code page).
std::optional<std::string> EntryFilePath(const Directory& directory);

// The entry file's path for messages: the directory as given, UTF-8.
std::string ShownEntryFilePath(std::string_view shownDirectory);
inline std::string ShownEntryFilePath(const Directory& directory) {
  return ShownEntryFilePath(directory.shown);
}

// A UTF-16 text as the exported functions take it.
inline const tavrelo_char16* Units(const std::u16string& text) {
  static_assert(sizeof(tavrelo_char16) == sizeof(char16_t));
  return reinterpret_cast<const tavrelo_char16*>(text.c_str());
}

}  // namespace tavrelo::tool
