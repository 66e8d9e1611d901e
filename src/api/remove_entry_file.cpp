// Removing a directory's entry file, without reading it.
#include "api/arguments.h"
#include "api/operations.h"
#include "platform/platform.h"
#include "tavrelo.h"

namespace tavrelo {

int RemoveEntryFile(const char16_t* directory) {
  const auto path = EntryFilePathForDirectory(directory);
  if (!path) return RESULT_NO_FILE;
  return platform::RemoveFile(*path) ? RESULT_OK : RESULT_NO_FILE;
}

}  // namespace tavrelo
