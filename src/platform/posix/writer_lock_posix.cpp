// POSIX writer lock: an open-file-description lock on a lock file beside the
// entry file.
//
// Why this kind of lock: classic fcntl record locks belong to the process,
// so they would not keep two threads of one process apart, and any close of
// the file by the process (another thread's, say) drops them. flock locks
// belong to the open file too, but some network file systems keep them on
// the client. Open-file-description locks (F_OFD_SETLK) belong to the open
// file, so every call, with a descriptor of its own, excludes every other;
// and they are record locks, which NFS carries to its server and SMB mounts
// as byte-range locks, so writers on other machines are excluded as well.
//
// The lock file is removed by its holder while it still holds the lock. A
// writer waiting on the removed file then gets a lock that guards nothing,
// so every writer checks, once it holds the lock, that the path still names
// the file it locked, and starts again when it does not.
//
// Users who share a directory share its lock file, whoever made it: a lock
// file a writer creates gets the entry file's rights to write it and its
// group, and one that cannot be opened, or is no regular file, stops the
// changing call rather than let it go on unlocked. Only a file system that
// answers that it has no locks at all lets writers go on without one; the
// lock file a writer made there goes again at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/fault_injection.h"
#include "platform/platform.h"

namespace tavrelo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Waiters poll: a blocking wait cannot be bounded without a signal or a
// thread, which a library must not impose on its host. Short pauses keep a
// waiter from being passed over again and again by a writer that saves in a
// loop; the jitter keeps waiters from polling in step.
constexpr long kLongestPauseMicroseconds = 2000;

// A lock file that another user created no longer ago than this may still
// be on its way to the entry file's permissions (see OpenUpLikeGuarded):
// refused access to it is waited out, not taken as lasting. Either way
// round, for a file server whose clock is a little off.
constexpr std::int64_t kYoungFileNanoseconds = 2'000'000'000;

void PauseMicroseconds(long microseconds) {
  timespec pause{0, microseconds * 1000};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// Takes the lock without waiting: 0, or -1 with errno.
int TryLock(int fd) {
  if (FileLocksSimulatedMissing()) {
    errno = ENOLCK;
    return -1;
  }
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;  // from 0, the whole file
#ifdef F_OFD_SETLK
  return ::fcntl(fd, F_OFD_SETLK, &region);
#else
  errno = ENOLCK;  // a system without these locks: go on unlocked
  return -1;
#endif
}

bool IsHeldByAnother(int error) { return error == EAGAIN || error == EACCES; }

// The lock call's definite answers that the file system has no locks:
// ENOLCK (NFS without its lock service), EOPNOTSUPP, and ENOSYS (a file
// system that implements no lock operation). Not EINVAL: a kernel older
// than these locks (Linux before 3.15) answers so, and it has other locks
// that other writers may rely on, so going on unlocked could overlap them.
bool MeansNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

bool SameFile(const struct stat& left, const struct stat& right) {
  return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

// Whether `path` still names the file that `opened` describes.
bool StillNamed(const std::string& path, const struct stat& opened) {
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && SameFile(named, opened);
}

bool IsRecent(const timespec& time, const timespec& now) {
  const std::int64_t age =
      (static_cast<std::int64_t>(now.tv_sec) - time.tv_sec) * 1'000'000'000 +
      (now.tv_nsec - time.tv_nsec);
  return age > -kYoungFileNanoseconds && age < kYoungFileNanoseconds;
}

// Whether a lock file whose opening was refused (EACCES) may yet open within
// the wait: it has gone or changed since, has been opened up meanwhile, or
// is young, made so lately that its creator may still be opening it up
// (both its times are new then; a file whose content time is old was made
// long ago, whatever has changed it since). Otherwise its state is settled,
// and waiting would change nothing.
bool MayBecomeOpenable(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK,
                  AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) {
    return true;
  }
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
    return true;  // the next attempt sees what is there now
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return IsRecent(named.st_mtim, now) && IsRecent(named.st_ctim, now);
}

// Gives the lock file this call has just created the rights that the
// guarded file grants to read and write it (it keeps what the umask left
// it besides), and that file's group and, for root, its owner, as a save
// does: everyone who may change the guarded file can then open the lock
// file. Where there is no guarded file yet, the lock file is made as the
// entry file will be, 0666 less the umask. A change that the caller may
// not make (another group than its own) is left out.
void OpenUpLikeGuarded(int fd, const struct stat& created,
                       const std::string& guardedPath) {
  struct stat guarded {};
  if (guardedPath.empty() || ::stat(guardedPath.c_str(), &guarded) != 0 ||
      !S_ISREG(guarded.st_mode)) {
    return;
  }
  const bool otherOwner = guarded.st_uid != created.st_uid;
  const bool otherGroup = guarded.st_gid != created.st_gid;
  if (otherOwner || otherGroup) {
    const uid_t owner = otherOwner ? guarded.st_uid : static_cast<uid_t>(-1);
    const gid_t group = otherGroup ? guarded.st_gid : static_cast<gid_t>(-1);
    // Only root may give a file away; anyone may give it a group of theirs.
    if (::fchown(fd, owner, group) != 0 && otherOwner && otherGroup) {
      ::fchown(fd, static_cast<uid_t>(-1), group);
    }
  }
  // After the owner: changing it may clear bits of the mode.
  const mode_t wanted = (created.st_mode | guarded.st_mode) & 0666;
  if (wanted != (created.st_mode & 07777)) ::fchmod(fd, wanted);
}

// Removes the lock file this call created and could not lock, so that a
// file system without locks is left as it was found.
void RemoveCreated(const std::string& path, const struct stat& created) {
  if (StillNamed(path, created)) ::unlink(path.c_str());
}

LockRefusal RefusalOfOpen(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return LockRefusal::kNoAccess;
    case ELOOP:
    case EISDIR:
    case ENXIO:
    case ENODEV:
      return LockRefusal::kNotAFile;
    default:
      return LockRefusal::kOtherError;
  }
}

