// The tool's messages: one sentence on stderr naming the result code and
// what to do about it.
#include "messages.h"

#include "console.h"
#include "tavrelo.h"
#include "tool.h"
#include "tool_text.h"

namespace tavrelo::tool {

std::string ExplainResult(std::string_view command, int code,
                          std::string_view directory) {
  const std::string dir = Quote(directory);
  switch (code) {
    case RESULT_NO_FILE:
      if (command == "remove") {
        return "no entry file was removed from " + dir +
               "; check that the directory holds mlovrtq.dat and that it may "
               "be deleted";
      }
      if (command == "add" || command == "import") {
        return "the directory " + dir +
               " gives no usable path, or its entry file exists but cannot be "
               "read; check the directory name and the file's permissions";
      }
      return "there is no readable entry file in " + dir +
             "; check the directory name, or add an entry to create the file";
    case RESULT_BAD_FILE:
      return "the entry file in " + dir +
             " ends inside an entry and is left as it is; run \"tavrelo "
             "check\" on the directory to see where, then \"tavrelo repair\" "
             "to keep "
             "its complete entries, or remove the file";
    case RESULT_WRITE_FAILED:
      return "the entry file in " + dir +
             " could not be written and is unchanged; make sure the directory "
             "exists, is writable and has room (\"tavrelo check\" on it says "
             "whether its writer lock file stops every change)";
    case RESULT_BAD_INDEX:
      return "the entries of " + dir +
             " changed while they were being read; run the command again";
    case RESULT_BAD_ARGUMENT:
      return "a text cannot be stored as it is; keep every text within 259 "
             "UTF-16 units and 259 UTF-8 bytes (the byte text within 259 "
             "bytes), without line feeds or 0x1A bytes";
    case RESULT_OUT_OF_MEMORY:
      return "memory ran out; close other programs and try again";
    default:
      return "the library gave a result this tool does not know; use a tool "
             "and a library of the same version";
  }
}

std::string ResultName(int code) {
  switch (code) {
    case RESULT_NO_FILE:
      return "RESULT_NO_FILE (-1)";
    case RESULT_BAD_FILE:
      return "RESULT_BAD_FILE (-2)";
    case RESULT_WRITE_FAILED:
      return "RESULT_WRITE_FAILED (-3)";
    case RESULT_BAD_INDEX:
      return "RESULT_BAD_INDEX (-4)";
    case RESULT_BAD_ARGUMENT:
      return "RESULT_BAD_ARGUMENT (-5)";
    case RESULT_OUT_OF_MEMORY:
      return "RESULT_OUT_OF_MEMORY (-6)";
    default:
      return "result " + std::to_string(code);
  }
}

std::string Quote(std::string_view text) {
  // Appended, not "\"" + ...: GCC 12 at -O3 warns falsely about that form.
  std::string quoted = "\"";
  quoted += EscapeControls(text);
  quoted += '"';
  return quoted;
}

// One sentence on stderr: what failed, and what to do about it.
int Fail(std::string_view command, std::string_view sentence, int exitCode) {
  const std::string prefix =
      command.empty() ? "tavrelo: " : "tavrelo " + std::string(command) + ": ";
  WriteError(prefix + std::string(sentence) + ".\n");
  return exitCode;
}

int UsageError(std::string_view command, std::string_view problem) {
  return Fail(command,
              std::string(problem) + "; run \"tavrelo " + std::string(command) +
                  " --help\" for the usage",
              kExitUsage);
}

int LibraryFailure(std::string_view command, int code,
                   std::string_view directory) {
  return Fail(command,
              ResultName(code) + ": " + ExplainResult(command, code, directory),
              kExitFailed);
}

}  // namespace tavrelo::tool
