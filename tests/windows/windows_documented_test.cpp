// The tests' Windows-documented layer itself: a marked file refuses opens
// until its last handle closes, also one that another process marked; a
// denied path is refused as a real denial is; sleeps, timed waits and the
// tick count keep to timer ticks; waiting locks are granted in arrival
// order and cancelled; a DACL set on a file is kept, goes with it when it
// is renamed, and needs the handle's rights; a symbolic link opens as
// itself and goes alone; a scanner holds a new file without sharing its
// deletion; a POSIX-semantics rename replaces a file readers hold.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win32/nt_status.h"
#include "support/scratch_directory.h"
#include "support/windows_documented.h"

namespace tavrelo::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr LONG kStatusPending = 0x103;
using platform::kStatusAccessDenied;
using platform::kStatusDeletePending;
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using platform::LastNtStatus;

// What a call answered, read at once.
struct Outcome {
  bool succeeded;
  DWORD error;
  LONG status;
};

Outcome Answer(bool succeeded) {
  const DWORD error = GetLastError();
  return {succeeded, error, LastNtStatus()};
}

HANDLE OpenShared(const std::wstring& path, DWORD access,
                  DWORD disposition = OPEN_EXISTING, DWORD flags = 0) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                     flags, nullptr);
}

Outcome OpenAndClose(const std::wstring& path, DWORD disposition) {
  const HANDLE file = OpenShared(path, GENERIC_READ, disposition);
  const Outcome outcome = Answer(file != INVALID_HANDLE_VALUE);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return outcome;
}

bool Mark(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

struct CallOnAMarkedFile {
  const char* name;
  Outcome (*run)(const std::wstring& path, const std::wstring& other);
};

const CallOnAMarkedFile kCallsOnAMarkedFile[] = {
    {"OpenExisting",
     [](const std::wstring& path, const std::wstring&) {
       return OpenAndClose(path, OPEN_EXISTING);
     }},
    {"OpenAlways",
     [](const std::wstring& path, const std::wstring&) {
       return OpenAndClose(path, OPEN_ALWAYS);
     }},
    {"CreateNew",
     [](const std::wstring& path, const std::wstring&) {
       return OpenAndClose(path, CREATE_NEW);
     }},
    {"CreateAlways",
     [](const std::wstring& path, const std::wstring&) {
       return OpenAndClose(path, CREATE_ALWAYS);
     }},
    {"GetFileAttributesW",
     [](const std::wstring& path, const std::wstring&) {
       return Answer(GetFileAttributesW(path.c_str()) !=
                     INVALID_FILE_ATTRIBUTES);
     }},
    {"GetFileAttributesExW",
     [](const std::wstring& path, const std::wstring&) {
       WIN32_FILE_ATTRIBUTE_DATA data{};
       return Answer(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard,
                                          &data) != 0);
     }},
    {"DeleteFileW",
     [](const std::wstring& path, const std::wstring&) {
       return Answer(DeleteFileW(path.c_str()) != 0);
     }},
    {"MoveFileExW onto it",
     [](const std::wstring& path, const std::wstring& other) {
       return Answer(MoveFileExW(other.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING) != 0);
     }},
};

void ExpectRefusedAsDeletePending(const std::wstring& path,
                                  const std::wstring& other) {
  for (const CallOnAMarkedFile& call : kCallsOnAMarkedFile) {
    const Outcome outcome = call.run(path, other);
    EXPECT_FALSE(outcome.succeeded) << call.name;
    EXPECT_EQ(outcome.error, static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << call.name;
    EXPECT_EQ(outcome.status, kStatusDeletePending) << call.name;
  }
}

// Gone: the last handle's close deleted it.
void ExpectGone(const std::wstring& path) {
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

class DeletePendingLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ActiveWindowsProfiles() & kDeletePendingProfile)
        << "run with TAVRELO_WINDOWS_PROFILE=delete-pending";
    scratch_.WriteFile("marked", "marked");
    scratch_.WriteFile("other", "other");
  }
  std::wstring PathOf(const char* name) const {
    return (scratch_.path() / name).wstring();
  }

  ScratchDirectory scratch_;
  const std::wstring path_ = PathOf("marked");
  const std::wstring other_ = PathOf("other");
};

