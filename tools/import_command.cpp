// "tavrelo import": the entries of a document that "tavrelo list --json"
// printed, added to a directory through BdcSetOvPrinter, so that a
// directory's entries move to another machine with every field exact.
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "entry_document.h"
#include "json_document.h"
#include "messages.h"
#include "tavrelo.h"
#include "tool.h"
#include "tool_files.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

constexpr std::string_view kCommand = "import";

std::string Entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

}  // namespace

int RunImport(const ParsedArguments& arguments, const Directory& directory) {
  const std::string& file = arguments.positionals[1];
  std::string document;
  std::string problem;
  if (!ReadDocumentFile(file, document, problem)) {
    return Fail(kCommand,
                "the document " + Quote(file) + " cannot be read (" + problem +
                    "); nothing was added",
                kExitUsage);
  }
  // Every entry is checked before the first is added, so that a document
  // that is not what list printed adds nothing at all.
  std::vector<DocumentEntry> entries;
  std::size_t errorOffset = 0;
  if (!ReadEntryDocument(document, entries, errorOffset, problem)) {
    return Fail(kCommand,
                Quote(file) + ", " + JsonPlace(document, errorOffset) + ": " +
                    EscapeControls(problem) +
                    "; it is not a document that \"tavrelo list --json\" "
                    "prints, and nothing was added",
                kExitUsage);
  }

  std::size_t added = 0;
  std::size_t refused = 0;
  std::size_t untried = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DocumentEntry& entry = entries[i];
    const std::int32_t result = BdcSetOvPrinter(
        Units(entry.name), entry.byteText.c_str(), Units(entry.extraText),
        Units(entry.groupKey), entry.shared ? 1 : 0, Units(directory.wide));
    if (result >= 0) {
      ++added;
      continue;
    }
    ++refused;
    WriteError("tavrelo import: entry " + std::to_string(entry.position) +
               " (" + Quote(Utf8FromUtf16(entry.name)) + ", " +
               JsonPlace(document, entry.offset) + "): " + ResultName(result) +
               ": " + ExplainResult(kCommand, result, directory.shown) + ".\n");
    // Only a text is the entry's own fault; any other failure would refuse
    // every entry after it alike.
    if (result != RESULT_BAD_ARGUMENT) {
      untried = entries.size() - i - 1;
      break;
    }
  }
  std::string out = "Added " + std::to_string(added) + " of " +
                    Entries(entries.size()) + " to " + Quote(directory.shown);
  if (refused > 0) out += "; " + std::to_string(refused) + " refused";
  if (untried > 0) out += ", " + std::to_string(untried) + " not tried";
  WriteOut(out + ".\n");
  return added == entries.size() ? kExitOk : kExitFailed;
}

}  // namespace tavrelo::tool
