// A seam through which tests make the backends' system calls fail.
//
// Each backend asks ShouldInjectFault() before every system call whose failure
// makes an operation fail (or, for a few, makes it do without something);
// when it answers true the backend behaves as if the call had failed with an
// I/O error. Production code never arms it.
#pragma once

namespace tavrelo::platform {

// The two kinds of fallible call, armed and counted apart: a test of a save's
// calls is not thrown off by the reads before the save, nor a test of the
// reads by the save after them.
enum class FallibleCall {
  // A save's: probing the target, creating, writing, flushing, closing and
  // moving the new file, carrying over its owner and ACL.
  kSaving,
  // Opening a file for reading, and each read from it: every function's.
  kReading,
};

// Makes the `callNumber`-th fallible call of `kind` from now on fail (counted
// from 1); with `persistent`, that call and every later one of that kind
// fail.
void InjectFaultAtCall(int callNumber, bool persistent,
                       FallibleCall kind = FallibleCall::kSaving);

// Disarms the seam and resets the count.
void ClearInjectedFaults();

// The fallible calls of the kind armed made since the seam was armed (0 once
// it is cleared).
int FallibleCallsMade();

// Counts one fallible call of `kind`, while a fault of that kind is armed,
// and says whether it is to fail. Unarmed, it only reads one flag.
bool ShouldInjectFault(FallibleCall kind);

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
