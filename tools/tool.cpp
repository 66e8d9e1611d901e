// The tavrelo command-line tool. "add", "delete", "remove" and "count" go
// through the library's five functions. "list" and "check" read the entry
// file with the store's own reading code, which the library uses too: no
// exported function walks every entry regardless of group key, and a fetch
// of every match in turn with BdcGetOvPrinter would read the file once for
// each; "list --group" matches with the library's own query matcher.
#include "tool.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "api/query_matcher.h"
#include "command_line.h"
#include "console.h"
#include "entry_file_check.h"
#include "messages.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_path.h"
#include "store/entry_file_stream.h"
#include "tavrelo.h"
#include "tavrelo_version.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

// Turns one command line into printed output and an exit status. RunTool looks the command's name
// up in the table from Commands, RunCommand parses the remaining arguments and converts DIR into a
// Directory, and the table's function pointer then does the work. A Directory carries the same
// name in three encodings, since messages, exported functions and the store each need their own.
// The run functions turn negative result codes into a message and a nonzero exit status, and print
// their normal output only after the work has succeeded.
static_assert(sizeof(tavrelo_char16) == sizeof(char16_t));

// The pointer stays valid only while the string lives unchanged, so pass a named string that
// outlives the call. The cast relies on the size check above: both unit types must be equally
// wide.
const tavrelo_char16* Units(const std::u16string& text) {
  return reinterpret_cast<const tavrelo_char16*>(text.c_str());
}

// --- Directories ------------------------------------------------------------

struct Directory {
  std::string shown;    // UTF-8, as given on the command line
  std::u16string wide;  // for the functions that take UTF-16
  // The 8-bit form that BdcGetOvPrinter and the store take: the ANSI code
  // page on Windows, UTF-8 elsewhere; nothing when it has no exact form.
  std::optional<std::string> narrow;
};

// Fails only for text that is not valid UTF-8. A name without an exact 8-bit form still gives a
// Directory with narrow left empty, so commands that need just the wide form can go on.
std::optional<Directory> MakeDirectory(const std::string& argument) {
  const auto wide = Utf16FromUtf8(argument);
  if (!wide) return std::nullopt;
  Directory directory{argument, *wide, std::nullopt};
#ifdef _WIN32
  // May yield nothing, which EntryFilePath later treats as a directory without an entry file path.
  directory.narrow = NarrowDirectory(*wide);
#else
  // The 8-bit form is the argument's own bytes here, so narrow is always set on these platforms.
  directory.narrow = argument;
#endif
  return directory;
}

// The entry file's path in the 8-bit form the store opens, or nothing when
// the directory gives none (empty, only separators, too long, or no exact
// form in the ANSI code page).
std::optional<std::string> EntryFilePath(const Directory& directory) {
  if (!directory.narrow) return std::nullopt;
  return EntryFilePathForNarrowDirectory(directory.narrow->c_str());
}

// For messages and reports only; files are opened through EntryFilePath. Trailing separators are
// dropped first so that exactly one stands before the file name: "data//" and "data" give the same
// path.
std::string ShownEntryFilePath(const Directory& directory) {
  std::string path = directory.shown;
  while (!path.empty() && path.back() == platform::kPathSeparator) {
    path.pop_back();
  }
  return path + platform::kPathSeparator + kEntryFileName;
}

// --- Entries ----------------------------------------------------------------

struct Row {
  // Counted from 0: among the matches when ListMatches fills the row, in the whole file when
  // ReadAllEntries does.
  std::size_t position = 0;
  std::u16string name;
  // Raw bytes in no assumed encoding, which is why the printers pass them through EscapeBytes or
  // HexBytes and not through the UTF-8 conversion used for the other texts.
  std::string byteText;
  std::u16string extraText;
  std::u16string groupKey;
  // True only for a stored flag of exactly 1; other values show as not shared.
  bool shared = false;
};