TEST_F(DeletePendingLayer, MarkedFileRefusesEveryCallUntilItsLastHandleCloses) {
  const HANDLE marking = OpenShared(path_, DELETE);
  const HANDLE reading = OpenShared(path_, GENERIC_READ);
  ASSERT_NE(marking, INVALID_HANDLE_VALUE);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(OpenAndClose(path_, OPEN_EXISTING).succeeded) << "not marked";

  ASSERT_TRUE(Mark(marking));
  ExpectRefusedAsDeletePending(path_, other_);
  CloseHandle(marking);
  EXPECT_FALSE(OpenAndClose(path_, OPEN_EXISTING).succeeded)
      << "a handle is still open";
  CloseHandle(reading);

  ExpectGone(path_);
  EXPECT_TRUE(OpenAndClose(path_, CREATE_NEW).succeeded);
}

TEST_F(DeletePendingLayer, DeletionWhileAnotherHandleIsOpenMarksTheFile) {
  const HANDLE reading = OpenShared(path_, GENERIC_READ);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(DeleteFileW(path_.c_str()));
  ExpectRefusedAsDeletePending(path_, other_);
  CloseHandle(reading);
  ExpectGone(path_);
}

TEST_F(DeletePendingLayer, DeleteOnCloseMarksTheFileWhenThatHandleCloses) {
  const HANDLE deleting =
      OpenShared(path_, DELETE, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
  const HANDLE reading = OpenShared(path_, GENERIC_READ);
  ASSERT_NE(deleting, INVALID_HANDLE_VALUE);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(OpenAndClose(path_, OPEN_EXISTING).succeeded) << "not marked";
  CloseHandle(deleting);
  ExpectRefusedAsDeletePending(path_, other_);
  CloseHandle(reading);
  ExpectGone(path_);
}

// The child role: marks the file, says so, and waits to be killed.
[[noreturn]] void HoldMarked(const char* path, const char* readyFile) {
  const std::wstring wide = std::filesystem::path(path).wstring();
  const HANDLE file = OpenShared(wide, DELETE);
  const bool marked = file != INVALID_HANDLE_VALUE && Mark(file);
  std::ofstream(readyFile) << (marked ? "marked" : "not marked");
  for (;;) Sleep(1000);
}

TEST_F(DeletePendingLayer, MarkOfAnotherProcessLastsUntilThatProcessDies) {
  const ScratchDirectory signals;
  const auto ready = signals.path() / "ready";
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring commandLine = std::wstring(L"\"") + program +
                             L"\" --hold-marked \"" + path_ + L"\" \"" +
                             ready.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(program, commandLine.data(), nullptr, nullptr,
                             FALSE, 0, nullptr, nullptr, &startup, &child));
  CloseHandle(child.hThread);
  const auto giveUp = Clock::now() + std::chrono::seconds(20);
  std::string said;
  while (said.empty() && Clock::now() < giveUp) {
    std::this_thread::sleep_for(milliseconds(1));
    if (std::filesystem::exists(ready)) said = signals.ReadFile("ready");
  }
  EXPECT_EQ(said, "marked");

  const Outcome whileHeld = OpenAndClose(path_, OPEN_EXISTING);
  EXPECT_FALSE(whileHeld.succeeded);
  EXPECT_EQ(whileHeld.status, kStatusDeletePending);
  TerminateProcess(child.hProcess, 9);
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hProcess);
  ExpectGone(path_);
}

TEST(DenyAccessToLayer, RefusesOpensAsARealDenialWhileItLasts) {
  ScratchDirectory scratch;
  scratch.WriteFile("denied", "x");
  const std::wstring path = (scratch.path() / "denied").wstring();
  {
    const DenyAccessTo denial((scratch.path() / "denied").string());
    for (const DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS}) {
      const Outcome outcome = OpenAndClose(path, disposition);
      EXPECT_FALSE(outcome.succeeded);
      EXPECT_EQ(outcome.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
      EXPECT_EQ(outcome.status, kStatusAccessDenied);
    }
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_TRUE(OpenAndClose(path, OPEN_EXISTING).succeeded);
}

class TimerTicksLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ActiveWindowsProfiles() & kTimerTicksProfile)
        << "run with TAVRELO_WINDOWS_PROFILE=timer-ticks";
  }
};

