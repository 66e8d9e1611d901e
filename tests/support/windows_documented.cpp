// Win32 calls made to behave as Windows documents them where Wine 8 does
// not: marked files refusing opens, timer ticks, queued lock waits, kept
// security descriptors, symbolic links opened as themselves, a virus
// scanner's holds, POSIX-semantics renames and deletions.
#include "support/windows_documented.h"

#include <windows.h>

#include <aclapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

namespace tavrelo::testing {
namespace {

using NtStatus = LONG;
constexpr NtStatus kStatusSuccess = 0;
constexpr NtStatus kStatusPending = 0x00000103;
constexpr NtStatus kStatusUnsuccessful = static_cast<NtStatus>(0xC0000001);
constexpr NtStatus kStatusAccessDenied = static_cast<NtStatus>(0xC0000022);
constexpr NtStatus kStatusDeletePending = static_cast<NtStatus>(0xC0000056);
constexpr NtStatus kStatusCancelled = static_cast<NtStatus>(0xC0000120);
constexpr NtStatus kStatusSharingViolation = static_cast<NtStatus>(0xC0000043);

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr DWORD kPathCapacity = MAX_PATH + 1;

// --- The table the processes of one test share -----------------------------

constexpr int kFileCapacity = 64;
constexpr int kHandleCapacity = 512;
constexpr int kRequestCapacity = 128;

// A file that tracked handles hold open.
struct SharedFile {
  LONG handles;  // open, or being opened; 0: the slot is free
  LONG pending;  // marked for deletion
  wchar_t key[kPathCapacity];
};

// A handle that CreateFileW returned (0 while the call runs).
struct SharedHandle {
  DWORD pid;  // 0: the slot is free
  LONG file;
  ULONGLONG started;  // the process's creation time: pids are reused
  ULONGLONG handle;
  LONG deleteOnClose;
  LONG overlapped;
};

// A LockFileEx that waits.
struct SharedRequest {
  DWORD pid;  // 0: the slot is free
  LONG file;
  ULONGLONG started;
  ULONGLONG ticket;  // arrival order
  ULONGLONG handle;
  ULONGLONG overlapped;  // meaningful in the owning process only
  ULONGLONG event;
  DWORD flags;
  DWORD offsetLow;
  DWORD offsetHigh;
  DWORD countLow;
  DWORD countHigh;
};

struct SharedTable {
  ULONGLONG nextTicket;
  SharedFile files[kFileCapacity];
  SharedHandle handles[kHandleCapacity];
  SharedRequest requests[kRequestCapacity];
};

// --- The real calls ----------------------------------------------------------

struct RealCalls {
  decltype(&CreateFileW) createFile = nullptr;
  decltype(&CloseHandle) closeHandle = nullptr;
  decltype(&DeleteFileW) deleteFile = nullptr;
  decltype(&MoveFileExW) moveFileEx = nullptr;
  decltype(&GetFileAttributesW) getFileAttributes = nullptr;
  decltype(&GetFileAttributesExW) getFileAttributesEx = nullptr;
  decltype(&SetFileInformationByHandle) setFileInformationByHandle = nullptr;
  decltype(&LockFileEx) lockFileEx = nullptr;
  decltype(&CancelIoEx) cancelIoEx = nullptr;
  decltype(&Sleep) sleep = nullptr;
  decltype(&SleepEx) sleepEx = nullptr;
  decltype(&GetTickCount) getTickCount = nullptr;
  decltype(&GetTickCount64) getTickCount64 = nullptr;
  decltype(&WaitForSingleObject) waitForSingleObject = nullptr;
  decltype(&WaitForSingleObjectEx) waitForSingleObjectEx = nullptr;
  decltype(&WaitForMultipleObjects) waitForMultipleObjects = nullptr;
  decltype(&WaitForMultipleObjectsEx) waitForMultipleObjectsEx = nullptr;
  decltype(&GetProcAddress) getProcAddress = nullptr;
  decltype(&WriteFile) writeFile = nullptr;
  decltype(&GetFileInformationByHandleEx) getFileInformationByHandleEx =
      nullptr;
  decltype(&GetFinalPathNameByHandleW) getFinalPathNameByHandle = nullptr;
  decltype(&GetVolumeInformationByHandleW) getVolumeInformationByHandle =
      nullptr;
  decltype(&GetProcessHandleCount) getProcessHandleCount = nullptr;
  decltype(&CreateEventW) createEvent = nullptr;
  decltype(&OpenEventW) openEvent = nullptr;
  decltype(&FindFirstFileW) findFirstFile = nullptr;
  decltype(&FindClose) findClose = nullptr;
};

struct Layer {
  RealCalls real;
  unsigned profiles = 0;
  NtStatus(WINAPI* getLastNtStatus)() = nullptr;
  ULONG(WINAPI* ntStatusToDosError)(NtStatus) = nullptr;
  SharedTable* table = nullptr;
  HANDLE tableMutex = nullptr;
  DWORD pid = 0;
  ULONGLONG started = 0;
  LARGE_INTEGER frequency{};
  // Queued lock requests of this process, and what wakes their server.
  std::atomic<long> ownRequests{0};
  HANDLE serviceWake = nullptr;
  INIT_ONCE serviceOnce = INIT_ONCE_STATIC_INIT;
};

Layer layer;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "windows_documented: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

template <typename Function>
void Resolve(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  if (function == nullptr) Fail(name);
}

bool DeletePendingOn() { return (layer.profiles & kDeletePendingProfile) != 0; }
bool TimerTicksOn() { return (layer.profiles & kTimerTicksProfile) != 0; }
bool QueuedLocksOn() { return (layer.profiles & kQueuedLocksProfile) != 0; }
bool AclOn() { return (layer.profiles & kAclProfile) != 0; }
bool ReparsePointsOn() { return (layer.profiles & kReparsePointsProfile) != 0; }
bool ScannerOn() { return (layer.profiles & kScannerProfile) != 0; }
bool PosixRenameOn() { return (layer.profiles & kPosixRenameProfile) != 0; }
bool Tracking() { return layer.table != nullptr; }

// Pointers and handles in the shared table, which has one layout for both
// widths' processes of a program.
ULONGLONG Stored(const void* pointer) {
  return reinterpret_cast<ULONG_PTR>(pointer);
}
template <typename Target>
Target* Loaded(ULONGLONG stored) {
  return reinterpret_cast<Target*>(static_cast<ULONG_PTR>(stored));
}

ULONGLONG AsNumber(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
         time.dwLowDateTime;
}

// --- Errors ------------------------------------------------------------------

NtStatus LastNtStatus() {
  return layer.getLastNtStatus != nullptr ? layer.getLastNtStatus() : 0;
}

// RtlNtStatusToDosError keeps the status it converts as the thread's last
// one (Windows and Wine alike), where RtlGetLastNtStatus finds it.
void SetNtStatus(NtStatus status) {
  if (layer.ntStatusToDosError != nullptr) layer.ntStatusToDosError(status);
}

// The thread's last error and status, put back when it goes, so that the
// layer's own bookkeeping leaves the caller what the real call said.
class KeptError {
 public:
  KeptError() : error_(GetLastError()), status_(LastNtStatus()) {}
  ~KeptError() {
    SetNtStatus(status_);
    SetLastError(error_);
  }
  KeptError(const KeptError&) = delete;
  KeptError& operator=(const KeptError&) = delete;

 private:
  DWORD error_;
  NtStatus status_;
};

// Windows' answer to an open of a file marked for deletion, after a pause
// in which the holder's close can fall before the caller's next call.
void RefuseAsDeletePending() {
  layer.real.sleep(2);
  SetNtStatus(kStatusDeletePending);
  SetLastError(ERROR_ACCESS_DENIED);
}

void RefuseAsDenied() {
  SetNtStatus(kStatusAccessDenied);
  SetLastError(ERROR_ACCESS_DENIED);
}

void RefuseAsShared() {
  SetNtStatus(kStatusSharingViolation);
  SetLastError(ERROR_SHARING_VIOLATION);
}

// --- Paths -------------------------------------------------------------------

using PathKey = wchar_t[kPathCapacity];

// The full path in upper case: the names Windows takes for one file.
bool MakeKey(LPCWSTR path, PathKey& key) {
  if (path == nullptr) return false;
  const KeptError kept;
  const DWORD length = GetFullPathNameW(path, kPathCapacity, key, nullptr);
  if (length == 0 || length >= kPathCapacity) return false;
  for (DWORD i = 0; i < length; ++i) {
    key[i] = static_cast<wchar_t>(std::towupper(key[i]));
  }
  return true;
}

// --- Denied paths (this process only) ----------------------------------------

constexpr int kDeniedCapacity = 8;
struct DeniedPath {
  bool used;
  PathKey key;
};
DeniedPath deniedPaths[kDeniedCapacity];
std::atomic<int> deniedCount{0};
SRWLOCK deniedLock = SRWLOCK_INIT;

bool IsDenied(const PathKey& key) {
  if (deniedCount.load() == 0) return false;
  AcquireSRWLockShared(&deniedLock);
  bool denied = false;
  for (const DeniedPath& entry : deniedPaths) {
    denied = denied || (entry.used && std::wcscmp(entry.key, key) == 0);
  }
  ReleaseSRWLockShared(&deniedLock);
  return denied;
}

// --- Counted calls (this process only) ---------------------------------------

// The directory whose files' calls are counted, with its separator.
PathKey countedDirectory;
std::atomic<bool> counting{false};
std::atomic<int> countedOpens{0};
std::atomic<int> countedLookUps{0};

bool InCountedDirectory(const PathKey& key) {
  const std::size_t length = std::wcslen(countedDirectory);
  return std::wcsncmp(key, countedDirectory, length) == 0 &&
         std::wcschr(key + length, L'\\') == nullptr;
}

void CountCall(LPCWSTR path, std::atomic<int>& counter) {
  if (!counting.load()) return;
  PathKey key;
  if (MakeKey(path, key) && InCountedDirectory(key)) ++counter;
}

// --- Open handles, counted where Wine does not count them -------------------

// Wine 8's GetProcessHandleCount answers 0 whatever the process holds,
// which would let the tests' "no handle left open" checks pass whatever a
// call leaves. The layer keeps the handles that the program's calls open
// (files, events, searches) until they are closed, and answers their
// number there instead.
constexpr int kOpenHandleCapacity = 4096;
HANDLE openHandles[kOpenHandleCapacity];
int openHandleCount = 0;
SRWLOCK openHandleLock = SRWLOCK_INIT;

HANDLE NoteOpened(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return handle;
  AcquireSRWLockExclusive(&openHandleLock);
  if (openHandleCount < kOpenHandleCapacity) {
    openHandles[openHandleCount++] = handle;
  }
  ReleaseSRWLockExclusive(&openHandleLock);
  return handle;
}

void NoteClosed(HANDLE handle) {
  AcquireSRWLockExclusive(&openHandleLock);
  for (int i = 0; i < openHandleCount; ++i) {
    if (openHandles[i] == handle) {
      openHandles[i] = openHandles[--openHandleCount];
      break;
    }
  }
  ReleaseSRWLockExclusive(&openHandleLock);
}

DWORD CountedOpenHandles() {
  AcquireSRWLockShared(&openHandleLock);
  const auto count = static_cast<DWORD>(openHandleCount);
  ReleaseSRWLockShared(&openHandleLock);
  return count;
}

HANDLE WINAPI LayerCreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manual,
                                BOOL initial, LPCWSTR name) {
  const HANDLE event = layer.real.createEvent(security, manual, initial, name);
  const KeptError kept;
  return NoteOpened(event);
}

HANDLE WINAPI LayerOpenEventW(DWORD access, BOOL inherit, LPCWSTR name) {
  const HANDLE event = layer.real.openEvent(access, inherit, name);
  const KeptError kept;
  return NoteOpened(event);
}

HANDLE WINAPI LayerFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  const HANDLE search = layer.real.findFirstFile(pattern, found);
  const KeptError kept;
  return NoteOpened(search);
}

