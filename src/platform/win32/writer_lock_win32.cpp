// Win32 writer lock: LockFileEx on a lock file beside the entry file.
//
// LockFileEx locks belong to the handle, so every call, with a handle of its
// own, excludes every other: threads of one process, other processes, and
// other machines on an SMB share, which carries them as byte-range locks.
//
// Once it has the lock, the holder marks the file for deletion the classic
// way: the name stays until the last handle is closed, and no new file can
// take it until then. So the file goes when the holder closes it, also when
// the holder is killed, and every handle that can lock it refers to the one
// file the name leads to: exclusion needs no further check. Meanwhile
// Windows refuses to open the file again ("access denied"), and a writer
// that wants the lock retries; Wine opens it, which is as safe. The file is
// never deleted by name, which on Windows 10 removes the name at once and
// would let a second file, and a second holder, appear beside the first.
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
  lock.handle = -1;  // the path is not kept: the file is never deleted by it
  lock.markedForDeletion = false;
  lock.refusal = LockRefusal::kNone;
  const WidePath path(lockPath);
  const ULONGLONG deadline = GetTickCount64() + waitMilliseconds;
  DWORD pause = 1;
  for (;;) {
    const HANDLE file = CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (ClassifyOpenFailure(path, GetLastError()) == OpenFailure::kLasting) {
        lock.refusal = LockRefusal::kOtherError;
        return LockStatus::kRefused;
      }
    } else {
      // Something that is not a file on a disk (a pipe, a device) refuses
      // the lock with another error than a held lock's, and so is never
      // taken for one: asking its type first would cost a round trip.
      DWORD error = 0;
      const bool locked = TryLock(file, error);
      // Held, or on a file system without locks, where no one relies on
      // the file: either way it goes when its last handle is closed.
      const bool marked =
          (locked || error != ERROR_LOCK_VIOLATION) && MarkForDeletion(file);
      if (locked) {
        lock.handle = reinterpret_cast<std::intptr_t>(file);
        lock.markedForDeletion = marked;
        return LockStatus::kLocked;
      }
      CloseHandle(file);
      if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        return LockStatus::kNoLocks;
      }
      if (error != ERROR_LOCK_VIOLATION) {
        lock.refusal = LockRefusal::kNotAFile;
        return LockStatus::kRefused;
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
  // Marked for deletion when it was taken, the file goes with its last
  // handle, and the lock with it; a waiter that opened it before it was
  // marked finds it locked a moment longer at most, and opens the name
  // again. Where the file system could not mark it, it stays for the next
  // writer to take, and is unlocked first: Windows may take a while to drop
  // the locks of a handle merely closed.
  if (!lock.markedForDeletion) Unlock(file);
  CloseHandle(file);
  lock.markedForDeletion = false;
  lock.handle = -1;
}

}  // namespace tavrelo::platform