// Each of eight waits ends on a later tick than the one before: seven
// ticks at least.
constexpr auto kSevenTicks = std::chrono::microseconds(7 * 15625);

TEST_F(TimerTicksLayer, ShortSleepsAndTimedWaitsLastUntilATick) {
  auto start = Clock::now();
  for (int i = 0; i < 8; ++i) Sleep(1);
  EXPECT_GE(Clock::now() - start, kSevenTicks);

  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  start = Clock::now();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(WaitForSingleObject(event, 1), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  EXPECT_GE(Clock::now() - start, kSevenTicks);

  // A signalled object still ends the wait at once.
  SetEvent(event);
  start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  CloseHandle(event);
}

TEST_F(TimerTicksLayer, TickCountAdvancesATickAtATime) {
  int changes = 0;
  ULONGLONG last = GetTickCount64();
  const auto end = Clock::now() + milliseconds(200);
  while (Clock::now() < end) {
    const ULONGLONG now = GetTickCount64();
    if (now == last) continue;
    ++changes;
    // Whole milliseconds of a whole number of 15.625 ms ticks.
    EXPECT_LT((15625 - now * 1000 % 15625) % 15625, 1000u) << now;
    last = now;
  }
  EXPECT_GE(changes, 5);   // it advances
  EXPECT_LE(changes, 14);  // but not every millisecond
}

// An overlapped handle on one file, with a request of its own.
struct LockingHandle {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED request{};

  explicit LockingHandle(const std::wstring& path)
      : file(OpenShared(path, GENERIC_READ, OPEN_ALWAYS, FILE_FLAG_OVERLAPPED)),
        event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~LockingHandle() {
    CloseHandle(file);
    CloseHandle(event);
  }
  Outcome Lock(DWORD flags = 0) {
    request = OVERLAPPED{};
    request.hEvent = event;
    return Answer(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0,
                             &request) != 0);
  }
  bool GrantedWithin(milliseconds wait) {
    DWORD transferred = 0;
    return WaitForSingleObject(event, static_cast<DWORD>(wait.count())) ==
               WAIT_OBJECT_0 &&
           GetOverlappedResult(file, &request, &transferred, TRUE);
  }
  bool Unlock() {
    OVERLAPPED region{};
    return UnlockFileEx(file, 0, 1, 0, &region) != 0;
  }
};

void ExpectQueued(const Outcome& outcome, const OVERLAPPED& request) {
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.error, static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(static_cast<LONG>(request.Internal), kStatusPending);
}

