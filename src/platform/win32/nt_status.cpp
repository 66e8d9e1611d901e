// The thread's last NT status, read through ntdll's RtlGetLastNtStatus,
// found at run time so that the DLL imports nothing beyond KERNEL32.
#include "platform/win32/nt_status.h"

#include <windows.h>

#include <atomic>

namespace tavrelo::platform {
namespace {

using NtStatus = LONG;
using GetLastNtStatus = NtStatus(WINAPI*)();

// Looked up once; a race only looks it up twice. Every Windows the DLL runs
// on, and Wine, has the function, and every failing file call leaves its
// status where it reads it (RtlNtStatusToDosError keeps it).
GetLastNtStatus LastNtStatusFunction() {
  static std::atomic<GetLastNtStatus> found{nullptr};
  GetLastNtStatus function = found.load(std::memory_order_acquire);
  if (function != nullptr) return function;
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  function = reinterpret_cast<GetLastNtStatus>(reinterpret_cast<void (*)()>(
      GetProcAddress(ntdll, "RtlGetLastNtStatus")));
  found.store(function, std::memory_order_release);
  return function;
}

}  // namespace

long LastNtStatus() {
  const DWORD error = GetLastError();
  const GetLastNtStatus lastNtStatus = LastNtStatusFunction();
  const long status = lastNtStatus != nullptr ? lastNtStatus() : 0;
  SetLastError(error);  // the look-up may have set another
  return status;
}

bool LastErrorIsDeletePending() {
  return GetLastError() == ERROR_ACCESS_DENIED &&
         LastNtStatus() == kStatusDeletePending;
}

}  // namespace tavrelo::platform
