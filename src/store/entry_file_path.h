// Where a directory's entry file lives.
#pragma once

#include <string>

namespace tavrelo {

inline constexpr char kEntryFileName[] = "mlovrtq.dat";

// Writes "<directory><separator>mlovrtq.dat" into `pathBuffer`, which holds
// kTextCapacity bytes including the terminating zero. Trailing separators of
// `directory` are removed first (bytes, not characters of the code page).
// Fails, leaving the buffer untouched, when nothing is left of the directory
// or the path does not fit.
bool BuildEntryFilePath(const char* directory, char* pathBuffer);

}  // namespace tavrelo
