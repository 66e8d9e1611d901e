// The tavrelo command-line tool: runs one command on a directory's entries.
#pragma once

#include <string>
#include <vector>

namespace tavrelo::tool {

// The exit status, one for each outcome, whatever the command.
inline constexpr int kExitOk = 0;
// The command failed: the library returned a failure code, or the
// directory or its entry file cannot be used (a missing entry file among
// them).
inline constexpr int kExitFailed = 1;
// The command line is wrong, or a document it names cannot be read or is
// not of the form the command takes.
inline constexpr int kExitUsage = 2;
// check: the file was read, and holds lines the library will not take as
// they stand.
inline constexpr int kExitFindings = 3;
// The command did its work (a change included), but its output could not
// be written in full.
inline constexpr int kExitOutputLost = 4;

// `arguments` are UTF-8, without the program name.
int RunTool(const std::vector<std::string>& arguments);

}  // namespace tavrelo::tool
