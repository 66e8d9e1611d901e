// The thread's last NT status, read through ntdll's RtlGetLastNtStatus, and
// the look-up of ntdll's functions.
#include "platform/win32/nt_status.h"

#include <windows.h>

#include <atomic>

namespace tavrelo::platform {
namespace {

using NtStatus = LONG;
using GetLastNtStatus = NtStatus(WINAPI*)();

// Every Windows the DLL runs on, and Wine, has the function, and every
// failing file call leaves its status where it reads it
// (RtlNtStatusToDosError keeps it).
std::atomic<GetLastNtStatus> lastNtStatusFunction{nullptr};

}  // namespace

NtdllProcedure FindNtdllProcedure(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<NtdllProcedure>(GetProcAddress(ntdll, name));
}

long LastNtStatus() {
  const DWORD error = GetLastError();
  const GetLastNtStatus lastNtStatus =
      NtdllFunction(lastNtStatusFunction, "RtlGetLastNtStatus");
  const long status = lastNtStatus != nullptr ? lastNtStatus() : 0;
  SetLastError(error);  // the look-up may have set another
  return status;
}

bool LastErrorIsDeletePending() {
  return GetLastError() == ERROR_ACCESS_DENIED &&
         LastNtStatus() == kStatusDeletePending;
}

}  // namespace tavrelo::platform