BOOL WINAPI LayerFindClose(HANDLE search) {
  const BOOL closed = layer.real.findClose(search);
  const KeptError kept;
  if (closed) NoteClosed(search);
  return closed;
}

// --- Handles this process tracks ---------------------------------------------

struct LocalHandle {
  HANDLE handle;
  int record;  // in the shared table's handles
};
LocalHandle localHandles[kHandleCapacity];
int localCount = 0;
SRWLOCK localLock = SRWLOCK_INIT;

void RememberHandle(HANDLE handle, int record) {
  AcquireSRWLockExclusive(&localLock);
  if (localCount < kHandleCapacity)
    localHandles[localCount++] = {handle, record};
  ReleaseSRWLockExclusive(&localLock);
}

// The handle's record, or -1; with `forget`, no longer tracked.
int RecordOf(HANDLE handle, bool forget) {
  AcquireSRWLockExclusive(&localLock);
  int record = -1;
  for (int i = 0; i < localCount; ++i) {
    if (localHandles[i].handle != handle) continue;
    record = localHandles[i].record;
    if (forget) localHandles[i] = localHandles[--localCount];
    break;
  }
  ReleaseSRWLockExclusive(&localLock);
  return record;
}

// --- The shared table, under its mutex ---------------------------------------

class TableLock {
 public:
  TableLock() {
    // WAIT_ABANDONED: a process killed inside; its entries are whole.
    layer.real.waitForSingleObject(layer.tableMutex, INFINITE);
  }
  ~TableLock() { ReleaseMutex(layer.tableMutex); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

bool IsSelf(DWORD pid, ULONGLONG started) {
  return pid == layer.pid && started == layer.started;
}

bool ProcessAlive(DWORD pid, ULONGLONG started) {
  if (IsSelf(pid, started)) return true;
  const KeptError kept;
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  FILETIME created{}, exited{}, kernel{}, user{};
  const bool alive =
      layer.real.waitForSingleObject(process, 0) == WAIT_TIMEOUT &&
      GetProcessTimes(process, &created, &exited, &kernel, &user) &&
      AsNumber(created) == started;
  layer.real.closeHandle(process);
  return alive;
}

// Remembers the answers of one pass, so that each process is asked once.
class LivenessCache {
 public:
  bool Alive(DWORD pid, ULONGLONG started) {
    for (int i = 0; i < count_; ++i) {
      if (pids_[i] == pid && starts_[i] == started) return alive_[i];
    }
    const bool alive = ProcessAlive(pid, started);
    if (count_ < kCapacity) {
      pids_[count_] = pid;
      starts_[count_] = started;
      alive_[count_++] = alive;
    }
    return alive;
  }

 private:
  static constexpr int kCapacity = 32;
  DWORD pids_[kCapacity];
  ULONGLONG starts_[kCapacity];
  bool alive_[kCapacity];
  int count_ = 0;
};

int FindFile(const PathKey& key) {
  for (int i = 0; i < kFileCapacity; ++i) {
    const SharedFile& file = layer.table->files[i];
    if (file.handles > 0 && std::wcscmp(file.key, key) == 0) return i;
  }
  return -1;
}

// Closes a handle's record as its close would: a delete-on-close handle
// marks the file for its other handles, and the last close ends the mark.
void CloseRecord(int record) {
  SharedHandle& handle = layer.table->handles[record];
  SharedFile& file = layer.table->files[handle.file];
  const bool deleteOnClose = handle.deleteOnClose != 0;
  handle = SharedHandle{};
  if (--file.handles <= 0) {
    file = SharedFile{};
  } else if (deleteOnClose) {
    file.pending = 1;
  }
}

// Forgets the handles and requests of processes that have died, as their
// death closed them. True when any went.
bool PurgeDeadProcesses() {
  LivenessCache liveness;
  bool purged = false;
  for (int i = 0; i < kHandleCapacity; ++i) {
    const SharedHandle& handle = layer.table->handles[i];
    if (handle.pid != 0 && !liveness.Alive(handle.pid, handle.started)) {
      CloseRecord(i);
      purged = true;
    }
  }
  for (SharedRequest& request : layer.table->requests) {
    if (request.pid != 0 && !liveness.Alive(request.pid, request.started)) {
      request = SharedRequest{};
      purged = true;
    }
  }
  return purged;
}

int FileFor(const PathKey& key) {
  const int found = FindFile(key);
  if (found >= 0) return found;
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (int i = 0; i < kFileCapacity; ++i) {
      SharedFile& file = layer.table->files[i];
      if (file.handles > 0) continue;
      file = SharedFile{};
      std::wcscpy(file.key, key);
      return i;
    }
    if (!PurgeDeadProcesses()) break;
  }
  Fail("too many open files to track");
}

int AddRecord(int file, DWORD flags) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (int i = 0; i < kHandleCapacity; ++i) {
      SharedHandle& handle = layer.table->handles[i];
      if (handle.pid != 0) continue;
      handle.pid = layer.pid;
      handle.started = layer.started;
      handle.file = file;
      handle.handle = 0;
      handle.deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
      handle.overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
      ++layer.table->files[file].handles;
      return i;
    }
    if (!PurgeDeadProcesses()) break;
  }
  Fail("too many open handles to track");
}

// Whether the file is marked for deletion and still held: the handles of
// processes that died went with them.
bool StillPending(int file) {
  if (file < 0 || layer.table->files[file].pending == 0) return false;
  LivenessCache liveness;
  for (int i = 0; i < kHandleCapacity; ++i) {
    const SharedHandle& handle = layer.table->handles[i];
    if (handle.pid != 0 && handle.file == file &&
        !liveness.Alive(handle.pid, handle.started)) {
      CloseRecord(i);
    }
  }
  return layer.table->files[file].handles > 0 &&
         layer.table->files[file].pending != 0;
}

bool PathPending(LPCWSTR path) {
  PathKey key;
  if (!DeletePendingOn() || !MakeKey(path, key)) return false;
  const TableLock lock;
  return StillPending(FindFile(key));
}

// --- Queued locks ------------------------------------------------------------

bool TryRealLock(const SharedRequest& request, DWORD& error) {
  OVERLAPPED attempt{};
  attempt.Offset = request.offsetLow;
  attempt.OffsetHigh = request.offsetHigh;
  if (layer.real.lockFileEx(Loaded<void>(request.handle),
                            request.flags | LOCKFILE_FAIL_IMMEDIATELY, 0,
                            request.countLow, request.countHigh, &attempt)) {
    return true;
  }
  error = GetLastError();
  return false;
}

// Ends a request of this process as the system would: the status in the
// OVERLAPPED first, then its event.
void Complete(SharedRequest& request, NtStatus status) {
  auto* overlapped = Loaded<OVERLAPPED>(request.overlapped);
  overlapped->Internal = static_cast<ULONG_PTR>(status);
  overlapped->InternalHigh = 0;
  SetEvent(Loaded<void>(request.event));
  request = SharedRequest{};
  --layer.ownRequests;
}

bool HasWaiters(LONG file) {
  for (const SharedRequest& request : layer.table->requests) {
    if (request.pid != 0 && request.file == file) return true;
  }
  return false;
}

int FirstWaiter(LONG file) {
  int first = -1;
  for (int i = 0; i < kRequestCapacity; ++i) {
    const SharedRequest& request = layer.table->requests[i];
    if (request.pid != 0 && request.file == file &&
        (first < 0 || request.ticket < layer.table->requests[first].ticket)) {
      first = i;
    }
  }
  return first;
}

// Grants this process's requests that are first in line once the range is
// free; asks after the process of a first request that stays first long.
DWORD WINAPI ServeQueuedLocks(void*) {
  ULONGLONG stuckTicket = 0;
  ULONGLONG stuckSince = 0;
  for (;;) {
    if (layer.ownRequests.load() == 0) {
      layer.real.waitForSingleObject(layer.serviceWake, INFINITE);
    }
    {
      const TableLock lock;
      bool blocked = false;
      for (SharedRequest& request : layer.table->requests) {
        if (!IsSelf(request.pid, request.started)) continue;
        const int first = FirstWaiter(request.file);
        SharedRequest& head = layer.table->requests[first];
        if (&head != &request) {
          if (IsSelf(head.pid, head.started)) continue;
          blocked = true;
          if (head.ticket != stuckTicket) {
            stuckTicket = head.ticket;
            stuckSince = layer.real.getTickCount64();
          } else if (layer.real.getTickCount64() - stuckSince > 250) {
            PurgeDeadProcesses();
            stuckSince = layer.real.getTickCount64();
          }
          continue;
        }
        DWORD error = 0;
        if (TryRealLock(request, error)) {
          Complete(request, kStatusSuccess);
        } else if (error != ERROR_LOCK_VIOLATION) {
          Complete(request, kStatusUnsuccessful);
        }
      }
      if (!blocked) stuckTicket = 0;
    }
    layer.real.sleep(1);
  }
}

BOOL CALLBACK StartService(PINIT_ONCE, PVOID, PVOID*) {
  layer.serviceWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const HANDLE thread =
      CreateThread(nullptr, 0, ServeQueuedLocks, nullptr, 0, nullptr);
  if (layer.serviceWake == nullptr || thread == nullptr) {
    Fail("cannot start the lock server");
  }
  layer.real.closeHandle(thread);
  return TRUE;
}

// --- Time --------------------------------------------------------------------

constexpr ULONGLONG kTickMicroseconds = 15625;

ULONGLONG NowMicroseconds() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  const auto ticks = static_cast<ULONGLONG>(counter.QuadPart);
  const auto frequency = static_cast<ULONGLONG>(layer.frequency.QuadPart);
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

// The first tick at or after `microseconds` from now.
ULONGLONG TickAfter(DWORD milliseconds) {
  const ULONGLONG due = NowMicroseconds() + milliseconds * 1000ULL;
  return (due + kTickMicroseconds - 1) / kTickMicroseconds * kTickMicroseconds;
}

DWORD MillisecondsUntil(ULONGLONG target) {
  const ULONGLONG now = NowMicroseconds();
  return now >= target ? 0 : static_cast<DWORD>((target - now + 999) / 1000);
}

bool Rounds(DWORD milliseconds) {
  return TimerTicksOn() && milliseconds != 0 && milliseconds != INFINITE;
}

// Runs a timed wait until the tick at or after its time, unless it ends
// for another reason first.
template <typename Wait>
DWORD UntilTick(DWORD milliseconds, Wait&& wait) {
  if (!Rounds(milliseconds)) return wait(milliseconds);
  const ULONGLONG target = TickAfter(milliseconds);
  for (;;) {
    const DWORD result = wait(MillisecondsUntil(target));
    if (result != WAIT_TIMEOUT || NowMicroseconds() >= target) return result;
  }
}