// The matches of (groupKey, shared) as BdcGetOvPrinter finds and numbers
// them, in one walk of the file: the same stream and matcher, each match
// taken as the one that brings the count of matches to its position plus
// one, as a fetch of that position takes it. Nothing when the file cannot be
// read or ends inside an entry.
int ListMatches(const Directory& directory, const std::u16string& groupKey,
                bool shared, std::vector<Row>& rows) {
  const auto path = EntryFilePath(directory);
  EntryFileStream stream;
  if (!path || stream.Open(*path) != EntryFileState::kRead) {
    return RESULT_NO_FILE;
  }
  QueryMatcher matcher(groupKey.c_str(), shared ? 1 : 0);
  // Matches collect here and reach the caller's rows only after the whole file has been read, so a
  // failure midway leaves rows untouched.
  std::vector<Row> matches;
  std::int64_t count = 0;
  EntryScanner::Step step;
  do {
    // The limit is always one above the matches found so far, so each round stops at the next
    // match: the first runs with count 0 and limit 1, the second with 1 and 2. The loop ends when
    // a round stops for another reason than a match.
    step = stream.CountMatches(
        matcher.answers(), count + 1, count,
        [&](std::string_view entry, std::string_view tail, TailAnswer known) {
          // The match is decided on the entry's tail alone, and only matching entries are decoded
          // in full.
          if (!matcher.Matches(tail, known)) return false;
          PrinterEntry found;
          DecodeEntryBytes(entry, found);
          // The size before the push is the new row's position, so the first match gets 0 and the
          // second 1.
          matches.push_back({matches.size(), std::move(found.name),
                             std::move(found.byteText),
                             std::move(found.extraText),
                             std::move(found.groupKey), found.shared == 1});
          return true;
        });
  } while (step == EntryScanner::Step::kEntry);
  // The loop also ends on a read error, so this must be asked before the matches are taken as
  // complete. A file that ends inside an entry has its own code, even if matches were found before
  // that point.
  if (stream.failed()) return RESULT_NO_FILE;
  if (step == EntryScanner::Step::kIncomplete) return RESULT_BAD_FILE;
  rows = std::move(matches);
  return 0;
}

// Every entry of the file, loaded as the library loads it.
int ReadAllEntries(const Directory& directory, std::vector<Row>& rows) {
  const auto path = EntryFilePath(directory);
  if (!path) return RESULT_NO_FILE;
  EntryList entries;
  const StoreResult loaded = LoadEntries(entries, *path);
  // The store's code is handed on unchanged, and no row has been added at this point.
  if (loaded != kStoreOk) return loaded;
  for (PrinterEntry& entry : entries) {
    // Positions follow from rows.size(), so they are places in the file only if the caller passes
    // an empty vector, as RunList does. The texts are moved out of entries, which is discarded
    // afterwards.
    rows.push_back({rows.size(), std::move(entry.name),
                    std::move(entry.byteText), std::move(entry.extraText),
                    std::move(entry.groupKey), entry.shared == 1});
  }
  return 0;
}

// Works in two passes, because a column's width is known only once every cell has been turned into
// text. The titles are the first line of cells, so they count towards the widths like any row.
void PrintTable(const std::vector<Row>& rows) {
  std::vector<std::array<std::string, 6>> cells;
  cells.push_back(
      {"#", "NAME", "BYTE TEXT", "EXTRA TEXT", "GROUP KEY", "SHARED"});
  for (const Row& row : rows) {
    cells.push_back({std::to_string(row.position),
                     EscapeControls(Utf8FromUtf16(row.name)),
                     EscapeBytes(row.byteText),
                     EscapeControls(Utf8FromUtf16(row.extraText)),
                     EscapeControls(Utf8FromUtf16(row.groupKey)),
                     row.shared ? "yes" : "no"});
  }
  std::array<std::size_t, 6> widths{};
  for (const auto& line : cells) {
    for (std::size_t column = 0; column < widths.size(); ++column) {
      // Widths are measured as displayed and not in bytes, since a non-ASCII character takes
      // several bytes in UTF-8.
      widths[column] = std::max(widths[column], DisplayWidth(line[column]));
    }
  }
  std::string out;
  for (const auto& line : cells) {
    for (std::size_t column = 0; column < widths.size(); ++column) {
      out += line[column];
      if (column + 1 < widths.size()) {
        // Pads to the column's width plus a gap of two: a cell of width 2 in a column of width 4
        // gets 4 - 2 + 2 = 4 spaces. The last column gets none, so lines have no trailing padding.
        out.append(widths[column] - DisplayWidth(line[column]) + 2, ' ');
      }
    }
    out += '\n';
  }
  if (rows.empty()) out += "(no entries)\n";
  WriteOut(out);
}

