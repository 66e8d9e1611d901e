// Win32 writer lock: LockFileEx on a hidden lock file beside the entry file,
// which stays there for the next writer.
//
// LockFileEx locks belong to the handle, so every call, with a handle of its
// own, excludes every other: threads of one process, other processes, and
// other machines on an SMB share, whose server keeps them as byte-range
// locks of the client's handle.
//
// The file is never deleted, by name or by marking it for deletion. Windows
// refuses every open of a file marked for deletion ("access denied", with
// the status STATUS_DELETE_PENDING) until its last handle is closed, and a
// moment later the name can be gone: a writer that took either for lasting
// gave up, or went on without the lock, while another held it. A file that
// stays has neither state, and every writer locks the one file that the
// name leads to, so exclusion needs no further check. It is created hidden.
// Older versions of this library marked it once they held it; in a
// directory that they share, a marked file is waited out like a held lock.
//
// It is opened with every sharing, without following a reparse point (a
// link or junction in its place is refused, never followed elsewhere; the
// file is created only where nothing is, by CREATE_NEW after an open of
// the existing one failed, never through a link that leads nowhere), and
// with GENERIC_READ alone, the least that LockFileEx takes: every user who
// may read the directory's files may take the lock, whatever the lock
// file's access control list lets others write, so whoever may change the
// entry file can take its lock, also when another user made the lock file.
//
// A writer waits in the kernel: an overlapped LockFileEx that Windows
// queues, and grants, when the holder lets go, to the waiters in the order
// they asked, so that a writer saving in a loop cannot keep another out. A
// poll could not promise that: on Windows each Sleep lasts a timer tick
// (15.6 ms), long beside the moment between two saves. The wait is bounded
// by the event's wait, then cancelled; a lock granted in the race with the
// cancel is a lock held. Where the system answers ERROR_IO_PENDING without
// taking the request (Wine 8 neither records nor completes it), the writer
// polls instead.
//
// A holder that dies has its handles closed, and its lock goes with them;
// on a share the server drops a client's locks when it closes the client's
// handle: at once when the connection ends, or, for a durable handle of a
// client that dropped off the network, when the server stops waiting for
// it to come back (a minute or two by default). Until then writers
// elsewhere give up after the wait, changing nothing.
#include <windows.h>

#include "common/fault_injection.h"
#include "platform/platform.h"
#include "platform/win32/nt_status.h"
#include "platform/win32/wide_path.h"

namespace tavrelo::platform {
namespace {

// FILE_FLAG_BACKUP_SEMANTICS opens a directory in the file's place, to be
// told by its attributes: without it Windows answers "access denied", as
// for a denial.
constexpr DWORD kOpenFlags = FILE_FLAG_OVERLAPPED |
                             FILE_FLAG_OPEN_REPARSE_POINT |
                             FILE_FLAG_BACKUP_SEMANTICS;

// What the request's status holds until the system takes the request and
// sets it to STATUS_PENDING: a status with the customer bit (0x20000000),
// which the system never writes.
constexpr ULONG_PTR kUntakenRequest = 0xE0000001u;

LockStatus Refused(WriterLock& lock, LockRefusal why) {
  lock.refusal = why;
  return LockStatus::kRefused;
}

// Pauses between attempts: short, as the holder's save is, and growing.
void Pause(int round) {
  constexpr DWORD kLongestPauseMilliseconds = 4;
  const DWORD pause = round < 2 ? 1u << round : kLongestPauseMilliseconds;
  Sleep(pause);
}

enum class Opening {
  kOpened,
  kTransient,      // retried within the wait
  kUnknownDenial,  // access denied for a reason not known: retried, then
                   // taken as a denial at the end of the wait
  kNoDirectory,
  kDenied,
  kFailed,
};

Opening WhyNotOpened(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:  // another program's handle, briefly
      return Opening::kTransient;
    case ERROR_ACCESS_DENIED: {
      // A file about to be deleted, or a real denial.
      const long status = LastNtStatus();
      if (status == kStatusDeletePending) return Opening::kTransient;
      return status == kStatusAccessDenied ? Opening::kDenied
                                           : Opening::kUnknownDenial;
    }
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:  // a file where a directory of the path should be
      return Opening::kNoDirectory;
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
      return Opening::kDenied;
    default:
      return Opening::kFailed;
  }
}

// Opens the lock file, or creates it where nothing has its name.
Opening OpenLockFile(const WidePath& path, HANDLE& file) {
  file = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                     OPEN_EXISTING, kOpenFlags, nullptr);
  if (file != INVALID_HANDLE_VALUE) return Opening::kOpened;
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND) return WhyNotOpened(error);
  file = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_HIDDEN | kOpenFlags, nullptr);
  if (file != INVALID_HANDLE_VALUE) return Opening::kOpened;
  const DWORD createError = GetLastError();
  // Made by another writer since, to be opened next time; or a link that
  // leads nowhere, which is never created through.
  if (createError == ERROR_FILE_EXISTS || createError == ERROR_ALREADY_EXISTS) {
    return Opening::kTransient;
  }
  return WhyNotOpened(createError);
}