// --- Kept security descriptors (this process only) -------------------------

// The descriptors set through the layer's SetSecurityInfo, by file: its
// volume and index, and its path, which the layer's renames carry along
// (Windows keeps a file's own descriptor when it is renamed), so that a
// file made later at a reused index, whoever made it, starts afresh.
constexpr int kDescriptorCapacity = 64;
constexpr DWORD kDescriptorBytes = 2048;
struct FileIdentity {
  DWORD volume;
  ULONGLONG index;
  PathKey path;
};
struct KeptDescriptor {
  bool used;
  FileIdentity file;
  DWORD size;
  unsigned char bytes[kDescriptorBytes];
};
KeptDescriptor keptDescriptors[kDescriptorCapacity];
SRWLOCK descriptorLock = SRWLOCK_INIT;

bool IdentityOf(HANDLE handle, FileIdentity& file) {
  const KeptError kept;
  BY_HANDLE_FILE_INFORMATION information{};
  const DWORD length =
      GetFinalPathNameByHandleW(handle, file.path, kPathCapacity, 0);
  if (length == 0 || length >= kPathCapacity ||
      !GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  for (DWORD i = 0; i < length; ++i) {
    file.path[i] = static_cast<wchar_t>(std::towupper(file.path[i]));
  }
  file.volume = information.dwVolumeSerialNumber;
  file.index = (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) |
               information.nFileIndexLow;
  return true;
}

bool SameIndex(const FileIdentity& left, const FileIdentity& right) {
  return left.volume == right.volume && left.index == right.index;
}

// The slot of the file's kept descriptor, or -1; under descriptorLock.
int DescriptorSlot(const FileIdentity& file) {
  for (int i = 0; i < kDescriptorCapacity; ++i) {
    const KeptDescriptor& kept = keptDescriptors[i];
    if (kept.used && SameIndex(kept.file, file) &&
        std::wcscmp(kept.file.path, file.path) == 0) {
      return i;
    }
  }
  return -1;
}

// Applies `change` to the descriptors kept for the file open as `handle`,
// with that file's identity as it is now.
template <typename Change>
void ChangeKeptDescriptorsOf(HANDLE handle, Change&& change) {
  FileIdentity file{};
  if (!IdentityOf(handle, file)) return;
  AcquireSRWLockExclusive(&descriptorLock);
  for (KeptDescriptor& kept : keptDescriptors) {
    if (kept.used && SameIndex(kept.file, file)) change(kept, file);
  }
  ReleaseSRWLockExclusive(&descriptorLock);
}

// A file just renamed, by its handle: its descriptor goes with it.
void CarryDescriptor(HANDLE handle) {
  ChangeKeptDescriptorsOf(
      handle,
      [](KeptDescriptor& kept, const FileIdentity& file) { kept.file = file; });
}

void ForgetDescriptor(HANDLE handle) {
  ChangeKeptDescriptorsOf(
      handle,
      [](KeptDescriptor& kept, const FileIdentity&) { kept.used = false; });
}

// The rights the handle was granted, where the system tells them.
bool GrantedAccess(HANDLE handle, ACCESS_MASK& granted) {
  struct BasicInformation {
    ULONG attributes;
    ACCESS_MASK grantedAccess;
    ULONG reserved[12];
  } information{};
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void (*)()>(layer.real.getProcAddress(
          GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (query == nullptr ||
      query(handle, 0, &information, sizeof information, nullptr) != 0) {
    return false;
  }
  granted = information.grantedAccess;
  return true;
}

// Refuses, as Windows does, a call on a handle without the rights it needs.
bool LacksRights(HANDLE handle, ACCESS_MASK needed) {
  const KeptError kept;
  ACCESS_MASK granted = 0;
  return GrantedAccess(handle, granted) && (granted & needed) != needed;
}

// Makes a self-relative descriptor of the parts given into `out`.
BOOL Compose(PSID owner, PSID group, BOOL hasDacl, PACL dacl,
             SECURITY_DESCRIPTOR_CONTROL control, PSECURITY_DESCRIPTOR out,
             DWORD* length) {
  SECURITY_DESCRIPTOR absolute{};
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&absolute, owner, FALSE);
  SetSecurityDescriptorGroup(&absolute, group, FALSE);
  SetSecurityDescriptorDacl(&absolute, hasDacl, dacl, FALSE);
  constexpr SECURITY_DESCRIPTOR_CONTROL kInheritance =
      SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
  SetSecurityDescriptorControl(&absolute, kInheritance, control & kInheritance);
  return MakeSelfRelativeSD(&absolute, out, length);
}

struct DescriptorParts {
  PSID owner = nullptr;
  PSID group = nullptr;
  BOOL hasDacl = FALSE;
  PACL dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
};

DescriptorParts PartsOf(PSECURITY_DESCRIPTOR descriptor) {
  DescriptorParts parts;
  BOOL defaulted = FALSE;
  DWORD revision = 0;
  GetSecurityDescriptorOwner(descriptor, &parts.owner, &defaulted);
  GetSecurityDescriptorGroup(descriptor, &parts.group, &defaulted);
  GetSecurityDescriptorDacl(descriptor, &parts.hasDacl, &parts.dacl,
                            &defaulted);
  GetSecurityDescriptorControl(descriptor, &parts.control, &revision);
  return parts;
}

// Whether the caller's token may make `owner` a file's owner: its user,
// or a group it holds with the right to own.
bool MayOwn(PSID owner) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(8) unsigned char buffer[8192];
  DWORD length = 0;
  bool may = false;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length)) {
    may = EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, owner);
  }
  if (!may &&
      GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &length)) {
    const auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer);
    for (DWORD i = 0; i < groups->GroupCount && !may; ++i) {
      may = (groups->Groups[i].Attributes & SE_GROUP_OWNER) != 0 &&
            EqualSid(groups->Groups[i].Sid, owner);
    }
  }
  layer.real.closeHandle(token);
  return may;
}

// The file's kept descriptor into `copy`, if it has one.
bool KeptDescriptorOf(HANDLE handle, unsigned char (&copy)[kDescriptorBytes]) {
  FileIdentity file{};
  if (!IdentityOf(handle, file)) return false;
  AcquireSRWLockShared(&descriptorLock);
  const int slot = DescriptorSlot(file);
  if (slot >= 0) {
    std::memcpy(copy, keptDescriptors[slot].bytes, keptDescriptors[slot].size);
  }
  ReleaseSRWLockShared(&descriptorLock);
  return slot >= 0;
}

BOOL WINAPI LayerGetKernelObjectSecurity(HANDLE handle,
                                         SECURITY_INFORMATION requested,
                                         PSECURITY_DESCRIPTOR descriptor,
                                         DWORD length, LPDWORD needed) {
  alignas(8) unsigned char copy[kDescriptorBytes];
  if (!KeptDescriptorOf(handle, copy)) {
    return GetKernelObjectSecurity(handle, requested, descriptor, length,
                                   needed);
  }
  if (LacksRights(handle, READ_CONTROL)) {
    RefuseAsDenied();
    return FALSE;
  }
  const DescriptorParts parts = PartsOf(copy);
  const bool dacl = (requested & DACL_SECURITY_INFORMATION) != 0;
  DWORD size = length;
  const BOOL made =
      Compose((requested & OWNER_SECURITY_INFORMATION) ? parts.owner : nullptr,
              (requested & GROUP_SECURITY_INFORMATION) ? parts.group : nullptr,
              dacl && parts.hasDacl, dacl ? parts.dacl : nullptr,
              dacl ? parts.control : 0, descriptor, &size);
  if (needed != nullptr) *needed = size;
  return made;
}

// The same through ntdll's call, which answers with an NT status.
LONG WINAPI LayerNtQuerySecurityObject(HANDLE handle,
                                       SECURITY_INFORMATION requested,
                                       PSECURITY_DESCRIPTOR descriptor,
                                       ULONG length, PULONG needed) {
  constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);
  DWORD size = 0;
  if (LayerGetKernelObjectSecurity(handle, requested, descriptor, length,
                                   &size)) {
    if (needed != nullptr) *needed = GetSecurityDescriptorLength(descriptor);
    return 0;
  }
  if (needed != nullptr) *needed = size;
  switch (GetLastError()) {
    case ERROR_INSUFFICIENT_BUFFER:
      return kStatusBufferTooSmall;
    case ERROR_ACCESS_DENIED:
      return kStatusAccessDenied;
    default:
      return kStatusUnsuccessful;
  }
}

DWORD WINAPI LayerSetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type,
                                  SECURITY_INFORMATION given, PSID owner,
                                  PSID group, PACL dacl, PACL sacl) {
  if (type != SE_FILE_OBJECT ||
      (given & (SACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION))) {
    return SetSecurityInfo(handle, type, given, owner, group, dacl, sacl);
  }
  const bool setsDacl = (given & DACL_SECURITY_INFORMATION) != 0;
  const bool setsOwner =
      (given & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) != 0;
  if ((setsDacl && LacksRights(handle, WRITE_DAC)) ||
      (setsOwner && LacksRights(handle, WRITE_OWNER))) {
    return ERROR_ACCESS_DENIED;
  }
  if ((given & OWNER_SECURITY_INFORMATION) && !MayOwn(owner)) {
    return ERROR_INVALID_OWNER;
  }
  const KeptError kept;
  // What the file has now: the parts not given stay (a handle without
  // READ_CONTROL may still set them; Wine's reading needs it).
  alignas(8) unsigned char current[kDescriptorBytes];
  DWORD length = 0;
  DescriptorParts parts;
  if (KeptDescriptorOf(handle, current) ||
      GetKernelObjectSecurity(handle,
                              OWNER_SECURITY_INFORMATION |
                                  GROUP_SECURITY_INFORMATION |
                                  DACL_SECURITY_INFORMATION,
                              current, sizeof current, &length)) {
    parts = PartsOf(current);
  }
  if (given & OWNER_SECURITY_INFORMATION) parts.owner = owner;
  if (given & GROUP_SECURITY_INFORMATION) parts.group = group;
  if (setsDacl) {
    parts.hasDacl = TRUE;
    parts.dacl = dacl;
    if (given & PROTECTED_DACL_SECURITY_INFORMATION) {
      parts.control |= SE_DACL_PROTECTED;
    } else if (given & UNPROTECTED_DACL_SECURITY_INFORMATION) {
      // The directory's inheritable entries would be merged in again; the
      // tests' files all inherit from one directory, whose entries the
      // DACL holds already.
      parts.control = static_cast<SECURITY_DESCRIPTOR_CONTROL>(
          (parts.control & ~SE_DACL_PROTECTED) | SE_DACL_AUTO_INHERITED);
    }
  }
  alignas(8) unsigned char made[kDescriptorBytes];
  DWORD size = sizeof made;
  FileIdentity file{};
  if (!Compose(parts.owner, parts.group, parts.hasDacl, parts.dacl,
               parts.control, made, &size) ||
      !IdentityOf(handle, file)) {
    return GetLastError();
  }
  AcquireSRWLockExclusive(&descriptorLock);
  int slot = DescriptorSlot(file);
  for (int i = 0; i < kDescriptorCapacity && slot < 0; ++i) {
    if (!keptDescriptors[i].used) slot = i;
  }
  if (slot >= 0) {
    KeptDescriptor& stored = keptDescriptors[slot];
    stored.used = true;
    stored.file = file;
    stored.size = size;
    std::memcpy(stored.bytes, made, size);
  }
  ReleaseSRWLockExclusive(&descriptorLock);
  if (slot < 0) Fail("too many kept security descriptors");
  return ERROR_SUCCESS;
}

