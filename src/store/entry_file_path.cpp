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

}  // namespace tavrelo
