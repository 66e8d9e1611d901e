// Output of the command-line tool, and what became of it.
#include "console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "common/unicode.h"
#else
#include <unistd.h>
#endif

namespace tavrelo::tool {
namespace {

// The width of the status line shown on stderr; 0 when there is none.
std::size_t statusWidth = 0;

// The first failure to write to one stream.
struct StreamFailure {
  bool failed = false;
  // errno on POSIX; on Windows the system's error code, 0 when it gave none
  unsigned long error = 0;
};

StreamFailure stdoutFailure;
StreamFailure stderrFailure;

void Remember(StreamFailure& failure, unsigned long error) {
  if (!failure.failed) failure = {true, error};
}

#ifdef _WIN32
// Written with WriteFile, not the C runtime, whose errno for a pipe whose
// reader is gone differs between runtimes (Wine's says EINVAL, after a
// write that went out in part); the system's own error code does not.
void Write(DWORD which, std::string_view utf8) {
  StreamFailure& failure =
      which == STD_OUTPUT_HANDLE ? stdoutFailure : stderrFailure;
  if (utf8.empty()) return;
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr &&
      GetConsoleMode(handle, &mode)) {
    std::u16string wide;
    unicode::AppendUtf16FromUtf8(utf8, wide);
    DWORD written = 0;
    if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data()),
                       static_cast<DWORD>(wide.size()), &written, nullptr) ||
        written != wide.size()) {
      Remember(failure, GetLastError());
    }
    return;
  }
  while (!utf8.empty()) {
    constexpr std::size_t kMostAtOnce = 1 << 20;
    const DWORD piece = static_cast<DWORD>(std::min(utf8.size(), kMostAtOnce));
    DWORD written = 0;
    if (!WriteFile(handle, utf8.data(), piece, &written, nullptr)) {
      Remember(failure, GetLastError());
      return;
    }
    if (written == 0) {
      Remember(failure, ERROR_WRITE_FAULT);
      return;
    }
    utf8.remove_prefix(written);
  }
}

bool ReaderGone(unsigned long error) {
  // Windows says ERROR_NO_DATA, Wine ERROR_PIPE_NOT_CONNECTED.
  return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
         error == ERROR_PIPE_NOT_CONNECTED;
}

bool NoRoom(unsigned long error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

std::string Reason(unsigned long error) {
  if (error == 0) return "the console refused it";
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  std::string reason;
  if (length > 0 && text != nullptr) {
    unicode::AppendUtf8FromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text), length),
        reason);
  }
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "Windows error " + std::to_string(error) : reason;
}

void FlushStreams() {}
#else
void Write(std::FILE* stream, std::string_view utf8) {
  if (utf8.empty()) return;
  errno = 0;
  if (std::fwrite(utf8.data(), 1, utf8.size(), stream) != utf8.size()) {
    Remember(stream == stdout ? stdoutFailure : stderrFailure,
             static_cast<unsigned long>(errno));
  }
}

void Flush(std::FILE* stream) {
  errno = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) {
    Remember(stream == stdout ? stdoutFailure : stderrFailure,
             static_cast<unsigned long>(errno));
  }
}

bool ReaderGone(unsigned long error) { return error == EPIPE; }

bool NoRoom(unsigned long error) { return error == ENOSPC || error == EFBIG; }

std::string Reason(unsigned long error) {
  return std::strerror(static_cast<int>(error));
}

void FlushStreams() {
  Flush(stdout);
  Flush(stderr);
}
#endif

}  // namespace

void PrepareOutput() {
#ifdef _WIN32
  // Nothing of the tool's goes through the C runtime's streams; should
  // anything else, it must not turn LF into CR LF either.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

namespace {

#ifdef _WIN32
void WriteToOut(std::string_view utf8) { Write(STD_OUTPUT_HANDLE, utf8); }

void WriteToError(std::string_view utf8) { Write(STD_ERROR_HANDLE, utf8); }
#else
void WriteToOut(std::string_view utf8) { Write(stdout, utf8); }

void WriteToError(std::string_view utf8) {
  // What went to stdout before comes first where both streams meet.
  Flush(stdout);
  Write(stderr, utf8);
  Flush(stderr);
}
#endif

}  // namespace

void WriteOut(std::string_view utf8) {
  ClearStatus();
  WriteToOut(utf8);
}

void WriteError(std::string_view utf8) {
  ClearStatus();
  WriteToError(utf8);
}

OutputResult FlushOutput() {
  FlushStreams();
  if (stdoutFailure.failed) {
    // A reader that has read enough and gone (head, a pager) is no failure
    // to report; where SIGPIPE is not ignored, it ended the tool already.
    if (ReaderGone(stdoutFailure.error))
      return {OutputState::kReaderGone, "", false};
    return {OutputState::kStdoutFailed, Reason(stdoutFailure.error),
            NoRoom(stdoutFailure.error)};
  }
  if (stderrFailure.failed) return {OutputState::kStderrFailed, "", false};
  return {};
}

bool ErrorIsTerminal() {
#ifdef _WIN32
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

void WriteStatus(std::string_view ascii) {
  // Spaces over what is left of a longer line before it.
  // Appended, not "\r" + ...: GCC 12 at -O3 warns falsely about that form.
  std::string line(1, '\r');
  line += ascii;
  if (ascii.size() < statusWidth) line.append(statusWidth - ascii.size(), ' ');
  WriteToError(line);
  statusWidth = std::max(statusWidth, ascii.size());
}

void ClearStatus() {
  if (statusWidth == 0) return;
  std::string blank(1, '\r');
  blank.append(statusWidth, ' ');
  blank += '\r';
  WriteToError(blank);
  statusWidth = 0;
}

}  // namespace tavrelo::tool