template <typename Function>
FARPROC AsProcedure(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The security calls of ADVAPI32 and ntdll, handed out as the layer's
// where the program or the DLL looks them up.
FARPROC WINAPI LayerGetProcAddress(HMODULE module, LPCSTR name) {
  const bool byName = (reinterpret_cast<ULONG_PTR>(name) >> 16) != 0;
  if (AclOn() && byName && module != nullptr &&
      module == GetModuleHandleW(L"ntdll.dll") &&
      std::strcmp(name, "NtQuerySecurityObject") == 0) {
    return AsProcedure(&LayerNtQuerySecurityObject);
  }
  if (AclOn() && byName && module != nullptr &&
      module == GetModuleHandleW(L"advapi32.dll")) {
    if (std::strcmp(name, "GetKernelObjectSecurity") == 0) {
      return AsProcedure(&LayerGetKernelObjectSecurity);
    }
    if (std::strcmp(name, "SetSecurityInfo") == 0) {
      return AsProcedure(&LayerSetSecurityInfo);
    }
  }
  return layer.real.getProcAddress(module, name);
}

// --- What the layer knows of handles (this process only) -------------------

// Beyond what the system keeps: a link opened as itself, a file that the
// layer renamed by Unix's means (Wine still names it as before), a handle
// that created or wrote a file.
enum HandleFact : unsigned {
  kLinkHandle = 1u << 0,
  kDirectoryLink = 1u << 1,
  kMarkedLink = 1u << 2,  // deleted the classic way: at its last close
  kWrittenHandle = 1u << 3,
  kRenamedHandle = 1u << 4,
};

struct KnownHandle {
  HANDLE handle;
  unsigned facts;
  // A link's or a renamed file's final path, as GetFinalPathNameByHandleW
  // gives it (\\?\C:\dir\name).
  PathKey finalPath;
};

constexpr int kKnownCapacity = 256;
KnownHandle knownHandles[kKnownCapacity];
int knownCount = 0;
SRWLOCK knownLock = SRWLOCK_INIT;

// Adds `facts` to what is known of the handle, and its final path if given.
void Know(HANDLE handle, unsigned facts, const wchar_t* finalPath) {
  AcquireSRWLockExclusive(&knownLock);
  int slot = -1;
  for (int i = 0; i < knownCount && slot < 0; ++i) {
    if (knownHandles[i].handle == handle) slot = i;
  }
  if (slot < 0 && knownCount < kKnownCapacity) {
    slot = knownCount++;
    knownHandles[slot] = KnownHandle{handle, 0, {}};
  }
  if (slot >= 0) {
    knownHandles[slot].facts |= facts;
    if (finalPath != nullptr) {
      std::wcscpy(knownHandles[slot].finalPath, finalPath);
    }
  }
  ReleaseSRWLockExclusive(&knownLock);
  if (slot < 0) Fail("too many handles to know about");
}

// What is known of the handle, into `known`; with `forget`, no longer.
bool Known(HANDLE handle, KnownHandle& known, bool forget = false) {
  AcquireSRWLockExclusive(&knownLock);
  bool found = false;
  for (int i = 0; i < knownCount && !found; ++i) {
    if (knownHandles[i].handle != handle) continue;
    known = knownHandles[i];
    if (forget) knownHandles[i] = knownHandles[--knownCount];
    found = true;
  }
  ReleaseSRWLockExclusive(&knownLock);
  return found;
}

bool KnownLink(HANDLE handle, KnownHandle& known) {
  return Known(handle, known) && (known.facts & kLinkHandle) != 0;
}

void ChangeFacts(HANDLE handle, unsigned added, unsigned removed) {
  AcquireSRWLockExclusive(&knownLock);
  for (int i = 0; i < knownCount; ++i) {
    if (knownHandles[i].handle != handle) continue;
    knownHandles[i].facts = (knownHandles[i].facts | added) & ~removed;
  }
  ReleaseSRWLockExclusive(&knownLock);
}

// Another handle of this process on the link at `finalPath`, which its mark
// passes to; false when none is left.
bool PassMarkOn(const wchar_t* finalPath) {
  AcquireSRWLockExclusive(&knownLock);
  bool passed = false;
  for (int i = 0; i < knownCount && !passed; ++i) {
    KnownHandle& other = knownHandles[i];
    if ((other.facts & kLinkHandle) != 0 &&
        CompareStringOrdinal(other.finalPath, -1, finalPath, -1, TRUE) ==
            CSTR_EQUAL) {
      other.facts |= kMarkedLink;
      passed = true;
    }
  }
  ReleaseSRWLockExclusive(&knownLock);
  return passed;
}

// --- Unix, for what no Win32 call under Wine does
// -----------------------------

// A path from GetFinalPathNameByHandleW as a plain one (C:\dir\name).
const wchar_t* WithoutPrefix(const wchar_t* path) {
  return std::wcsncmp(path, LR"(\\?\)", 4) == 0 ? path + 4 : path;
}

bool SameName(const wchar_t* left, const wchar_t* right) {
  return CompareStringOrdinal(WithoutPrefix(left), -1, WithoutPrefix(right), -1,
                              TRUE) == CSTR_EQUAL;
}

template <typename Function>
Function WineCall(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(
      layer.real.getProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Room for a Unix path, and for a command of a program and two of them.
constexpr std::size_t kUnixCapacity = 2 * kPathCapacity;
constexpr std::size_t kCommandCapacity = 2 * kUnixCapacity + 16;
using UnixPath = wchar_t[kUnixCapacity];
using Command = wchar_t[kCommandCapacity];

// Appends the Unix path of a full Windows path whose directory exists
// (Wine maps only names that exist; the last one may not), in UTF-8, to
// `command`. Nothing here allocates: a test may have made allocations
// fail.
void AppendUnixPath(const wchar_t* path, Command& command) {
  using UnixNameOf = char*(CDECL*)(LPCWSTR);
  static const auto unixName = WineCall<UnixNameOf>("wine_get_unix_file_name");
  PathKey directory{};
  std::wcscpy(directory, WithoutPrefix(path));
  wchar_t* name = std::wcsrchr(directory, L'\\');
  if (unixName == nullptr || name == nullptr) {
    Fail("no Unix path under this system");
  }
  UnixPath unixPath{};
  std::wcscpy(unixPath, name + 1);  // the name, before its directory ends
  name[1] = L'\0';
  char* unixDirectory = unixName(directory);
  if (unixDirectory == nullptr) Fail("no Unix path for a directory");
  std::size_t length = std::wcslen(command);
  for (const char* at = unixDirectory; *at != '\0'; ++at) {
    if (length + 2 >= kCommandCapacity) Fail("a Unix path too long");
    command[length++] = static_cast<wchar_t>(static_cast<unsigned char>(*at));
  }
  HeapFree(GetProcessHeap(), 0, unixDirectory);
  if (length > 0 && command[length - 1] != L'/') command[length++] = L'/';
  command[length] = L'\0';
  if (length + std::wcslen(unixPath) + 1 >= kCommandCapacity) {
    Fail("a Unix path too long");
  }
  std::wcscat(command, unixPath);
  // Wine hands a Unix program its command line split at spaces, quotes
  // and all; the tests' paths are ASCII without either.
  for (const wchar_t* at = command + length; *at != L'\0'; ++at) {
    if (*at <= L' ' || *at >= 0x7F || *at == L'"' || *at == L'\'' ||
        *at == L'\\') {
      Fail("a path that cannot be handed to a Unix program");
    }
  }
}

// Whether `path` is a name in its directory (a link is, whatever it leads
// to, while its target is there): 1 yes, 0 no, -1 not told (Wine's
// FindFirstFileW fails now and then with ERROR_INVALID_PARAMETER or
// ERROR_INVALID_HANDLE while another process renames in the directory).
int Listed(const wchar_t* path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(WithoutPrefix(path), &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    return 1;
  }
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0
                                                                        : -1;
}

// Runs the Unix program `program` with the command line `command` and
// waits until `done` says it has done its work; false if that does not
// come. Wine's handle of a Unix process tells neither its end nor its exit
// code.
template <typename Done>
bool RunUntil(const char* program, Command& command, Done&& done) {
  using DosNameOf = WCHAR*(CDECL*)(LPCSTR);
  static const auto dosName = WineCall<DosNameOf>("wine_get_dos_file_name");
  if (dosName == nullptr) Fail("no Unix programs under this system");
  WCHAR* image = dosName(program);
  if (image == nullptr) Fail(program);
  const KeptError kept;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessW(WithoutPrefix(image), command, nullptr, nullptr, FALSE, 0,
                     nullptr, nullptr, &startup, &process) != 0;
  HeapFree(GetProcessHeap(), 0, image);
  if (!started) Fail(program);
  layer.real.closeHandle(process.hProcess);
  layer.real.closeHandle(process.hThread);
  const ULONGLONG giveUp = layer.real.getTickCount64() + 10000;
  while (!done()) {
    if (layer.real.getTickCount64() > giveUp) return false;
    layer.real.sleep(1);
  }
  return true;
}

// Removes the name itself, as unlink(2) or rmdir(2) does: at once, also
// while others hold the file, and a link, never what it leads to.
void RemoveByUnix(const wchar_t* path, bool directory) {
  Command command{};
  std::wcscpy(command, directory ? L"rmdir " : L"rm -f ");
  AppendUnixPath(path, command);
  if (!RunUntil(directory ? "/bin/rmdir" : "/bin/rm", command,
                [path] { return Listed(path) == 0; })) {
    Fail("a name that Unix did not remove");
  }
}

// --- Symbolic links ---------------------------------------------------------

struct LinkFacts {
  bool directory;         // it leads to a directory
  PathKey finalPath;      // its own: \\?\, its directory's final path, name
  PathKey directoryPath;  // where it lies
};

// Whether the name `path` is a Unix symbolic link, as Wine shows one: its
// handle's final path is that of the file it leads to, another name than
// its own. Asks the system alone: the layer's own calls are not counted or
// refused.
bool FindUnixLink(LPCWSTR path, LinkFacts& link) {
  if (path == nullptr) return false;
  const KeptError kept;
  PathKey full;
  wchar_t* name = nullptr;
  const DWORD length = GetFullPathNameW(path, kPathCapacity, full, &name);
  if (length == 0 || length >= kPathCapacity || name == nullptr ||
      name == full) {
    return false;
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(full, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  std::wmemcpy(link.directoryPath, full, static_cast<std::size_t>(name - full));
  link.directoryPath[name - full] = L'\0';
  const auto open = [](const wchar_t* at) {
    return layer.real.createFile(at, FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr);
  };
  const HANDLE file = open(full);
  if (file == INVALID_HANDLE_VALUE) return false;
  const HANDLE directory = open(link.directoryPath);
  PathKey own{};
  bool known =
      directory != INVALID_HANDLE_VALUE &&
      layer.real.getFinalPathNameByHandle(file, own, kPathCapacity, 0) > 0 &&
      layer.real.getFinalPathNameByHandle(directory, link.finalPath,
                                          kPathCapacity, 0) > 0;
  FILE_STANDARD_INFO standard{};
  known = known && layer.real.getFileInformationByHandleEx(
                       file, FileStandardInfo, &standard, sizeof standard);
  layer.real.closeHandle(file);
  if (directory != INVALID_HANDLE_VALUE) layer.real.closeHandle(directory);
  if (!known) return false;
  std::size_t end = std::wcslen(link.finalPath);
  if (end > 0 && link.finalPath[end - 1] == L'\\') --end;
  if (end + 1 + std::wcslen(found.cFileName) >= kPathCapacity) return false;
  link.finalPath[end] = L'\\';
  std::wcscpy(link.finalPath + end + 1, found.cFileName);
  link.directory = standard.Directory != 0;
  return !SameName(own, link.finalPath);
}

DWORD LinkAttributes(unsigned facts) {
  return FILE_ATTRIBUTE_REPARSE_POINT |
         ((facts & kDirectoryLink) != 0 ? FILE_ATTRIBUTE_DIRECTORY
                                        : FILE_ATTRIBUTE_ARCHIVE);
}

// --- The scanner
// ---------------------------------------------------------------

struct ScannerHold {
  HANDLE file;
  ULONGLONG until;
};
constexpr int kHoldCapacity = 64;
ScannerHold scannerHolds[kHoldCapacity];
int holdCount = 0;
std::atomic<long> heldByScanner{0};
SRWLOCK holdLock = SRWLOCK_INIT;
HANDLE scannerWake = nullptr;

// Lets go of each file when its time is up.
DWORD WINAPI ReleaseScannedFiles(void*) {
  for (;;) {
    DWORD wait = INFINITE;
    AcquireSRWLockExclusive(&holdLock);
    const ULONGLONG now = layer.real.getTickCount64();
    for (int i = 0; i < holdCount;) {
      if (scannerHolds[i].until <= now) {
        layer.real.closeHandle(scannerHolds[i].file);
        --heldByScanner;
        scannerHolds[i] = scannerHolds[--holdCount];
        continue;
      }
      const auto left = static_cast<DWORD>(scannerHolds[i].until - now);
      if (left < wait) wait = left;
      ++i;
    }
    ReleaseSRWLockExclusive(&holdLock);
    layer.real.waitForSingleObject(scannerWake, wait);
  }
}

void StartScanner() {
  scannerWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const HANDLE thread =
      CreateThread(nullptr, 0, ReleaseScannedFiles, nullptr, 0, nullptr);
  if (scannerWake == nullptr || thread == nullptr) {
    Fail("cannot start the scanner");
  }
  CloseHandle(thread);
}

// Opens the file at `path` as a scanner does, unless another handle keeps
// it from doing so (a scanner then passes it by), and holds it a while.
void Scan(const wchar_t* path) {
  const KeptError kept;
  if (PathPending(path)) return;
  const HANDLE file = layer.real.createFile(
      path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  AcquireSRWLockExclusive(&holdLock);
  const bool room = holdCount < kHoldCapacity;
  if (room) {
    scannerHolds[holdCount++] = {
        file, layer.real.getTickCount64() + kScannerHoldMilliseconds};
    ++heldByScanner;
  }
  ReleaseSRWLockExclusive(&holdLock);
  if (!room) layer.real.closeHandle(file);
  SetEvent(scannerWake);
}

// Whether a handle that does not share deletion holds the file at `path`:
// on Windows, replacing or deleting it then meets a sharing violation.
bool HeldWithoutSharingDeletion(const wchar_t* path) {
  const KeptError kept;
  const HANDLE probe = layer.real.createFile(
      path, DELETE, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    layer.real.closeHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// --- POSIX semantics ---------------------------------------------------------

// Whether the name `path` leads to the file open as `handle`, in the same
// volume.
bool SameFile(HANDLE handle, const wchar_t* path) {
  const KeptError kept;
  const HANDLE named =
      layer.real.createFile(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION open{}, at{};
  // By the index alone: the file was renamed within its volume, and Wine
  // finds no volume serial number for a handle whose name Unix changed.
  const bool same = GetFileInformationByHandle(handle, &open) &&
                    GetFileInformationByHandle(named, &at) &&
                    open.nFileIndexHigh == at.nFileIndexHigh &&
                    open.nFileIndexLow == at.nFileIndexLow;
  layer.real.closeHandle(named);
  return same;
}

DWORD WINAPI LayerGetFinalPathNameByHandleW(HANDLE handle, LPWSTR path,
                                            DWORD capacity, DWORD flags);

// The handle's file's full path now, without the \\?\ prefix.
bool CurrentPathOf(HANDLE handle, PathKey& path) {
  PathKey final{};
  const DWORD length =
      LayerGetFinalPathNameByHandleW(handle, final, kPathCapacity, 0);
  if (length == 0 || length >= kPathCapacity) return false;
  std::wcscpy(path, WithoutPrefix(final));
  return true;
}

// FileRenameInfoEx with FILE_RENAME_FLAG_POSIX_SEMANTICS, as NTFS does it:
// the name changes at once by rename(2), also over a file that others hold
// while sharing deletion; a holder that does not share it, a directory and
// a read-only file (without FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE)
// stop it.
BOOL PosixRename(HANDLE handle, const FILE_RENAME_INFO& rename) {
  constexpr DWORD kReplaceIfExists = 0x1;
  constexpr DWORD kIgnoreReadOnly = 0x40;
  DWORD flags = 0;
  std::memcpy(&flags, &rename, sizeof flags);
  const std::size_t units = rename.FileNameLength / sizeof(wchar_t);
  PathKey given{}, target{}, source{};
  if (rename.RootDirectory != nullptr || units >= kPathCapacity) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::wmemcpy(given, rename.FileName, units);
  const DWORD length = GetFullPathNameW(given, kPathCapacity, target, nullptr);
  if (length == 0 || length >= kPathCapacity ||
      !CurrentPathOf(handle, source)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (LacksRights(handle, DELETE)) {
    RefuseAsDenied();
    return FALSE;
  }
  const DWORD attributes = layer.real.getFileAttributes(target);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return FALSE;
  } else if (SameName(source, target)) {
    return TRUE;
  } else if ((flags & kReplaceIfExists) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
             ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
              (flags & kIgnoreReadOnly) == 0)) {
    RefuseAsDenied();
    return FALSE;
  } else if (HeldWithoutSharingDeletion(target)) {
    RefuseAsShared();
    return FALSE;
  }
  // -n: a file made at the name meanwhile stays, and so does the source.
  Command command{};
  std::wcscpy(command,
              attributes != INVALID_FILE_ATTRIBUTES ? L"mv -fT " : L"mv -nT ");
  AppendUnixPath(source, command);
  std::wcscat(command, L" ");
  AppendUnixPath(target, command);
  if (!RunUntil("/bin/mv", command, [&] { return SameFile(handle, target); })) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  PathKey renamed = LR"(\\?\)";
  std::wcsncat(renamed, target, kPathCapacity - 5);
  Know(handle, kRenamedHandle, renamed);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// FileDispositionInfoEx, as NTFS does it: with
// FILE_DISPOSITION_FLAG_POSIX_SEMANTICS the name goes at once, also while
// others hold the file; without it the file is marked the classic way.
BOOL PosixDisposition(HANDLE handle, DWORD flags) {
  constexpr DWORD kDelete = 0x1;
  constexpr DWORD kPosixSemantics = 0x2;
  constexpr DWORD kIgnoreReadOnly = 0x10;
  if ((flags & ~(kDelete | kPosixSemantics | kIgnoreReadOnly)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);  // not emulated
    return FALSE;
  }
  if ((flags & kDelete) == 0 || (flags & kPosixSemantics) == 0) {
    FILE_DISPOSITION_INFO classic{(flags & kDelete) != 0};
    return layer.real.setFileInformationByHandle(handle, FileDispositionInfo,
                                                 &classic, sizeof classic);
  }
  PathKey path{};
  FILE_STANDARD_INFO standard{};
  if (!CurrentPathOf(handle, path) ||
      !layer.real.getFileInformationByHandleEx(handle, FileStandardInfo,
                                               &standard, sizeof standard)) {
    return FALSE;
  }
  if (LacksRights(handle, DELETE)) {
    RefuseAsDenied();
    return FALSE;
  }
  const DWORD attributes = layer.real.getFileAttributes(path);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (flags & kIgnoreReadOnly) == 0) {
    RefuseAsDenied();
    return FALSE;
  }
  if (standard.Directory) {
    // Listed through a handle that shares deletion, as the caller's does:
    // Wine's FindFirstFileW does not.
    const HANDLE directory = layer.real.createFile(
        path, FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    alignas(8) unsigned char listing[4096];
    bool empty = directory != INVALID_HANDLE_VALUE;
    for (bool more = empty; more && empty;) {
      more =
          layer.real.getFileInformationByHandleEx(
              directory, FileIdBothDirectoryInfo, listing, sizeof listing) != 0;
      for (std::size_t at = 0; more;) {
        const auto* entry =
            reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(listing + at);
        const std::size_t units = entry->FileNameLength / sizeof(wchar_t);
        empty = empty && (units == 1 || units == 2) &&
                std::wcsncmp(entry->FileName, L"..", units) == 0;
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
      }
    }
    if (directory != INVALID_HANDLE_VALUE) layer.real.closeHandle(directory);
    if (!empty) {
      SetLastError(ERROR_DIR_NOT_EMPTY);
      return FALSE;
    }
  }
  RemoveByUnix(path, standard.Directory != 0);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// --- The replacements --------------------------------------------------------

// Opens through `open` what the caller asked to open at `path`, tracked
// where the profiles need it.
template <typename Open>
HANDLE OpenTracked(LPCWSTR path, DWORD flags, Open&& open) {
  PathKey key;
  if (!MakeKey(path, key)) return open();
  if (counting.load() && InCountedDirectory(key)) ++countedOpens;
  if (IsDenied(key)) {
    RefuseAsDenied();
    return INVALID_HANDLE_VALUE;
  }
  if (!Tracking()) return open();
  int record = -1;
  {
    const KeptError kept;
    const TableLock lock;
    if (!DeletePendingOn() || !StillPending(FindFile(key))) {
      // Counted from now: a close meanwhile does not end the mark.
      record = AddRecord(FileFor(key), flags);
    }
  }
  if (record < 0) {
    RefuseAsDeletePending();
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = open();
  const KeptError kept;
  {
    const TableLock lock;
    if (handle == INVALID_HANDLE_VALUE) {
      CloseRecord(record);
    } else {
      layer.table->handles[record].handle = Stored(handle);
    }
  }
  if (handle != INVALID_HANDLE_VALUE) RememberHandle(handle, record);
  return handle;
}

// The link itself, opened at `path`: a handle on its directory with no
// right but reading attributes, so that nothing the layer does not answer
// for the link can read, write or delete anything through it.
HANDLE OpenLink(LPCWSTR path, DWORD disposition, DWORD flags,
                const LinkFacts& link) {
  if (disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) {
    RefuseAsDenied();  // overwriting a link: not emulated
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = OpenTracked(path, flags, [&] {
    return layer.real.createFile(
        link.directoryPath, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  });
  if (handle == INVALID_HANDLE_VALUE) return handle;
  Know(handle,
       kLinkHandle | (link.directory ? kDirectoryLink : 0u) |
           ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0 ? kMarkedLink : 0u),
       link.finalPath);
  SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS
                                          : ERROR_SUCCESS);
  return handle;
}

HANDLE WINAPI LayerCreateFileW(LPCWSTR path, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags,
                               HANDLE templateFile) {
  LinkFacts link{};
  if (ReparsePointsOn() && (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 &&
      FindUnixLink(path, link)) {
    const HANDLE opened = OpenLink(path, disposition, flags, link);
    const KeptError kept;
    return NoteOpened(opened);
  }
  const HANDLE handle = OpenTracked(path, flags, [&] {
    return layer.real.createFile(path, access, share, security, disposition,
                                 flags, templateFile);
  });
  const bool created =
      handle != INVALID_HANDLE_VALUE &&
      (disposition == CREATE_NEW ||
       ((disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) &&
        GetLastError() != ERROR_ALREADY_EXISTS));
  if (created && AclOn()) {
    ForgetDescriptor(handle);  // a new file, at an index a gone one had
  }
  if (created && ScannerOn()) Know(handle, kWrittenHandle, nullptr);
  const KeptError kept;
  return NoteOpened(handle);
}

BOOL WINAPI LayerWriteFile(HANDLE file, LPCVOID data, DWORD size,
                           LPDWORD written, LPOVERLAPPED overlapped) {
  const BOOL wrote =
      layer.real.writeFile(file, data, size, written, overlapped);
  if (wrote && ScannerOn() && GetFileType(file) == FILE_TYPE_DISK) {
    const KeptError kept;
    Know(file, kWrittenHandle, nullptr);
  }
  return wrote;
}

BOOL CloseTracked(HANDLE handle) {
  if (!Tracking()) return layer.real.closeHandle(handle);
  const int record = RecordOf(handle, true);
  if (record < 0) return layer.real.closeHandle(handle);
  BOOL closed = FALSE;
  {
    const TableLock lock;
    // Closing a handle ends its waiting locks.
    for (SharedRequest& request : layer.table->requests) {
      if (IsSelf(request.pid, request.started) &&
          request.handle == Stored(handle)) {
        request = SharedRequest{};
        --layer.ownRequests;
      }
    }
    closed = layer.real.closeHandle(handle);
    const KeptError kept;
    CloseRecord(record);
  }
  return closed;
}

BOOL WINAPI LayerCloseHandle(HANDLE handle) {
  NoteClosed(handle);
  KnownHandle known{};
  if (!Known(handle, known, true)) return CloseTracked(handle);
  // Where the file it wrote is now, asked before the handle goes.
  PathKey scanned{};
  const bool scan = (known.facts & kWrittenHandle) != 0 && ScannerOn() &&
                    GetFileType(handle) == FILE_TYPE_DISK &&
                    (((known.facts & kRenamedHandle) != 0 &&
                      (std::wcscpy(scanned, known.finalPath), true)) ||
                     layer.real.getFinalPathNameByHandle(handle, scanned,
                                                         kPathCapacity, 0) > 0);
  const BOOL closed = CloseTracked(handle);
  const KeptError kept;
  if ((known.facts & (kLinkHandle | kMarkedLink)) ==
          (kLinkHandle | kMarkedLink) &&
      !PassMarkOn(known.finalPath)) {
    RemoveByUnix(known.finalPath, false);
  }
  if (scan) Scan(scanned);
  return closed;
}

BOOL WINAPI LayerDeleteFileW(LPCWSTR path) {
  PathKey key;
  if (!MakeKey(path, key)) return layer.real.deleteFile(path);
  if (IsDenied(key)) {
    RefuseAsDenied();
    return FALSE;
  }
  LinkFacts link{};
  if (ReparsePointsOn() && !PathPending(path) && FindUnixLink(path, link)) {
    // The link itself; the classic way while a handle of it is open.
    if (!PassMarkOn(link.finalPath)) RemoveByUnix(link.finalPath, false);
    return TRUE;
  }
  if (!DeletePendingOn()) return layer.real.deleteFile(path);
  bool refused = false;
  BOOL deleted = FALSE;
  {
    const TableLock lock;
    const int file = FindFile(key);
    refused = StillPending(file);
    if (!refused) {
      deleted = layer.real.deleteFile(path);
      const KeptError kept;
      // Windows keeps the name until the other handles close.
      if (deleted && file >= 0 && layer.table->files[file].handles > 0) {
        layer.table->files[file].pending = 1;
      }
    }
  }
  if (refused) RefuseAsDeletePending();
  return deleted;
}

// A rename onto `target` that Wine refused as "access denied" is Windows'
// sharing violation where a holder does not share deletion.
void AnswerAsWindowsRename(const wchar_t* target) {
  if (ScannerOn() && GetLastError() == ERROR_ACCESS_DENIED &&
      HeldWithoutSharingDeletion(target)) {
    RefuseAsShared();
  }
}

BOOL WINAPI LayerMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  PathKey fromKey, toKey;
  const bool denied = (MakeKey(from, fromKey) && IsDenied(fromKey)) ||
                      (MakeKey(to, toKey) && IsDenied(toKey));
  if (denied) {
    RefuseAsDenied();
    return FALSE;
  }
  if (PathPending(from) || PathPending(to)) {
    RefuseAsDeletePending();
    return FALSE;
  }
  const BOOL moved = layer.real.moveFileEx(from, to, flags);
  if (!moved && to != nullptr) AnswerAsWindowsRename(to);
  if (!moved || !AclOn()) return moved;
  // The file moved is found by its index once it has its new name.
  const KeptError kept;
  const HANDLE file =
      layer.real.createFile(to, FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CarryDescriptor(file);
    layer.real.closeHandle(file);
  }
  return moved;
}

DWORD WINAPI LayerGetFileAttributesW(LPCWSTR path) {
  CountCall(path, countedLookUps);
  if (PathPending(path)) {
    RefuseAsDeletePending();
    return INVALID_FILE_ATTRIBUTES;
  }
  LinkFacts link{};
  if (ReparsePointsOn() && FindUnixLink(path, link)) {
    return LinkAttributes(link.directory ? kDirectoryLink : 0u);
  }
  return layer.real.getFileAttributes(path);
}

BOOL WINAPI LayerGetFileAttributesExW(LPCWSTR path,
                                      GET_FILEEX_INFO_LEVELS level,
                                      LPVOID information) {
  CountCall(path, countedLookUps);
  if (PathPending(path)) {
    RefuseAsDeletePending();
    return FALSE;
  }
  const BOOL got = layer.real.getFileAttributesEx(path, level, information);
  LinkFacts link{};
  if (got && level == GetFileExInfoStandard && ReparsePointsOn() &&
      FindUnixLink(path, link)) {
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    data->dwFileAttributes =
        LinkAttributes(link.directory ? kDirectoryLink : 0u);
    data->nFileSizeHigh = 0;
    data->nFileSizeLow = 0;
  }
  return got;
}

BOOL WINAPI LayerGetFileInformationByHandleEx(HANDLE handle,
                                              FILE_INFO_BY_HANDLE_CLASS kind,
                                              LPVOID information, DWORD size) {
  KnownHandle link{};
  if (!ReparsePointsOn() || !KnownLink(handle, link)) {
    return layer.real.getFileInformationByHandleEx(handle, kind, information,
                                                   size);
  }
  const DWORD attributes = LinkAttributes(link.facts);
  const auto answer = [&](const auto& value) {
    if (size < sizeof value) {
      SetLastError(ERROR_BAD_LENGTH);
      return FALSE;
    }
    std::memcpy(information, &value, sizeof value);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  };
  switch (kind) {
    case FileAttributeTagInfo:
      return answer(
          FILE_ATTRIBUTE_TAG_INFO{attributes, IO_REPARSE_TAG_SYMLINK});
    case FileStandardInfo: {
      FILE_STANDARD_INFO standard{};
      standard.NumberOfLinks = 1;
      standard.DeletePending = (link.facts & kMarkedLink) != 0;
      standard.Directory = (link.facts & kDirectoryLink) != 0;
      return answer(standard);
    }
    case FileBasicInfo: {
      FILE_BASIC_INFO basic{};  // the link's times are not emulated
      basic.FileAttributes = attributes;
      return answer(basic);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);  // not emulated
      return FALSE;
  }
}

DWORD WINAPI LayerGetFinalPathNameByHandleW(HANDLE handle, LPWSTR path,
                                            DWORD capacity, DWORD flags) {
  KnownHandle known{};
  if (!Known(handle, known) ||
      (known.facts & (kLinkHandle | kRenamedHandle)) == 0) {
    return layer.real.getFinalPathNameByHandle(handle, path, capacity, flags);
  }
  if ((flags & (VOLUME_NAME_GUID | VOLUME_NAME_NT | VOLUME_NAME_NONE)) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);  // only the DOS form is emulated
    return 0;
  }
  const auto length = static_cast<DWORD>(std::wcslen(known.finalPath));
  if (capacity <= length) return length + 1;
  std::wcscpy(path, known.finalPath);
  return length;
}

BOOL WINAPI LayerGetVolumeInformationByHandleW(HANDLE file, LPWSTR name,
                                               DWORD nameSize, LPDWORD serial,
                                               LPDWORD longestName,
                                               LPDWORD flags, LPWSTR system,
                                               DWORD systemSize) {
  constexpr DWORD kSupportsPosixUnlinkRename = 0x00000400;
  const BOOL got = layer.real.getVolumeInformationByHandle(
      file, name, nameSize, serial, longestName, flags, system, systemSize);
  if (got && flags != nullptr && PosixRenameOn()) {
    *flags |= kSupportsPosixUnlinkRename;
  }
  return got;
}

BOOL WINAPI LayerGetProcessHandleCount(HANDLE process, PDWORD count) {
  const BOOL got = layer.real.getProcessHandleCount(process, count);
  if (got && count != nullptr && GetProcessId(process) == layer.pid) {
    // Wine 8 answers 0, whatever the process holds: the layer's own count
    // then, which leaves out the scanner's holds.
    if (*count == 0) {
      *count = CountedOpenHandles();
      return got;
    }
    const auto held = static_cast<DWORD>(heldByScanner.load());
    *count -= held < *count ? held : *count;
  }
  return got;
}

// Marks or unmarks the handle's file in the shared table as its disposition
// does: FileDispositionInfo's DeleteFile flag, or FileDispositionInfoEx's
// flags: delete (1) the classic way, unless with POSIX semantics (2),
// which removes the name at once.
void NoteDisposition(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind,
                     const void* information) {
  if (!DeletePendingOn()) return;
  const int record = RecordOf(handle, false);
  if (record < 0) return;
  DWORD value = 0;
  std::memcpy(&value, information, kind == FileDispositionInfo ? 1 : 4);
  const bool marks = kind == FileDispositionInfo
                         ? (value & 0xFF) != 0
                         : (value & 1) != 0 && (value & 2) == 0;
  const KeptError kept;
  const TableLock lock;
  layer.table->files[layer.table->handles[record].file].pending = marks;
}

// What a link's handle answers to SetFileInformationByHandle: only its
// deletion is emulated.
BOOL SetLinkInformation(HANDLE handle, const KnownHandle& link,
                        FILE_INFO_BY_HANDLE_CLASS kind,
                        const void* information) {
  DWORD value = 0;
  if (kind == FileDispositionInfo) {
    std::memcpy(&value, information, 1);
    value = (value & 0xFF) != 0 ? 1 : 0;
  } else if (kind == kDispositionInfoEx && PosixRenameOn()) {
    std::memcpy(&value, information, sizeof value);
  } else {
    // Wine 8 knows no FileDispositionInfoEx; the rest is not emulated.
    if (kind == kDispositionInfoEx) {
      SetLastError(ERROR_INVALID_PARAMETER);
    } else {
      RefuseAsDenied();
    }
    return FALSE;
  }
  if ((value & 0x3) == 0x3) {  // delete, with POSIX semantics: now
    RemoveByUnix(link.finalPath, false);
    ChangeFacts(handle, 0, kMarkedLink);
  } else if ((value & 0x1) != 0) {
    ChangeFacts(handle, kMarkedLink, 0);
  } else {
    ChangeFacts(handle, 0, kMarkedLink);
  }
  NoteDisposition(handle, kind, information);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI LayerSetFileInformationByHandle(HANDLE handle,
                                            FILE_INFO_BY_HANDLE_CLASS kind,
                                            LPVOID information, DWORD size) {
  KnownHandle link{};
  if (ReparsePointsOn() && information != nullptr && KnownLink(handle, link)) {
    return SetLinkInformation(handle, link, kind, information);
  }
  const bool renames = (kind == FileRenameInfo || kind == kRenameInfoEx) &&
                       information != nullptr;
  wchar_t target[kPathCapacity] = {};
  if (renames) {
    // A rename onto a marked or denied name is refused like an open of it.
    const auto* rename = static_cast<const FILE_RENAME_INFO*>(information);
    const std::size_t units = rename->FileNameLength / sizeof(wchar_t);
    if (units < kPathCapacity) {
      std::wmemcpy(target, rename->FileName, units);
      PathKey key;
      if (MakeKey(target, key) && IsDenied(key)) {
        RefuseAsDenied();
        return FALSE;
      }
      if (PathPending(target)) {
        RefuseAsDeletePending();
        return FALSE;
      }
    }
  }
  DWORD flags = 0;
  if (information != nullptr && size >= sizeof flags) {
    std::memcpy(&flags, information, sizeof flags);
  }
  constexpr DWORD kPosixSemantics = 0x2;
  BOOL done = FALSE;
  if (PosixRenameOn() && kind == kRenameInfoEx && renames &&
      (flags & kPosixSemantics) != 0) {
    done =
        PosixRename(handle, *static_cast<const FILE_RENAME_INFO*>(information));
  } else if (PosixRenameOn() && kind == kDispositionInfoEx &&
             information != nullptr) {
    done = PosixDisposition(handle, flags);
  } else {
    done =
        layer.real.setFileInformationByHandle(handle, kind, information, size);
    if (!done && renames) AnswerAsWindowsRename(target);
  }
  if (done && AclOn() && renames) CarryDescriptor(handle);
  if (done && (kind == FileDispositionInfo || kind == kDispositionInfoEx)) {
    NoteDisposition(handle, kind, information);
  }
  return done;
}

BOOL WINAPI LayerLockFileEx(HANDLE file, DWORD flags, DWORD reserved,
                            DWORD countLow, DWORD countHigh,
                            LPOVERLAPPED overlapped) {
  const auto lock = [&] {
    return layer.real.lockFileEx(file, flags, reserved, countLow, countHigh,
                                 overlapped);
  };
  if (!QueuedLocksOn() || overlapped == nullptr || reserved != 0) {
    return lock();
  }
  const int record = RecordOf(file, false);
  if (record < 0) return lock();
  SharedRequest request{};
  request.pid = layer.pid;
  request.started = layer.started;
  request.handle = Stored(file);
  request.overlapped = Stored(overlapped);
  request.event = Stored(overlapped->hEvent);
  request.flags = flags;
  request.offsetLow = overlapped->Offset;
  request.offsetHigh = overlapped->OffsetHigh;
  request.countLow = countLow;
  request.countHigh = countHigh;
  bool granted = false;
  bool queued = false;
  bool overlappedHandle = false;
  DWORD error = ERROR_LOCK_VIOLATION;
  {
    const TableLock tableLock;
    overlappedHandle = layer.table->handles[record].overlapped != 0 &&
                       overlapped->hEvent != nullptr;
    request.file = layer.table->handles[record].file;
    // Nor does a request that must not wait, from any handle.
    if (!overlappedHandle && (flags & LOCKFILE_FAIL_IMMEDIATELY) != 0) {
      if (!HasWaiters(request.file)) return lock();
      SetLastError(ERROR_LOCK_VIOLATION);
      return FALSE;
    }
  }
  if (!overlappedHandle) return lock();
  {
    const TableLock tableLock;
    // The system resets the event when a request is made.
    ResetEvent(overlapped->hEvent);
    // Waiting requests are first in line: a new one never passes them.
    if (!HasWaiters(request.file)) granted = TryRealLock(request, error);
    if (!granted && error == ERROR_LOCK_VIOLATION &&
        (flags & LOCKFILE_FAIL_IMMEDIATELY) == 0) {
      for (int attempt = 0; attempt < 2 && !queued; ++attempt) {
        for (SharedRequest& slot : layer.table->requests) {
          if (slot.pid != 0) continue;
          request.ticket = ++layer.table->nextTicket;
          slot = request;
          queued = true;
          break;
        }
        if (!queued && !PurgeDeadProcesses()) break;
      }
      if (!queued) Fail("too many waiting locks");
      overlapped->Internal = static_cast<ULONG_PTR>(kStatusPending);
      overlapped->InternalHigh = 0;
      ++layer.ownRequests;
    }
  }
  if (queued) {
    InitOnceExecuteOnce(&layer.serviceOnce, StartService, nullptr, nullptr);
    SetEvent(layer.serviceWake);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  if (!granted) {
    SetLastError(error);
    return FALSE;
  }
  overlapped->Internal = kStatusSuccess;
  overlapped->InternalHigh = 0;
  SetEvent(overlapped->hEvent);
  return TRUE;
}

BOOL WINAPI LayerCancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
  if (QueuedLocksOn() && RecordOf(file, false) >= 0) {
    bool cancelled = false;
    {
      const TableLock lock;
      for (SharedRequest& request : layer.table->requests) {
        if (IsSelf(request.pid, request.started) &&
            request.handle == Stored(file) &&
            (overlapped == nullptr ||
             request.overlapped == Stored(overlapped))) {
          Complete(request, kStatusCancelled);
          cancelled = true;
        }
      }
    }
    if (cancelled) return TRUE;
  }
  return layer.real.cancelIoEx(file, overlapped);
}

VOID WINAPI LayerSleep(DWORD milliseconds) {
  if (!Rounds(milliseconds)) return layer.real.sleep(milliseconds);
  const ULONGLONG target = TickAfter(milliseconds);
  while (NowMicroseconds() < target) {
    layer.real.sleep(MillisecondsUntil(target));
  }
}

DWORD WINAPI LayerSleepEx(DWORD milliseconds, BOOL alertable) {
  if (!Rounds(milliseconds)) {
    return layer.real.sleepEx(milliseconds, alertable);
  }
  const ULONGLONG target = TickAfter(milliseconds);
  while (NowMicroseconds() < target) {
    if (layer.real.sleepEx(MillisecondsUntil(target), alertable) ==
        WAIT_IO_COMPLETION) {
      return WAIT_IO_COMPLETION;
    }
  }
  return 0;
}

ULONGLONG WINAPI LayerGetTickCount64() {
  if (!TimerTicksOn()) return layer.real.getTickCount64();
  return NowMicroseconds() / kTickMicroseconds * kTickMicroseconds / 1000;
}

DWORD WINAPI LayerGetTickCount() {
  if (!TimerTicksOn()) return layer.real.getTickCount();
  return static_cast<DWORD>(LayerGetTickCount64());
}

DWORD WINAPI LayerWaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return UntilTick(milliseconds, [&](DWORD wait) {
    return layer.real.waitForSingleObject(object, wait);
  });
}

DWORD WINAPI LayerWaitForSingleObjectEx(HANDLE object, DWORD milliseconds,
                                        BOOL alertable) {
  return UntilTick(milliseconds, [&](DWORD wait) {
    return layer.real.waitForSingleObjectEx(object, wait, alertable);
  });
}

DWORD WINAPI LayerWaitForMultipleObjects(DWORD count, const HANDLE* objects,
                                         BOOL all, DWORD milliseconds) {
  return UntilTick(milliseconds, [&](DWORD wait) {
    return layer.real.waitForMultipleObjects(count, objects, all, wait);
  });
}

DWORD WINAPI LayerWaitForMultipleObjectsEx(DWORD count, const HANDLE* objects,
                                           BOOL all, DWORD milliseconds,
                                           BOOL alertable) {
  return UntilTick(milliseconds, [&](DWORD wait) {
    return layer.real.waitForMultipleObjectsEx(count, objects, all, wait,
                                               alertable);
  });
}

// --- Installing --------------------------------------------------------------

struct Replacement {
  const char* name;
  ULONG_PTR address;
};

template <typename Function>
ULONG_PTR AddressOf(Function function) {
  return reinterpret_cast<ULONG_PTR>(function);
}

const Replacement kReplacements[] = {
    {"CreateFileW", AddressOf(&LayerCreateFileW)},
    {"CloseHandle", AddressOf(&LayerCloseHandle)},
    {"CreateEventW", AddressOf(&LayerCreateEventW)},
    {"OpenEventW", AddressOf(&LayerOpenEventW)},
    {"FindFirstFileW", AddressOf(&LayerFindFirstFileW)},
    {"FindClose", AddressOf(&LayerFindClose)},
    {"DeleteFileW", AddressOf(&LayerDeleteFileW)},
    {"MoveFileExW", AddressOf(&LayerMoveFileExW)},
    {"GetFileAttributesW", AddressOf(&LayerGetFileAttributesW)},
    {"GetFileAttributesExW", AddressOf(&LayerGetFileAttributesExW)},
    {"SetFileInformationByHandle", AddressOf(&LayerSetFileInformationByHandle)},
    {"LockFileEx", AddressOf(&LayerLockFileEx)},
    {"CancelIoEx", AddressOf(&LayerCancelIoEx)},
    {"Sleep", AddressOf(&LayerSleep)},
    {"SleepEx", AddressOf(&LayerSleepEx)},
    {"GetTickCount", AddressOf(&LayerGetTickCount)},
    {"GetTickCount64", AddressOf(&LayerGetTickCount64)},
    {"WaitForSingleObject", AddressOf(&LayerWaitForSingleObject)},
    {"WaitForSingleObjectEx", AddressOf(&LayerWaitForSingleObjectEx)},
    {"WaitForMultipleObjects", AddressOf(&LayerWaitForMultipleObjects)},
    {"WaitForMultipleObjectsEx", AddressOf(&LayerWaitForMultipleObjectsEx)},
    {"GetProcAddress", AddressOf(&LayerGetProcAddress)},
    {"WriteFile", AddressOf(&LayerWriteFile)},
    {"GetFileInformationByHandleEx",
     AddressOf(&LayerGetFileInformationByHandleEx)},
    {"GetFinalPathNameByHandleW", AddressOf(&LayerGetFinalPathNameByHandleW)},
    {"GetVolumeInformationByHandleW",
     AddressOf(&LayerGetVolumeInformationByHandleW)},
    {"GetProcessHandleCount", AddressOf(&LayerGetProcessHandleCount)},
};

ULONG_PTR ReplacementFor(const char* name) {
  for (const Replacement& replacement : kReplacements) {
    if (std::strcmp(replacement.name, name) == 0) return replacement.address;
  }
  return 0;
}

// Points the module's imports from KERNEL32 at the replacements.
bool PatchImports(HMODULE module) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (base == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  bool patched = false;
  for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
           base + imports.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + descriptor->Name),
                  "kernel32.dll") != 0) {
      continue;
    }
    const DWORD nameTable = descriptor->OriginalFirstThunk != 0
                                ? descriptor->OriginalFirstThunk
                                : descriptor->FirstThunk;
    const auto* names =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + nameTable);
    auto* slots =
        reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          base + names->u1.AddressOfData);
      const ULONG_PTR replacement =
          ReplacementFor(reinterpret_cast<const char*>(byName->Name));
      if (replacement == 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function,
                          PAGE_READWRITE, &protection)) {
        return false;
      }
      slots->u1.Function = replacement;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection,
                     &protection);
      patched = true;
    }
  }
  return patched;
}

BOOL CALLBACK InstallOnce(PINIT_ONCE, PVOID, PVOID*) {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  RealCalls& real = layer.real;
  Resolve(kernel32, "CreateFileW", real.createFile);
  Resolve(kernel32, "CloseHandle", real.closeHandle);
  Resolve(kernel32, "CreateEventW", real.createEvent);
  Resolve(kernel32, "OpenEventW", real.openEvent);
  Resolve(kernel32, "FindFirstFileW", real.findFirstFile);
  Resolve(kernel32, "FindClose", real.findClose);
  Resolve(kernel32, "DeleteFileW", real.deleteFile);
  Resolve(kernel32, "MoveFileExW", real.moveFileEx);
  Resolve(kernel32, "GetFileAttributesW", real.getFileAttributes);
  Resolve(kernel32, "GetFileAttributesExW", real.getFileAttributesEx);
  Resolve(kernel32, "SetFileInformationByHandle",
          real.setFileInformationByHandle);
  Resolve(kernel32, "LockFileEx", real.lockFileEx);
  Resolve(kernel32, "CancelIoEx", real.cancelIoEx);
  Resolve(kernel32, "Sleep", real.sleep);
  Resolve(kernel32, "SleepEx", real.sleepEx);
  Resolve(kernel32, "GetTickCount", real.getTickCount);
  Resolve(kernel32, "GetTickCount64", real.getTickCount64);
  Resolve(kernel32, "WaitForSingleObject", real.waitForSingleObject);
  Resolve(kernel32, "WaitForSingleObjectEx", real.waitForSingleObjectEx);
  Resolve(kernel32, "WaitForMultipleObjects", real.waitForMultipleObjects);
  Resolve(kernel32, "WaitForMultipleObjectsEx", real.waitForMultipleObjectsEx);
  Resolve(kernel32, "GetProcAddress", real.getProcAddress);
  Resolve(kernel32, "WriteFile", real.writeFile);
  Resolve(kernel32, "GetFileInformationByHandleEx",
          real.getFileInformationByHandleEx);
  Resolve(kernel32, "GetFinalPathNameByHandleW", real.getFinalPathNameByHandle);
  Resolve(kernel32, "GetVolumeInformationByHandleW",
          real.getVolumeInformationByHandle);
  Resolve(kernel32, "GetProcessHandleCount", real.getProcessHandleCount);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  Resolve(ntdll, "RtlGetLastNtStatus", layer.getLastNtStatus);
  Resolve(ntdll, "RtlNtStatusToDosError", layer.ntStatusToDosError);
  QueryPerformanceFrequency(&layer.frequency);
  layer.pid = GetCurrentProcessId();
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  layer.started = AsNumber(created);
  if (!PatchImports(GetModuleHandleW(nullptr))) {
    Fail("cannot patch the program's imports");
  }
  return TRUE;
}

void EnsureInstalled() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  InitOnceExecuteOnce(&once, InstallOnce, nullptr, nullptr);
}

