// A seam through which tests make the backends' system calls fail, make
// them answer as older systems do, and see the calls a save made.
//
// Each backend asks ShouldInjectFault() before every system call whose failure
// makes an operation fail (or, for a few, makes it do without something);
// when it answers true the backend behaves as if the call had failed with an
// I/O error. Production code never arms it. It includes no system header and
// is the same code for both backends, hence its place here; its names stay
// in tavrelo::platform, as they speak of the backends' calls and only the
// backends ask them.
#pragma once

#include <atomic>
#include <vector>

namespace tavrelo::platform {

// The two kinds of fallible call, armed and counted apart: a test of a save's
// calls is not thrown off by the reads before the save, nor a test of the
// reads by the save after them.
enum class FallibleCall {
  // A save's: probing the target, creating, writing, flushing, closing and
  // moving the new file, carrying over its owner and ACL.
  kSaving,
  // Opening a file for reading, and each read from it: every function's.
  kReading,
};

// Makes the `callNumber`-th fallible call of `kind` from now on fail (counted
// from 1); with `persistent`, that call and every later one of that kind
// fail.
void InjectFaultAtCall(int callNumber, bool persistent,
                       FallibleCall kind = FallibleCall::kSaving);

// Disarms the seam and resets the count.
void ClearInjectedFaults();

// The fallible calls of the kind armed made since the seam was armed (0 once
// it is cleared).
int FallibleCallsMade();

// Counts one fallible call of `kind`, while a fault of that kind is armed,
// and says whether it is to fail. Unarmed, it only reads one flag.
bool ShouldInjectFault(FallibleCall kind);

// Makes every lock call answer as a file system without locks does (a
// separate switch: a missing lock is not a failure, a save goes on without).
void SimulateMissingFileLocks(bool missing);
bool FileLocksSimulatedMissing();

// Makes the Win32 backend answer the requests of newer Windows (a rename or
// a delete with POSIX semantics, a rename by handle) as an older system or
// file system does, so that the older ways are tested where the newer work.
void SimulateOlderWindows(bool older);
bool OlderWindowsSimulated();

// Makes the newest rename that a save tries answer as a file system that
// lacks it does: renameat2's RENAME_NOREPLACE (EINVAL, as on some network
// and FUSE file systems) on POSIX, the rename by handle with POSIX
// semantics (ERROR_INVALID_PARAMETER, as before Windows 10 1607, on FAT and
// shares, and always under Wine 8) on Windows.
void SimulateOlderRename(bool older);
bool OlderRenameSimulated();

// Makes the rename by handle with POSIX semantics answer `error` (0: its
// own answer) on a volume taken to report that it knows the request, as
// exFAT answers ERROR_FILE_SYSTEM_LIMITATION (665) or ERROR_NOT_SUPPORTED
// (50): Windows only.
void SimulateNewerRenameAnswer(unsigned long error);
unsigned long NewerRenameAnswer();

// While on, makes a changing call's look at the entry file (its read, and
// the replacement's probe of the target) answer that no file is there,
// whether or not one is, as a share's client does while it caches "not
// found" for a file that another machine has just made. The commit's
// rename, which never replaces a file it was told is missing, still meets
// the file.
void SimulateCachedNotFound(bool cached);
bool CachedNotFoundSimulated();

// The calls of a save that put its bytes on the disk and the new file in
// place, as the backends report them once made: a test sees the calls, not
// the places that could make them.
enum class FileCall {
  kWrite,                // write, WriteFile: the new file's bytes
  kFlushFile,            // fsync, FlushFileBuffers: the new file
  kRename,               // rename over the old file
  kRenameNoReplace,      // renameat2 with RENAME_NOREPLACE
  kLink,                 // link: a new name that never replaces
  kFlushDirectory,       // fsync of the directory, after the move
  kRenameByHandlePosix,  // the rename by handle with POSIX semantics
  kRenameByHandle,       // the classic rename by handle
  kMoveFile,             // MoveFileExW
};

struct FileCallRecord {
  FileCall call;
  bool succeeded;
  bool operator==(const FileCallRecord&) const = default;
};

// Starts recording the calls reported from now on (true), clearing what was
// recorded, or stops (false). Off, a report costs one load and a branch.
void RecordFileCalls(bool on);

// What was recorded, oldest first; only the first few hundred calls.
std::vector<FileCallRecord> RecordedFileCalls();

namespace detail {
extern std::atomic<bool> recordingFileCalls;
void AppendFileCall(FileCall call, bool succeeded) noexcept;
}  // namespace detail

// Reports a call that a backend made, with its outcome; returns `succeeded`.
// Leaves errno and the last error alone.
inline bool ReportFileCall(FileCall call, bool succeeded) noexcept {
  if (detail::recordingFileCalls.load(std::memory_order_relaxed)) {
    detail::AppendFileCall(call, succeeded);
  }
  return succeeded;
}

}  // namespace tavrelo::platform
