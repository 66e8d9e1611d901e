// Telling a file about to be deleted from a real denial, which Win32 calls
// both answer with ERROR_ACCESS_DENIED; and ntdll's functions, found at run
// time so that the DLL imports nothing beyond KERNEL32.
#pragma once

#include <atomic>

namespace tavrelo::platform {

using NtdllProcedure = void (*)();

// The ntdll function `name`, or nullptr where the system has none. ntdll is
// in every process and never unloaded, so the address stays good.
NtdllProcedure FindNtdllProcedure(const char* name);

// FindNtdllProcedure once per `cache`: a race only looks it up twice.
template <typename Function>
Function NtdllFunction(std::atomic<Function>& cache, const char* name) {
  Function function = cache.load(std::memory_order_acquire);
  if (function != nullptr) return function;
  function = reinterpret_cast<Function>(FindNtdllProcedure(name));
  cache.store(function, std::memory_order_release);
  return function;
}

inline constexpr long kStatusAccessDenied = static_cast<long>(0xC0000022);
inline constexpr long kStatusDeletePending = static_cast<long>(0xC0000056);

// The NT status behind the calling thread's last error (RtlGetLastNtStatus,
// found at run time); 0 where the system does not say. Must come right
// after the call that failed; leaves the last error as it was.
long LastNtStatus();

// Whether the calling thread's last error is ERROR_ACCESS_DENIED for a file
// marked for deletion (NT status STATUS_DELETE_PENDING), which goes when
// its last handle closes; false for a real denial (STATUS_ACCESS_DENIED),
// any other error, or where the system does not say. Reads the thread's
// last NT status, so it must come right after the call that failed; it
// leaves the last error as it was.
bool LastErrorIsDeletePending();

}  // namespace tavrelo::platform