void AppendNumber(wchar_t* text, ULONGLONG number) {
  wchar_t digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + number % 10);
    number /= 10;
  } while (number != 0);
  text += std::wcslen(text);
  while (count > 0) *text++ = digits[--count];
  *text = L'\0';
}

// The table of the process that started the test, found by the name it
// leaves in the environment that its children inherit.
void OpenSharedTable() {
  constexpr wchar_t kVariable[] = L"TAVRELO_WINDOWS_DOCUMENTED_TABLE";
  wchar_t name[128] = {};
  const DWORD length = GetEnvironmentVariableW(kVariable, name, 100);
  if (length == 0 || length >= 100) {
    std::wcscpy(name, L"Local\\tavrelo-windows-documented-");
    AppendNumber(name, layer.pid);
    std::wcscat(name, L"-");
    AppendNumber(name, layer.started);
    SetEnvironmentVariableW(kVariable, name);
  }
  const HANDLE mapping =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         static_cast<DWORD>(sizeof(SharedTable)), name);
  if (mapping == nullptr) Fail("cannot create the shared table");
  layer.table = static_cast<SharedTable*>(
      MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedTable)));
  std::wcscat(name, L"-lock");
  layer.tableMutex = CreateMutexW(nullptr, FALSE, name);
  if (layer.table == nullptr || layer.tableMutex == nullptr) {
    Fail("cannot map the shared table");
  }
}

