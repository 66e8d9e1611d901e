// Win32 file services over KERNEL32: reading, and atomic replacement by a
// rename of the open temporary file (MoveFileExW where that is unknown),
// retried while other handles hold the file briefly; the replacement takes
// the old file's owner and DACL (file_security_win32.h).
#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>

#include "common/fault_injection.h"
#include "platform/platform.h"
#include "platform/win32/file_security_win32.h"
#include "platform/win32/nt_status.h"
#include "platform/win32/waiting_save_win32.h"
#include "platform/win32/wide_path.h"

namespace tavrelo::platform {
namespace {

// How long a changing call waits, in all, for other handles on the entry
// file to go away before it gives up. On Windows the holders are virus
// scanners, indexers, backup and sync agents and other readers, some of
// which hold a file for a good part of a second.
constexpr ULONGLONG kChangingBudgetMilliseconds = 3000;

// How long a reading call waits for the same: only for the moment a save's
// commit shuts readers out. Its new file takes the name while the save
// still holds it unshared, until the flush of the rename and the close
// (a few milliseconds on a local disk; under Wine a reader opening during
// MoveFileExW is refused too). 50 ms covers that and three of Windows'
// 15.6 ms timer ticks, which its sleeps last; a program that holds the
// file longer makes the reading call fail (-1) rather than wait.
constexpr ULONGLONG kReadingBudgetMilliseconds = 50;

// Retries first only yield the processor: the gaps between other readers'
// handles are often shorter than the shortest sleep, which on Windows lasts
// a timer tick (about 15 ms).
constexpr int kYieldingRetries = 256;

constexpr FallibleCall kSaving = FallibleCall::kSaving;
constexpr FallibleCall kReading = FallibleCall::kReading;

// Each fallible call asks here first, so that tests can make any one of them
// fail as if the disk had.
bool InjectedFailure(FallibleCall kind) {
  if (!ShouldInjectFault(kind)) return false;
  SetLastError(kind == kReading ? ERROR_READ_FAULT : ERROR_WRITE_FAULT);
  return true;
}

// What the retried call is, for what its refusals mean.
enum class Refused {
  // Opening or creating a file: another handle's sharing, a byte-range
  // lock and a file marked for deletion pass; a real denial does not.
  kOpen,
  // Renaming onto the entry file, whose rights to write and delete it the
  // save has checked: "access denied" is then the answer while other
  // handles hold the target (the classic rename, Wine), and passes too.
  kReplacement,
};

// Whether the last error is a refusal that goes away by itself; reads the
// thread's last NT status, so it comes right after the failing call.
bool RefusalPasses(Refused kind) {
  const DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return true;
  }
  if (error != ERROR_ACCESS_DENIED) return false;
  return kind == Refused::kReplacement || LastErrorIsDeletePending();
}

// Runs `attempt` until it succeeds, fails for a lasting reason, or
// `budgetMilliseconds` are spent; the last error is the last attempt's.
template <typename Attempt>
bool RetryWhileShared(ULONGLONG budgetMilliseconds, Refused kind,
                      Attempt&& attempt) {
  const ULONGLONG deadline = GetTickCount64() + budgetMilliseconds;
  for (int retries = 0;; ++retries) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (!RefusalPasses(kind) || GetTickCount64() >= deadline) {
      SetLastError(error);
      return false;
    }
    if (retries < kYieldingRetries) {
      SwitchToThread();
    } else {
      Sleep(1);
    }
  }
}

// `prefix` and two characters of [0-9a-z]: enough names for the few saves
// that run at once without a lock, short enough to fit where the entry
// file's name does.
std::string UniqueTemporaryPath(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER ticks{};
  QueryPerformanceCounter(&ticks);
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const unsigned pick =
      (static_cast<unsigned>(GetCurrentProcessId()) * 2654435761u) ^
      (counter.fetch_add(1) * 40503u) ^ static_cast<unsigned>(ticks.LowPart);
  std::string path = prefix;
  path += kDigits[pick % 36];
  path += kDigits[(pick / 36) % 36];
  return path;
}