// A null groupKey means that no query was made and prints as null, which keeps it apart from a
// query for an empty key, printed as "".
void PrintJson(const Directory& directory, const std::u16string* groupKey,
               bool shared, const std::vector<Row>& rows) {
  std::string out = "{\n  \"directory\": " + JsonString(directory.shown) +
                    ",\n  \"groupKey\": " +
                    (groupKey ? JsonString(Utf8FromUtf16(*groupKey)) : "null") +
                    ",\n  \"includeShared\": " + (shared ? "true" : "false") +
                    ",\n  \"entries\": [";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // The separator goes before each entry instead of after it, so no comma follows the last one,
    // which JSON would not allow.
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"position\": " + std::to_string(row.position) +
           ", \"name\": " + JsonString(Utf8FromUtf16(row.name)) +
           ", \"byteText\": " + JsonString(EscapeBytes(row.byteText)) +
           ", \"byteTextHex\": " + JsonString(HexBytes(row.byteText)) +
           ", \"extraText\": " + JsonString(Utf8FromUtf16(row.extraText)) +
           ", \"groupKey\": " + JsonString(Utf8FromUtf16(row.groupKey)) +
           ", \"shared\": " + (row.shared ? "true" : "false") + "}";
  }
  // Without entries the bracket closes on the same line as "[]"; otherwise it goes on a line of
  // its own.
  out += rows.empty() ? "]\n}\n" : "\n  ]\n}\n";
  WriteOut(out);
}

// --- Commands ---------------------------------------------------------------

struct Command {
  std::string_view name;
  std::string_view synopsis;
  std::string_view help;
  std::vector<KnownOption> options;
  int (*run)(const ParsedArguments&, const Directory&);
};

// A UTF-16 text option; `required` options must be present.
std::optional<std::u16string> TextOption(const ParsedArguments& arguments,
                                         std::string_view option,
                                         std::string_view command,
                                         bool required, int& exitCode) {
  const std::string* value = arguments.Value(option);
  // An optional option that is absent gives an empty text, not nullopt. For callers nullopt
  // therefore has one meaning: the error is already on stderr and exitCode holds the status to
  // return. On success exitCode is left alone.
  if (!value) {
    if (required) {
      exitCode = UsageError(command, std::string(option) + " is missing");
      return std::nullopt;
    }
    return std::u16string();
  }
  auto text = Utf16FromUtf8(*value);
  if (!text) {
    exitCode =
        UsageError(command, std::string(option) + " is not valid UTF-8 text");
  }
  return text;
}

// With --group the rows come from ListMatches, without it from ReadAllEntries. Both report failure
// as a negative result code, so the check and the printing below serve either source.
int RunList(const ParsedArguments& arguments, const Directory& directory) {
  const bool shared = arguments.Has("--shared");
  const bool json = arguments.Has("--json");
  std::vector<Row> rows;
  int result = 0;
  // Stays empty without --group, and this is how the JSON output later knows that there was no
  // query.
  std::optional<std::u16string> groupKey;
  if (arguments.Has("--group")) {
    int exitCode = kExitOk;
    groupKey = TextOption(arguments, "--group", "list", true, exitCode);
    if (!groupKey) return exitCode;
    // The key goes straight to the query matcher here and not through an exported function, so the
    // length limit is enforced before the file is opened. 259 units pass, 260 do not.
    if (groupKey->size() > kMaxTextLength) {
      return UsageError("list", "--group is longer than 259 UTF-16 units");
    }
    result = ListMatches(directory, *groupKey, shared, rows);
  } else {
    // Shared mode only changes what a query matches. Without a key there is no query, so the
    // option is refused instead of being silently ignored.
    if (shared) return UsageError("list", "--shared needs --group");
    result = ReadAllEntries(directory, rows);
  }
  if (result < 0) return LibraryFailure("list", result, directory.shown);
  if (json) {
    // The pointer refers into the local optional, which outlives the call.
    PrintJson(directory, groupKey ? &*groupKey : nullptr, shared, rows);
  } else {
    PrintTable(rows);
  }
  return kExitOk;
}

