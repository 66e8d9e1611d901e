// The tavrelo command-line tool: the table of commands with their help, and
// the dispatch of a command line to one of them.
#include "tool.h"

#include <new>
#include <span>
#include <string_view>

#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "directory_argument.h"
#include "messages.h"
#include "tavrelo.h"
#include "tavrelo_version.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

// Holds the tool's commands as a table and turns a command line into one call of a command's
// function. RunTool answers the general help and version words itself, then looks up the first
// argument in the table and hands the rest to RunCommand. That parses them against the command's
// own options, checks the number of positionals, converts the directory and calls the function,
// whose return value becomes the exit status. The general usage text is built from the same table,
// so an entry there is enough for a command to be listed, parsed and dispatched.
struct Command {
  // The string views in this struct own nothing. They point at string literals, which live as long
  // as the program; text built at run time would need an owner that lives as long.
  std::string_view name;
  std::string_view synopsis;
  std::string_view help;
  // ParseArguments refuses any option not listed here, except --help, which it handles itself.
  std::vector<KnownOption> options;
  // Called only after the number of positionals has been checked against operands and the first of
  // them has been turned into the Directory.
  int (*run)(const ParsedArguments&, const Directory&);
  // The positional arguments, DIR first, as the synopsis names them.
  std::vector<std::string_view> operands = {"DIR"};
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"list",
       "list DIR [--group KEY [--shared]] [--json]",
       "Shows entries as a table: position, name, byte text, extra text,\n"
       "group key and shared flag. Bytes of the byte text that are not\n"
       "printable ASCII are shown as \\xHH, a backslash as \\\\.\n"
       "\n"
       "  --group KEY  only the entries that the library's query for KEY\n"
       "               matches, numbered by their position among the matches\n"
       "               (BdcGetOvPrinter); without it every entry of the file,\n"
       "               numbered by its place in the file\n"
       "  --shared     with --group: the query in shared mode, which also\n"
       "               matches every shared entry\n"
       "  --json       one JSON object instead of the table; byteTextHex\n"
       "               holds the byte text's exact bytes\n",
       {{"--group", true}, {"--shared", false}, {"--json", false}},
       RunList},
      {"count",
       "count DIR --group KEY [--shared]",
       "Prints how many entries the query matches (BdcGetOvPrinterNum).\n"
       "\n"
       "  --group KEY  the group key to match\n"
       "  --shared     shared mode: also count every shared entry\n",
       {{"--group", true}, {"--shared", false}},
       RunCount},
      {"add",
       "add DIR --name N --group G [--byte-text T] [--extra E] [--shared]",
       "Appends an entry, creating the entry file if there is none\n"
       "(BdcSetOvPrinter).\n"
       "\n"
       "  --name N        the entry's name\n"
       "  --group G       its group key\n"
       "  --byte-text T   its byte text, stored byte for byte: the UTF-8\n"
       "                  bytes of T, where \\xHH stands for the byte HH and\n"
       "                  \\\\ for a backslash (default: empty)\n"
       "  --extra E       its extra text (default: empty)\n"
       "  --shared        mark the entry as shared\n",
       {{"--name", true},
        {"--group", true},
        {"--byte-text", true},
        {"--extra", true},
        {"--shared", false}},
       RunAdd},
      {"delete",
       "delete DIR --name N --group G",
       "Deletes every entry with this name and group key and prints how many\n"
       "went (BdcDeleteOvPrinter). The file is rewritten even when none did.\n"
       "\n"
       "  --name N   the name to match\n"
       "  --group G  the group key to match\n",
       {{"--name", true}, {"--group", true}},
       RunDelete},
      {"remove",
       "remove DIR",
       "Deletes the directory's entry file (BdcDeleteOvRTQFile).\n",
       {},
       RunRemove},
      {"check",
       "check DIR [--json]",
       "Reads the entry file and reports, line by line, what the library will\n"
       "not take as it stands: an incomplete entry, a line too long for its\n"
       "field, malformed UTF-8, a zero byte, bytes after a 0x1A byte, a line\n"
       "ending in a bare LF, a shared flag other than\n"
       "\"0\" or \"1\"; and for each what the library does with it. Each\n"
       "kind of finding is reported once: how many lines have it, the first\n"
       "five of them, and what the first one holds. A byte-order mark at the\n"
       "start is reported as a note, not a finding: the library keeps it as\n"
       "the first character of the first entry's name, and so does repair.\n"
       "It also takes the writer lock on mlovrtq.lck, as a changing call\n"
       "does but without waiting, and lets it go: a lock file that stops\n"
       "every change (a directory, a link, a file this user may not open)\n"
       "is a finding, with what to do about it.\n"
       "Exit status: 0 nothing found, 3 findings, 1 the file cannot be read.\n"
       "\n"
       "  --json  one JSON object instead of the text report: per kind, its\n"
       "          count, firstLines, and the detail and action of the first;\n"
       "          writerLock: its state, detail, action and finding\n",
       {{"--json", false}},
       RunCheck},
      {"repair",
       "repair DIR [--dry-run]",
       "Makes an entry file that ends inside an entry, which every call\n"
       "refuses (RESULT_BAD_FILE), usable again: keeps every complete entry,\n"
       "drops the incomplete one at the end (and anything after a 0x1A byte),\n"
       "and saves the rest with the library's own atomic save, as any change\n"
       "by the library would write them. First the original is copied byte\n"
       "for byte to mlovrtq.dat.bak beside it, or to the first free name of\n"
       "mlovrtq.dat.1.bak, mlovrtq.dat.2.bak, ...; no file is ever\n"
       "overwritten. Other writers wait while it runs; if another program\n"
       "changes the file meanwhile, it is left as it is.\n"
       "A file that does not end inside an entry is left unchanged.\n"
       "Exit status: 0 repaired or nothing to repair, 1 a failure (the file\n"
       "unchanged).\n"
       "\n"
       "  --dry-run  print what would be kept and dropped, change nothing\n",
       {{"--dry-run", false}},
       RunRepair},
      {"import",
       "import DIR FILE.json [--skip-existing]",
       "Adds the entries of FILE.json, a document as \"tavrelo list --json\"\n"
       "prints it, at the end of DIR's entries, in the document's order, all\n"
       "in one save: listing one directory with --json and importing the\n"
       "document into another copies every field byte for byte. The byte\n"
       "text comes from byteTextHex, or from byteText alone (\\xHH for a\n"
       "byte, \\\\ for a backslash); where both are given they must agree.\n"
       "Positions are not used: entries may be removed, added or moved.\n"
       "The document is read as it is checked; one of another form is\n"
       "refused at its first wrong token, naming its line and column, and an\n"
       "entry whose texts cannot be stored (RESULT_BAD_ARGUMENT) is reported\n"
       "with its place. Either way, or when the save fails, nothing is added.\n"
       "Exit status: 0 the entries added, 1 none added (an entry cannot be\n"
       "stored, or the save failed), 2 a wrong command line or a document\n"
       "that cannot be read or is not of that form.\n"
       "\n"
       "  --skip-existing  leave out each entry equal in every field to one\n"
       "                   the file already holds, so that running the same\n"
       "                   import again adds nothing (entries of the document\n"
       "                   are not compared with each other)\n",
       {{"--skip-existing", false}},
       RunImport,
       {"DIR", "FILE.json"}},
  };
  return commands;
}

