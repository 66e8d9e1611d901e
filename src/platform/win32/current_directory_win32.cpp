// Making a relative path absolute, once, for a call that names several
// files beside each other.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_path.h"

namespace tavrelo::platform {

bool ResolveAgainstCurrentDirectory(std::string& path) {
  const WidePath wide(path);
  if (wide.c_str()[0] == 0) return false;
  // The same resolution CreateFileW makes of the path each time it is
  // given: the current directory, or the current directory of the drive it
  // names ("C:rel"), with "." and ".." taken out and "/" read as "\".
  //
  // At most MAX_PATH units with the zero. WidePath hands a path to the
  // file functions as it is, never in the "\\?\" form, and a program that
  // is not long-path aware (no manifest entry, or the system setting off)
  // cannot open a longer one on Windows, though Wine does: a longer path
  // would work under Wine and fail on Windows part-way. Within MAX_PATH,
  // every path built from this one (the lock, temporary file and signal
  // names are no longer than the entry file's) also fits WidePath's own
  // buffer, so that no clean-up needs memory to name its file.
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  // Up to three bytes a unit, under a UTF-8 ANSI code page.
  char narrow[MAX_PATH * 3];
  if (!ConvertDirectoryToNarrow(
          std::u16string_view(reinterpret_cast<const char16_t*>(full), length),
          narrow, sizeof narrow)) {
    return false;
  }
  path.assign(narrow);
  return true;
}

}  // namespace tavrelo::platform
