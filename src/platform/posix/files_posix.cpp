// POSIX file services: whole-file reads and atomic replacement by rename.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>  // renameat2
#include <ctime>
#include <memory>
#include <random>

#include "common/fault_injection.h"
#include "platform/platform.h"

namespace tavrelo::platform {
namespace {

constexpr FallibleCall kSaving = FallibleCall::kSaving;
constexpr FallibleCall kReading = FallibleCall::kReading;

// Each fallible system call asks here first, so that tests can make any one
// of them fail as if the disk had.
bool InjectedFailure(FallibleCall kind) {
  if (!ShouldInjectFault(kind)) return false;
  errno = EIO;
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `prefix` and two characters of [0-9a-z]: enough names for the few saves
// that run at once without a lock, short enough to fit where the entry
// file's name does.
constexpr char kTemporaryDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kTemporaryDigitCount = 2;

std::string UniqueTemporaryPath(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::minstd_rand random(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid()));
  const unsigned pick = static_cast<unsigned>(random()) ^ counter.fetch_add(1);
  std::string path = prefix;
  path += kTemporaryDigits[pick % 36];
  path += kTemporaryDigits[(pick / 36) % 36];
  return path;
}

// Whether `name` is one that UniqueTemporaryPath makes from `prefix`.
bool IsUniqueTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTemporaryDigitCount ||
      name.substr(0, prefix.size()) != prefix) {
    return false;
  }
  const std::string_view digits(kTemporaryDigits, sizeof kTemporaryDigits - 1);
  return name.find_first_not_of(digits, prefix.size()) ==
         std::string_view::npos;
}

// The calls that make a save durable, each reported as it returns.
ssize_t WriteSome(int fd, const char* data, std::size_t size) {
  const ssize_t written = ::write(fd, data, size);
  ReportFileCall(FileCall::kWrite, written >= 0);
  return written;
}

bool SyncToDisk(int fd, FileCall call) {
  return ReportFileCall(call, ::fsync(fd) == 0);
}

int ReportedMove(FileCall call, int result) {
  ReportFileCall(call, result == 0);
  return result;
}

