// Output of the command-line tool.
#include "console.h"

#include <algorithm>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/unicode.h"
#else
#include <unistd.h>
#endif

namespace tavrelo::tool {
namespace {

// The width of the status line shown on stderr; 0 when there is none.
std::size_t statusWidth = 0;

void Write(std::FILE* stream, std::string_view utf8) {
#ifdef _WIN32
  const HANDLE handle =
      GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    std::fflush(stream);
    std::u16string wide;
    unicode::AppendUtf16FromUtf8(utf8, wide);
    DWORD written = 0;
    WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data()),
                  static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
#endif
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

}  // namespace

void PrepareOutput() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

void WriteOut(std::string_view utf8) {
  ClearStatus();
  Write(stdout, utf8);
}

void WriteError(std::string_view utf8) {
  ClearStatus();
  std::fflush(stdout);
  Write(stderr, utf8);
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
  std::string line = "\r" + std::string(ascii);
  if (ascii.size() < statusWidth) line.append(statusWidth - ascii.size(), ' ');
  std::fflush(stdout);
  Write(stderr, line);
  std::fflush(stderr);
  statusWidth = std::max(statusWidth, ascii.size());
}

void ClearStatus() {
  if (statusWidth == 0) return;
  Write(stderr, "\r" + std::string(statusWidth, ' ') + "\r");
  std::fflush(stderr);
  statusWidth = 0;
}

}  // namespace tavrelo::tool
