// Output of the command-line tool: UTF-8 text to stdout and stderr.
#pragma once

#include <string_view>

namespace tavrelo::tool {

// Called once at start: on Windows stdout and stderr are switched to binary
// mode, so that redirected output is the same UTF-8 bytes on every platform.
void PrepareOutput();

// A Windows console gets the text as UTF-16, so that it shows whatever the
// console's code page; everything else gets the UTF-8 bytes.
// Both first clear the status line, if one is shown.
void WriteOut(std::string_view utf8);
void WriteError(std::string_view utf8);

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