TEST(QueuedLocksLayer, WaitsAreGrantedInArrivalOrderAndCancelled) {
  ASSERT_TRUE(ActiveWindowsProfiles() & kQueuedLocksProfile)
      << "run with TAVRELO_WINDOWS_PROFILE=queued-locks";
  ScratchDirectory scratch;
  const std::wstring path = (scratch.path() / "locked").wstring();
  LockingHandle first(path), second(path), third(path), other(path);

  ASSERT_TRUE(first.Lock().succeeded);
  ExpectQueued(second.Lock(), second.request);
  ExpectQueued(third.Lock(), third.request);
  const Outcome atOnce = other.Lock(LOCKFILE_FAIL_IMMEDIATELY);
  EXPECT_FALSE(atOnce.succeeded);
  EXPECT_EQ(atOnce.error, static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_FALSE(second.GrantedWithin(milliseconds(50)));

  // Released, the range goes to the first in line at once: not even a
  // request right after the release gets it.
  ASSERT_TRUE(first.Unlock());
  EXPECT_FALSE(other.Lock(LOCKFILE_FAIL_IMMEDIATELY).succeeded);
  EXPECT_TRUE(second.GrantedWithin(milliseconds(5000)));
  EXPECT_FALSE(third.GrantedWithin(milliseconds(50)));
  // Asked again, the first comes after the third.
  ExpectQueued(first.Lock(), first.request);
  ASSERT_TRUE(second.Unlock());
  EXPECT_TRUE(third.GrantedWithin(milliseconds(5000)));
  EXPECT_FALSE(first.GrantedWithin(milliseconds(50)));

  EXPECT_TRUE(CancelIoEx(first.file, &first.request));
  DWORD transferred = 0;
  EXPECT_FALSE(
      GetOverlappedResult(first.file, &first.request, &transferred, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_TRUE(third.Unlock());
}

// The layer's security calls, as GetProcAddress hands them out.
template <typename Function>
Function AclCall(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(
      GetProcAddress(LoadLibraryW(L"advapi32.dll"), name)));
}

DWORD SetProtectedDacl(HANDLE file, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return GetLastError();
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  const DWORD result = AclCall<decltype(&SetSecurityInfo)>("SetSecurityInfo")(
      file, SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
      nullptr, dacl, nullptr);
  LocalFree(descriptor);
  return result;
}

std::wstring DaclAt(const std::wstring& path) {
  const HANDLE file = OpenShared(path, READ_CONTROL);
  if (file == INVALID_HANDLE_VALUE) return L"(no file)";
  alignas(8) unsigned char descriptor[4096];
  DWORD needed = 0;
  const BOOL read = AclCall<decltype(&GetKernelObjectSecurity)>(
      "GetKernelObjectSecurity")(file, DACL_SECURITY_INFORMATION, descriptor,
                                 sizeof descriptor, &needed);
  CloseHandle(file);
  wchar_t* text = nullptr;
  if (!read || !ConvertSecurityDescriptorToStringSecurityDescriptorW(
                   descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                   &text, nullptr)) {
    return L"(unreadable)";
  }
  std::wstring dacl(text);
  LocalFree(text);
  return dacl;
}

TEST(AclLayer, DaclIsKeptCarriedByARenameAndNeedsTheHandlesRights) {
  ASSERT_TRUE(ActiveWindowsProfiles() & kAclProfile)
      << "run with TAVRELO_WINDOWS_PROFILE=acl";
  ScratchDirectory scratch;
  const std::wstring path = (scratch.path() / "kept").wstring();
  const std::wstring moved = (scratch.path() / "moved").wstring();
  constexpr wchar_t kDacl[] = L"D:P(A;;0x1301bf;;;BU)(A;;FA;;;SY)";
  HANDLE file = OpenShared(path, GENERIC_WRITE | READ_CONTROL, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetProtectedDacl(file, kDacl),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));  // no WRITE_DAC
  CloseHandle(file);
  const std::wstring inherited = DaclAt(path);
  EXPECT_NE(inherited, kDacl);

  file = OpenShared(path, WRITE_DAC | FILE_READ_ATTRIBUTES);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetProtectedDacl(file, kDacl), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(file);
  EXPECT_EQ(DaclAt(path), kDacl);
  file = OpenShared(path, FILE_READ_ATTRIBUTES);
  alignas(8) unsigned char descriptor[4096];
  DWORD needed = 0;
  EXPECT_FALSE(
      AclCall<decltype(&GetKernelObjectSecurity)>("GetKernelObjectSecurity")(
          file, DACL_SECURITY_INFORMATION, descriptor, sizeof descriptor,
          &needed));  // no READ_CONTROL
  CloseHandle(file);

  ASSERT_TRUE(MoveFileExW(path.c_str(), moved.c_str(), 0));
  EXPECT_EQ(DaclAt(moved), kDacl);
  // A file made afresh at the old name has the directory's.
  file = OpenShared(path, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(DaclAt(path), inherited);
}

std::string ReadAll(HANDLE file) {
  char bytes[64];
  DWORD read = 0;
  if (!ReadFile(file, bytes, sizeof bytes, &read, nullptr)) return "(failed)";
  return std::string(bytes, read);
}

std::string ReadAt(const std::wstring& path) {
  const HANDLE file = OpenShared(path, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) return "(no file)";
  const std::string bytes = ReadAll(file);
  CloseHandle(file);
  return bytes;
}

bool Listed(const std::wstring& directory, const std::wstring& name) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename() == name) return true;
  }
  return false;
}

struct PlantedLinkCase {
  const char* name;
  bool toDirectory;
  bool posixDeletion;  // FileDispositionInfoEx, else FileDispositionInfo
};

void PrintTo(const PlantedLinkCase& c, std::ostream* out) { *out << c.name; }

class ReparsePointsLayer : public ::testing::TestWithParam<PlantedLinkCase> {};