// One attempt to open the lock file.
struct OpenAttempt {
  enum Outcome {
    kOpened,   // `fd` and `opened` are the lock file's
    kRaced,    // it came or went meanwhile: try again at once
    kWait,     // it may become usable: try again after a pause
    kRefused,  // `refusal` says why it cannot be used
    kNoDirectory,
  };
  Outcome outcome = kRefused;
  int fd = -1;
  bool created = false;
  struct stat opened {};
  LockRefusal refusal = LockRefusal::kNone;
};

OpenAttempt Refusal(LockRefusal why) {
  OpenAttempt attempt;
  attempt.refusal = why;
  return attempt;
}

OpenAttempt WithOutcome(OpenAttempt::Outcome outcome) {
  OpenAttempt attempt;
  attempt.outcome = outcome;
  return attempt;
}

// Opens an existing lock file without creating one, or else creates it
// where nothing is, so that the call knows whether the file is its own.
// Never blocks, follows no symbolic link, and opens nothing but a regular
// file: what is there is looked at first, so that no pipe or device is ever
// opened. Only the right to write is asked for, as the lock needs and as
// changing the entry file does.
OpenAttempt OpenLockFile(const std::string& path,
                         const std::string& guardedPath) {
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  struct stat named {};
  OpenAttempt attempt;
  if (::lstat(path.c_str(), &named) == 0) {
    if (!S_ISREG(named.st_mode)) return Refusal(LockRefusal::kNotAFile);
    attempt.fd = ::open(path.c_str(), kFlags);
    if (attempt.fd < 0) {
      const int error = errno;
      if (error == ENOENT || error == EINTR) {
        return WithOutcome(OpenAttempt::kRaced);  // removed by its holder
      }
      if (error == EAGAIN) return WithOutcome(OpenAttempt::kWait);  // a lease
      if (error == EACCES && MayBecomeOpenable(path)) {
        return WithOutcome(OpenAttempt::kWait);
      }
      return Refusal(RefusalOfOpen(error));
    }
  } else if (errno == ENOENT) {
    attempt.fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (attempt.fd < 0) {
      const int error = errno;
      if (error == EEXIST || error == EINTR) {
        return WithOutcome(OpenAttempt::kRaced);  // another writer's, new
      }
      if (error == ENOENT || error == ENOTDIR) {
        return WithOutcome(OpenAttempt::kNoDirectory);
      }
      return Refusal(RefusalOfOpen(error));
    }
    attempt.created = true;
  } else if (errno == ENOTDIR) {
    return WithOutcome(OpenAttempt::kNoDirectory);
  } else {
    return Refusal(RefusalOfOpen(errno));
  }
  if (::fstat(attempt.fd, &attempt.opened) != 0 ||
      !S_ISREG(attempt.opened.st_mode)) {
    ::close(attempt.fd);
    return Refusal(LockRefusal::kNotAFile);
  }
  if (attempt.created) {
    OpenUpLikeGuarded(attempt.fd, attempt.opened, guardedPath);
  }
  attempt.outcome = OpenAttempt::kOpened;
  return attempt;
}

