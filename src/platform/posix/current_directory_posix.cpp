// Making a relative path absolute, once, for a call that names several
// files beside each other.
#include <limits.h>
#include <unistd.h>

#include "platform/platform.h"

namespace tavrelo::platform {

bool ResolveAgainstCurrentDirectory(std::string& path) {
  if (path.empty()) return false;
  if (path.front() == '/') return true;
  // The kernel opens any path of up to PATH_MAX bytes with its zero, so
  // that is the limit here too; the caller's own limit is on the directory
  // it names, not on where the process happens to run. getcwd fails when
  // the current directory is deleted (ENOENT) or longer than the buffer
  // (ERANGE). An answer that is not absolute ("(unreachable)/...", from
  // an older C library when the directory lies outside the process's root)
  // would be read against the current directory again.
  char current[PATH_MAX];
  if (getcwd(current, sizeof current) == nullptr || current[0] != '/') {
    return false;
  }
  const std::string_view directory(current);
  const std::size_t separator = directory.back() == '/' ? 0 : 1;
  if (directory.size() + separator + path.size() + 1 > PATH_MAX) return false;
  std::string resolved;
  resolved.reserve(directory.size() + separator + path.size());
  resolved.append(directory);
  if (separator != 0) resolved += '/';
  resolved += path;
  path.swap(resolved);
  return true;
}

}  // namespace tavrelo::platform