std::string GeneralUsage() {
  std::string out =
      "usage: tavrelo COMMAND DIR [OPTIONS]\n"
      "\n"
      "Works on the printer entries in DIR's mlovrtq.dat through the TAVRELO\n"
      "library. Texts on the command line are read as UTF-8 (on Windows, from\n"
      "the wide command line).\n"
      "\n"
      "commands:\n";
  for (const Command& command : Commands()) {
    out += "  tavrelo " + std::string(command.synopsis) + "\n";
  }
  out +=
      "\n"
      "Run \"tavrelo COMMAND --help\" for a command's options. An option's\n"
      "value follows it (--name N) or is joined to it (--name=N); a value\n"
      "that begins with \"--\" only in the joined form. \"--\" ends the\n"
      "options: what follows it is DIR (or FILE.json) even if it begins with\n"
      "a dash. Where stderr is a terminal, a command that runs longer than\n"
      "a second shows there how far it has come.\n"
      "\n"
      "Exit status, the same for every command:\n"
      "  0  success (check: no findings)\n"
      "  1  the command failed: the library returned a failure code, or the\n"
      "     directory or its entry file cannot be used (it is missing, say)\n"
      "  2  a wrong command line (import: the document cannot be read, or is\n"
      "     not of list's form)\n"
      "  3  check: the file holds findings\n"
      "  4  the command did its work, but its output could not all be\n"
      "     written (a full disk, say); a reader that closes the pipe early\n"
      "     (head) ends the tool quietly: by SIGPIPE, or where that is\n"
      "     ignored, with 4 and no message\n";
  return out;
}

