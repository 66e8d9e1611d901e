// The tavrelo command-line tool: runs one command on a directory's entries.
#pragma once

#include <string>
#include <vector>

namespace tavrelo::tool {

inline constexpr int kExitOk = 0;
// The library reported a failure, or check found irregular lines.
inline constexpr int kExitFailed = 1;
// The command line is wrong, or check cannot read the entry file.
inline constexpr int kExitUsage = 2;

// `arguments` are UTF-8, without the program name.
int RunTool(const std::vector<std::string>& arguments);

}  // namespace tavrelo::tool
