// Win32 writer lock: LockFileEx on a lock file beside the entry file.
//
// LockFileEx locks belong to the handle, so every call, with a handle of its
// own, excludes every other: threads of one process, other processes, and
// other machines on an SMB share, which carries them as byte-range locks.
//
// Once its holder has checked that the path still names the file it locked,
// it marks the file for deletion (the classic way: the name stays until the
// last handle is closed). The file then goes when the holder closes it,
// also when the holder is killed. Until then Windows refuses to open it again,
// so a writer that wants the lock retries; one that had it open already may
// get the lock after the holder, but then finds that the path no longer opens
// the same file, and starts again. Wine keeps such a file openable under its
// name until the last handle closes, so there the check passes on the same
// file, which is just as safe: no new file can take the name meanwhile.
#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/win32/wide_path.h"

namespace tavrelo::platform {
namespace {

// Waiters poll: LockFileEx can wait, but not for a bounded time without an
// overlapped handle and an event, and a poll keeps every path short. Pauses
// stay short so that a writer saving in a loop cannot pass a waiter over for
// long.
constexpr DWORD kLongestPauseMilliseconds = 4;

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether the two handles are the same file.
bool SameFile(HANDLE left, HANDLE right) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return GetFileInformationByHandle(left, &a) &&
         GetFileInformationByHandle(right, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether `path` still names the file open as `file`.
bool StillNamed(const WidePath& path, HANDLE file) {
  const HANDLE named =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = SameFile(file, named);
  CloseHandle(named);
  return same;
}

enum class OpenFailure { kTransient, kLasting };

// Access is denied both for a lock file about to be deleted, which is
// transient, and for one that cannot be created at all.
OpenFailure ClassifyOpenFailure(const WidePath& path, DWORD error) {
  if (error == ERROR_SHARING_VIOLATION) return OpenFailure::kTransient;
  if (error != ERROR_ACCESS_DENIED) return OpenFailure::kLasting;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD why = GetLastError();
    return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND
               ? OpenFailure::kLasting
               : OpenFailure::kTransient;
  }
  return attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)
             ? OpenFailure::kLasting
             : OpenFailure::kTransient;
}

// Takes the lock without waiting.
bool TryLock(HANDLE file, DWORD& error) {
  if (FileLocksSimulatedMissing()) {
    error = ERROR_NOT_SUPPORTED;
    return false;
  }
  OVERLAPPED region{};  // byte 0; a lock may lie past the end of the file
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 1, 0, &region)) {
    return true;
  }
  error = GetLastError();
  return false;
}

// Deleted once its last handle is closed, the name kept until then.
bool MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

void Unlock(HANDLE file) {
  OVERLAPPED region{};
  UnlockFileEx(file, 0, 1, 0, &region);
}

}  // namespace

LockStatus AcquireWriterLock(const std::string& lockPath,
                             std::uint32_t waitMilliseconds, WriterLock& lock) {
  lock.handle = -1;
  lock.path = lockPath;  // may throw: before anything is opened
  const WidePath path(lockPath);
  const ULONGLONG deadline = GetTickCount64() + waitMilliseconds;
  DWORD pause = 1;
  for (;;) {
    const HANDLE file = CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (ClassifyOpenFailure(path, GetLastError()) == OpenFailure::kLasting) {
        return LockStatus::kUnavailable;  // the save will fail or work alone
      }
    } else if (GetFileType(file) != FILE_TYPE_DISK) {
      CloseHandle(file);
      return LockStatus::kUnavailable;
    } else {
      DWORD error = 0;
      if (TryLock(file, error)) {
        if (StillNamed(path, file)) {
          MarkForDeletion(file);
          lock.handle = reinterpret_cast<std::intptr_t>(file);
          return LockStatus::kLocked;
        }
        Unlock(file);
        CloseHandle(file);  // deleted by the writer before: take the new one
      } else {
        if (error != ERROR_LOCK_VIOLATION) {
          // No locks on this file system, so no one relies on the file.
          MarkForDeletion(file);
          CloseHandle(file);
          return LockStatus::kUnavailable;
        }
        CloseHandle(file);
      }
    }
    if (GetTickCount64() >= deadline) return LockStatus::kBusy;
    Sleep(pause);
    if (pause < kLongestPauseMilliseconds) pause *= 2;
  }
}

void ReleaseWriterLock(WriterLock& lock) noexcept {
  if (lock.handle == -1) return;
  const HANDLE file = reinterpret_cast<HANDLE>(lock.handle);
  // Where the mark for deletion did not take, the file is deleted by name
  // while it is still locked, so that no writer finds it still named.
  if (!MarkForDeletion(file)) {
    try {
      DeleteFileW(WidePath(lock.path).c_str());
    } catch (...) {
      // Only a path longer than MAX_PATH needs memory: the next writer
      // takes the file as it is.
    }
  }
  // Unlocked explicitly: Windows may take a while to drop the locks of a
  // handle that is merely closed.
  Unlock(file);
  CloseHandle(file);
  lock.handle = -1;
}

}  // namespace tavrelo::platform
