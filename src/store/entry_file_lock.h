// One changing call at a time on a directory's entry file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tavrelo {

// How long a changing call waits for another writer on the same directory
// before it gives up and leaves the entry file as it was. The public header
// documents the same figure as TAVRELO_WRITER_WAIT_MS.
inline constexpr std::uint32_t kWriterLockWaitMilliseconds = 5000;

// Held by a changing call from before it reads the entry file until it has
// replaced or removed it, so that no two changing calls on one directory,
// from any thread, process or machine, overlap and lose each other's change.
// Readers take no lock. Only where the file system answers that it has no
// locks at all does the call go on without one.
class EntryFileLock {
 public:
  // Waits up to kWriterLockWaitMilliseconds.
  explicit EntryFileLock(const std::string& entryFilePath);
  ~EntryFileLock() { platform::ReleaseWriterLock(lock_); }
  EntryFileLock(const EntryFileLock&) = delete;
  EntryFileLock& operator=(const EntryFileLock&) = delete;

  // False when another writer held the lock for the whole wait, or the lock
  // file cannot be used: the call must give up without touching the file.
  bool acquired() const {
    return status_ == platform::LockStatus::kLocked ||
           status_ == platform::LockStatus::kNoLocks ||
           status_ == platform::LockStatus::kNoDirectory;
  }

  // True when no other writer can run until this one ends, so that the
  // names beside the entry file are this call's alone.
  bool exclusive() const { return status_ == platform::LockStatus::kLocked; }

  platform::LockStatus status() const { return status_; }
  // Why the lock file cannot be used, when status() is kRefused.
  platform::LockRefusal refusal() const { return lock_.refusal; }

 private:
  platform::WriterLock lock_;
  platform::LockStatus status_ = platform::LockStatus::kBusy;
};

}  // namespace tavrelo