LockStatus Refused(WriterLock& lock, LockRefusal why) {
  lock.refusal = why;
  return LockStatus::kRefused;
}

}  // namespace

LockStatus AcquireWriterLock(const std::string& lockPath,
                             std::uint32_t waitMilliseconds, WriterLock& lock) {
  lock.handle = -1;
  lock.refusal = LockRefusal::kNone;
  lock.path = lockPath;  // may throw: before anything is opened
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(waitMilliseconds);
  // Jitter from the stack address and the clock: no shared state.
  unsigned jitter = static_cast<unsigned>(
      reinterpret_cast<std::uintptr_t>(&lock) ^
      static_cast<std::uintptr_t>(Clock::now().time_since_epoch().count()));
  long pause = 100;
  for (;;) {
    OpenAttempt attempt = OpenLockFile(lockPath, lock.guardedPath);
    switch (attempt.outcome) {
      case OpenAttempt::kNoDirectory:
        return LockStatus::kNoDirectory;
      case OpenAttempt::kRefused:
        return Refused(lock, attempt.refusal);
      case OpenAttempt::kRaced:
        if (Clock::now() >= deadline) return LockStatus::kBusy;
        continue;
      case OpenAttempt::kWait:
        break;
      case OpenAttempt::kOpened: {
        const int fd = attempt.fd;
        if (TryLock(fd) == 0) {
          if (StillNamed(lockPath, attempt.opened)) {
            lock.handle = fd;
            return LockStatus::kLocked;
          }
          ::close(fd);  // removed by the writer before: take the new one
          if (Clock::now() >= deadline) return LockStatus::kBusy;
          continue;
        }
        const int error = errno;
        if (error != EINTR && !IsHeldByAnother(error)) {
          // One that another writer may hold in a way this one cannot see
          // stays as it is; one this call made is its own to remove.
          if (attempt.created) RemoveCreated(lockPath, attempt.opened);
          ::close(fd);
          return MeansNoLocks(error) ? LockStatus::kNoLocks
                                     : Refused(lock, LockRefusal::kOtherError);
        }
        ::close(fd);
        break;
      }
    }
    if (Clock::now() >= deadline) return LockStatus::kBusy;
    jitter = jitter * 1103515245u + 12345u;
    PauseMicroseconds(pause / 2 + static_cast<long>((jitter >> 16) % pause));
    if (pause < kLongestPauseMicroseconds) pause *= 2;
  }
}

void ReleaseWriterLock(WriterLock& lock) noexcept {
  if (lock.handle < 0) return;
  const int fd = static_cast<int>(lock.handle);
  // Removed before the lock is dropped, so that no writer can lock this file
  // and find it still named; and only while the name leads to it, since a
  // file put there by someone else is not this call's to remove.
  struct stat held {};
  if (::fstat(fd, &held) == 0 && StillNamed(lock.path, held)) {
    ::unlink(lock.path.c_str());
  }
  ::close(fd);
  lock.handle = -1;
}

}  // namespace tavrelo::platform