std::string DirectoryOf(const std::string& path) {
  const auto separator = path.find_last_of("\\/:");
  if (separator == std::string::npos) return std::string();
  return path.substr(0, separator + 1);  // keeps "C:" and "C:\" meaning
}

// Room for a final path: a share's or a long directory's may pass MAX_PATH.
constexpr DWORD kFinalPathCapacity = 1024;

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The attributes a replacement keeps: it stays as visible, as archived, as
// compressed and as encrypted as the old file (its access rights are
// carried over apart, see below).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_COMPRESSED |
    FILE_ATTRIBUTE_ENCRYPTED;

// Those that CreateFileW sets as it creates a file: compression is asked
// for apart, once the file is open.
constexpr DWORD kCreationAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ENCRYPTED;

// --- The file's own security ---------------------------------------------

// Asks the file system to compress the open file as the old one was; a
// volume that cannot leaves it uncompressed, which changes nobody's
// access.
void CompressLikeTheOld(HANDLE file, const PendingReplacement& pending) {
  if ((pending.preservedAttributes & FILE_ATTRIBUTE_COMPRESSED) == 0) return;
  USHORT format = COMPRESSION_FORMAT_DEFAULT;
  DWORD returned = 0;
  DeviceIoControl(file, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr,
                  0, &returned, nullptr);
}

// Whether the replacement is encrypted wherever the old file was: its
// entries are never written in the clear where they were kept encrypted
// (a volume or user without encryption makes the save fail instead).
bool EncryptedLikeTheOld(HANDLE file, const PendingReplacement& pending) {
  if ((pending.preservedAttributes & FILE_ATTRIBUTE_ENCRYPTED) == 0) {
    return true;
  }
  FILE_BASIC_INFO basic{};
  return GetFileInformationByHandleEx(file, FileBasicInfo, &basic,
                                      sizeof basic) &&
         (basic.FileAttributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
}

// Gives the just-created replacement the old file's own security, before
// anything is written to it or it takes the name.
bool TakeOverSecurity(HANDLE file, const PendingReplacement& pending,
                      const std::string& descriptor) {
  if (!pending.targetExisted) return true;
  if (!EncryptedLikeTheOld(file, pending)) {
    SetLastError(ERROR_ENCRYPTION_FAILED);
    return false;
  }
  if (!descriptor.empty() && !ApplyOwnSecurity(file, descriptor)) {
    return false;
  }
  CompressLikeTheOld(file, pending);
  return true;
}

// What replacing a file needs of the caller's rights on it.
constexpr DWORD kReplacingAccess = GENERIC_WRITE | DELETE;

// The rights on a new replacement: writing and deleting it, giving it the
// old file's DACL and owner, and (FSCTL_SET_COMPRESSION asks for reading
// too) its compression. A file's creator is granted what it asks for.
constexpr DWORD kReplacementRights =
    GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER;

// A file that the caller could not open for writing and delete is not
// replaced: it is read-only (which Wine's MoveFileExW would ignore), a
// directory, or denied. The probe asks for what the replacement needs,
// unless the caller's read of the file was granted it already.
bool TargetMayBeReplaced(const WidePath& target,
                         const ReplacementAccess& access,
                         PendingReplacement& pending, std::string& security) {
  const DWORD attributes = InjectedFailure(kSaving)
                               ? INVALID_FILE_ATTRIBUTES
                               : GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && CachedNotFoundSimulated()) {
    pending.targetExisted = false;
    return true;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    pending.targetExisted = false;
    return true;
  }
  // A symbolic link or junction at the name is refused, not followed: the
  // save would write its file beside the link, not beside what it leads
  // to, and replace the link by a plain file.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                    FILE_ATTRIBUTE_REPARSE_POINT)) {
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return false;
  }
  // The security the read took with it, or else the probe's.
  const bool securityKnown = access.granted && access.securityRead;
  if (securityKnown) security = access.security;
  if (!securityKnown) {
    HANDLE probe = INVALID_HANDLE_VALUE;
    const bool opened =
        RetryWhileShared(kChangingBudgetMilliseconds, Refused::kOpen, [&] {
          if (InjectedFailure(kSaving)) return false;
          probe = CreateFileW(target.c_str(), kReplacingAccess | READ_CONTROL,
                              kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
          return probe != INVALID_HANDLE_VALUE;
        });
    if (!opened) return false;
    bool read = false;
    try {
      read = ReadOwnSecurity(probe, security);
    } catch (...) {
      CloseHandle(probe);
      throw;
    }
    const DWORD error = GetLastError();
    CloseHandle(probe);
    // A DACL that cannot be read cannot be carried over: the replacement
    // could end up readable by more users than the file.
    if (!read) {
      SetLastError(error);
      return false;
    }
  }
  pending.targetExisted = true;
  pending.preservedAttributes = attributes & kKeptAttributes;
  return true;
}

