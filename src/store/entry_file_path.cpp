// Turns a directory into the path of its entry file.
#include "store/entry_file_path.h"

#include "platform/platform.h"
#include "store/printer_entry.h"

namespace tavrelo {

std::string PathBeside(const std::string& entryFilePath, const char* name) {
  constexpr std::size_t kNameLength = sizeof kEntryFileName - 1;
  const std::size_t directoryEnd = entryFilePath.size() >= kNameLength
                                       ? entryFilePath.size() - kNameLength
                                       : 0;
  return entryFilePath.substr(0, directoryEnd) + name;
}

std::optional<std::string> EntryFilePathForNarrowDirectory(
    std::string_view directory) {
  // Trailing separators go, walking characters, not bytes: under a
  // double-byte code page the second byte of a character such as U+30BD in
  // 932 is 0x5C, and removing it would leave a lead byte that the separator
  // then completes, naming a file outside the directory.
  std::size_t kept = 0;
  for (std::size_t at = 0; at < directory.size();) {
    const bool lead = platform::IsLeadByte(directory[at]);
    // A lead byte that ends the directory would take the separator put
    // after it as its second byte, just the same.
    if (lead && at + 1 == directory.size()) return std::nullopt;
    const std::size_t width = lead ? 2 : 1;
    if (width == 2 || directory[at] != platform::kPathSeparator) {
      kept = at + width;
    }
    at += width;
  }
  constexpr std::size_t kSuffixLength = 1 + (sizeof kEntryFileName - 1);
  if (kept == 0 || kept + kSuffixLength + 1 > kTextCapacity) {
    return std::nullopt;
  }
  std::string path;
  path.reserve(kept + kSuffixLength);
  path.append(directory.substr(0, kept));
  path += platform::kPathSeparator;
  path += kEntryFileName;
  return path;
}

std::optional<std::string> NarrowDirectory(std::u16string_view directory) {
  char narrow[kTextCapacity];
  if (!platform::ConvertDirectoryToNarrow(directory, narrow, sizeof narrow)) {
    return std::nullopt;
  }
  return std::string(narrow);
}

std::optional<std::string> EntryFilePathForDirectory(
    const char16_t* directory) {
  // Trailing separators go first, as units of UTF-16 (so never half of a
  // character); only what is left counts against the limit. Every
  // character takes at least one byte: a directory whose other units
  // outnumber a path's bytes cannot fit, and is not read further.
  std::size_t kept = 0;
  for (std::size_t at = 0; directory[at] != 0; ++at) {
    if (directory[at] == static_cast<char16_t>(platform::kPathSeparator)) {
      continue;
    }
    kept = at + 1;
    if (kept >= kTextCapacity) return std::nullopt;
  }
  char narrow[kTextCapacity];
  if (!platform::ConvertDirectoryToNarrow(std::u16string_view(directory, kept),
                                          narrow, sizeof narrow)) {
    return std::nullopt;
  }
  return EntryFilePathForNarrowDirectory(narrow);
}

std::optional<std::string> EntryFilePathForChange(const char16_t* directory) {
  auto path = EntryFilePathForDirectory(directory);
  if (!path || !platform::ResolveAgainstCurrentDirectory(*path)) {
    return std::nullopt;
  }
  return path;
}

}  // namespace tavrelo