// A file of its own: not a directory, nor a link or junction to another
// place (a name surrogate, 0x20000000 in the tag), which older versions of
// this library would follow and lock there.
bool IsLockFile(HANDLE file) {
  constexpr DWORD kNameSurrogate = 0x20000000;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag,
                                   sizeof tag)) {
    return (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
            (tag.ReparseTag & kNameSurrogate) == 0);
  }
  // A file system that cannot tell the tag: any reparse point is refused.
  FILE_BASIC_INFO basic{};
  return GetFileInformationByHandleEx(file, FileBasicInfo, &basic,
                                      sizeof basic) &&
         (basic.FileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

enum class Locking {
  kLocked,
  kHeld,       // another handle holds it: ask again
  kNotQueued,  // pending, but the system did not take the request: poll
  kBusy,       // held for the whole wait
  kNoLocks,
  kFailed,
};

Locking WhyNotLocked(DWORD error) {
  switch (error) {
    case ERROR_LOCK_VIOLATION:
      return Locking::kHeld;
    case ERROR_OPERATION_ABORTED:  // cancelled at the end of the wait
      return Locking::kBusy;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return Locking::kNoLocks;
    default:
      return Locking::kFailed;
  }
}

// Waits for a queued request until `deadline`, then cancels it and waits
// for its end, which may be the lock granted after all.
Locking AwaitRequest(HANDLE file, OVERLAPPED& request, ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  const DWORD budget = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
  if (WaitForSingleObject(request.hEvent, budget) != WAIT_OBJECT_0) {
    CancelIoEx(file, &request);
  }
  DWORD transferred = 0;
  if (GetOverlappedResult(file, &request, &transferred, TRUE)) {
    return Locking::kLocked;
  }
  return WhyNotLocked(GetLastError());
}

// Asks for the exclusive lock on byte 0 (a lock may lie past the end of
// the file), waiting for it until `deadline` where the system queues the
// request.
Locking RequestLock(HANDLE file, HANDLE event, DWORD flags,
                    ULONGLONG deadline) {
  OVERLAPPED request{};
  request.hEvent = event;
  request.Internal = kUntakenRequest;
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &request)) {
    return Locking::kLocked;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_IO_PENDING) return WhyNotLocked(error);
  if (request.Internal == kUntakenRequest) return Locking::kNotQueued;
  return AwaitRequest(file, request, deadline);
}

Locking LockWithin(HANDLE file, ULONGLONG deadline) {
  if (FileLocksSimulatedMissing()) return Locking::kNoLocks;
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return Locking::kFailed;
  Locking locking = RequestLock(file, event, 0, deadline);
  for (int round = 0;
       locking == Locking::kNotQueued || locking == Locking::kHeld; ++round) {
    if (GetTickCount64() >= deadline) {
      locking = Locking::kBusy;
      break;
    }
    Pause(round);
    locking = RequestLock(file, event, LOCKFILE_FAIL_IMMEDIATELY, deadline);
  }
  CloseHandle(event);
  return locking;
}

}  // namespace

LockStatus AcquireWriterLock(const std::string& lockPath,
                             std::uint32_t waitMilliseconds, WriterLock& lock) {
  lock.handle = -1;  // the path is not kept: the file is never deleted
  lock.refusal = LockRefusal::kNone;
  const WidePath path(lockPath);
  const ULONGLONG deadline = GetTickCount64() + waitMilliseconds;
  for (int round = 0;; ++round) {
    HANDLE file = INVALID_HANDLE_VALUE;
    const Opening opening = OpenLockFile(path, file);
    switch (opening) {
      case Opening::kOpened:
        break;
      case Opening::kNoDirectory:
        return LockStatus::kNoDirectory;
      case Opening::kDenied:
        return Refused(lock, LockRefusal::kNoAccess);
      case Opening::kFailed:
        return Refused(lock, LockRefusal::kOtherError);
      case Opening::kTransient:
      case Opening::kUnknownDenial:
        if (GetTickCount64() >= deadline) {
          return opening == Opening::kUnknownDenial
                     ? Refused(lock, LockRefusal::kNoAccess)
                     : LockStatus::kBusy;
        }
        Pause(round);
        continue;
    }
    if (!IsLockFile(file)) {
      CloseHandle(file);
      return Refused(lock, LockRefusal::kNotAFile);
    }
    const Locking locking = LockWithin(file, deadline);
    if (locking == Locking::kLocked) {
      lock.handle = reinterpret_cast<std::intptr_t>(file);
      return LockStatus::kLocked;
    }
    // Left as it is, whatever the answer: a lock file the library cannot
    // lock is never deleted or replaced.
    CloseHandle(file);
    switch (locking) {
      case Locking::kNoLocks:
        return LockStatus::kNoLocks;
      case Locking::kBusy:
        return LockStatus::kBusy;
      default:
        return Refused(lock, LockRefusal::kOtherError);
    }
  }
}

void ReleaseWriterLock(WriterLock& lock) noexcept {
  if (lock.handle == -1) return;
  const HANDLE file = reinterpret_cast<HANDLE>(lock.handle);
  // Unlocked before the close: Windows may take a while to drop the locks
  // of a handle merely closed. The file stays for the next writer.
  OVERLAPPED region{};
  UnlockFileEx(file, 0, 1, 0, &region);
  CloseHandle(file);
  lock.handle = -1;
}

}  // namespace tavrelo::platform
