// Making a relative path absolute, once, for a call that names several
// files beside each other.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_path.h"

namespace tavrelo::platform {

void ResolveAgainstCurrentDirectory(std::string& path, std::size_t capacity) {
  const WidePath wide(path);
  if (wide.c_str()[0] == 0) return;
  // The same resolution CreateFileW makes of the path each time it is
  // given: the current directory, or the current directory of the drive it
  // names, with "." and ".." taken out and "/" read as "\".
  wchar_t full[MAX_PATH + 1];
  const DWORD length =
      GetFullPathNameW(wide.c_str(), MAX_PATH + 1, full, nullptr);
  if (length == 0 || length > MAX_PATH) return;
  char narrow[MAX_PATH * 2 + 1];
  const std::size_t room = capacity < sizeof narrow ? capacity : sizeof narrow;
  if (!ConvertDirectoryToNarrow(
          std::u16string_view(reinterpret_cast<const char16_t*>(full), length),
          narrow, room)) {
    return;
  }
  path.assign(narrow);
}

}  // namespace tavrelo::platform
