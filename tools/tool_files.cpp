// The files the tool reads and writes besides the entry file.
#include "tool_files.h"

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>

#include "common/unicode.h"
#include "platform/win32/wide_path.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrelo::tool {
namespace {

#ifdef _WIN32
std::wstring WideFromUtf8(const std::string& utf8) {
  std::u16string wide;
  unicode::AppendUtf16FromUtf8(utf8, wide);
  return std::wstring(wide.begin(), wide.end());
}

bool WriteAll(HANDLE file, std::string_view bytes,
              const std::function<void(std::uint64_t)>& progress) {
  std::uint64_t done = 0;
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(
        bytes.size() < platform::kFilePieceBytes ? bytes.size()
                                                 : platform::kFilePieceBytes);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr) ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
    done += written;
    if (progress) progress(done);
  }
  return true;
}
#else
bool WriteAll(int file, std::string_view bytes,
              const std::function<void(std::uint64_t)>& progress) {
  std::uint64_t done = 0;
  while (!bytes.empty()) {
    const std::size_t piece = bytes.size() < platform::kFilePieceBytes
                                  ? bytes.size()
                                  : platform::kFilePieceBytes;
    const ssize_t written = ::write(file, bytes.data(), piece);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    done += static_cast<std::uint64_t>(written);
    if (progress) progress(done);
  }
  return true;
}

// The directory's entry of a new file lasts only once the directory itself
// is flushed.
void FlushDirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                             : path.substr(0, slash);
  const int handle =
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  ::fsync(handle);
  ::close(handle);
}
#endif

}  // namespace

DocumentFile::~DocumentFile() {
  if (handle_ == -1) return;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
  ::close(static_cast<int>(handle_));
#endif
}

bool DocumentFile::Open(const std::string& utf8Path, std::string& problem) {
#ifdef _WIN32
  const HANDLE file = CreateFileW(WideFromUtf8(utf8Path).c_str(), GENERIC_READ,
                                  platform::kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    problem = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                  ? "it does not exist"
                  : "it cannot be opened for reading";
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    problem = "it is not a file";
    return false;
  }
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  return true;
#else
  // Without waiting: a named pipe would stall the open until a writer came.
  const int file = ::open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    problem = errno == ENOENT || errno == ENOTDIR
                  ? "it does not exist"
                  : "it cannot be opened for reading";
    return false;
  }
  handle_ = file;
  struct stat status {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = "it is not a file";
    return false;
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  return true;
#endif
}

bool DocumentFile::Read(char* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
#ifdef _WIN32
  DWORD read = 0;
  const DWORD piece = static_cast<DWORD>(capacity < platform::kFilePieceBytes
                                             ? capacity
                                             : platform::kFilePieceBytes);
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, piece, &read,
                nullptr)) {
    return false;
  }
  got = read;
  return true;
#else
  for (;;) {
    const ssize_t read = ::read(static_cast<int>(handle_), buffer, capacity);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    got = static_cast<std::size_t>(read);
    return true;
  }
#endif
}

NewFile CreateFlushedFile(
    const std::string& path, std::string_view bytes,
    const std::function<void(std::uint64_t written)>& written) {
#ifdef _WIN32
  // The store's paths are in the ANSI code page, converted as the store
  // converts them.
  const platform::WidePath wide(path);
  if (wide.c_str()[0] == L'\0') return NewFile::kFailed;
  // CREATE_NEW fails on any name that exists, a directory's too.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A directory of that name gives "access denied", not "exists".
    const bool taken =
        error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
    return taken ? NewFile::kNameTaken : NewFile::kFailed;
  }
  const bool whole = WriteAll(file, bytes, written) && FlushFileBuffers(file);
  CloseHandle(file);
  if (!whole) {
    DeleteFileW(wide.c_str());
    return NewFile::kFailed;
  }
  return NewFile::kCreated;
#else
  // O_EXCL refuses any name that exists, a dangling symbolic link's too, so
  // nothing is ever written through a link. Only the one who repairs may
  // read the copy: the entry file's own readers may be fewer.
  const int file =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0) {
    return errno == EEXIST ? NewFile::kNameTaken : NewFile::kFailed;
  }
  const bool whole = WriteAll(file, bytes, written) && ::fsync(file) == 0;
  const bool closed = ::close(file) == 0;
  if (!whole || !closed) {
    ::unlink(path.c_str());
    return NewFile::kFailed;
  }
  FlushDirectoryOf(path);
  return NewFile::kCreated;
#endif
}

}  // namespace tavrelo::tool
