// Making a relative path absolute, once, for a call that names several
// files beside each other.
#include <limits.h>
#include <unistd.h>

#include "platform/platform.h"

namespace tavrelo::platform {

void ResolveAgainstCurrentDirectory(std::string& path, std::size_t capacity) {
  if (path.empty() || path.front() == '/') return;
  char current[PATH_MAX];
  if (getcwd(current, sizeof current) == nullptr) return;
  const std::string_view directory(current);
  const std::size_t separator = directory.back() == '/' ? 0 : 1;
  if (directory.size() + separator + path.size() + 1 > capacity) return;
  std::string resolved;
  resolved.reserve(directory.size() + separator + path.size());
  resolved.append(directory);
  if (separator != 0) resolved += '/';
  resolved += path;
  path.swap(resolved);
}

}  // namespace tavrelo::platform