// One number carries both outcomes: below 0 it is a failure code, from 0 up it is the count. No
// match therefore prints 0 and still exits with success.
int RunCount(const ParsedArguments& arguments, const Directory& directory) {
  int exitCode = kExitOk;
  const auto groupKey =
      TextOption(arguments, "--group", "count", true, exitCode);
  if (!groupKey) return exitCode;
  const std::int32_t result =
      BdcGetOvPrinterNum(Units(*groupKey), arguments.Has("--shared") ? 1 : 0,
                         Units(directory.wide));
  if (result < 0) return LibraryFailure("count", result, directory.shown);
  WriteOut(std::to_string(result) + "\n");
  return kExitOk;
}

// Every option is converted and checked before the library is called, so a wrong command line
// never changes the entry file.
int RunAdd(const ParsedArguments& arguments, const Directory& directory) {
  int exitCode = kExitOk;
  const auto name = TextOption(arguments, "--name", "add", true, exitCode);
  if (!name) return exitCode;
  const auto groupKey = TextOption(arguments, "--group", "add", true, exitCode);
  if (!groupKey) return exitCode;
  const auto extraText =
      TextOption(arguments, "--extra", "add", false, exitCode);
  if (!extraText) return exitCode;
  std::string byteText;
  // Without the option byteText stays empty. A given text is unescaped to bytes first, so \x41 is
  // stored as the single byte 41 hex and not as four characters.
  if (const std::string* escaped = arguments.Value("--byte-text")) {
    std::string problem;
    const auto bytes = UnescapeBytes(*escaped, problem);
    if (!bytes) return UsageError("add", "--byte-text " + problem);
    byteText = *bytes;
  }
  const bool shared = arguments.Has("--shared");
  const std::int32_t result =
      BdcSetOvPrinter(Units(*name), byteText.c_str(), Units(*extraText),
                      Units(*groupKey), shared ? 1 : 0, Units(directory.wide));
  if (result < 0) return LibraryFailure("add", result, directory.shown);
  // Both values can be dereferenced because TextOption has already required the two options. They
  // are quoted as typed, in UTF-8, which saves converting the UTF-16 texts back.
  WriteOut("Added " + Quote(*arguments.Value("--name")) + " to group " +
           Quote(*arguments.Value("--group")) + (shared ? " (shared)" : "") +
           ".\n");
  return kExitOk;
}

int RunDelete(const ParsedArguments& arguments, const Directory& directory) {
  int exitCode = kExitOk;
  const auto name = TextOption(arguments, "--name", "delete", true, exitCode);
  if (!name) return exitCode;
  const auto groupKey =
      TextOption(arguments, "--group", "delete", true, exitCode);
  if (!groupKey) return exitCode;
  const std::int32_t result =
      BdcDeleteOvPrinter(Units(*name), Units(*groupKey), Units(directory.wide));
  // Zero deletions are not a failure: the command prints "Deleted 0 entries." and exits with
  // success.
  if (result < 0) return LibraryFailure("delete", result, directory.shown);
  WriteOut("Deleted " + std::to_string(result) +
           (result == 1 ? " entry" : " entries") + ".\n");
  return kExitOk;
}