unsigned ProfilesFromEnvironment() {
  wchar_t text[256] = {};
  const DWORD length = GetEnvironmentVariableW(L"TAVRELO_WINDOWS_PROFILE", text,
                                               sizeof text / sizeof *text);
  if (length == 0) return 0;
  if (length >= sizeof text / sizeof *text) Fail("TAVRELO_WINDOWS_PROFILE");
  unsigned profiles = 0;
  for (wchar_t* token = text; token != nullptr;) {
    wchar_t* comma = std::wcschr(token, L',');
    if (comma != nullptr) *comma = L'\0';
    if (std::wcscmp(token, L"delete-pending") == 0) {
      profiles |= kDeletePendingProfile;
    } else if (std::wcscmp(token, L"timer-ticks") == 0) {
      profiles |= kTimerTicksProfile;
    } else if (std::wcscmp(token, L"queued-locks") == 0) {
      profiles |= kQueuedLocksProfile;
    } else if (std::wcscmp(token, L"acl") == 0) {
      profiles |= kAclProfile;
    } else if (std::wcscmp(token, L"reparse-points") == 0) {
      profiles |= kReparsePointsProfile;
    } else if (std::wcscmp(token, L"scanner") == 0) {
      profiles |= kScannerProfile;
    } else if (std::wcscmp(token, L"posix-rename") == 0) {
      profiles |= kPosixRenameProfile;
    } else if (std::wcscmp(token, L"none") != 0) {
      Fail("unknown profile in TAVRELO_WINDOWS_PROFILE");
    }
    token = comma != nullptr ? comma + 1 : nullptr;
  }
  return profiles;
}

