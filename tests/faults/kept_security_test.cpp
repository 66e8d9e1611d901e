// A save keeps the entry file's own DACL, protected from the directory's
// inheritable entries or inheriting them as it was: the replacement takes
// it before it takes the name. Under Wine only with the layer's kept
// descriptors (TAVRELO_WINDOWS_PROFILE=acl): Wine 8 keeps no DACL.
#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "fault_support.h"
#include "support/windows_documented.h"

namespace tavrelo::testing {
namespace {

// The security calls as the library finds them, through GetProcAddress:
// the layer's where it keeps descriptors.
template <typename Function>
Function SecurityCall(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(
      GetProcAddress(LoadLibraryW(L"advapi32.dll"), name)));
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") !=
         nullptr;
}

HANDLE OpenEntryFile(const ScratchDirectory& directory, DWORD access) {
  const std::string path = directory.EntryFilePath();
  const std::wstring wide(path.begin(), path.end());
  return CreateFileW(wide.c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// Sets the DACL of `sddl` on the entry file, protected as its "P" says.
void SetDacl(const ScratchDirectory& directory, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      sddl, SDDL_REVISION_1, &descriptor, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  const HANDLE file = OpenEntryFile(directory, READ_CONTROL | WRITE_DAC);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const auto setSecurityInfo =
      SecurityCall<decltype(&SetSecurityInfo)>("SetSecurityInfo");
  const DWORD result = setSecurityInfo(
      file, SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION),
      nullptr, nullptr, dacl, nullptr);
  CloseHandle(file);
  LocalFree(descriptor);
  ASSERT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
}

// The entry file's DACL in SDDL ("D:P(...)" when protected).
std::wstring DaclOf(const ScratchDirectory& directory) {
  const HANDLE file = OpenEntryFile(directory, READ_CONTROL);
  if (file == INVALID_HANDLE_VALUE) return L"(no file)";
  const auto getKernelObjectSecurity =
      SecurityCall<decltype(&GetKernelObjectSecurity)>(
          "GetKernelObjectSecurity");
  alignas(8) unsigned char descriptor[4096];
  DWORD needed = 0;
  const BOOL read = getKernelObjectSecurity(
      file, DACL_SECURITY_INFORMATION, descriptor, sizeof descriptor, &needed);
  CloseHandle(file);
  if (!read) return L"(unreadable)";
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
          nullptr)) {
    return L"(no SDDL)";
  }
  std::wstring dacl(text);
  LocalFree(text);
  return dacl;
}

struct KeptDacl {
  const char* name;
  const wchar_t* sddl;
  const wchar_t* mark;  // what only the DACL set shows
};

// An installer's DACL for a file shared by the machine's users (Users:
// Modify), cut off from the directory's, and one that inherits besides.
const KeptDacl kKeptDacls[] = {
    {"Protected", L"D:P(A;;0x1301bf;;;BU)(A;;FA;;;BA)(A;;FA;;;SY)", L"D:P"},
    {"Inheriting", L"D:AI(A;;0x1301bf;;;BU)(A;ID;FA;;;BA)", L"0x1301bf;;;BU"},
};

const std::string kOther = EntryBytes("other", "bytes", "", "K", "1");

struct Save {
  const char* name;
  int (*run)(const std::u16string& directory);
  int result;
};

const Save kSaves[] = {
    {"Add", AddVictim, 0},
    {"Delete", DeleteVictim, 1},  // the victim, the other entry kept
};

TEST(KeptSecurity, SaveKeepsTheFilesOwnDaclAndItsProtection) {
  if (UnderWine() && (ActiveWindowsProfiles() & kAclProfile) == 0) {
    GTEST_SKIP() << "Wine keeps no DACL: run with TAVRELO_WINDOWS_PROFILE=acl";
  }
  for (const KeptDacl& kept : kKeptDacls) {
    for (const Save& save : kSaves) {
      SCOPED_TRACE(std::string(kept.name) + " " + save.name);
      ScratchDirectory directory;
      directory.WriteFile("mlovrtq.dat", kOther + VictimLines());
      const std::wstring inherited = DaclOf(directory);
      SetDacl(directory, kept.sddl);
      const std::wstring before = DaclOf(directory);
      ASSERT_NE(before, inherited);
      ASSERT_NE(before.find(kept.mark), std::wstring::npos);
      EXPECT_EQ(save.run(directory.Wide()), save.result);
      EXPECT_EQ(DaclOf(directory), before);
    }
  }
}

}  // namespace
}  // namespace tavrelo::testing
#endif
