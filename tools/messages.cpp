// The tool's messages: one sentence on stderr naming the result code and
// what to do about it.
#include "messages.h"

#include <optional>

#include "console.h"
#include "directory_argument.h"
#include "directory_problem.h"
#include "store/entry_file_path.h"
#include "store/printer_entry.h"
#include "tavrelo.h"
#include "tool.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// What the diagnosis found, as the clause that explains `code`; nothing
// when it found nothing that explains it.
std::optional<std::string> DescribeProblem(std::string_view command, int code,
                                           const DirectoryDiagnosis& found,
                                           std::string_view directory) {
  const std::string dir = Quote(directory);
  const std::string file = Quote(ShownEntryFilePath(directory));
  const bool creates = command == "add" || command == "import";
  switch (found.problem) {
    case DirectoryProblem::kNotUtf8:
      return "the directory " + dir + " is not UTF-8 text" +
             (found.detail.empty() ? "" : " (" + found.detail + ")") +
             ", and the library takes directories as UTF-16 text, which "
             "reaches only names in UTF-8 here; rename it, or name it "
             "through a symbolic link whose name is UTF-8";
    case DirectoryProblem::kNoExactForm:
      return "the directory " + dir +
             " has no exact form in the ANSI code page, in which the library "
             "names its files" +
             (found.detail.empty() ? "" : " (" + found.detail + " has none)") +
             "; rename it to characters of that code page, or give its "
             "short name (\"dir /x\" shows it)";
    case DirectoryProblem::kEmpty:
      return std::string(
          "the directory is empty; name the directory that holds the entry "
          "file");
    case DirectoryProblem::kOnlySeparators:
      return "the directory " + dir +
             " is only separators, which the library drops from the end of a "
             "directory, leaving nothing; name a directory below it";
    case DirectoryProblem::kTooLong:
      return "the directory " + dir +
             " is too long: the path of its entry file would take " +
             found.detail +
             (kWindows ? " bytes in the ANSI code page" : " bytes of UTF-8") +
             ", and the library's paths hold at most " +
             std::to_string(kMaxTextLength) +
             "; name it by a shorter path, a relative one or a link";
    case DirectoryProblem::kCannotLook:
      return "the directory " + dir + " cannot be looked into (" +
             found.detail +
             "); check that you may open it and every directory on its way";
    case DirectoryProblem::kMissing:
      return "the directory " + dir + " does not exist; check its name" +
             (creates ? ", or create it first" : "");
    case DirectoryProblem::kNotADirectory:
      return dir + " is " + found.detail +
             ", not a directory; name the directory that holds the entry file";
    default:
      break;
  }
  if (code == RESULT_WRITE_FAILED && !found.lockFileInPlace.empty()) {
    return Quote(PathBeside(ShownEntryFilePath(directory), kLockFileName)) +
           " is " + found.lockFileInPlace +
           ", not a file, so no change can take the writer lock, and the "
           "entry file is unchanged; move it away";
  }
  // The rest is about the entry file, which a failed write does not explain.
  if (code != RESULT_NO_FILE) return std::nullopt;
  switch (found.problem) {
    case DirectoryProblem::kNoEntryFile:
      if (command == "remove") {
        return "there is no entry file " + file + " to remove";
      }
      if (creates) return std::nullopt;
      return "there is no entry file " + file +
             "; check the directory name, or add an entry to create the file";
    case DirectoryProblem::kEntryFileNotAFile:
      return "the entry file " + file + " is " + found.detail +
             ", not a file; move it away, or name another directory";
    case DirectoryProblem::kEntryFileNoAccess:
      return "you have no right to read the entry file " + file +
             (kWindows ? " (or it is being deleted)" : "") +
             "; ask for the right to read it, or run the command as a user "
             "who has it";
    case DirectoryProblem::kEntryFileUnreadable:
      return "the entry file " + file + " exists but cannot be opened" +
             (kWindows ? "; another program may hold it open without sharing "
                         "it: close that program, or try again"
                       : "; try again");
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string ExplainResult(std::string_view command, int code,
                          std::string_view directory) {
  if (code == RESULT_NO_FILE || code == RESULT_WRITE_FAILED) {
    if (auto described = DescribeProblem(
            command, code, DiagnoseDirectory(directory), directory)) {
      return *described;
    }
  }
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

// The numbers are written out by hand beside the names, so they must be kept in step with the
// constants in tavrelo.h. An unknown code is shown bare: 7 gives "result 7".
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
  // The command "import" gives "tavrelo import: "; an empty one, for trouble outside any command,
  // gives just "tavrelo: ".
  const std::string prefix =
      command.empty() ? "tavrelo: " : "tavrelo " + std::string(command) + ": ";
  WriteError(prefix + std::string(sentence) + ".\n");
  return exitCode;
}

// `problem` is a clause without a full stop, since the pointer to the help follows it after a
// semicolon.
int UsageError(std::string_view command, std::string_view problem) {
  return Fail(command,
              std::string(problem) + "; run \"tavrelo " + std::string(command) +
                  " --help\" for the usage",
              kExitUsage);
}

// For "list" and -2 the line begins "tavrelo list: RESULT_BAD_FILE (-2): the entry file in",
// followed by the quoted directory. The command is passed on to ExplainResult too, because the
// advice can depend on it.
int LibraryFailure(std::string_view command, int code,
                   std::string_view directory) {
  return Fail(command,
              ResultName(code) + ": " + ExplainResult(command, code, directory),
              kExitFailed);
}

}  // namespace tavrelo::tool
