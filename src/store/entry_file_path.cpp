// Turns a directory into the path of its entry file.
#include "store/entry_file_path.h"

#include <cstring>

#include "platform/platform.h"
#include "store/printer_entry.h"

namespace tavrelo {

bool BuildEntryFilePath(const char* directory, char* pathBuffer) {
  std::string path(directory);
  while (!path.empty() && path.back() == platform::kPathSeparator) {
    path.pop_back();
  }
  if (path.empty()) return false;
  path += platform::kPathSeparator;
  path += kEntryFileName;
  if (path.size() + 1 > kTextCapacity) return false;
  std::memcpy(pathBuffer, path.c_str(), path.size() + 1);
  return true;
}

std::string PathBeside(const std::string& entryFilePath, const char* name) {
  constexpr std::size_t kNameLength = sizeof kEntryFileName - 1;
  const std::size_t directoryEnd = entryFilePath.size() >= kNameLength
                                       ? entryFilePath.size() - kNameLength
                                       : 0;
  return entryFilePath.substr(0, directoryEnd) + name;
}

std::optional<std::string> EntryFilePathForNarrowDirectory(
    const char* directory) {
  char pathBuffer[kTextCapacity] = {};
  if (!BuildEntryFilePath(directory, pathBuffer)) return std::nullopt;
  return std::string(pathBuffer);
}

std::optional<std::string> NarrowDirectory(std::u16string_view directory) {
  char narrow[kTextCapacity] = {};
  if (!platform::ConvertDirectoryToNarrow(directory, narrow, sizeof narrow)) {
    return std::nullopt;
  }
  return std::string(narrow);
}

std::optional<std::string> EntryFilePathForDirectory(
    const char16_t* directory) {
  // Every character takes at least one byte: a directory with more units
  // than a path has bytes cannot fit, however long it is.
  std::size_t length = 0;
  while (directory[length] != 0) {
    if (++length >= kTextCapacity) return std::nullopt;
  }
  const auto narrow = NarrowDirectory(std::u16string_view(directory, length));
  if (!narrow) return std::nullopt;
  return EntryFilePathForNarrowDirectory(narrow->c_str());
}

}  // namespace tavrelo
