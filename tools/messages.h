// The tool's messages: one sentence on stderr naming the result code and
// what to do about it.
#pragma once

#include <string>
#include <string_view>

namespace tavrelo::tool {

// "RESULT_NO_FILE (-1)" and so on.
std::string ResultName(int code);

// The text in double quotes, control characters escaped.
std::string Quote(std::string_view text);

// What a failure code means for `command` on `directory` (the DIR argument
// as given), and what to do: a clause without a full stop. For
// RESULT_NO_FILE and RESULT_WRITE_FAILED it names the cause that the tool
// finds at the directory, where it finds one (see DiagnoseDirectory).
std::string ExplainResult(std::string_view command, int code,
                          std::string_view directory);

// Writes "tavrelo COMMAND: SENTENCE." on stderr and returns `exitCode`.
int Fail(std::string_view command, std::string_view sentence, int exitCode);

// A wrong command line, with a pointer to the command's --help.
int UsageError(std::string_view command, std::string_view problem);

// A failure code from the library, what it means for `command` on
// `directory`, and what to do.
int LibraryFailure(std::string_view command, int code,
                   std::string_view directory);

}  // namespace tavrelo::tool