// Before main, so that the program, and each child process it starts
// again, runs under the profiles from its first call on.
const struct Installer {
  Installer() {
    const unsigned profiles = ProfilesFromEnvironment();
    if (profiles == 0) return;
    EnsureInstalled();
    if (profiles & (kDeletePendingProfile | kQueuedLocksProfile)) {
      OpenSharedTable();
    }
    // Its event and thread before main: a test that counts the process's
    // handles sees them both times.
    if (profiles & kScannerProfile) StartScanner();
    layer.profiles = profiles;
  }
} installer;

}  // namespace

unsigned ActiveWindowsProfiles() { return layer.profiles; }

bool ApplyWindowsProfilesTo(void* module) {
  EnsureInstalled();
  return PatchImports(static_cast<HMODULE>(module));
}

DenyAccessTo::DenyAccessTo(const std::string& path) : slot_(-1) {
  EnsureInstalled();
  std::wstring wide(path.begin(), path.end());  // the tests' paths are ASCII
  PathKey key;
  if (!MakeKey(wide.c_str(), key)) Fail("cannot deny a path that long");
  AcquireSRWLockExclusive(&deniedLock);
  for (int i = 0; i < kDeniedCapacity && slot_ < 0; ++i) {
    if (deniedPaths[i].used) continue;
    deniedPaths[i].used = true;
    std::wcscpy(deniedPaths[i].key, key);
    slot_ = i;
  }
  ReleaseSRWLockExclusive(&deniedLock);
  if (slot_ < 0) Fail("too many denied paths");
  ++deniedCount;
}

