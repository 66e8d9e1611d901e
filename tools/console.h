// Output of the command-line tool: UTF-8 text to stdout and stderr.
#pragma once

#include <string_view>

namespace tavrelo::tool {

// Called once at start: on Windows stdout and stderr are switched to binary
// mode, so that redirected output is the same UTF-8 bytes on every platform.
void PrepareOutput();

// A Windows console gets the text as UTF-16, so that it shows whatever the
// console's code page; everything else gets the UTF-8 bytes.
void WriteOut(std::string_view utf8);
void WriteError(std::string_view utf8);

}  // namespace tavrelo::tool