// Takes no options, and its table entry lists none. The message is written after the library has
// reported success, so it never announces a removal that failed.
int RunRemove(const ParsedArguments&, const Directory& directory) {
  const std::int32_t result = BdcDeleteOvRTQFile(Units(directory.wide));
  if (result < 0) return LibraryFailure("remove", result, directory.shown);
  WriteOut("Removed " + Quote(ShownEntryFilePath(directory)) + ".\n");
  return kExitOk;
}

// "line 7" for one line, "lines 1, 2, 3, 4, 5 and 995 more" for several.
std::string FindingLines(const FindingSummary& finding) {
  // The wording follows the total count, not how many line numbers are listed.
  std::string out = finding.count == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < finding.firstLines.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(finding.firstLines[i]);
  }
  // firstLines may hold fewer lines than were counted. The comparison also keeps the unsigned
  // subtraction from wrapping when all of them are listed.
  if (finding.count > finding.firstLines.size()) {
    out += " and " + std::to_string(finding.count - finding.firstLines.size()) +
           " more";
  }
  return out;
}

// Begins with a one-line summary, then gives each kind of finding its line and, indented below,
// its action. The number in the summary comes from FindingCount and not from the number of kinds
// printed.
void PrintCheckText(const std::string& shownPath, const CheckReport& report) {
  std::string out =
      EscapeControls(shownPath) + ": " + std::to_string(report.entries) +
      (report.entries == 1 ? " complete entry" : " complete entries");
  if (!report.complete) out += ", then an incomplete one";
  const std::uint64_t count = report.FindingCount();
  out += count == 0 ? ", no findings.\n"
                    : ", " + std::to_string(count) +
                          (count == 1 ? " finding.\n" : " findings.\n");
  // One finding of a kind as it is; several as one line, with the detail
  // and the action of the first.
  for (const FindingSummary& finding : report.findings) {
    out += FindingLines(finding) + " [" + finding.kind + "] ";
    if (finding.count > 1) {
      // Says which line the detail belongs to, since it describes only the first of several.
      // firstLines must not be empty here.
      out += std::to_string(finding.count) + " lines; at line " +
             std::to_string(finding.firstLines.front()) + ": ";
    }
    out += finding.detail + "\n    -> " + finding.action + "\n";
  }
  WriteOut(out);
}

void PrintCheckJson(const std::string& shownPath, const CheckReport& report) {
  std::string out =
      "{\n  \"file\": " + JsonString(shownPath) +
      ",\n  \"entries\": " + std::to_string(report.entries) +
      ",\n  \"complete\": " + (report.complete ? "true" : "false") +
      ",\n  \"findings\": [";
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const FindingSummary& finding = report.findings[i];
    std::string lines;
    for (const std::uint64_t line : finding.firstLines) {
      lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    }
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"kind\": " + JsonString(finding.kind) +
           ", \"count\": " + std::to_string(finding.count) +
           ", \"firstLines\": [" + lines + "]" +
           ", \"detail\": " + JsonString(finding.detail) +
           ", \"action\": " + JsonString(finding.action) + "}";
  }
  out += report.findings.empty() ? "]\n}\n" : "\n  ]\n}\n";
  WriteOut(out);
}

// Being unable to check and having found something are kept apart by the exit status, so a script
// can tell them from each other without reading the text.
int RunCheck(const ParsedArguments& arguments, const Directory& directory) {
  const std::string shownPath = ShownEntryFilePath(directory);
  const auto path = EntryFilePath(directory);
  // Handled apart from a missing file, because the directory name itself is at fault and adding an
  // entry would not help.
  if (!path) {
    return Fail("check",
                ResultName(RESULT_NO_FILE) + ": the directory " +
                    Quote(directory.shown) +
                    " gives no entry file path (it is empty, only separators, "
                    "too long, or not expressible in the ANSI code page); "
                    "name another directory",
                kExitUsage);
  }
  CheckReport report;
  // Only kRead goes on to the report; the other two states return with a message of their own.
  switch (CheckEntryFile(*path, report)) {
    case EntryFileState::kRead:
      break;
    case EntryFileState::kMissing:
      return Fail("check",
                  ResultName(RESULT_NO_FILE) + ": there is no entry file " +
                      Quote(shownPath) +
                      "; check the directory name, or add an entry to create "
                      "the file",
                  kExitUsage);
    case EntryFileState::kUnreadable:
      return Fail("check",
                  ResultName(RESULT_NO_FILE) + ": the entry file " +
                      Quote(shownPath) +
                      " cannot be read; check that it is a file and that you "
                      "may read it",
                  kExitUsage);
  }
  if (arguments.Has("--json")) {
    PrintCheckJson(shownPath, report);
  } else {
    PrintCheckText(shownPath, report);
  }
  // The status depends on the findings alone and is the same for text and JSON output.
  return report.findings.empty() ? kExitOk : kExitFailed;
}