// Whether the handle is a file on a disk, not a directory or a device, and
// its size: one query for both. (GetFileInformationByHandle would also
// tell, but asks the volume for its serial number, which costs Wine half a
// millisecond.)
bool IsPlainFile(HANDLE file, std::uint64_t& size) {
  FILE_STANDARD_INFO standard{};
  if (GetFileType(file) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard,
                                    sizeof standard) ||
      standard.Directory) {
    return false;
  }
  size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  return true;
}

// The answers of a system or file system that does not know a request of
// a newer Windows.
bool IsUnknownRequest(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

// A disk or device that failed: another way of asking fails alike.
bool IsDeviceFailure(DWORD error) {
  return error == ERROR_WRITE_FAULT || error == ERROR_READ_FAULT ||
         error == ERROR_CRC || error == ERROR_NOT_READY ||
         error == ERROR_DEV_NOT_EXIST || error == ERROR_DISK_FULL ||
         error == ERROR_HANDLE_DISK_FULL;
}

// A newer request answered as an older system does, when the tests ask.
bool SimulatedUnknownRequest() {
  if (!OlderWindowsSimulated()) return false;
  SetLastError(ERROR_INVALID_PARAMETER);
  return true;
}

enum class RenameWay { kPosixSemantics, kClassic };

// Renames the open file `file` to the absolute path `target` (a simple name
// or a relative path is read differently by Windows and Wine), replacing
// what is there when `replace`. The classic way fails while other handles
// hold the target; with POSIX semantics (NTFS on Windows 10 1607 and later)
// readers that share deletion do not stop it.
bool RenameByHandle(HANDLE file, const wchar_t* target, RenameWay way,
                    bool replace) {
  if (SimulatedUnknownRequest()) return false;
  if (way == RenameWay::kPosixSemantics && OlderRenameSimulated()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (way == RenameWay::kPosixSemantics && NewerRenameAnswer() != 0) {
    SetLastError(static_cast<DWORD>(NewerRenameAnswer()));
    return ReportFileCall(FileCall::kRenameByHandlePosix, false);
  }
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  constexpr DWORD kReplaceIfExists = 0x1;
  constexpr DWORD kPosixSemantics = 0x2;
  const std::size_t nameBytes = std::wcslen(target) * sizeof(wchar_t);
  alignas(FILE_RENAME_INFO) unsigned char
      request[sizeof(FILE_RENAME_INFO) + (MAX_PATH + 1) * sizeof(wchar_t)] = {};
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(request);
  // Flags, or ReplaceIfExists in its first byte: the same four bytes.
  const DWORD flags = way == RenameWay::kPosixSemantics
                          ? kPosixSemantics | (replace ? kReplaceIfExists : 0)
                          : (replace ? 1u : 0u);
  std::memcpy(request, &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(request + offsetof(FILE_RENAME_INFO, FileName), target,
              nameBytes);
  const bool renamed = SetFileInformationByHandle(
                           file,
                           way == RenameWay::kPosixSemantics ? kFileRenameInfoEx
                                                             : FileRenameInfo,
                           request, static_cast<DWORD>(sizeof request)) != 0;
  return ReportFileCall(way == RenameWay::kPosixSemantics
                            ? FileCall::kRenameByHandlePosix
                            : FileCall::kRenameByHandle,
                        renamed);
}

// Whether the file's volume says it renames with POSIX semantics (NTFS on
// Windows 10 1607 and later): older systems know no such flag, and FAT,
// exFAT and most shares do not set it.
bool VolumeRenamesWithPosixSemantics(HANDLE file) {
  constexpr DWORD kSupportsPosixUnlinkRename = 0x00000400;
  if (NewerRenameAnswer() != 0) return true;
  DWORD flags = 0;
  return GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr,
                                       &flags, nullptr, 0) != 0 &&
         (flags & kSupportsPosixUnlinkRename) != 0;
}

// The flush of a save's new file, reported as it returns.
bool FlushToDisk(HANDLE file) {
  return ReportFileCall(FileCall::kFlushFile, FlushFileBuffers(file) != 0);
}

DWORD CreationAttributes(const PendingReplacement& pending) {
  const DWORD attributes = pending.preservedAttributes & kCreationAttributes;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// The path the file system gives an open handle (\\?\C:\dir\name, or
// \\?\UNC\server\share\...), in `path`; false where it gives none or a
// longer one.
bool FinalPathOf(HANDLE handle, wchar_t (&path)[kFinalPathCapacity]) {
  const DWORD length =
      GetFinalPathNameByHandleW(handle, path, kFinalPathCapacity, 0);
  return length > 0 && length < kFinalPathCapacity;
}

// Whether the handle, opened at `path` without following reparse points,
// is the file of that name itself. Windows promises as much for such an
// open; Wine 8 follows a Unix symbolic link whatever the flag says, shows
// it as the file it leads to, and deletes that file when the link is
// deleted, so the handle's own path is compared with its directory's.
// Where the file system gives no final path, the open's promise stands.
bool NamesItself(HANDLE handle, const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* at = path; *at != L'\0'; ++at) {
    if (*at == L'\\' || *at == L'/') name = at + 1;
  }
  const auto directoryLength = static_cast<std::size_t>(name - path);
  if (directoryLength == 0 || directoryLength >= kFinalPathCapacity) {
    return false;  // the paths here are absolute
  }
  wchar_t directoryPath[kFinalPathCapacity];
  std::wmemcpy(directoryPath, path, directoryLength);
  directoryPath[directoryLength] = L'\0';
  const HANDLE directory =
      CreateFileW(directoryPath, FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  wchar_t own[kFinalPathCapacity];
  wchar_t parent[kFinalPathCapacity];
  const bool known = FinalPathOf(handle, own) && FinalPathOf(directory, parent);
  CloseHandle(directory);
  if (!known) return true;
  int parentLength = static_cast<int>(std::wcslen(parent));
  if (parentLength > 0 && parent[parentLength - 1] == L'\\') --parentLength;
  const int nameLength = static_cast<int>(std::wcslen(name));
  const int ownLength = static_cast<int>(std::wcslen(own));
  return ownLength == parentLength + 1 + nameLength &&
         own[parentLength] == L'\\' &&
         CompareStringOrdinal(own, parentLength, parent, parentLength, TRUE) ==
             CSTR_EQUAL &&
         CompareStringOrdinal(own + parentLength + 1, nameLength, name,
                              nameLength, TRUE) == CSTR_EQUAL;
}

// What may be taken away at a name beside the entry file.
enum class NameKind {
  // The entry file: a read-only file and a directory stay.
  kEntryFile,
  // The library's own names: a killed writer's leftover, read-only or not,
  // and an empty directory go.
  kOwnName,
};

enum class NameRemoval { kRemoved, kMissing, kRefused };

// Deletes the name `path` itself, by a handle opened without following
// reparse points: a file, a symbolic link or junction (never what it leads
// to), one name of a file that has several (the others keep it), or, for
// kOwnName, an empty directory. Refused, with the reason as the last error:
// a directory with anything in it, a read-only file where it must stay or
// where clearing the flag would change other names' file, a device, and a
// name that cannot be deleted without reaching past it. An open that fails
// leaves its own error, for the caller's retry to judge.
NameRemoval RemoveNameItself(const wchar_t* path, NameKind kind) {
  const HANDLE handle = CreateFileW(
      path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? NameRemoval::kMissing
                                         : NameRemoval::kRefused;
  }
  const auto refuse = [handle](DWORD error) {
    CloseHandle(handle);
    SetLastError(error);
    return NameRemoval::kRefused;
  };
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO standard{};
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                    sizeof tag) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard,
                                    sizeof standard)) {
    return refuse(ERROR_CANT_ACCESS_FILE);
  }
  const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool directory = !link && standard.Directory;
  const bool readOnly = (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The flag is the file's, shared by all its names.
  const bool otherNames = !link && !directory && standard.NumberOfLinks > 1;
  if (directory && kind == NameKind::kEntryFile) {
    return refuse(ERROR_DIRECTORY);
  }
  if (!NamesItself(handle, path)) return refuse(ERROR_CANT_RESOLVE_FILENAME);
  if (readOnly && kind == NameKind::kEntryFile) {
    return refuse(ERROR_FILE_READ_ONLY);
  }

  // With POSIX semantics the name goes at once, even while others still
  // hold the file (NTFS on Windows 10 1709 and later; ignoring the
  // read-only flag from 1809). Older systems, FAT and shares answer that
  // they do not know the request; the classic mark then leaves the name
  // until the last handle closes.
  constexpr auto kFileDispositionInfoEx =
      static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  constexpr DWORD kDelete = 0x1;
  constexpr DWORD kPosixSemantics = 0x2;
  constexpr DWORD kIgnoreReadOnly = 0x10;
  DWORD disposition =
      kDelete | kPosixSemantics | (readOnly ? kIgnoreReadOnly : 0);
  if (!SimulatedUnknownRequest() &&
      SetFileInformationByHandle(handle, kFileDispositionInfoEx, &disposition,
                                 sizeof disposition)) {
    CloseHandle(handle);
    return NameRemoval::kRemoved;
  }
  const DWORD error = GetLastError();
  if (!IsUnknownRequest(error)) return refuse(error);  // a full directory
  if (readOnly) {
    if (otherNames) return refuse(ERROR_FILE_READ_ONLY);
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    basic.FileAttributes = (tag.FileAttributes & ~FILE_ATTRIBUTE_READONLY)
                               ? tag.FileAttributes & ~FILE_ATTRIBUTE_READONLY
                               : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic,
                                    sizeof basic)) {
      return refuse(GetLastError());
    }
  }
  FILE_DISPOSITION_INFO classic{};
  classic.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &classic,
                                  sizeof classic)) {
    return refuse(GetLastError());
  }
  CloseHandle(handle);
  return NameRemoval::kRemoved;
}

}  // namespace