int RunCommand(const Command& command, std::span<const std::string> rest) {
  ParsedArguments arguments;
  std::string problem;
  if (!ParseArguments(rest, command.options, arguments, problem)) {
    return UsageError(command.name, problem);
  }
  if (arguments.help) {
    WriteOut("usage: tavrelo " + std::string(command.synopsis) + "\n\n" +
             std::string(command.help));
    return kExitOk;
  }
  const std::size_t given = arguments.positionals.size();
  if (given < command.operands.size()) {
    return UsageError(command.name,
                      std::string(command.operands[given]) + " is missing");
  }
  if (given > command.operands.size()) {
    return UsageError(
        command.name,
        "there is more than one " + std::string(command.operands.back()) +
            " (" + Quote(arguments.positionals[command.operands.size()]) + ")");
  }
  const std::string& dir = arguments.positionals[0];
  const auto directory = MakeDirectory(dir);
  if (!directory) {
    // A directory that no call can name (its bytes are not UTF-8) fails as
    // one the library cannot use does, before any call.
    return Fail(command.name, ExplainResult(command.name, RESULT_NO_FILE, dir),
                kExitFailed);
  }
  return command.run(arguments, *directory);
}

int Dispatch(const std::vector<std::string>& arguments,
             std::string_view& commandName) {
  if (arguments.empty()) {
    WriteError(GeneralUsage());
    return kExitUsage;
  }
  const std::string& name = arguments[0];
  if (name == "--help" || name == "help" || name == "-h") {
    WriteOut(GeneralUsage());
    return kExitOk;
  }
  if (name == "--version") {
    WriteOut("tavrelo " TAVRELO_VERSION_STRING "\n");
    return kExitOk;
  }
  for (const Command& command : Commands()) {
    if (command.name == name) {
      commandName = command.name;
      return RunCommand(command, std::span(arguments).subspan(1));
    }
  }
  return Fail("",
              "there is no command " + Quote(name) +
                  "; run \"tavrelo --help\" for the list of commands",
              kExitUsage);
}

// The exit status once stdout and stderr are flushed: a command that did
// its work, but whose output did not all go out, must not report success.
int FinishOutput(std::string_view command, int exitCode) {
  const OutputResult output = FlushOutput();
  switch (output.state) {
    case OutputState::kWritten:
      return exitCode;
    case OutputState::kReaderGone:
      // Quietly, as a filter that SIGPIPE ends: the reader wanted no more.
      return exitCode == kExitOk || exitCode == kExitFindings ? kExitOutputLost
                                                              : exitCode;
    case OutputState::kStdoutFailed:
      // A failure's own sentence, on stderr, says what matters more.
      if (exitCode == kExitFailed || exitCode == kExitUsage) return exitCode;
      return Fail(command,
                  "the command did its work, but its output could not all be "
                  "written to stdout (" +
                      EscapeControls(output.reason) +
                      "), so it is missing or cut short; " +
                      (output.noRoom ? "make room, or send it elsewhere"
                                     : "send it elsewhere"),
                  kExitOutputLost);
    case OutputState::kStderrFailed:
      break;
  }
  // Nothing can be said about it: stderr is where it would be said.
  return exitCode == kExitOk ? kExitOutputLost : exitCode;
}

}  // namespace

int RunTool(const std::vector<std::string>& arguments) {
  std::string_view command;
  int exitCode = kExitFailed;
  try {
    exitCode = Dispatch(arguments, command);
  } catch (const std::bad_alloc&) {
    exitCode =
        Fail(command, "memory ran out; close other programs and try again",
             kExitFailed);
  }
  try {
    return FinishOutput(command, exitCode);
  } catch (const std::bad_alloc&) {
    return exitCode == kExitOk ? kExitOutputLost : exitCode;
  }
}

}  // namespace tavrelo::tool
