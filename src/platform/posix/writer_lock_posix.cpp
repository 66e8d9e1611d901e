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
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/fault_injection.h"
#include "platform/platform.h"

namespace tavrelo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Waiters poll: a blocking wait cannot be bounded without a signal or a
// thread, which a library must not impose on its host. Short pauses keep a
// waiter from being passed over again and again by a writer that saves in a
// loop; the jitter keeps waiters from polling in step.
constexpr long kLongestPauseMicroseconds = 2000;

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

// The lock call's definite answers that the file system has no locks.
bool MeansNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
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

LockStatus Refused(WriterLock& lock, LockRefusal why) {
  lock.refusal = why;
  return LockStatus::kRefused;
}

// Whether `path` still names the file open as `fd`.
bool StillNamed(const std::string& path, const struct stat& opened) {
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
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
    // Never blocks, follows no symbolic link, and takes only a regular file.
    const int fd =
        ::open(lockPath.c_str(),
               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOENT || errno == ENOTDIR) return LockStatus::kNoDirectory;
      return Refused(lock, RefusalOfOpen(errno));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return Refused(lock, LockRefusal::kNotAFile);
    }
    if (TryLock(fd) == 0) {
      if (StillNamed(lockPath, opened)) {
        lock.handle = fd;
        return LockStatus::kLocked;
      }
      ::close(fd);  // removed by the writer before: take the new one
    } else {
      const int error = errno;
      if (error != EINTR && !IsHeldByAnother(error)) {
        // Left as it is: another writer may hold it in a way this one
        // cannot see.
        ::close(fd);
        return MeansNoLocks(error) ? LockStatus::kNoLocks
                                   : Refused(lock, LockRefusal::kOtherError);
      }
      ::close(fd);
    }
    if (Clock::now() >= deadline) return LockStatus::kBusy;
    jitter = jitter * 1103515245u + 12345u;
    PauseMicroseconds(pause / 2 + static_cast<long>((jitter >> 16) % pause));
    if (pause < kLongestPauseMicroseconds) pause *= 2;
  }
}

void ReleaseWriterLock(WriterLock& lock) noexcept {
  if (lock.handle < 0) return;
  // Removed before the lock is dropped, so that no writer can lock this file
  // and find it still named.
  ::unlink(lock.path.c_str());
  ::close(static_cast<int>(lock.handle));
  lock.handle = -1;
}

}  // namespace tavrelo::platform
