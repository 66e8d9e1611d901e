// Reading a whole file into memory, over the platform's open, read and
// close.
#pragma once

#include <string>

#include "common/file_bytes.h"
#include "platform/platform.h"

namespace tavrelo::common {

// Reads the whole file at `path` into `contents` (replacing what it held);
// `access` as for platform::OpenForReading.
platform::ReadStatus ReadWholeFile(
    const std::string& path, FileBytes& contents,
    platform::ReplacementAccess* access = nullptr);

}  // namespace tavrelo::common
