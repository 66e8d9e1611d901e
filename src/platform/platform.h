// The operations the core may ask of the operating system. Each backend
// (win32/ or posix/) implements all of them; nothing else in the core touches
// an operating-system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Whether `byte` begins a two-byte character of the 8-bit encoding that
// paths use: a lead byte of the ANSI code page on Windows (the second byte
// of such a character may be 0x5C, a backslash's byte). Never on POSIX:
// no byte of a UTF-8 character is ever a separator's.
bool IsLeadByte(char byte);

// Appends the UTF-8 form of `text`; an unpaired surrogate becomes U+FFFD.
void AppendUtf8(std::u16string_view text, std::string& out);

// Appends the UTF-16 form of `text`; malformed UTF-8 becomes U+FFFD.
void AppendUtf16(std::string_view text, std::u16string& out);

// Whether two zero-terminated texts are the same text: lstrcmpW on Windows
// (case-sensitive, under the user's locale), code-unit equality on POSIX.
bool TextEquals(const char16_t* left, const char16_t* right);

// Whether TextEquals is code-unit equality (POSIX): then two texts in clean
// UTF-8 are the same text exactly when their bytes are the same.
extern const bool kTextEqualityIsCodeUnits;

// --- Files ------------------------------------------------------------------

// The most of a file that a call holds in one buffer, reading it a piece at
// a time or gathering what it writes: no more than the C runtime's heap
// hands out from memory it keeps. Under Wine, and in Windows' own heap once
// enough is free, a block of 64 KiB or more is mapped afresh for every
// allocation and unmapped when freed, so that every 4 KiB read into it cost
// a page fault (about 100 us a call for 256 KiB under Wine); glibc keeps
// such blocks.
#if defined(_WIN32)
inline constexpr std::size_t kFilePieceBytes = 48 * 1024;
#else
inline constexpr std::size_t kFilePieceBytes = 256 * 1024;
#endif

// Makes a relative `path` absolute against the process's current directory,
// as the file functions would read it at this moment, so that files named
// beside it later are found in the same directory whatever the current
// directory does meanwhile. An absolute path stays absolute (Windows: in
// the form GetFullPathNameW gives it). Returns false, leaving `path`
// unspecified, when the current directory cannot be had, or the absolute
// path is longer than the file functions open (POSIX: PATH_MAX bytes with
// its zero; Windows: MAX_PATH units with its zero) or has no exact 8-bit
// form (Windows). True always means absolute: a path is never left
// relative.
bool ResolveAgainstCurrentDirectory(std::string& path);

enum class ReadStatus {
  kOk,
  kNotFound,    // nothing exists at the path
  kUnreadable,  // something exists but cannot be read as a file
  kNoAccess,    // the caller has no right to open it (or, on Windows, to
                // open a file marked for deletion); callers that need not
                // tell why treat it as kUnreadable
};

// What a changing call's read of a file learnt about replacing it.
struct ReplacementAccess {
  // The read's own handle had every right that replacing the file needs
  // (Windows: writing and deleting it), so the replacement need not open
  // the file again to find out. False where unknown.
  bool granted = false;
  // Windows: the file's owner and DACL, read by that same handle as a
  // self-relative security descriptor, for the replacement to take over;
  // empty where they were not read (the replacement then reads them).
  std::string security;
  // Windows: the read took them, or the system has no calls to take them
  // with; otherwise the replacement reads them again.
  bool securityRead = false;
};

// Opens the file at `path` for reading; on kOk, `handle` is open and
// `size` is the file's size when it was opened. One open, and no other
// request by name. Without `access` (a reading call) it waits only for
// refusals that a save's commit causes for a moment (Windows: sharing
// violations, and a file marked for deletion, for up to 50 ms); a real
// denial answers at once. With `access`, the file is about to be replaced:
// it waits for the same refusals as long as a save would (Windows: 3 s),
// and where it costs nothing more, the open also asks for what the
// replacement needs, and says in `access` whether it was granted.
ReadStatus OpenForReading(const std::string& path, std::intptr_t& handle,
                          std::uint64_t& size,
                          ReplacementAccess* access = nullptr);

// Reads up to `capacity` bytes into `buffer`; `got` is 0 at the end of the
// file. False when the read fails.
bool ReadFromFile(std::intptr_t handle, char* buffer, std::size_t capacity,
                  std::size_t& got);

void CloseFile(std::intptr_t handle) noexcept;

// --- Writer lock ------------------------------------------------------------

enum class LockStatus {
  kLocked,       // held: no other writer gets it until it is released
  kNoLocks,      // the file system answered that it has no locks at all: the
                 // caller goes on without one, as every writer there must
  kNoDirectory,  // the directory does not exist: there is nothing to guard,
                 // and the call fails as it would have with the lock
  kBusy,         // another writer held it for the whole wait
  kRefused,      // the lock file cannot be used (not a regular file, no right
                 // to open it, ...): the caller must not change anything
};

