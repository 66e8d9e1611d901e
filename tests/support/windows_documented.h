// Win32 calls made to behave as Windows documents them where Wine 8 does
// not, in the Windows builds of the tests, so that the paths Windows takes
// run under Wine too.
//
// The layer replaces entries of a module's import address table: the test
// program's own (the core is linked into it statically, so the library's
// KERNEL32 calls go through it) and, when asked, a loaded TAVRELO.DLL's.
// TAVRELO_WINDOWS_PROFILE, read before main, names what it does, as a
// comma-separated list; child processes of the program inherit it, and
// share one table of open files, marks and waiting locks with it:
//   delete-pending  A file marked for deletion (FileDispositionInfo, a
//                   closed FILE_FLAG_DELETE_ON_CLOSE handle, DeleteFileW
//                   while other handles are open) refuses every open,
//                   deletion, rename onto it and attribute query with
//                   ERROR_ACCESS_DENIED and STATUS_DELETE_PENDING until its
//                   last handle closes. Wine opens such a file. After each
//                   refusal the caller is held back a moment, so that the
//                   holder's close falls before its next call.
//   timer-ticks     Sleep, SleepEx and timed waits last until the next
//                   15.625 ms timer tick at or after their time (a signalled
//                   object still ends a wait at once); GetTickCount and
//                   GetTickCount64 advance a tick at a time. Wine's last
//                   about as long as asked.
//   queued-locks    LockFileEx on an overlapped handle that must wait
//                   returns ERROR_IO_PENDING with the request queued, as
//                   Windows does; requests on one file are granted in
//                   arrival order, complete through the OVERLAPPED's event,
//                   and CancelIoEx cancels them. Wine 8 returns
//                   ERROR_IO_PENDING and never completes the request.
//   reparse-points  A Unix symbolic link, which Wine follows whatever the
//                   caller asks, answers as a Windows symbolic link (to a
//                   file or a directory): an open with
//                   FILE_FLAG_OPEN_REPARSE_POINT gives a handle on the link
//                   itself (FileAttributeTagInfo with
//                   FILE_ATTRIBUTE_REPARSE_POINT and IO_REPARSE_TAG_SYMLINK,
//                   FileStandardInfo and GetFinalPathNameByHandleW of the
//                   link), which nothing can read or write through, and a
//                   deletion by that handle (FileDispositionInfo at its last
//                   close, FileDispositionInfoEx at once) or by DeleteFileW
//                   removes the link, never what it leads to;
//                   GetFileAttributesW and GetFileAttributesExW show the
//                   link's attributes. An open without the flag follows the
//                   link, as both do. Links are found as Wine shows them: a
//                   name whose handle's final path is another name's. A link
//                   whose target is missing is not seen (Wine lists no such
//                   name), nor are links in FindFirstFileW's answers.
//   scanner         Each file that a handle created or wrote is opened again
//                   when that handle closes, as a virus scanner does, and
//                   held for kScannerHoldMilliseconds, sharing reading and
//                   writing but not deletion: opens that ask to delete it,
//                   deletions and renames of it meet ERROR_SHARING_VIOLATION
//                   meanwhile, also renames onto it (Wine answers those
//                   with access denied). The holds are not counted in
//                   GetProcessHandleCount: a scanner's handles are another
//                   process's.
//   posix-rename    The volume reports FILE_SUPPORTS_POSIX_UNLINK_RENAME, as
//                   NTFS does (renames since Windows 10 1607, deletions
//                   since 1709): FileRenameInfoEx with
//                   FILE_RENAME_FLAG_POSIX_SEMANTICS replaces a file that
//                   others hold open while sharing deletion (they keep
//                   reading the old one), and FileDispositionInfoEx with
//                   FILE_DISPOSITION_FLAG_POSIX_SEMANTICS removes the name
//                   at once. Wine 8 answers both with
//                   ERROR_INVALID_PARAMETER, and its renames never replace
//                   an open file: the layer has /bin/mv and /bin/rm do
//                   them, which Unix allows whoever holds the file.
// Under every profile GetProcessHandleCount, which Wine 8 answers with 0,
// answers the number of handles the program's calls opened (files, events,
// searches) and have not closed, so that the tests' checks for a handle
// left open hold under Wine too.
// Without the variable the program's imports are left as they are, unless
// a test denies access to a path (DenyAccessTo), counts the calls that
// name files (CountFileCalls) or plants a link (PlantSymbolicLink); they
// then pass the calls on unchanged.
#pragma once

#include <string>

namespace tavrelo::testing {

enum WindowsProfile : unsigned {
  kDeletePendingProfile = 1u << 0,
  kTimerTicksProfile = 1u << 1,
  kQueuedLocksProfile = 1u << 2,
  kAclProfile = 1u << 3,
  kReparsePointsProfile = 1u << 4,
  kScannerProfile = 1u << 5,
  kPosixRenameProfile = 1u << 6,
};

// How long the scanner profile holds each new or written file.
inline constexpr unsigned kScannerHoldMilliseconds = 60;

// The profiles in effect in this process, as WindowsProfile bits.
unsigned ActiveWindowsProfiles();

// Routes the KERNEL32 imports of a loaded module (an HMODULE) through the
// layer as well. False when its import table cannot be changed.
bool ApplyWindowsProfilesTo(void* module);

// While it lives, opening, deleting or renaming onto `path` fails in this
// process as a real access denial does (ERROR_ACCESS_DENIED with
// STATUS_ACCESS_DENIED); asking its attributes still works, as it does for
// a file whose access control list shuts the caller out. Wine running as
// root cannot otherwise be refused.
class DenyAccessTo {
 public:
  explicit DenyAccessTo(const std::string& path);
  ~DenyAccessTo();
  DenyAccessTo(const DenyAccessTo&) = delete;
  DenyAccessTo& operator=(const DenyAccessTo&) = delete;

 private:
  int slot_;
};

// Makes a symbolic link at `link` to the file or directory `target`: on
// Windows by CreateSymbolicLinkW, where the user may make one; under Wine a
// Unix link, by ln (Wine's CreateSymbolicLinkW makes nothing and says it
// did), which the reparse-points profile shows as a Windows link. The
// paths are ASCII, without spaces or quotes.
bool PlantSymbolicLink(const std::wstring& link, const std::wstring& target);

// While it lives, counts this process's calls that name a file directly
// inside `directory`: opens (CreateFileW) and look-ups by name
// (GetFileAttributesW, GetFileAttributesExW), whatever they answer. One
// counter at a time.
class CountFileCalls {
 public:
  explicit CountFileCalls(const std::string& directory);
  ~CountFileCalls();
  CountFileCalls(const CountFileCalls&) = delete;
  CountFileCalls& operator=(const CountFileCalls&) = delete;

  int opens() const;
  int lookUps() const;
};

}  // namespace tavrelo::testing