#ifdef RENAME_NOREPLACE
// renameat2 refusing to replace; EINVAL, as where the file system lacks
// it, when the tests ask.
int RenameWithoutReplacing(const char* from, const char* to) {
  if (OlderRenameSimulated()) {
    errno = EINVAL;
    return -1;
  }
  return ReportedMove(
      FileCall::kRenameNoReplace,
      ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}
#endif

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written =
        InjectedFailure(kSaving) ? -1 : WriteSome(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The new file must not be more writable than the old one, and a caller who
// could not have opened the old one for writing must not replace it. Root
// passes every permission check, so a file without any write bit counts as
// read-only for everyone.
bool TargetMayBeReplaced(const std::string& targetPath,
                         PendingReplacement& pending) {
  struct stat status {};
  const bool found =
      !InjectedFailure(kSaving) && ::stat(targetPath.c_str(), &status) == 0;
  if (!found || CachedNotFoundSimulated()) {
    if (!found && errno != ENOENT) return false;
    pending.targetExisted = false;
    return true;
  }
  if (!S_ISREG(status.st_mode)) return false;
  if ((status.st_mode & 0222) == 0) return false;
  if (InjectedFailure(kSaving) || ::access(targetPath.c_str(), W_OK) != 0) {
    return false;
  }
  pending.targetExisted = true;
  pending.preservedMode = status.st_mode & 07777;
  if (status.st_uid != ::geteuid()) pending.preservedOwner = status.st_uid;
  if (status.st_gid != ::getegid()) pending.preservedGroup = status.st_gid;
  return true;
}

// The old file's access ACL, as the kernel stores it, goes to the new file:
// with an ACL, the group bits of the mode hold its mask, not the owning
// group's rights, so the mode alone would give that group the mask's rights.
// Where the ACL cannot be carried over, the new file drops the group bits,
// granting no one more than the old file did.
void CarryAccessAcl(const std::string& targetPath, int fd, mode_t mode) {
  static constexpr char kAccessAcl[] = "system.posix_acl_access";
  char acl[4096];  // 8 bytes an entry: far more entries than anyone sets
  const ssize_t size =
      ::lgetxattr(targetPath.c_str(), kAccessAcl, acl, sizeof acl);
  if (size < 0 && (errno == ENODATA || errno == ENOTSUP)) return;  // none
  if (size >= 0 && !InjectedFailure(kSaving) &&
      ::fsetxattr(fd, kAccessAcl, acl, static_cast<std::size_t>(size), 0) ==
          0) {
    return;
  }
  ::fchmod(fd, mode & ~static_cast<mode_t>(070));
}

// Moves the temporary file to the target: 0, or -1 with errno. Over a
// target that existed when the save began; else only where none has
// appeared since (EEXIST), by a rename that refuses to replace, or where
// the file system lacks it, by a hard link, or failing that as before.
int MoveIntoPlace(const PendingReplacement& pending) {
  const char* from = pending.temporaryPath.c_str();
  const char* to = pending.targetPath.c_str();
  if (pending.targetExisted) {
    return ReportedMove(FileCall::kRename, ::rename(from, to));
  }
#ifdef RENAME_NOREPLACE
  if (RenameWithoutReplacing(from, to) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  if (ReportedMove(FileCall::kLink, ::link(from, to)) == 0) {
    ::unlink(from);
    return 0;
  }
  if (errno == EEXIST) return -1;
  return ReportedMove(FileCall::kRename, ::rename(from, to));
}

}  // namespace

ReadStatus OpenForReading(const std::string& path, std::intptr_t& handle,
                          std::uint64_t& size, ReplacementAccess* access) {
  // Whether the file may be replaced is a look at its mode, made later.
  if (access != nullptr) access->granted = false;
  if (access != nullptr && CachedNotFoundSimulated()) {
    return ReadStatus::kNotFound;
  }
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer forever.
  int fd;
  do {
    fd = InjectedFailure(kReading)
             ? -1
             : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::kNotFound;
    return errno == EACCES || errno == EPERM ? ReadStatus::kNoAccess
                                             : ReadStatus::kUnreadable;
  }
  // O_NONBLOCK stays set: it changes nothing for a regular file, and
  // anything else is refused here.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return ReadStatus::kUnreadable;
  }
  handle = fd;
  size = static_cast<std::uint64_t>(status.st_size);
  return ReadStatus::kOk;
}

bool ReadFromFile(std::intptr_t handle, char* buffer, std::size_t capacity,
                  std::size_t& got) {
  for (;;) {
    const ssize_t read =
        InjectedFailure(kReading)
            ? -1
            : ::read(static_cast<int>(handle), buffer, capacity);
    if (read >= 0) {
      got = static_cast<std::size_t>(read);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

void CloseFile(std::intptr_t handle) noexcept {
  ::close(static_cast<int>(handle));
}

bool BeginReplacement(const std::string& targetPath, const TemporaryName& name,
                      PendingReplacement& pending, const ReplacementAccess&) {
  pending = PendingReplacement{};
  pending.targetPath = targetPath;
  if (!TargetMayBeReplaced(targetPath, pending)) return false;

  const mode_t mode = pending.targetExisted ? pending.preservedMode : 0666;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // A killed writer's leftover goes first: created anew, never opened, a
    // link planted at the name cannot send the new content elsewhere.
    if (name.owned) ::unlink(name.path.c_str());
    std::string temporaryPath =
        name.owned ? name.path : UniqueTemporaryPath(name.path);
    const int fd =
        InjectedFailure(kSaving)
            ? -1
            : ::open(temporaryPath.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     mode);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return false;
    }
    pending.handle = fd;
    pending.temporaryPath = std::move(temporaryPath);
    // The umask applies to open's mode; the old file's bits are kept exactly.
    if (pending.targetExisted &&
        (InjectedFailure(kSaving) || ::fchmod(fd, mode) != 0)) {
      return false;
    }
    // Root (an administrator's tool, say) rewriting an application's file
    // must leave it the application's. Others cannot give a file away, and
    // the file is then theirs, as a file they create would be; but they may
    // give it the old file's group when it is one of theirs, so that the
    // users of a shared group keep their access.
    if (pending.preservedOwner >= 0 || pending.preservedGroup >= 0) {
      const auto owner = static_cast<uid_t>(pending.preservedOwner);
      const auto group = static_cast<gid_t>(pending.preservedGroup);
      const bool changed = !InjectedFailure(kSaving) &&
                           (::fchown(fd, owner, group) == 0 ||
                            (errno == EPERM && pending.preservedOwner >= 0 &&
                             pending.preservedGroup >= 0 &&
                             ::fchown(fd, static_cast<uid_t>(-1), group) == 0));
      // Changing the owner may clear set-id bits: set the mode again.
      if (changed) ::fchmod(fd, mode);
    }
    // Last: a change of mode after it would undo it.
    if (pending.targetExisted) CarryAccessAcl(targetPath, fd, mode);
    return true;
  }
  return false;
}

bool WriteReplacement(PendingReplacement& pending, const char* data,
                      std::size_t size) {
  return WriteAll(static_cast<int>(pending.handle), data, size);
}

bool CommitReplacement(PendingReplacement& pending) {
  const int fd = static_cast<int>(pending.handle);
  // Nothing may allocate, and so throw, once the new file is in place.
  const std::string directory = DirectoryOf(pending.targetPath);
  if (InjectedFailure(kSaving) || !SyncToDisk(fd, FileCall::kFlushFile)) {
    return false;
  }
  pending.handle = -1;
  // A failed close may mean lost data on some file systems: do not commit.
  const int closed = ::close(fd);  // closed whatever the seam says
  if (InjectedFailure(kSaving) || closed != 0) return false;
  if (InjectedFailure(kSaving) || MoveIntoPlace(pending) != 0) {
    pending.targetAppeared = !pending.targetExisted && errno == EEXIST;
    return false;
  }
  pending.temporaryPath.clear();

  // Make the rename itself durable. Every reader already sees the new file,
  // so a failure here cannot be undone and is not reported.
  const int directoryFd =
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd >= 0) {
    SyncToDisk(directoryFd, FileCall::kFlushDirectory);
    ::close(directoryFd);
  }
  return true;
}

void AbandonReplacement(PendingReplacement& pending) noexcept {
  if (pending.handle >= 0) {
    ::close(static_cast<int>(pending.handle));
    pending.handle = -1;
  }
  if (!pending.temporaryPath.empty()) {
    ::unlink(pending.temporaryPath.c_str());
    pending.temporaryPath.clear();
  }
}

void RemoveStaleReplacements(const std::string& pathPrefix,
                             std::int64_t minimumAgeSeconds) noexcept {
  try {
    const std::string directory = DirectoryOf(pathPrefix);
    const std::string prefix = FileNameOf(pathPrefix);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(
        ::opendir(directory.c_str()), ::closedir);
    if (listing == nullptr) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* item = ::readdir(listing.get())) {
      // Only the names a save makes: anything else beside the entry file,
      // whatever its name begins with, is someone else's.
      const std::string_view name(item->d_name);
      if (!IsUniqueTemporaryName(name, prefix)) continue;
      const std::string path = directory + '/' + std::string(name);
      // A regular file, never what a symbolic link leads to.
      struct stat status {};
      if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        continue;
      }
      if (now - status.st_mtime >= minimumAgeSeconds) ::unlink(path.c_str());
    }
  } catch (...) {
    // Cleaning up is a courtesy; a save never fails for it.
  }
}

void PauseMilliseconds(std::uint32_t milliseconds) {
  timespec pause{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace tavrelo::platform
