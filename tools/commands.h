// The tool's commands, each run on parsed arguments and its directory. Each
// returns the tool's exit status, having printed its result or one failure
// sentence.
#pragma once

#include "command_line.h"
#include "directory_argument.h"

namespace tavrelo::tool {

int RunList(const ParsedArguments& arguments, const Directory& directory);
int RunCount(const ParsedArguments& arguments, const Directory& directory);
int RunAdd(const ParsedArguments& arguments, const Directory& directory);
int RunDelete(const ParsedArguments& arguments, const Directory& directory);
int RunRemove(const ParsedArguments& arguments, const Directory& directory);
int RunCheck(const ParsedArguments& arguments, const Directory& directory);
int RunRepair(const ParsedArguments& arguments, const Directory& directory);
// The document is the second positional argument.
int RunImport(const ParsedArguments& arguments, const Directory& directory);

}  // namespace tavrelo::tool
