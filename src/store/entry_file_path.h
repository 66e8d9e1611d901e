// Where a directory's entry file lives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrelo {

inline constexpr char kEntryFileName[] = "mlovrtq.dat";

// The files a changing call makes beside the entry file, while it runs. No
// name is longer than the entry file's, so that every path the library
// builds fits wherever the entry file's path does (within MAX_PATH).
inline constexpr char kLockFileName[] = "mlovrtq.lck";
inline constexpr char kTemporaryFileName[] = "mlovrtq.tmp";
// Where the file system has no locks, each save writes a name of its own:
// this prefix and two characters.
inline constexpr char kUnlockedTemporaryPrefix[] = "mlovrtq.~";
static_assert(sizeof kLockFileName <= sizeof kEntryFileName &&
              sizeof kTemporaryFileName <= sizeof kEntryFileName &&
              sizeof kUnlockedTemporaryPrefix + 2 <= sizeof kEntryFileName);

// The path of the file `name` in the entry file's directory, for a path that
// one of the functions below made.
std::string PathBeside(const std::string& entryFilePath, const char* name);

// "<directory><separator>mlovrtq.dat" for an 8-bit directory, used as it
// is. Trailing separators of `directory` are removed first (characters of
// the code page, never the second byte of a double-byte character).
// Nothing when nothing is left of the directory, when a lead byte ends it,
// or when the path would not fit kTextCapacity bytes with its zero.
std::optional<std::string> EntryFilePathForNarrowDirectory(
    std::string_view directory);

// The 8-bit form that paths use of a UTF-16 directory, or nothing when it
// has no exact one or does not fit a path.
std::optional<std::string> NarrowDirectory(std::u16string_view directory);

// The entry file's path for a zero-terminated UTF-16 directory, or nothing
// when the directory has no exact 8-bit form, is too long once its trailing
// separators are removed, or is empty. Reads past the units that could fit
// only while they are separators.
std::optional<std::string> EntryFilePathForDirectory(const char16_t* directory);

// The same path for a call that changes the directory, made absolute
// against the current directory once, so that the lock, the read, the
// temporary file and the replacement all name one directory even if another
// thread changes the process's current directory meanwhile. The limit of
// kTextCapacity bytes is the directory argument's; the absolute path may be
// as long as the platform opens (see ResolveAgainstCurrentDirectory).
// Nothing, and the call touches nothing, when the directory cannot be made
// absolute: no current directory, too long once absolute, or no exact
// 8-bit form of the absolute path. Never a relative path, which each step
// would read against the current directory of its own moment. Reading
// calls open one file only, and use EntryFilePathForDirectory.
std::optional<std::string> EntryFilePathForChange(const char16_t* directory);

}  // namespace tavrelo
