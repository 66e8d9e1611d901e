// Output of the command-line tool.
#include "console.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/unicode.h"
#endif

namespace tavrelo::tool {
namespace {

// GetConsoleMode succeeds just for a console handle, so it picks the route: console text is
// converted to UTF-16, while a file or pipe falls through to fwrite with its bytes unchanged.
void Write(std::FILE* stream, std::string_view utf8) {
#ifdef _WIN32
  const HANDLE handle =
      GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    // WriteConsoleW bypasses the stdio buffer, so bytes still held there must go out first to keep
    // their order.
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

void WriteOut(std::string_view utf8) { Write(stdout, utf8); }

void WriteError(std::string_view utf8) {
  // Buffered output goes out first, so it precedes the error where both streams share a
  // destination.
  std::fflush(stdout);
  Write(stderr, utf8);
}

}  // namespace tavrelo::tool