const std::vector<Command>& Commands() {
  // Built once, on the first call, and shared afterwards. In each option pair, true marks an
  // option whose value the command reads and false a plain switch, so a new option needs its pair
  // here as well as the code that uses it.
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
       "ending in a bare LF, a byte-order mark, a shared flag other than\n"
       "\"0\" or \"1\"; and for each what the library does with it. Each\n"
       "kind of finding is reported once: how many lines have it, the first\n"
       "five of them, and what the first one holds.\n"
       "Exit status: 0 nothing found, 1 findings, 2 the file cannot be read.\n"
       "\n"
       "  --json  one JSON object instead of the text report: per kind, its\n"
       "          count, firstLines, and the detail and action of the first\n",
       {{"--json", false}},
       RunCheck},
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
  // The list comes from the same table that RunTool searches, so a command added there shows up
  // here without further work.
  for (const Command& command : Commands()) {
    out += "  tavrelo " + std::string(command.synopsis) + "\n";
  }
  out +=
      "\n"
      "Run \"tavrelo COMMAND --help\" for a command's options.\n"
      "Exit status: 0 success; 1 the library reported a failure (check: "
      "findings);\n"
      "2 a wrong command line (check: the file cannot be read).\n";
  return out;
}

int RunCommand(const Command& command, std::span<const std::string> rest) {
  ParsedArguments arguments;
  std::string problem;
  // Parsing needs the command's own option list, so the command has to be found first. A parsing
  // problem is reported even if help was asked for as well.
  if (!ParseArguments(rest, command.options, arguments, problem)) {
    return UsageError(command.name, problem);
  }
  // Comes before the checks on DIR, so that "tavrelo list --help" works without a directory.
  if (arguments.help) {
    WriteOut("usage: tavrelo " + std::string(command.synopsis) + "\n\n" +
             std::string(command.help));
    return kExitOk;
  }
  if (arguments.positionals.empty()) {
    return UsageError(command.name, "DIR is missing");
  }
  // Exactly one DIR is accepted. The message quotes the second one, which often shows that a text
  // with spaces was left unquoted.
  if (arguments.positionals.size() > 1) {
    return UsageError(command.name, "there is more than one DIR (" +
                                        Quote(arguments.positionals[1]) + ")");
  }
  const auto directory = MakeDirectory(arguments.positionals[0]);
  if (!directory) {
    return UsageError(command.name, "DIR is not valid UTF-8 text");
  }
  return command.run(arguments, *directory);
}

}  // namespace

// Returns the exit status for every path through it, running out of memory included. Exceptions of
// other types pass through to the caller.
int RunTool(const std::vector<std::string>& arguments) {
  try {
    // Calling the tool without a command is an error, so the usage goes to stderr with a failing
    // status; when it is asked for, the same text goes to stdout with success.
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
        // The command's name is dropped, so the parser sees only DIR and the options.
        return RunCommand(command, std::span(arguments).subspan(1));
      }
    }
    return Fail("",
                "there is no command " + Quote(name) +
                    "; run \"tavrelo --help\" for the list of commands",
                kExitUsage);
  } catch (const std::bad_alloc&) {
    return Fail("", "memory ran out; close other programs and try again",
                kExitFailed);
  }
}

}  // namespace tavrelo::tool