WidePath::WidePath(const std::string& path) {
  // Bytes that are no character of the code page name no file: replacing
  // them would name another one.
  constexpr DWORD kExact = MB_ERR_INVALID_CHARS;
  short_[0] = L'\0';
  if (MultiByteToWideChar(CP_ACP, kExact, path.c_str(), -1, short_,
                          MAX_PATH + 1) > 0) {
    return;
  }
  short_[0] = L'\0';
  const int needed =
      MultiByteToWideChar(CP_ACP, kExact, path.c_str(), -1, nullptr, 0);
  if (needed <= 1) return;  // empty, or no form at all: names nothing
  long_.assign(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_ACP, kExact, path.c_str(), -1, long_.data(), needed);
  long_.resize(static_cast<std::size_t>(needed) - 1);
}

ReadStatus OpenForReading(const std::string& path, std::intptr_t& handle,
                          std::uint64_t& size, ReplacementAccess* access) {
  const WidePath widePath(path);
  const auto open = [&](DWORD rights) {
    return CreateFileW(
        widePath.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  const auto isMissing = [](DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  };
  HANDLE file = INVALID_HANDLE_VALUE;
  if (access != nullptr) {
    // One open instead of two: the replacement's own probe of the file is
    // an open and a close, each a round trip to the file system (or to
    // Wine's server). Refused, for whatever reason, the read goes on as
    // any other, and the replacement asks again.
    access->granted = false;
    access->securityRead = false;
    if (InjectedFailure(kReading)) return ReadStatus::kUnreadable;
    if (CachedNotFoundSimulated()) return ReadStatus::kNotFound;
    file = open(GENERIC_READ | kReplacingAccess);
    if (file == INVALID_HANDLE_VALUE && isMissing(GetLastError())) {
      return ReadStatus::kNotFound;
    }
    access->granted = file != INVALID_HANDLE_VALUE;
  }
  // Opened directly, not looked at first: a directory opens with backup
  // semantics and is told by its handle, and a look-up by name would cost
  // a request of its own (a round trip on a share). A reading call waits
  // only for the moment a save's commit shuts readers out; a changing call
  // also for other programs that hold the file, as long as its save would.
  ULONGLONG budget = kChangingBudgetMilliseconds;
  if (access == nullptr) {
    // A save that readers hold up asks them to step aside; the wait for it
    // counts against the reading call's one budget.
    const ULONGLONG started = GetTickCount64();
    StepAsideForWaitingSave(widePath.c_str(), kReadingBudgetMilliseconds);
    const ULONGLONG waited = GetTickCount64() - started;
    budget = waited < kReadingBudgetMilliseconds
                 ? kReadingBudgetMilliseconds - waited
                 : 0;
  }
  const bool opened = file != INVALID_HANDLE_VALUE ||
                      RetryWhileShared(budget, Refused::kOpen, [&] {
                        if (InjectedFailure(kReading)) return false;
                        file = open(GENERIC_READ);
                        return file != INVALID_HANDLE_VALUE;
                      });
  if (!opened) {
    const DWORD error = GetLastError();
    if (isMissing(error)) return ReadStatus::kNotFound;
    return error == ERROR_ACCESS_DENIED ? ReadStatus::kNoAccess
                                        : ReadStatus::kUnreadable;
  }
  if (!IsPlainFile(file, size)) {
    if (access != nullptr) access->granted = false;
    CloseHandle(file);
    return ReadStatus::kUnreadable;
  }
  if (access != nullptr && access->granted) {
    // The security its replacement takes over, by the handle at hand
    // (GENERIC_READ holds READ_CONTROL); where it cannot be read here, the
    // replacement reads it again and fails if it still cannot.
    try {
      access->securityRead = ReadOwnSecurity(file, access->security);
    } catch (...) {
      CloseHandle(file);
      throw;
    }
  }
  handle = reinterpret_cast<std::intptr_t>(file);
  return ReadStatus::kOk;
}

bool ReadFromFile(std::intptr_t handle, char* buffer, std::size_t capacity,
                  std::size_t& got) {
  const DWORD request =
      capacity > (1u << 30) ? (1u << 30) : static_cast<DWORD>(capacity);
  DWORD read = 0;
  if (InjectedFailure(kReading) ||
      !ReadFile(AsHandle(handle), buffer, request, &read, nullptr)) {
    return false;
  }
  got = read;
  return true;
}

void CloseFile(std::intptr_t handle) noexcept { CloseHandle(AsHandle(handle)); }

bool BeginReplacement(const std::string& targetPath, const TemporaryName& name,
                      PendingReplacement& pending,
                      const ReplacementAccess& access) {
  pending = PendingReplacement{};
  pending.targetPath = targetPath;
  std::string security;  // the target's owner and DACL, once read
  if (!TargetMayBeReplaced(WidePath(targetPath), access, pending, security)) {
    return false;
  }

  if (name.owned) {
    // The save's own name, created anew, never opened: whatever a killed
    // writer (or anyone) left there is taken away as the name it is first,
    // after a scanner that holds it open for a moment has let go, so that
    // no link or second name there can send the new content elsewhere.
    std::string temporaryPath = name.path;  // copied before anything is made
    const WidePath temporary(temporaryPath);
    HANDLE file = INVALID_HANDLE_VALUE;
    const bool created =
        RetryWhileShared(kChangingBudgetMilliseconds, Refused::kOpen, [&] {
          // A name that keeps coming back is another program's.
          for (int round = 0; round < 4; ++round) {
            if (InjectedFailure(kSaving)) return false;
            file = CreateFileW(
                temporary.c_str(), kReplacementRights, 0, nullptr, CREATE_NEW,
                CreationAttributes(pending) | FILE_FLAG_OPEN_REPARSE_POINT,
                nullptr);
            if (file != INVALID_HANDLE_VALUE) return true;
            if (GetLastError() != ERROR_FILE_EXISTS ||
                RemoveNameItself(temporary.c_str(), NameKind::kOwnName) ==
                    NameRemoval::kRefused) {
              return false;
            }
          }
          SetLastError(ERROR_FILE_EXISTS);
          return false;
        });
    if (!created) return false;
    pending.handle = reinterpret_cast<std::intptr_t>(file);
    pending.temporaryPath = std::move(temporaryPath);
    return TakeOverSecurity(file, pending, security);
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string temporaryPath = UniqueTemporaryPath(name.path);
    const HANDLE file =
        InjectedFailure(kSaving)
            ? INVALID_HANDLE_VALUE
            : CreateFileW(
                  WidePath(temporaryPath).c_str(), kReplacementRights, 0,
                  nullptr, CREATE_NEW,
                  CreationAttributes(pending) | FILE_FLAG_OPEN_REPARSE_POINT,
                  nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    pending.handle = reinterpret_cast<std::intptr_t>(file);
    pending.temporaryPath = std::move(temporaryPath);
    return TakeOverSecurity(file, pending, security);
  }
  return false;
}

bool WriteReplacement(PendingReplacement& pending, const char* data,
                      std::size_t size) {
  while (size > 0) {
    const DWORD request =
        size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (InjectedFailure(kSaving) ||
        !ReportFileCall(FileCall::kWrite,
                        WriteFile(AsHandle(pending.handle), data, request,
                                  &written, nullptr) != 0)) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool CommitReplacement(PendingReplacement& pending) {
  const HANDLE file = AsHandle(pending.handle);
  if (InjectedFailure(kSaving) || !FlushToDisk(file)) return false;
  const WidePath temporary(pending.temporaryPath);
  const WidePath target(pending.targetPath);
  // A target that was missing is not replaced: on a share, another
  // machine's new file may show only a few seconds after it was made.
  const bool replace = pending.targetExisted;
  const auto appeared = [&](DWORD error) {
    pending.targetAppeared = !replace && (error == ERROR_ALREADY_EXISTS ||
                                          error == ERROR_FILE_EXISTS);
  };

  // By the open handle, with POSIX semantics where the volume says it has
  // them, then the classic way, then by name with MoveFileExW: any answer
  // but a sharing error or a file that appeared (older Windows, FAT,
  // exFAT's ERROR_FILE_SYSTEM_LIMITATION, shares, a request Wine 8 lacks)
  // gives the next way its turn. Each keeps the no-replace rule. The
  // rename by handle needs a full path: a changing call's path is one
  // already (resolved once when the call began), and a path from any
  // other caller is made one here.
  // A rename that other handles refused asks readers to step aside.
  WaitingSave waiting(target.c_str());
  const auto refused = [&waiting] {
    if (RefusalPasses(Refused::kReplacement)) {
      waiting.AskReadersToStepAside();
    }
    return false;
  };
  wchar_t fullTarget[MAX_PATH + 1];
  const DWORD fullLength =
      GetFullPathNameW(target.c_str(), MAX_PATH + 1, fullTarget, nullptr);
  if (fullLength > 0 && fullLength <= MAX_PATH) {
    const bool posixFirst = VolumeRenamesWithPosixSemantics(file);
    for (const RenameWay way :
         {RenameWay::kPosixSemantics, RenameWay::kClassic}) {
      if (way == RenameWay::kPosixSemantics && !posixFirst) continue;
      if (RetryWhileShared(
              kChangingBudgetMilliseconds, Refused::kReplacement, [&] {
                if (!InjectedFailure(kSaving) &&
                    RenameByHandle(file, fullTarget, way, replace)) {
                  return true;
                }
                return refused();
              })) {
        FlushToDisk(file);  // the rename too, where the handle allows
        pending.handle = -1;
        CloseHandle(file);
        pending.temporaryPath.clear();
        return true;
      }
      const DWORD error = GetLastError();
      appeared(error);
      // What other handles on the target answer: the next way would meet
      // them too.
      const bool shared = error == ERROR_SHARING_VIOLATION ||
                          error == ERROR_LOCK_VIOLATION ||
                          error == ERROR_ACCESS_DENIED;
      if (pending.targetAppeared || shared || IsDeviceFailure(error)) {
        return false;
      }
    }
  }

  pending.handle = -1;
  // Closed whatever the seam says, or the temporary file could not be deleted.
  const bool closed = CloseHandle(file) != 0;
  if (InjectedFailure(kSaving) || !closed) return false;
  const bool moved =
      RetryWhileShared(kChangingBudgetMilliseconds, Refused::kReplacement, [&] {
        if (!InjectedFailure(kSaving) &&
            ReportFileCall(
                FileCall::kMoveFile,
                MoveFileExW(temporary.c_str(), target.c_str(),
                            (replace ? MOVEFILE_REPLACE_EXISTING : DWORD{0}) |
                                MOVEFILE_WRITE_THROUGH) != 0)) {
          return true;
        }
        return refused();
      });
  if (!moved) {
    appeared(GetLastError());
    return false;
  }
  pending.temporaryPath.clear();
  return true;
}

void AbandonReplacement(PendingReplacement& pending) noexcept {
  if (pending.handle != -1) {
    // Deleted by its own handle: the file this save made, whatever has
    // been put at its name since.
    const HANDLE file = AsHandle(pending.handle);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                   sizeof disposition)) {
      pending.temporaryPath.clear();
    }
    CloseHandle(file);
    pending.handle = -1;
  }
  if (!pending.temporaryPath.empty()) {
    try {
      RemoveNameItself(WidePath(pending.temporaryPath).c_str(),
                       NameKind::kOwnName);
    } catch (...) {
      // Only a path longer than MAX_PATH needs memory, and none is left.
    }
    pending.temporaryPath.clear();
  }
}

void RemoveStaleReplacements(const std::string& pathPrefix,
                             std::int64_t minimumAgeSeconds) noexcept {
  try {
    const std::string directory = DirectoryOf(pathPrefix);
    const std::string prefix = pathPrefix.substr(directory.size());
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileW(WidePath(directory + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;

    FILETIME nowFileTime{};
    GetSystemTimeAsFileTime(&nowFileTime);
    const auto asTicks = [](const FILETIME& time) {
      return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
             time.dwLowDateTime;
    };
    const ULONGLONG now = asTicks(nowFileTime);
    const ULONGLONG minimumAge =
        static_cast<ULONGLONG>(minimumAgeSeconds) * 10'000'000ULL;
    const std::wstring widePrefix = WidePath(prefix).str();
    // Only the names UniqueTemporaryPath makes, the prefix and two of its
    // characters: anything else beside the entry file, whatever its name
    // begins with, is someone else's. The pattern also matches short 8.3
    // names, so the long name is the one checked.
    const auto madeBySave = [&widePrefix](const std::wstring& name) {
      return name.size() == widePrefix.size() + 2 &&
             name.compare(0, widePrefix.size(), widePrefix) == 0 &&
             name.find_first_not_of(L"0123456789abcdefghijklmnopqrstuvwxyz",
                                    widePrefix.size()) == std::wstring::npos;
    };
    do {
      const std::wstring foundName(found.cFileName);
      if (!madeBySave(foundName)) continue;
      // Files only: never a directory, nor a link or other reparse point.
      if (found.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        continue;
      }
      const ULONGLONG written = asTicks(found.ftLastWriteTime);
      if (written > now || now - written < minimumAge) continue;
      RemoveNameItself((WidePath(directory).str() + foundName).c_str(),
                       NameKind::kOwnName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  } catch (...) {
    // Cleaning up is a courtesy; a save never fails for it.
  }
}

void PauseMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

bool RemoveFile(const std::string& path) {
  const WidePath widePath(path);
  // A scanner or backup agent that holds the file without sharing its
  // deletion lets go within the budget, as it does for a save.
  return RetryWhileShared(kChangingBudgetMilliseconds, Refused::kOpen, [&] {
    return RemoveNameItself(widePath.c_str(), NameKind::kEntryFile) ==
           NameRemoval::kRemoved;
  });
}

}  // namespace tavrelo::platform
