// The DIR argument of a tool command, in the forms that the library's
// functions and the store take.
#include "directory_argument.h"

#include "platform/platform.h"
#include "store/entry_file_path.h"
#include "tool_text.h"

namespace tavrelo::tool {

std::optional<Directory> MakeDirectory(const std::string& argument) {
  const auto wide = Utf16FromUtf8(argument);
  if (!wide) return std::nullopt;
  Directory directory{argument, *wide, std::nullopt};
#ifdef _WIN32
  // Room for any exact form, so that a directory too long for a path still
  // has one to measure: at most two bytes a unit in a double-byte code
  // page, three under a UTF-8 one.
  std::string narrow(3 * wide->size() + 1, '\0');
  if (platform::ConvertDirectoryToNarrow(*wide, narrow.data(), narrow.size())) {
    narrow.resize(narrow.find('\0'));
    directory.narrow = std::move(narrow);
  }
#else
  directory.narrow = argument;
#endif
  return directory;
}

std::optional<std::string> EntryFilePath(const Directory& directory) {
  if (!directory.narrow) return std::nullopt;
  return EntryFilePathForNarrowDirectory(directory.narrow->c_str());
}

std::string ShownEntryFilePath(std::string_view shownDirectory) {
  std::string path(shownDirectory);
  while (!path.empty() && path.back() == platform::kPathSeparator) {
    path.pop_back();
  }
  return path + platform::kPathSeparator + kEntryFileName;
}

}  // namespace tavrelo::tool
