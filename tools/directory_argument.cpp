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
  directory.narrow = NarrowDirectory(*wide);
#else
  directory.narrow = argument;
#endif
  return directory;
}

std::optional<std::string> EntryFilePath(const Directory& directory) {
  if (!directory.narrow) return std::nullopt;
  return EntryFilePathForNarrowDirectory(directory.narrow->c_str());
}

std::string ShownEntryFilePath(const Directory& directory) {
  std::string path = directory.shown;
  while (!path.empty() && path.back() == platform::kPathSeparator) {
    path.pop_back();
  }
  return path + platform::kPathSeparator + kEntryFileName;
}

}  // namespace tavrelo::tool
