// The operations the core may ask of the operating system. Each backend
// (win32/ or posix/) implements all of them; nothing else in the core touches
// an operating-system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_bytes.h"

namespace tavrelo::platform {

// The separator placed between a directory and a file name.
extern const char kPathSeparator;

// --- Text -------------------------------------------------------------------

// Converts a UTF-16 directory to the 8-bit form that paths use
// (the ANSI code page on Windows, UTF-8 on POSIX) into `buffer`, which holds
// `capacity` bytes including the terminating zero. Returns false, leaving the
// buffer unspecified, when the text does not fit or when any character has no
// exact form in the 8-bit encoding (never a look-alike, never a replacement).
bool ConvertDirectoryToNarrow(std::u16string_view directory, char* buffer,
                              std::size_t capacity);

// Appends the UTF-8 form of `text`; an unpaired surrogate becomes U+FFFD.
void AppendUtf8(std::u16string_view text, std::string& out);

// Appends the UTF-16 form of `text`; malformed UTF-8 becomes U+FFFD.
void AppendUtf16(std::string_view text, std::u16string& out);

// Whether two zero-terminated texts are the same text: lstrcmpW on Windows
// (case-sensitive, under the user's locale), code-unit equality on POSIX.
bool TextEquals(const char16_t* left, const char16_t* right);

// --- Files ------------------------------------------------------------------

enum class ReadStatus {
  kOk,
  kNotFound,    // nothing exists at the path
  kUnreadable,  // something exists but cannot be read as a file
};

// Opens the file at `path` for reading; on kOk, `handle` is open and
// `size` is the file's size when it was opened.
ReadStatus OpenForReading(const std::string& path, std::intptr_t& handle,
                          std::uint64_t& size);

// Reads up to `capacity` bytes into `buffer`; `got` is 0 at the end of the
// file. False when the read fails.
bool ReadFromFile(std::intptr_t handle, char* buffer, std::size_t capacity,
                  std::size_t& got);

void CloseFile(std::intptr_t handle) noexcept;

// Reads the whole file at `path` into `contents` (replacing what it held).
ReadStatus ReadWholeFile(const std::string& path, FileBytes& contents);

// A new content being written beside a file, to replace it in one step.
struct PendingReplacement {
  std::string targetPath;
  std::string temporaryPath;
  std::intptr_t handle = -1;
  std::uint32_t preservedMode = 0;   // POSIX permission bits to carry over
  std::int64_t preservedOwner = -1;  // POSIX user and group, where they
  std::int64_t preservedGroup = -1;  // differ from the caller's
  bool targetExisted = false;
};

// Creates a uniquely named temporary file beside `targetPath`. Fails when the
// target exists but could not itself be opened for writing (read-only, not a
// file, no permission), or when the temporary file cannot be created.
bool BeginReplacement(const std::string& targetPath,
                      PendingReplacement& pending);

// Appends bytes to the temporary file.
bool WriteReplacement(PendingReplacement& pending, const char* data,
                      std::size_t size);

// Flushes the temporary file to disk, closes it and moves it over the target
// in one atomic step. On failure the target is as it was; the caller must
// still call AbandonReplacement.
bool CommitReplacement(PendingReplacement& pending);

// Closes and deletes the temporary file if it is still there.
void AbandonReplacement(PendingReplacement& pending) noexcept;

// Deletes temporary files that earlier saves of `targetPath` left behind
// (a process killed mid-save) once they are older than `minimumAgeSeconds`.
void RemoveStaleReplacements(const std::string& targetPath,
                             std::int64_t minimumAgeSeconds) noexcept;

// Deletes the file at `path`. Returns false when nothing was removed.
bool RemoveFile(const std::string& path);

}  // namespace tavrelo::platform
