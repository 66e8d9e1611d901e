// Readers stepping aside for a save that waits for them. A classic rename
// (Wine, FAT and exFAT, shares, Windows before 10 1607) fails while any
// handle holds the target, and readers that count in a loop hold it nearly
// all the time: the gaps between their handles are too short for the
// rename to find one. A save whose rename they refuse makes a named event
// for the file; a reading call that finds it waits, at most its own short
// budget, until the save has renamed or given up. A save that nobody holds
// up makes nothing, and a reading call pays one look-up of a kernel
// object's name, no request to the file system.
#pragma once

#include <windows.h>

namespace tavrelo::platform {

// Held by a save while it replaces the file at `path`; the event, once
// asked for, is set and closed when the save is done either way.
class WaitingSave {
 public:
  explicit WaitingSave(const wchar_t* path) : path_(path) {}
  ~WaitingSave();
  WaitingSave(const WaitingSave&) = delete;
  WaitingSave& operator=(const WaitingSave&) = delete;

  // After a rename that other handles refused: readers that come now wait.
  // Leaves the last error as it was.
  void AskReadersToStepAside();

 private:
  const wchar_t* path_;
  bool asked_ = false;
  HANDLE event_ = nullptr;
};

// Before a reading call opens the file at `path`: waits while a save waits
// for readers, at most `budgetMilliseconds`. Leaves the last error as it
// was.
void StepAsideForWaitingSave(const wchar_t* path, DWORD budgetMilliseconds);

}  // namespace tavrelo::platform
