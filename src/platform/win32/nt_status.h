// Telling a file about to be deleted from a real denial, which Win32 calls
// both answer with ERROR_ACCESS_DENIED.
#pragma once

namespace tavrelo::platform {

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
