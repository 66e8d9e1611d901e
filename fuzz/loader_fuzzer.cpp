// Fuzzes loading arbitrary entry file bytes: no crash, saving what was
// loaded round-trips, and every streaming rewrite writes what decoding and
// encoding the entries would.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "scan/unchanged_runs.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_stream.h"
#include "store/entry_list_file.h"
#include "store/entry_scanner.h"
#include "store/entry_tails.h"
#include "store/tail_answers.h"
#include "support/test_text.h"
#include "tavrelo.h"

namespace {

using tavrelo::EntryList;
using tavrelo::EntryScanner;
using tavrelo::RawEntry;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "loader fuzzer: %s\n", what);
  std::abort();
}

// What a rewrite of the whole list writes, built from the decoded entries.
std::string Encoded(const EntryList& list) {
  std::string out;
  for (const auto& entry : list) tavrelo::AppendEncodedEntry(entry, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tavrelo;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzzing::ClearScratchDirectory();
  const std::string& path = fuzzing::ScratchEntryFile();
  fuzzing::WriteBytes(path, bytes);

  EntryList loaded;
  const StoreResult first = LoadEntries(loaded, path);
  Check(first == kStoreOk || first == kStoreBadFile, "load result");
  Check(EndsInsideAnEntry(bytes) == (first == kStoreBadFile),
        "EndsInsideAnEntry disagrees with LoadEntries");

  // The streaming shortcut: copying a raw entry's lines must give exactly
  // the bytes of decoding and encoding it, and the entries decoded along
  // the way are the ones loading kept (on -2, the complete ones before).
  // The bulk judgement of the same: a run of whole entries, each of which
  // writes back unchanged.
  const std::size_t run = scan::UnchangedRunEnd(bytes);
  bool runEndSeen = run == 0;
  EntryScanner scanner(bytes);
  RawEntry raw;
  std::size_t complete = 0;
  std::string streamed;
  std::string reencoded;
  while (scanner.Next(raw) == EntryScanner::Step::kEntry) {
    PrinterEntry decoded;
    DecodeEntry(raw, decoded);
    Check(complete < loaded.size() && loaded[complete] == decoded,
          "scanned entry differs from loaded entry");
    const std::size_t entryStart = static_cast<std::size_t>(
        raw.lines[RawEntry::kName].data() - bytes.data());
    const std::size_t before = streamed.size();
    AppendNormalisedEntry(raw, streamed);
    AppendEncodedEntry(decoded, reencoded);
    Check(streamed == reencoded, "AppendNormalisedEntry differs");
    // A save copies the entry's own bytes exactly when they are its
    // rewritten form.
    const std::string_view own(bytes.data() + entryStart,
                               scanner.position() - entryStart);
    Check(WritesBackUnchanged(raw, bytes.data() + scanner.position()) ==
              (std::string_view(streamed).substr(before) == own),
          "WritesBackUnchanged differs from rewriting");
    if (scanner.position() <= run) {
      Check(std::string_view(streamed).substr(before) == own,
            "an unchanged run holds an entry that a save rewrites");
      runEndSeen = runEndSeen || scanner.position() == run;
    }
    ++complete;
  }
  Check(complete == loaded.size(), "loaded more entries than scanned");
  Check(runEndSeen, "an unchanged run ends inside an entry");

  // Read in small pieces, the file gives the same entries and the same end,
  // and skipping after any number of entries the same verdict.
  const std::size_t piece = 1 + size % 13;
  {
    EntryFileStream stream(piece);
    Check(stream.Open(path) == EntryFileState::kRead, "stream open");
    std::size_t walked = 0;
    EntryScanner::Step step;
    while ((step = stream.Next(raw)) == EntryScanner::Step::kEntry) {
      PrinterEntry decoded;
      DecodeEntry(raw, decoded);
      Check(walked < loaded.size() && loaded[walked] == decoded,
            "entry read in pieces differs");
      ++walked;
    }
    Check(!stream.failed() && walked == loaded.size(), "pieces: entry count");
    Check((step == EntryScanner::Step::kIncomplete) == (first == kStoreBadFile),
          "pieces: end of the file");
  }
  // Counting by tails, in pieces big enough for the block-wise finder,
  // hands over the same entries and finds the same end; with the answers of
  // that walk remembered, it counts the same matches.
  TailAnswers answers;
  std::size_t sharedEntries = 0;
  {
    EntryFileStream stream(64 + size % 200);
    Check(stream.Open(path) == EntryFileState::kRead, "stream open");
    const TailAnswers nothing;
    std::int64_t visited = 0;
    const EntryFileStream::CountStop stop = stream.CountMatches(
        nothing, nullptr, INT64_MAX, visited,
        [&](std::string_view entryBytes, std::string_view tail,
            TailAnswer known) {
          const std::string copy(entryBytes);
          EntryScanner again(copy);
          PrinterEntry decoded;
          Check(again.Next(raw) == EntryScanner::Step::kEntry,
                "visited entry is not whole");
          DecodeEntry(raw, decoded);
          const auto at = static_cast<std::size_t>(visited);
          Check(at < loaded.size() && loaded[at] == decoded,
                "visited entry differs");
          Check(known == TailAnswer::kUnknown, "answer from nowhere");
          // The tail is the entry's fourth and fifth lines.
          Check(tail.data() >= entryBytes.data() &&
                    tail.data() + tail.size() <=
                        entryBytes.data() + entryBytes.size(),
                "tail outside its entry");
          const std::size_t feed = tail.find('\n');
          Check(feed != std::string_view::npos &&
                    tail.find('\n', feed + 1) == std::string_view::npos,
                "tail without its one line feed");
          const TailLines lines = SplitTail(tail);
          Check(lines.groupKey == raw.lines[RawEntry::kGroupKey] &&
                    DecodeSharedLine(lines.shared) == decoded.shared,
                "tail differs from the entry's lines");
          answers.Answer(tail, [&] { return decoded.shared == 1; });
          sharedEntries += decoded.shared == 1;
          return true;
        });
    Check(
        !stream.failed() && visited == static_cast<std::int64_t>(loaded.size()),
        "tails: entry count");
    Check((stop == EntryFileStream::CountStop::kIncomplete) ==
              (first == kStoreBadFile),
          "tails: end of the file");
  }
  // Counts the shared entries in pieces of `pieceBytes`, with `known` and
  // `judge`, deciding those handed over by `matches`: the count and the end
  // of the file are the walk's above.
  const auto checkSharedCount =
      [&](std::size_t pieceBytes, const TailAnswers& known, TailJudge* judge,
          auto&& matches, const char* countWhat, const char* endWhat) {
        EntryFileStream stream(pieceBytes);
        Check(stream.Open(path) == EntryFileState::kRead, "stream open");
        std::int64_t counted = 0;
        const EntryFileStream::CountStop stop =
            stream.CountMatches(known, judge, INT64_MAX, counted, matches);
        Check(!stream.failed() &&
                  counted == static_cast<std::int64_t>(sharedEntries),
              countWhat);
        Check((stop == EntryFileStream::CountStop::kIncomplete) ==
                  (first == kStoreBadFile),
              endWhat);
      };
  checkSharedCount(
      64 + size % 300, answers, nullptr,
      [&](std::string_view, std::string_view tail, TailAnswer known) {
        const bool shared = DecodeSharedLine(SplitTail(tail).shared) == 1;
        Check(known == TailAnswer::kUnknown ||
                  (known == TailAnswer::kYes) == shared,
              "remembered answer differs");
        return shared;
      },
      "tails: count with remembered answers",
      "tails: end of the file with remembered answers");
  {
    // With a judge for the tails not remembered yet, which remembers its
    // answers as a query does, the count is the same.
    class SharedJudge final : public tavrelo::TailJudge {
     public:
      bool JudgeNewTail(std::string_view tail) override {
        Check(tail.size() <= TailAnswers::kLongTail, "judged a long tail");
        return Answer(tail);
      }
      bool Answer(std::string_view tail) {
        return answers.Answer(tail, [&] {
          return DecodeSharedLine(SplitTail(tail).shared) == 1;
        }) == TailAnswer::kYes;
      }
      TailAnswers answers;
    } judge;
    checkSharedCount(
        64 + size % 500, judge.answers, &judge,
        [&](std::string_view, std::string_view tail, TailAnswer known) {
          return known == TailAnswer::kUnknown ? judge.Answer(tail)
                                               : known == TailAnswer::kYes;
        },
        "tails: count with a judge", "tails: end of the file with a judge");
  }
  for (std::size_t skipAfter = 0; skipAfter <= complete; ++skipAfter) {
    EntryFileStream stream(piece);
    Check(stream.Open(path) == EntryFileState::kRead, "stream open");
    for (std::size_t i = 0; i < skipAfter; ++i) stream.Next(raw);
    Check((stream.SkipRemainingEntries() == EntryScanner::Step::kIncomplete) ==
              (first == kStoreBadFile),
          "pieces: skipping the rest");
  }
  for (const auto& entry : loaded) {
    Check(entry.shared == 0 || entry.shared == 1, "loaded shared flag");
    Check(entry.name.size() <= kMaxTextLength &&
              entry.byteText.size() <= kMaxTextLength &&
              entry.extraText.size() <= kMaxTextLength &&
              entry.groupKey.size() <= kMaxTextLength,
          "loaded text too long");
  }
  if (first != kStoreOk) {
    // An incomplete file is never rewritten by the operations.
    const std::u16string directory =
        tavrelo::testing::WideOf(fuzzing::ScratchDirectory());
    Check(BdcDeleteOvPrinter(u"", u"", directory.c_str()) == RESULT_BAD_FILE,
          "delete on an incomplete file");
    Check(BdcSetOvPrinter(u"", "", u"", u"", 0, directory.c_str()) ==
              RESULT_BAD_FILE,
          "add on an incomplete file");
    Check(fuzzing::ReadBytes(path) == bytes, "incomplete file was changed");
    return 0;
  }

  // Saving what was loaded, then loading it, gives the same entries, and a
  // second save writes the same bytes.
  Check(SaveEntries(loaded, path) == kStoreOk, "first save");
  const std::string saved = fuzzing::ReadBytes(path);
  Check(saved == reencoded, "saved bytes differ from the encoded entries");
  EntryList reloaded;
  Check(LoadEntries(reloaded, path) == kStoreOk, "reload result");
  Check(reloaded == loaded, "reloaded entries differ");
  Check(SaveEntries(reloaded, path) == kStoreOk, "second save");
  Check(fuzzing::ReadBytes(path) == saved, "second save differs");

  // The operations' own streaming rewrites, from the original bytes: a
  // deletion of the first entry's name and key, and an addition.
  const std::u16string directory =
      tavrelo::testing::WideOf(fuzzing::ScratchDirectory());
  if (!loaded.empty()) {
    fuzzing::WriteBytes(path, bytes);
    const PrinterEntry target = loaded.front();
    EntryList kept;
    int removed = 0;
    for (const auto& entry : loaded) {
      if (entry.name == target.name && entry.groupKey == target.groupKey) {
        ++removed;
      } else {
        kept.push_back(entry);
      }
    }
    const int result = BdcDeleteOvPrinter(
        target.name.c_str(), target.groupKey.c_str(), directory.c_str());
    Check(result == removed, "delete count");
    Check(fuzzing::ReadBytes(path) == Encoded(kept), "delete rewrite");
  }
  fuzzing::WriteBytes(path, bytes);
  Check(
      BdcSetOvPrinter(u"n", "b", u"e", u"k", 1, directory.c_str()) == RESULT_OK,
      "add result");
  EntryList added = loaded;
  added.push_back(PrinterEntry{u"n", "b", u"e", u"k", 1});
  Check(fuzzing::ReadBytes(path) == Encoded(added), "add rewrite");
  return 0;
}
