// The tool's commands. "add", "delete", "remove" and "count" go through the
// library's five functions; "list" and "check" read the entry file with the
// store's own reading code (see entry_rows.cpp and entry_file_check.cpp).
#include "commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command_output.h"
#include "console.h"
#include "entry_file_check.h"
#include "entry_rows.h"
#include "messages.h"
#include "progress.h"
#include "store/entry_file_state.h"
#include "store/printer_entry.h"
#include "tavrelo.h"
#include "tool.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

// A UTF-16 text option; `required` options must be present.
std::optional<std::u16string> TextOption(const ParsedArguments& arguments,
                                         std::string_view option,
                                         std::string_view command,
                                         bool required, int& exitCode) {
  // When this returns nullopt, UsageError has already been called and exitCode holds its status,
  // so the caller only has to return it. When it returns a text, exitCode is untouched.
  const std::string* value = arguments.Value(option);
  if (!value) {
    if (required) {
      exitCode = UsageError(command, std::string(option) + " is missing");
      return std::nullopt;
    }
    // An optional option left out gives the same empty text as one given with an empty value; a
    // caller that must tell them apart has to ask Has.
    return std::u16string();
  }
  auto text = Utf16FromUtf8(*value);
  if (!text) {
    exitCode =
        UsageError(command, std::string(option) + " is not valid UTF-8 text");
  }
  return text;
}

}  // namespace

int RunList(const ParsedArguments& arguments, const Directory& directory) {
  const bool shared = arguments.Has("--shared");
  const bool json = arguments.Has("--json");
  Progress progress("list");
  std::vector<Row> rows;
  int result = 0;
  std::optional<std::u16string> groupKey;
  if (arguments.Has("--group")) {
    int exitCode = kExitOk;
    groupKey = TextOption(arguments, "--group", "list", true, exitCode);
    if (!groupKey) return exitCode;
    if (groupKey->size() > kMaxTextLength) {
      return UsageError("list", "--group is longer than 259 UTF-16 units");
    }
    result = ListMatches(directory, *groupKey, shared, rows);
  } else {
    if (shared) return UsageError("list", "--shared needs --group");
    result = ReadAllEntries(directory, rows, &progress);
  }
  if (result < 0) return LibraryFailure("list", result, directory.shown);
  if (json) {
    PrintJson(directory, groupKey ? &*groupKey : nullptr, shared, rows,
              &progress);
  } else {
    PrintTable(rows, &progress);
  }
  return kExitOk;
}

int RunCount(const ParsedArguments& arguments, const Directory& directory) {
  int exitCode = kExitOk;
  const auto groupKey =
      TextOption(arguments, "--group", "count", true, exitCode);
  if (!groupKey) return exitCode;
  const std::int32_t result =
      BdcGetOvPrinterNum(Units(*groupKey), arguments.Has("--shared") ? 1 : 0,
                         Units(directory.wide));
  // Only negative values are failures. A key that matches nothing gives 0, which is printed like
  // any other count with kExitOk.
  if (result < 0) return LibraryFailure("count", result, directory.shown);
  WriteOut(std::to_string(result) + "\n");
  return kExitOk;
}

// Converts every option before the library is called, so a wrong one ends the command with nothing
// added. The checks run in the order name, group, extra text, byte text, and only the first
// problem is reported.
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
  // Without the option byteText stays empty, and the library still gets a valid pointer to an
  // empty string.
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
  // Value cannot be null for these two, since both were required above. The message quotes the
  // UTF-8 arguments as typed, so nothing has to be converted back.
  WriteOut("Added " + Quote(*arguments.Value("--name")) + " to group " +
           Quote(*arguments.Value("--group")) + (shared ? " (shared)" : "") +
           ".\n");
  return kExitOk;
}

// The library's result is the number of deleted entries, so finding none is a success and prints
// "Deleted 0 entries."
int RunDelete(const ParsedArguments& arguments, const Directory& directory) {
  int exitCode = kExitOk;
  const auto name = TextOption(arguments, "--name", "delete", true, exitCode);
  if (!name) return exitCode;
  const auto groupKey =
      TextOption(arguments, "--group", "delete", true, exitCode);
  if (!groupKey) return exitCode;
  const std::int32_t result =
      BdcDeleteOvPrinter(Units(*name), Units(*groupKey), Units(directory.wide));
  if (result < 0) return LibraryFailure("delete", result, directory.shown);
  WriteOut("Deleted " + std::to_string(result) +
           (result == 1 ? " entry" : " entries") + ".\n");
  return kExitOk;
}

// The command has no options, so the arguments stay unnamed; the parameter is there because the
// command table calls all its functions through one signature.
int RunRemove(const ParsedArguments&, const Directory& directory) {
  const std::int32_t result = BdcDeleteOvRTQFile(Units(directory.wide));
  if (result < 0) return LibraryFailure("remove", result, directory.shown);
  WriteOut("Removed " + Quote(ShownEntryFilePath(directory)) + ".\n");
  return kExitOk;
}

int RunCheck(const ParsedArguments& arguments, const Directory& directory) {
  const std::string shownPath = ShownEntryFilePath(directory);
  const auto path = EntryFilePath(directory);
  if (!path) return LibraryFailure("check", RESULT_NO_FILE, directory.shown);
  // A lock file that stops every change matters most where the file is
  // missing: adding an entry would not create it.
  const WriterLockReport lock = CheckWriterLock(*path);
  CheckReport report;
  Progress progress("check");
  const auto shown = [&progress](std::uint64_t read, std::uint64_t size) {
    progress.Update("reading the entry file", read, size, ProgressUnit::kBytes);
  };
  const EntryFileState state = CheckEntryFile(*path, report, shown);
  if (state != EntryFileState::kRead) {
    // Where the file cannot be reached at all, that is the cause to name.
    if (state == EntryFileState::kMissing && lock.finding) {
      WriteError("tavrelo check: " + WriterLockLines(lock));
    }
    // The same failure, and the same words, as every other command's.
    return LibraryFailure("check", RESULT_NO_FILE, directory.shown);
  }
  if (arguments.Has("--json")) {
    PrintCheckJson(shownPath, report, lock);
  } else {
    PrintCheckText(shownPath, report, lock);
  }
  return report.findings.empty() && !lock.finding ? kExitOk : kExitFindings;
}

}  // namespace tavrelo::tool