// Why a lock file cannot be used, when AcquireWriterLock answers kRefused.
enum class LockRefusal {
  kNone,
  kNotAFile,    // a directory, link, pipe or device has the lock file's name
  kNoAccess,    // the caller may not open or create it
  kOtherError,  // any other lasting failure to open or lock it
};

struct WriterLock {
  // Set by the caller: the file the lock guards. POSIX: a lock file that
  // AcquireWriterLock creates gets its permission bits and group, so that
  // everyone who may change that file may take the lock.
  std::string guardedPath;
  std::string path;  // the lock file
  std::intptr_t handle = -1;
  LockRefusal refusal = LockRefusal::kNone;  // set with kRefused
};

// Takes the exclusive lock on the lock file at `lockPath`, creating the file
// if it is not there, and waits up to `waitMilliseconds` for another holder,
// in this process, another process or on another machine, to release it.
// The operating system releases it when its holder dies. A lock file that
// the caller cannot lock is never deleted or replaced: its holder may be
// inside. A transient state (a file about to go, one just made by another
// user) is waited out within the bound, never taken as lasting.
LockStatus AcquireWriterLock(const std::string& lockPath,
                             std::uint32_t waitMilliseconds, WriterLock& lock);

// Releases the lock, if it is held. POSIX removes the lock file first;
// Windows leaves it, hidden, for the next writer.
void ReleaseWriterLock(WriterLock& lock) noexcept;

// --- Replacing a file -------------------------------------------------------

// A new content being written beside a file, to replace it in one step.
struct PendingReplacement {
  std::string targetPath;
  std::string temporaryPath;
  std::intptr_t handle = -1;
  std::uint32_t preservedMode = 0;        // POSIX permission bits to carry over
  std::int64_t preservedOwner = -1;       // POSIX user and group, where they
  std::int64_t preservedGroup = -1;       // differ from the caller's
  std::uint32_t preservedAttributes = 0;  // Windows: hidden, system, archive,
                                          // compressed, encrypted
  bool targetExisted = false;
  // Set when the commit found a file at the target that was not there when
  // the replacement began (another machine's, late to show on a share).
  bool targetAppeared = false;
};

// Where the new content is written before it replaces the target.
struct TemporaryName {
  std::string path;
  // True: `path` is the save's own (the writer lock is held), and whatever
  // a killed writer left there is replaced. False: `path` is a prefix that
  // is followed by a few characters until it names a file that is not there.
  bool owned = false;
};

// Creates the temporary file beside `targetPath`. Fails when the target
// exists but could not itself be opened for writing (read-only, not a file,
// no permission), or when the temporary file cannot be created. `access` is
// what the caller's read of the target found, if it read it. The temporary
// file takes the target's own security while nobody else can open it:
// POSIX its mode, user and group; Windows its DACL (protected or
// inheriting, as it was), its owner where the caller may set it, and its
// compression and encryption. Fails, leaving `pending.handle` for
// AbandonReplacement, where the replacement would end up open to more
// users than the target is (a DACL that cannot be read or set, an
// encrypted target whose replacement cannot be encrypted).
bool BeginReplacement(const std::string& targetPath, const TemporaryName& name,
                      PendingReplacement& pending,
                      const ReplacementAccess& access = {});

// Appends bytes to the temporary file.
bool WriteReplacement(PendingReplacement& pending, const char* data,
                      std::size_t size);

// Flushes the temporary file to disk, closes it and moves it over the target
// in one atomic step. A target that was missing when the replacement began
// is not replaced: if one has appeared since, the commit fails with
// `targetAppeared` set. On failure the target is as it was; the caller must
// still call AbandonReplacement.
bool CommitReplacement(PendingReplacement& pending);

// Closes and deletes the temporary file if it is still there.
void AbandonReplacement(PendingReplacement& pending) noexcept;

// Deletes the regular files named `pathPrefix` and two characters of
// [0-9a-z], the names BeginReplacement makes when the name is not owned,
// once they are older than `minimumAgeSeconds`: temporary files that
// unlocked saves killed midway left behind. Any other name, and whatever a
// symbolic link leads to, is left alone. Lists the directory, so only
// unlocked saves call it.
void RemoveStaleReplacements(const std::string& pathPrefix,
                             std::int64_t minimumAgeSeconds) noexcept;

// Waits `milliseconds`, holding nothing but the caller's own locks.
void PauseMilliseconds(std::uint32_t milliseconds);

// Deletes the file at `path`. Returns false when nothing was removed.
bool RemoveFile(const std::string& path);

}  // namespace tavrelo::platform
