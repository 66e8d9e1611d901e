// A seam through which tests make the backends' system calls fail.
//
// Each backend asks ShouldInjectFault() before every system call whose failure
// makes an operation fail; when it answers true the backend behaves as if the
// call had failed with an I/O error. Production code never arms it.
#pragma once

namespace tavrelo::platform {

// Makes the `callNumber`-th fallible call from now on fail (counted from 1);
// with `persistent`, that call and every later one fail.
void InjectFaultAtCall(int callNumber, bool persistent);

// Disarms the seam and resets the count.
void ClearInjectedFaults();

// The fallible calls made since the seam was last armed or cleared.
int FallibleCallsMade();

// Counts one fallible call and says whether it is to fail.
bool ShouldInjectFault();

// Makes every lock call answer as a file system without locks does (a
// separate switch: a missing lock is not a failure, a save goes on without).
void SimulateMissingFileLocks(bool missing);
bool FileLocksSimulatedMissing();

// Makes the Win32 backend answer the requests of newer Windows (a rename or
// a delete with POSIX semantics, a rename by handle) as an older system or
// file system does, so that the older ways are tested where the newer work.
void SimulateOlderWindows(bool older);
bool OlderWindowsSimulated();

}  // namespace tavrelo::platform