TEST_P(ReparsePointsLayer, LinkOpensAsItselfAndGoesAlone) {
  ASSERT_TRUE(ActiveWindowsProfiles() & kReparsePointsProfile)
      << "run with TAVRELO_WINDOWS_PROFILE=reparse-points";
  const PlantedLinkCase& c = GetParam();
  ScratchDirectory scratch;
  scratch.WriteFile("target", "target bytes");
  std::filesystem::create_directory(scratch.path() / "directory");
  const std::wstring target =
      (scratch.path() / (c.toDirectory ? "directory" : "target")).wstring();
  const std::wstring link = (scratch.path() / "link").wstring();
  ASSERT_TRUE(PlantSymbolicLink(link, target));
  const DWORD kind =
      c.toDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  EXPECT_EQ(GetFileAttributesW(link.c_str()),
            FILE_ATTRIBUTE_REPARSE_POINT | kind);
  if (!c.toDirectory) {
    EXPECT_EQ(ReadAt(link), "target bytes");  // followed without the flag
  }

  const HANDLE handle = CreateFileW(
      link.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO standard{};
  ASSERT_TRUE(GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                           sizeof tag));
  ASSERT_TRUE(GetFileInformationByHandleEx(handle, FileStandardInfo, &standard,
                                           sizeof standard));
  EXPECT_EQ(tag.FileAttributes, FILE_ATTRIBUTE_REPARSE_POINT | kind);
  EXPECT_EQ(tag.ReparseTag, static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK));
  EXPECT_EQ(standard.Directory != 0, c.toDirectory);
  EXPECT_EQ(standard.EndOfFile.QuadPart, 0);
  EXPECT_EQ(GetFileType(handle), static_cast<DWORD>(FILE_TYPE_DISK));
  wchar_t final[MAX_PATH + 1] = {};
  ASSERT_GT(GetFinalPathNameByHandleW(handle, final, MAX_PATH + 1, 0), 0u);
  EXPECT_TRUE(std::wstring(final).ends_with(L"\\link")) << final;
  EXPECT_EQ(ReadAll(handle), "(failed)") << "read through the link";

  if (c.posixDeletion) {
    DWORD flags = 0x1 | 0x2;  // delete, with POSIX semantics
    EXPECT_TRUE(SetFileInformationByHandle(
        handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &flags,
        sizeof flags));
    EXPECT_FALSE(Listed(scratch.path().wstring(), L"link")) << "not at once";
  } else {
    EXPECT_TRUE(Mark(handle));
    EXPECT_TRUE(Listed(scratch.path().wstring(), L"link"))
        << "gone before its last close";
  }
  CloseHandle(handle);
  EXPECT_FALSE(Listed(scratch.path().wstring(), L"link"));
  EXPECT_EQ(scratch.ReadFile("target"), "target bytes");
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "directory"));

  // DeleteFileW takes the link away too, and only the link.
  ASSERT_TRUE(PlantSymbolicLink(link, target));
  EXPECT_TRUE(DeleteFileW(link.c_str()));
  EXPECT_FALSE(Listed(scratch.path().wstring(), L"link"));
  EXPECT_EQ(scratch.ReadFile("target"), "target bytes");
}

// FileDispositionInfoEx only where the volume has POSIX semantics.
INSTANTIATE_TEST_SUITE_P(
    Links, ReparsePointsLayer,
    ::testing::Values(PlantedLinkCase{"FileClassic", false, false},
                      PlantedLinkCase{"FilePosix", false, true},
                      PlantedLinkCase{"DirectoryClassic", true, false},
                      PlantedLinkCase{"DirectoryPosix", true, true}),
    [](const auto& param) { return std::string(param.param.name); });

// Makes `name` in `directory` with `bytes`, by the calls the layer sees.
std::wstring WriteThroughTheLayer(const ScratchDirectory& directory,
                                  const char* name, const std::string& bytes) {
  const std::wstring path = (directory.path() / name).wstring();
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                        &written, nullptr));
  CloseHandle(file);
  return path;
}

