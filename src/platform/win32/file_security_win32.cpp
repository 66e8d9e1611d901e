// A file's own security read through ntdll, which every process has, and
// set through ADVAPI32 only where the replacement's differs.
#include "platform/win32/file_security_win32.h"

#include <atomic>
#include <string_view>

#include "common/fault_injection.h"
#include "platform/win32/nt_status.h"

namespace tavrelo::platform {
namespace {

// ADVAPI32's calls for setting security. The DLL links KERNEL32 alone, so
// they are looked up where a save must set security (never from DllMain),
// with a reference to advapi32.dll taken for that save and given back after
// it: a host that frees the DLL finds no module left behind (advapi32.dll is
// a known DLL, loaded from the system directory whatever the search path
// says). Loading it where the host has not costs milliseconds, so a save
// asks only when the replacement's security differs from the old file's.
// Where any call is missing a save goes on as before, the replacement
// taking the directory's inherited rights.
class SecurityCalls {
 public:
  SecurityCalls() {
    const DWORD error = GetLastError();
    advapi_ = LoadLibraryW(L"advapi32.dll");
    if (advapi_ != nullptr) {
      LookUp("GetSecurityDescriptorControl", getSecurityDescriptorControl);
      LookUp("GetSecurityDescriptorDacl", getSecurityDescriptorDacl);
      LookUp("GetSecurityDescriptorOwner", getSecurityDescriptorOwner);
      LookUp("SetSecurityInfo", setSecurityInfo);
    }
    SetLastError(error);
  }
  ~SecurityCalls() {
    if (advapi_ != nullptr) {
      const DWORD error = GetLastError();
      FreeLibrary(advapi_);
      SetLastError(error);
    }
  }
  SecurityCalls(const SecurityCalls&) = delete;
  SecurityCalls& operator=(const SecurityCalls&) = delete;

  bool available() const {
    return getSecurityDescriptorControl != nullptr &&
           getSecurityDescriptorDacl != nullptr &&
           getSecurityDescriptorOwner != nullptr && setSecurityInfo != nullptr;
  }

  BOOL(WINAPI* getSecurityDescriptorControl)
  (PSECURITY_DESCRIPTOR, PSECURITY_DESCRIPTOR_CONTROL, LPDWORD) = nullptr;
  BOOL(WINAPI* getSecurityDescriptorDacl)
  (PSECURITY_DESCRIPTOR, LPBOOL, PACL*, LPBOOL) = nullptr;
  BOOL(WINAPI* getSecurityDescriptorOwner)
  (PSECURITY_DESCRIPTOR, PSID*, LPBOOL) = nullptr;
  // SetSecurityInfo; its SE_OBJECT_TYPE argument is an enum's DWORD.
  DWORD(WINAPI* setSecurityInfo)
  (HANDLE, DWORD, SECURITY_INFORMATION, PSID, PSID, PACL, PACL) = nullptr;

 private:
  template <typename Function>
  void LookUp(const char* name, Function& function) {
    function = reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(advapi_, name)));
  }

  HMODULE advapi_ = nullptr;
};

constexpr SECURITY_INFORMATION kOwnSecurity =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);

// NtQuerySecurityObject, GetKernelObjectSecurity's own call, and the
// helpers to read its answer.
using QuerySecurity = LONG(WINAPI*)(HANDLE, SECURITY_INFORMATION,
                                    PSECURITY_DESCRIPTOR, ULONG, PULONG);
using DescriptorLength = ULONG(WINAPI*)(PSECURITY_DESCRIPTOR);
using StatusToError = ULONG(WINAPI*)(LONG);
std::atomic<QuerySecurity> querySecurity{nullptr};
std::atomic<DescriptorLength> descriptorLength{nullptr};
std::atomic<StatusToError> statusToError{nullptr};

