// Output of the command-line tool: UTF-8 text to stdout and stderr, and
// whether all of it was written.
#pragma once

#include <string>
#include <string_view>

namespace tavrelo::tool {

// Called once at start: on Windows stdout and stderr are switched to binary
// mode, so that redirected output is the same UTF-8 bytes on every platform.
void PrepareOutput();

// A Windows console gets the text as UTF-16, so that it shows whatever the
// console's code page; everything else gets the UTF-8 bytes. A write that
// fails is remembered for FlushOutput. Both first clear the status line, if
// one is shown.
void WriteOut(std::string_view utf8);
void WriteError(std::string_view utf8);
enum class OutputState {
  kWritten,       // everything went out
  kReaderGone,    // stdout is a pipe that its reader closed
  kStdoutFailed,  // stdout refused some of it (a full disk, /dev/full, ...)
  kStderrFailed,  // stdout took everything, stderr did not
};

struct OutputResult {
  OutputState state = OutputState::kWritten;
  std::string reason;   // with kStdoutFailed: the system's words for it
  bool noRoom = false;  // with kStdoutFailed: the disk, or a limit, is full
};

// Flushes stdout and stderr and says whether everything written to them,
// since the start, went out.
OutputResult FlushOutput();

// Whether stderr is a terminal (on Windows, a console), where a status line
// can be shown and replaced.
bool ErrorIsTerminal();

// Shows one line of ASCII text on stderr, without a line end, in place of
// the status line shown before, if any.
void WriteStatus(std::string_view ascii);

// Removes the status line, if one is shown, leaving the cursor where it
// began.
void ClearStatus();

}  // namespace tavrelo::tool