TEST(ScannerLayer, HoldsANewFileAMomentWithoutSharingItsDeletion) {
  // Run apart: the scanner's holds would stand in the other cases' way.
  if ((ActiveWindowsProfiles() & kScannerProfile) == 0) {
    GTEST_SKIP() << "run with TAVRELO_WINDOWS_PROFILE=scanner";
  }
  ScratchDirectory scratch;
  scratch.WriteFile("other", "other");
  const std::wstring other = (scratch.path() / "other").wstring();
  const auto written = Clock::now();
  const std::wstring path = WriteThroughTheLayer(scratch, "scanned", "new");

  // Readers pass; deleting, renaming it and renaming onto it do not.
  EXPECT_EQ(ReadAt(path), "new");
  const Outcome deleting =
      Answer(OpenShared(path, DELETE) != INVALID_HANDLE_VALUE);
  const Outcome replacing = Answer(
      MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0);
  const bool early =
      Clock::now() - written < milliseconds(kScannerHoldMilliseconds);
  if (early) {
    EXPECT_FALSE(deleting.succeeded);
    EXPECT_EQ(deleting.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(replacing.succeeded);
    EXPECT_EQ(replacing.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  // And then it lets go.
  bool released = false;
  for (const auto giveUp = Clock::now() + std::chrono::seconds(5);
       !released && Clock::now() < giveUp;) {
    released = MoveFileExW(other.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING) != 0;
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_TRUE(released);
  EXPECT_EQ(ReadAt(path), "other");
  if (!early) GTEST_SKIP() << "the machine was too slow to see the hold";
}

TEST(PosixRenameLayer, ReplacesAndRemovesWhatReadersHold) {
  ASSERT_TRUE(ActiveWindowsProfiles() & kPosixRenameProfile)
      << "run with TAVRELO_WINDOWS_PROFILE=posix-rename";
  ScratchDirectory scratch;
  scratch.WriteFile("old", "old bytes");
  scratch.WriteFile("new", "new bytes");
  const std::wstring old = (scratch.path() / "old").wstring();
  const std::wstring fresh = (scratch.path() / "new").wstring();
  const HANDLE reader = OpenShared(old, GENERIC_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const HANDLE renaming = OpenShared(fresh, GENERIC_READ | DELETE);
  ASSERT_NE(renaming, INVALID_HANDLE_VALUE);
  DWORD flags = 0;
  ASSERT_TRUE(GetVolumeInformationByHandleW(renaming, nullptr, 0, nullptr,
                                            nullptr, &flags, nullptr, 0));
  EXPECT_NE(flags & 0x400, 0u) << "FILE_SUPPORTS_POSIX_UNLINK_RENAME";

  alignas(FILE_RENAME_INFO) unsigned char
      request[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(wchar_t)]{};
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(request);
  const auto renameTo = [&](DWORD how) {
    std::memcpy(request, &how, sizeof how);
    rename->FileNameLength = static_cast<DWORD>(old.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, old.c_str(), rename->FileNameLength);
    return Answer(SetFileInformationByHandle(
                      renaming,
                      static_cast<FILE_INFO_BY_HANDLE_CLASS>(how == 1 ? 3 : 22),
                      request, sizeof request) != 0);
  };
  // The classic rename fails over an open file, the POSIX one does not.
  const Outcome classic = renameTo(1);
  EXPECT_FALSE(classic.succeeded);
  EXPECT_EQ(classic.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(renameTo(0x1 | 0x2).succeeded);
  wchar_t final[MAX_PATH + 1] = {};
  ASSERT_GT(GetFinalPathNameByHandleW(renaming, final, MAX_PATH + 1, 0), 0u);
  EXPECT_TRUE(std::wstring(final).ends_with(L"\\old")) << final;
  CloseHandle(renaming);
  EXPECT_EQ(ReadAll(reader), "old bytes");
  EXPECT_EQ(ReadAt(old), "new bytes");
  EXPECT_FALSE(std::filesystem::exists(fresh));

  // Removed at once by its handle, while the reader still reads its file.
  const HANDLE deleting = OpenShared(old, DELETE);
  DWORD posix = 0x1 | 0x2;
  EXPECT_TRUE(SetFileInformationByHandle(
      deleting, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &posix,
      sizeof posix));
  EXPECT_FALSE(Listed(scratch.path().wstring(), L"old"));
  CloseHandle(deleting);
  CloseHandle(reader);
}

}  // namespace
}  // namespace tavrelo::testing

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--hold-marked") {
    tavrelo::testing::HoldMarked(argv[2], argv[3]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