// Puts the DACL of `descriptor` on the open file (WRITE_DAC), protected
// from the directory's inheritable entries or inheriting them as it was,
// then its owner (WRITE_OWNER) where the caller may set it: only a
// holder of the restore privilege, or one that may take ownership, can
// give a file another owner, and for the others the caller owns the
// replacement, which widens nobody's access but the caller's own, who
// could change the old file already. Both files lie in one directory, so
// an inheriting DACL comes out the same whether SetSecurityInfo takes the
// inherited entries as given or again from the directory. False when the
// DACL could not be set.
bool SetOwnSecurity(HANDLE file, const std::string& descriptor) {
  const SecurityCalls calls;
  if (!calls.available()) return true;  // as before: nothing to set it with
  auto* own = const_cast<char*>(descriptor.data());
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (!calls.getSecurityDescriptorControl(own, &control, &revision) ||
      !calls.getSecurityDescriptorDacl(own, &present, &dacl, &defaulted) ||
      !calls.getSecurityDescriptorOwner(own, &owner, &defaulted)) {
    return false;
  }
  constexpr DWORD kFileObject = 1;  // SE_FILE_OBJECT
  if (present) {
    const SECURITY_INFORMATION protection =
        (control & SE_DACL_PROTECTED) != 0
            ? PROTECTED_DACL_SECURITY_INFORMATION
            : UNPROTECTED_DACL_SECURITY_INFORMATION;
    if (ShouldInjectFault(FallibleCall::kSaving)) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    const DWORD result = calls.setSecurityInfo(
        file, kFileObject, DACL_SECURITY_INFORMATION | protection, nullptr,
        nullptr, dacl, nullptr);
    if (result != ERROR_SUCCESS) {
      SetLastError(result);
      return false;
    }
  }
  if (owner != nullptr) {
    calls.setSecurityInfo(file, kFileObject, OWNER_SECURITY_INFORMATION, owner,
                          nullptr, nullptr, nullptr);
  }
  return true;
}

// What QueryOwnSecurity found.
constexpr LONG kStatusSuccess = 0;
constexpr LONG kStatusNoCalls = 1;  // nothing to read with: none taken
constexpr LONG kStatusFailed = -1;  // the reason is the last error

// Reads the owner and DACL of the open file into `buffer` of `size` bytes;
// `size` becomes the descriptor's own length, or on kStatusBufferTooSmall
// the length it needs.
LONG QueryOwnSecurity(HANDLE file, char* buffer, ULONG& size) {
  const QuerySecurity query =
      NtdllFunction(querySecurity, "NtQuerySecurityObject");
  const DescriptorLength length =
      NtdllFunction(descriptorLength, "RtlLengthSecurityDescriptor");
  if (query == nullptr || length == nullptr) return kStatusNoCalls;
  ULONG needed = 0;
  const LONG status = query(file, kOwnSecurity, buffer, size, &needed);
  if (status >= 0) {
    size = length(buffer);  // only its own bytes, so that two compare
    return kStatusSuccess;
  }
  if (status == kStatusBufferTooSmall) {
    size = needed;
    return status;
  }
  const StatusToError toError =
      NtdllFunction(statusToError, "RtlNtStatusToDosError");
  SetLastError(toError != nullptr ? toError(status) : ERROR_CANT_ACCESS_FILE);
  return kStatusFailed;
}

}  // namespace

bool ReadOwnSecurity(HANDLE file, std::string& descriptor) {
  descriptor.clear();
  ULONG needed = 256;
  for (int attempt = 0; attempt < 3; ++attempt) {
    descriptor.resize(needed);
    const LONG status = QueryOwnSecurity(file, descriptor.data(), needed);
    if (status == kStatusBufferTooSmall) continue;
    descriptor.resize(status == kStatusSuccess ? needed : 0);
    return status != kStatusFailed;
  }
  descriptor.clear();
  return false;
}

bool ApplyOwnSecurity(HANDLE file, const std::string& descriptor) {
  // A file the caller makes in the same directory mostly has the old one's
  // owner and inherited DACL already; read without taking memory, which
  // may have run out.
  alignas(8) char own[1024];
  ULONG size = sizeof own;
  if (QueryOwnSecurity(file, own, size) == kStatusSuccess &&
      std::string_view(own, size) == descriptor) {
    return true;
  }
  return SetOwnSecurity(file, descriptor);
}

}  // namespace tavrelo::platform