bool PlantSymbolicLink(const std::wstring& link, const std::wstring& target) {
  EnsureInstalled();
  if (WineCall<void*>("wine_get_unix_file_name") == nullptr) {
    constexpr DWORD kAllowUnprivilegedCreate = 0x2;
    const DWORD attributes = layer.real.getFileAttributes(target.c_str());
    const DWORD kind = attributes != INVALID_FILE_ATTRIBUTES &&
                               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? SYMBOLIC_LINK_FLAG_DIRECTORY
                           : 0;
    return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                               kind | kAllowUnprivilegedCreate) != 0;
  }
  // Wine's CreateSymbolicLinkW makes nothing and says it did.
  PathKey fullLink{}, fullTarget{};
  if (GetFullPathNameW(link.c_str(), kPathCapacity, fullLink, nullptr) == 0 ||
      GetFullPathNameW(target.c_str(), kPathCapacity, fullTarget, nullptr) ==
          0) {
    return false;
  }
  Command command{};
  std::wcscpy(command, L"ln -s ");
  AppendUnixPath(fullTarget, command);
  std::wcscat(command, L" ");
  AppendUnixPath(fullLink, command);
  return RunUntil("/bin/ln", command,
                  [&fullLink] { return Listed(fullLink) == 1; });
}

CountFileCalls::CountFileCalls(const std::string& directory) {
  EnsureInstalled();
  const std::wstring wide(directory.begin(), directory.end());  // ASCII
  if (counting.load() || !MakeKey(wide.c_str(), countedDirectory)) {
    Fail("cannot count the calls in that directory");
  }
  const std::size_t length = std::wcslen(countedDirectory);
  if (length == 0 || countedDirectory[length - 1] != L'\\') {
    if (length + 1 >= kPathCapacity) Fail("cannot count in a path that long");
    countedDirectory[length] = L'\\';
    countedDirectory[length + 1] = L'\0';
  }
  countedOpens = 0;
  countedLookUps = 0;
  counting = true;
}

CountFileCalls::~CountFileCalls() { counting = false; }

int CountFileCalls::opens() const { return countedOpens.load(); }

int CountFileCalls::lookUps() const { return countedLookUps.load(); }

DenyAccessTo::~DenyAccessTo() {
  AcquireSRWLockExclusive(&deniedLock);
  deniedPaths[slot_].used = false;
  ReleaseSRWLockExclusive(&deniedLock);
  --deniedCount;
}

}  // namespace tavrelo::testing
