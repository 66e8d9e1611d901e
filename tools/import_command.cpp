// "tavrelo import": the entries of a document that "tavrelo list --json"
// printed (or an edited copy of one), added to a directory's entry file in
// one save, so that a directory's entries move to another machine with every
// field exact, all of them or none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "entry_document.h"
#include "json_tokens.h"
#include "messages.h"
#include "progress.h"
#include "store/add_entries.h"
#include "store/printer_entry.h"
#include "store/storable_text.h"
#include "tavrelo.h"
#include "tool.h"
#include "tool_files.h"
#include "tool_text.h"

namespace tavrelo::tool {
namespace {

constexpr std::string_view kCommand = "import";

// Entries that cannot be stored are reported one by one up to this many;
// the rest are counted.
constexpr std::size_t kRefusalsShown = 10;

std::string Entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// A document's bytes as the JSON reader takes them.
class FileSource : public JsonSource {
 public:
  explicit FileSource(DocumentFile& file) : file_(file) {}
  bool Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    return file_.Read(buffer, capacity, got);
  }

 private:
  DocumentFile& file_;
};

// The document's bytes, with how far the reading has come shown.
class ProgressingDocument : public JsonSource {
 public:
  ProgressingDocument(DocumentFile& file, Progress& progress)
      : file_(file), progress_(progress) {}

  bool Read(char* buffer, std::size_t capacity, std::size_t& got) override {
    if (!file_.Read(buffer, capacity, got)) return false;
    read_ += got;
    progress_.Update("reading the document", read_, file_.size(),
                     ProgressUnit::kBytes);
    return true;
  }

 private:
  DocumentFile& file_;
  Progress& progress_;
  std::uint64_t read_ = 0;
};

int SaveFailure(const AddEntriesOutcome& outcome, const Directory& directory) {
  if (outcome.result == kStoreWriteFailed &&
      outcome.lock == platform::LockStatus::kBusy) {
    return Fail(kCommand,
                ResultName(RESULT_WRITE_FAILED) +
                    ": another program kept changing the entries of " +
                    Quote(directory.shown) +
                    " for the whole wait; nothing was added, run the command "
                    "again",
                kExitFailed);
  }
  return Fail(kCommand,
              ResultName(outcome.result) + ": " +
                  ExplainResult(kCommand, outcome.result, directory.shown) +
                  "; nothing was added",
              kExitFailed);
}

// The places of `offsets` in the document at `file`, read again from its
// start: "line L, column C", or "byte N" where it cannot be read again.
std::vector<std::string> DescribePlaces(
    const std::string& file, const std::vector<std::uint64_t>& offsets) {
  DocumentFile again;
  std::string problem;
  std::optional<std::vector<JsonPlace>> places;
  if (again.Open(file, problem)) {
    FileSource source(again);
    places = PlacesOf(source, offsets);
  }
  std::vector<std::string> described;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    described.push_back(places ? (*places)[i].Describe()
                               : "byte " + std::to_string(offsets[i]));
  }
  return described;
}

struct Refusal {
  std::size_t index = 0;  // in the document, from 0
  std::u16string name;
  std::uint64_t offset = 0;
};

}  // namespace

int RunImport(const ParsedArguments& arguments, const Directory& directory) {
  const std::string& file = arguments.positionals[1];
  DocumentFile document;
  std::string problem;
  if (!document.Open(file, problem)) {
    return Fail(kCommand,
                "the document " + Quote(file) + " cannot be read (" + problem +
                    "); nothing was added",
                kExitUsage);
  }
  Progress progress(kCommand);
  ProgressingDocument source(document, progress);
  JsonTokens tokens(source);
  EntryDocumentReader reader(tokens);

  // Every entry is read and checked before the file is touched, so that a
  // document with any fault adds nothing at all.
  EntryBatch entries;
  std::size_t read = 0;
  std::size_t unstorable = 0;
  std::vector<Refusal> refusals;  // the first kRefusalsShown
  PrinterEntry entry;
  std::uint64_t offset = 0;
  EntryDocumentReader::Step step;
  while ((step = reader.Next(entry, offset)) ==
         EntryDocumentReader::Step::kEntry) {
    const std::size_t index = read++;
    // Once one is refused, none will be added: the rest are only checked.
    if (unstorable == 0 ? entries.Add(entry) : IsStorableEntry(entry)) {
      continue;
    }
    if (unstorable++ == 0) entries = EntryBatch();
    if (unstorable <= kRefusalsShown) {
      refusals.push_back({index, entry.name, offset});
    }
  }
  if (step == EntryDocumentReader::Step::kFault && reader.readFailed()) {
    return Fail(kCommand,
                "the document " + Quote(file) +
                    " cannot be read (reading it failed); nothing was added",
                kExitUsage);
  }
  // Lines and columns are counted only now, for the few places named.
  std::vector<std::uint64_t> offsets;
  for (const Refusal& refusal : refusals) offsets.push_back(refusal.offset);
  const bool faulty = step == EntryDocumentReader::Step::kFault;
  if (faulty) offsets.push_back(reader.problemOffset());
  const std::vector<std::string> places = offsets.empty()
                                              ? std::vector<std::string>()
                                              : DescribePlaces(file, offsets);
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    WriteError("tavrelo import: entry " + std::to_string(refusals[i].index) +
               " (" + Quote(Utf8FromUtf16(refusals[i].name)) + ", " +
               places[i] + "): " + ResultName(RESULT_BAD_ARGUMENT) + ": " +
               ExplainResult(kCommand, RESULT_BAD_ARGUMENT, directory.shown) +
               ".\n");
  }
  if (faulty) {
    return Fail(kCommand,
                Quote(file) + ", " + places.back() + ": " +
                    EscapeControls(reader.problem()) +
                    "; it is not a document that \"tavrelo list --json\" "
                    "prints, and nothing was added",
                kExitUsage);
  }
  if (unstorable > 0) {
    std::string sentence = "nothing was added: " + std::to_string(unstorable) +
                           " of " + Entries(read) +
                           " cannot be stored as they are";
    if (unstorable > kRefusalsShown) {
      sentence += " (the first " + std::to_string(kRefusalsShown) +
                  " are reported above)";
    }
    return Fail(kCommand, sentence, kExitFailed);
  }

  const auto path = EntryFilePath(directory);
  if (!path) {
    AddEntriesOutcome noPath;
    noPath.result = kStoreNoFile;
    return SaveFailure(noPath, directory);
  }
  AddEntriesOptions options;
  options.skipExisting = arguments.Has("--skip-existing");
  options.progress = [&progress](std::size_t written, std::size_t total) {
    progress.Update("saving", written, total, ProgressUnit::kEntries);
  };
  progress.Update("saving", 0, entries.size(), ProgressUnit::kEntries);
  const AddEntriesOutcome outcome = AddEntries(*path, entries, options);
  if (outcome.result != kStoreOk) return SaveFailure(outcome, directory);

  std::string out = "Added " + std::to_string(outcome.added) + " of " +
                    Entries(entries.size()) + " to " + Quote(directory.shown);
  if (options.skipExisting) {
    out += ", " + std::to_string(outcome.skipped) + " skipped as already there";
  }
  WriteOut(out + ".\n");
  return kExitOk;
}

}  // namespace tavrelo::tool
