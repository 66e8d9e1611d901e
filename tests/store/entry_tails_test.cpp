// Counting entries by their tails hands over exactly the entries that
// scanning the whole file gives, wherever the pieces end and whichever way
// (the AVX2 tail finder or the line scanner) each entry is found; tails
// remembered are counted with their answers, without a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/entry_file_path.h"
#include "store/entry_file_stream.h"
#include "store/entry_tails.h"
#include "store/store_test_support.h"
#include "store/tail_answers.h"
#include "support/entry_bytes.h"
#include "support/library_units.h"
#include "support/scratch_directory.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

using namespace std::string_literals;
using testing::EntryBytes;
using testing::Units;
// What a query sees of a tail: its group key line and its flag's value.
struct TailView {
  std::string groupKeyLine;
  std::int32_t shared;
  bool operator==(const TailView&) const = default;
};

TailView ViewOfTail(std::string_view tail) {
  const std::size_t feed = tail.find('\n');
  EXPECT_NE(feed, std::string_view::npos) << "a tail holds one line feed";
  EXPECT_EQ(tail.find('\n', feed + 1), std::string_view::npos);
  const TailLines lines = SplitTail(tail);
  return {std::string(lines.groupKey), DecodeSharedLine(lines.shared)};
}

void PrintTo(const TailView& view, std::ostream* out) {
  *out << ::testing::PrintToString(view.groupKeyLine) << "/" << view.shared;
}

struct Visited {
  Lines lines;
  TailView tail;
  std::string tailBytes;
  TailAnswer known;
};

struct Walk {
  std::vector<Visited> entries;
  EntryScanner::Step last;
};

// The reference: the scanner over the whole file.
Walk Scanned(const std::string& bytes) {
  const Scan scan = ScanAll(bytes);
  Walk walk{{}, scan.last};
  for (const Lines& lines : scan.entries) {
    walk.entries.push_back({lines,
                            {lines[RawEntry::kGroupKey],
                             DecodeSharedLine(lines[RawEntry::kShared])},
                            "",
                            TailAnswer::kUnknown});
  }
  return walk;
}

struct CountedWalk : Walk {
  std::int64_t count = 0;
};

// Counts the file's matching entries, as `matches` decides from a group key
// line, in pieces of `pieceBytes`, until `most` are counted (and then skips
// the rest); records the entries handed over for a decision.
template <typename Matches>
CountedWalk CountedInPieces(const std::string& path, std::size_t pieceBytes,
                            const TailAnswers& answers, Matches&& matches,
                            std::int64_t most = INT64_MAX,
                            TailJudge* judge = nullptr) {
  CountedWalk walk;
  EntryFileStream stream(pieceBytes);
  EXPECT_EQ(stream.Open(path), EntryFileState::kRead);
  const EntryFileStream::CountStop stop = stream.CountMatches(
      answers, judge, most, walk.count,
      [&](std::string_view entry, std::string_view tail, TailAnswer known) {
        RawEntry raw;
        const std::string copy(entry);  // scanned on its own, as a whole
        EXPECT_EQ(EntryScanner(copy).Next(raw), EntryScanner::Step::kEntry)
            << ::testing::PrintToString(copy);
        walk.entries.push_back(
            {LinesOf(raw), ViewOfTail(tail), std::string(tail), known});
        return matches(walk.entries.back().tail.groupKeyLine);
      });
  switch (stop) {
    case EntryFileStream::CountStop::kReachedMost:
      walk.last = stream.SkipRemainingEntries();
      break;
    case EntryFileStream::CountStop::kEnd:
      walk.last = EntryScanner::Step::kEnd;
      break;
    case EntryFileStream::CountStop::kIncomplete:
      walk.last = EntryScanner::Step::kIncomplete;
      break;
  }
  EXPECT_FALSE(stream.failed());
  return walk;
}

bool Any(const std::string&) { return true; }

// Both ways of walking entries: the finder (where the processor has it) and
// the line scanner alone.
constexpr std::array<bool, 2> kScanOnly = {false, true};

std::string WayName(bool scanOnly) {
  return scanOnly ? "the scanner alone" : "the finder where available";
}

constexpr std::array<std::size_t, 7> kPieceSizes = {64,   65,   100,       333,
                                                    1000, 4096, 256 * 1024};

void ExpectSameEntries(const std::string& bytes, bool scanOnly) {
  SCOPED_TRACE(WayName(scanOnly));
  const PlainScanForced way(scanOnly);
  testing::ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, bytes);
  const Walk whole = Scanned(bytes);
  const TailAnswers nothing;
  for (const std::size_t piece : kPieceSizes) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    const CountedWalk visited =
        CountedInPieces(directory.EntryFilePath(), piece, nothing, Any);
    ASSERT_EQ(visited.entries.size(), whole.entries.size());
    EXPECT_EQ(visited.count, static_cast<std::int64_t>(whole.entries.size()));
    for (std::size_t i = 0; i < whole.entries.size(); ++i) {
      EXPECT_EQ(visited.entries[i].lines, whole.entries[i].lines) << i;
      EXPECT_EQ(visited.entries[i].tail, whole.entries[i].tail) << i;
      EXPECT_EQ(visited.entries[i].known, TailAnswer::kUnknown);
    }
    EXPECT_EQ(visited.last, whole.last);
    // Stopping after any entry leaves the same verdict on the file's end.
    for (std::size_t stop = 1; stop <= whole.entries.size();
         stop += 1 + whole.entries.size() / 7) {
      const CountedWalk stopped =
          CountedInPieces(directory.EntryFilePath(), piece, nothing, Any,
                          static_cast<std::int64_t>(stop));
      EXPECT_EQ(stopped.entries.size(), stop);
      EXPECT_EQ(stopped.last, whole.last) << "stopped after " << stop;
    }
  }
}

// The byte text and extra text of every fixture entry here: a byte above
// 0x7F and backslashes, as real entries hold.
constexpr std::string_view kByteText = "\\\\SRV\\P \xE4";
constexpr std::string_view kExtraText = "PCL6 A4";

std::string Plain(int entries) {
  std::string bytes;
  for (int i = 0; i < entries; ++i) {
    bytes += EntryBytes("Printer " + std::to_string(i) + " B\xC3\xBCro",
                        kByteText, kExtraText, "Group " + std::to_string(i % 3),
                        i % 4 == 0 ? "1" : "0");
  }
  return bytes;
}

// Files that hold what the finder and the scanner must agree on.
std::vector<std::string> FixtureFiles() {
  const std::string plain = Plain(40);
  const auto entry = [](const std::string& name, const std::string& key,
                        const std::string& shared) {
    return EntryBytes(name, kByteText, kExtraText, key, shared);
  };
  return {
      "",
      plain,
      // Ends inside an entry.
      plain + "x\r\ny\r\n",
      // No last line end; a CR as the last byte.
      plain + "a\nb\nc\nd\ne",
      plain + "a\nb\nc\nd\ne\r",
      // 0x1A ends the data: between entries, inside a tail, in a last line.
      plain.substr(0, 1000) + "\x1A" + plain,
      Plain(3) + "n\nb\ne\nk\x1A\n1\n" + plain,
      Plain(3) + "n\nb\ne\nk\n1\x1A\n" + plain,
      // A tail of 70 bytes; a flag atoi reads as 1; CR CR LF in a key; a
      // zero byte.
      Plain(5) + entry("n", std::string(70, 'K'), "1") + plain,
      Plain(5) + entry("n", "k", " +01 ") + plain,
      Plain(5) + entry("n", "K\r", "1") + plain,
      Plain(5) + entry("n", "k\0z"s, "1") + plain,
      // 60 blank entries; a long line; LF alone ends lines too.
      Plain(5) + std::string(300, '\n') + plain,
      Plain(5) + entry(std::string(5000, 'N'), "k", "1") + plain,
      Plain(5) + "n\nb\ne\nk\n1\n" + plain,
  };
}

// Mostly entry-like files with short lines, and a few hostile bytes.
std::string RandomFile(std::mt19937& random) {
  const std::string alphabet = "ab\xC3\xBC \r\n\n\n\n01"s + '\0' + '\x1A';
  std::string file;
  const std::size_t lines = 5 * (random() % 80) + random() % 7;
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t length =
        random() % 4 == 0 ? random() % 90 : random() % 12;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned pick = static_cast<unsigned>(random() % 400);
      file += pick < alphabet.size() ? alphabet[pick] : 'a' + pick % 26;
    }
    file += random() % 3 == 0 ? "\n" : "\r\n";
  }
  return file;
}

// Whole entries with random texts and line ends, the group keys and flags
// the queries below ask for among others, and now and then a 0x1A.
std::string RandomEntryFile(std::mt19937& random) {
  const std::string alphabet = "ab\xC3\xBC \r01"s + '\0';
  const std::string keys[] = {"k", "K", "Group 0", "Group 1", "k\r", ""};
  const std::string flags[] = {"0", "1", " +01 ", "01", "", "x"};
  std::string file;
  const std::size_t entries = random() % 120;
  for (std::size_t entry = 0; entry < entries; ++entry) {
    std::string lines[kEntryLines];
    for (std::size_t line = 0; line < 3; ++line) {
      const std::size_t length =
          random() % 8 == 0 ? random() % 120 : random() % 16;
      for (std::size_t i = 0; i < length; ++i) {
        lines[line] += alphabet[random() % alphabet.size()];
      }
    }
    lines[3] = keys[random() % std::size(keys)];
    lines[4] = flags[random() % std::size(flags)];
    for (const std::string& line : lines) {
      file += line;
      file += random() % 3 == 0 ? "\n" : "\r\n";
    }
  }
  if (random() % 5 == 0) file.insert(random() % (file.size() + 1), "\x1A");
  return file;
}

TEST(EntryTails, MatchTheScannerOnFixtures) {
  for (const std::string& file : FixtureFiles()) {
    SCOPED_TRACE(::testing::PrintToString(file.substr(0, 200)));
    for (const bool scanOnly : kScanOnly) ExpectSameEntries(file, scanOnly);
  }
}

TEST(EntryTails, MatchTheScannerOnRandomFiles) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 60; ++round) {
    const std::string file = RandomFile(random);
    SCOPED_TRACE("round " + std::to_string(round));
    for (const bool scanOnly : kScanOnly) ExpectSameEntries(file, scanOnly);
  }
}

// What BdcGetOvPrinter gave: its result and its buffers.
struct Fetched {
  int result;
  std::u16string name;
  std::string byteText;
  std::u16string extraText;
  std::u16string groupKey;
  std::int32_t shared;
  bool operator==(const Fetched&) const = default;
};

void PrintTo(const Fetched& fetched, std::ostream* out) {
  *out << fetched.result << " " << ::testing::PrintToString(fetched.name) << " "
       << ::testing::PrintToString(fetched.byteText) << " "
       << ::testing::PrintToString(fetched.groupKey) << "/" << fetched.shared;
}

std::u16string TextOf(const tavrelo_char16* buffer) {
  return reinterpret_cast<const char16_t*>(buffer);
}

Fetched Fetch(const testing::ScratchDirectory& directory,
              const std::u16string& key, std::int32_t includeShared,
              int index) {
  tavrelo_char16 name[TEXT_CAPACITY] = {}, extra[TEXT_CAPACITY] = {};
  tavrelo_char16 group[TEXT_CAPACITY] = {};
  char bytes[TEXT_CAPACITY] = {};
  std::copy(key.begin(), key.end(), group);
  std::int32_t shared = includeShared;
  const int result = BdcGetOvPrinter(index, name, bytes, extra, group, &shared,
                                     directory.Narrow().c_str());
  return {result, TextOf(name), bytes, TextOf(extra), TextOf(group), shared};
}

// The count of one query, and the fetch of every `stride`-th match, of the
// last and of the one past it.
struct QueryResults {
  int count;
  std::vector<Fetched> fetched;
};

QueryResults Query(const testing::ScratchDirectory& directory,
                   const std::u16string& key, std::int32_t includeShared,
                   int stride) {
  QueryResults results;
  results.count =
      BdcGetOvPrinterNum(Units(key), includeShared, Units(directory.Wide()));
  const int matches = std::max(results.count, 0);
  for (int index = 0; index <= matches; ++index) {
    if (index % stride == 0 || index + 1 >= matches) {
      results.fetched.push_back(Fetch(directory, key, includeShared, index));
    }
  }
  return results;
}

// The reading calls through the finder and through the scanner alone give
// the same counts, and fetch the same entries into the same buffers.
void ExpectSameQueryResults(const std::string& bytes, int stride = 1) {
  testing::ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, bytes);
  const std::pair<std::u16string, std::int32_t> queries[] = {
      {u"Group 1", 0}, {u"Group 0", 1}, {u"k", 1}, {u"K", 0}};
  for (const auto& [key, includeShared] : queries) {
    SCOPED_TRACE(::testing::PrintToString(key) + "/" +
                 std::to_string(includeShared));
    QueryResults ways[2];
    for (const bool scanOnly : kScanOnly) {
      const PlainScanForced way(scanOnly);
      ways[scanOnly] = Query(directory, key, includeShared, stride);
    }
    EXPECT_EQ(ways[0].count, ways[1].count);
    EXPECT_EQ(ways[0].fetched, ways[1].fetched);
  }
}

TEST(EntryTails, FinderAndScannerCountAndFetchAlike) {
  if (!scan::FastPathsAvailable()) {
    GTEST_SKIP() << "this processor has no AVX2 and fast PDEP: only the "
                    "scanner runs here";
  }
  for (const std::string& file : FixtureFiles()) {
    SCOPED_TRACE(::testing::PrintToString(file.substr(0, 200)));
    ExpectSameQueryResults(file);
  }
  std::mt19937 random(20261224);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameQueryResults(RandomEntryFile(random));
  }
  // Several read pieces, a match fetched every few hundred.
  SCOPED_TRACE("a file of several read pieces");
  ExpectSameQueryResults(Plain(9000), 397);
}

// A copy of `tail` followed by the bytes TailAnswers reads after it.
std::string Padded(const std::string& tail) {
  return tail + std::string(TailAnswers::LongTails::kSlotBytes, '\x7F');
}

void RememberTail(TailAnswers& answers, const std::string& tail, bool yes) {
  const std::string padded = Padded(tail);
  answers.Answer(std::string_view(padded).substr(0, tail.size()),
                 [yes] { return yes; });
}

bool IsGroupOne(const std::string& groupKeyLine) {
  return groupKeyLine == "Group 1";
}

TEST(EntryTails, RememberedTailsAreCountedWithoutACall) {
  testing::ScratchDirectory directory;
  const std::string longKey(70, 'L');  // too long to remember
  std::string bytes =
      Plain(500) + EntryBytes("n", kByteText, kExtraText, longKey, "1");
  directory.WriteFile(kEntryFileName, bytes);
  const Walk whole = Scanned(bytes);
  std::vector<std::size_t> wholeMatches;  // which entries are in group 1
  for (std::size_t i = 0; i < whole.entries.size(); ++i) {
    if (IsGroupOne(whole.entries[i].tail.groupKeyLine)) {
      wholeMatches.push_back(i);
    }
  }

  // Answers for every short tail the file holds: yes for group 1.
  TailAnswers answers;
  {
    const TailAnswers nothing;
    std::set<std::string> remembered;
    for (const Visited& entry :
         CountedInPieces(directory.EntryFilePath(), 4096, nothing, Any)
             .entries) {
      if (remembered.insert(entry.tailBytes).second) {
        RememberTail(answers, entry.tailBytes,
                     IsGroupOne(entry.tail.groupKeyLine));
      }
    }
  }
  std::vector<std::pair<bool, std::size_t>> runs;
  for (const bool scanOnly : kScanOnly) {
    for (const std::size_t piece : kPieceSizes)
      runs.emplace_back(scanOnly, piece);
  }
  for (const auto& [scanOnly, piece] : runs) {
    SCOPED_TRACE(WayName(scanOnly) + ", pieces of " + std::to_string(piece) +
                 " bytes");
    const PlainScanForced way(scanOnly);
    const CountedWalk counted =
        CountedInPieces(directory.EntryFilePath(), piece, answers, IsGroupOne);
    EXPECT_EQ(counted.count, static_cast<std::int64_t>(wholeMatches.size()));
    EXPECT_EQ(counted.last, whole.last);
    // Those handed over come in file order, with the answers remembered.
    std::size_t next = 0;
    for (const Visited& entry : counted.entries) {
      while (next < whole.entries.size() &&
             whole.entries[next].lines != entry.lines) {
        ++next;
      }
      ASSERT_LT(next, whole.entries.size()) << "out of order or unknown";
      ++next;
      if (entry.known != TailAnswer::kUnknown) {
        EXPECT_EQ(entry.known == TailAnswer::kYes,
                  IsGroupOne(entry.tail.groupKeyLine));
      }
    }
    ASSERT_FALSE(counted.entries.empty());
    EXPECT_EQ(counted.entries.back().tail.groupKeyLine, longKey);
    if (scanOnly) {
      // The scanner looks nothing up: every entry is handed over.
      EXPECT_EQ(counted.entries.size(), whole.entries.size());
    } else if (scan::FastPathsAvailable()) {
      // The finder looks answers up: most entries need no call.
      EXPECT_LT(counted.entries.size(), whole.entries.size() / 2);
    }

    // Stopping at a count: the match that reaches it is handed over, even
    // when its answer is remembered.
    for (const std::size_t most : {std::size_t{1}, std::size_t{2},
                                   std::size_t{50}, wholeMatches.size()}) {
      const CountedWalk stopped =
          CountedInPieces(directory.EntryFilePath(), piece, answers, IsGroupOne,
                          static_cast<std::int64_t>(most));
      EXPECT_EQ(stopped.count, static_cast<std::int64_t>(most));
      ASSERT_FALSE(stopped.entries.empty());
      EXPECT_EQ(stopped.entries.back().lines,
                whole.entries[wholeMatches[most - 1]].lines)
          << "stopped at " << most;
      EXPECT_EQ(stopped.last, whole.last);
    }
  }
}

// Group keys that share their first 16 bytes, each with both flags: every
// tail is still found where its search begins, so that, once remembered,
// the finder counts them without a call.
// Group keys that share their first 16 bytes, or are too long for a short
// tail, each with both flags: every tail is still found where its search
// begins, so that, once remembered, the finder counts them without a call.
TEST(EntryTails, TailsAlikeOrLongAreCountedWithoutACall) {
  if (!scan::FastPathsAvailable()) {
    GTEST_SKIP() << "this processor has no AVX2 and fast PDEP: the scanner "
                    "hands every entry over";
  }
  const std::string prefixes[] = {"Abteilung Nummer ",
                                  "Vertrieb Nord, Geb\xC3\xA4ude 3, Etage "};
  for (const std::string& prefix : prefixes) {
    SCOPED_TRACE(prefix);
    testing::ScratchDirectory directory;
    std::string bytes;
    for (int i = 0; i < 400; ++i) {
      bytes +=
          EntryBytes("n" + std::to_string(i), kByteText, kExtraText,
                     prefix + std::to_string(i % 40), i % 3 == 0 ? "1" : "0");
    }
    directory.WriteFile(kEntryFileName, bytes);
    TailAnswers answers;
    std::set<std::string> remembered;
    const TailAnswers nothing;
    for (const Visited& entry :
         CountedInPieces(directory.EntryFilePath(), 1 << 20, nothing, Any)
             .entries) {
      if (remembered.insert(entry.tailBytes).second) {
        RememberTail(answers, entry.tailBytes, true);
      }
    }
    ASSERT_EQ(remembered.size(), 80u);
    const CountedWalk counted =
        CountedInPieces(directory.EntryFilePath(), 1 << 20, answers, Any);
    EXPECT_EQ(counted.count, 400);
    // The entries near the end that the scanner takes, and a few more.
    EXPECT_LT(counted.entries.size(), 20u);
  }
}

TEST(EntryTails, FinderCountsKnownTailsAndHandsOverTheRest) {
  if (!scan::FastPathsAvailable()) {
    GTEST_SKIP() << "this processor has no AVX2 and fast PDEP; the scanner "
                    "takes every entry";
  }
  std::string bytes = Plain(100);
  const std::size_t size = bytes.size();
  bytes.resize(size + EntryTailFinder::kReadPastEnd, '\0');
  const std::string_view view = std::string_view(bytes).substr(0, size);
  constexpr std::size_t kAll = ~std::size_t{0};

  // Knowing nothing, the finder hands over every entry it takes.
  const TailAnswers nothing;
  EntryTailFinder finder(nothing);
  finder.Start(view);
  std::set<std::string> tails;
  std::size_t taken = 0;
  EntryTail tail;
  for (;;) {
    EXPECT_EQ(finder.CountKnown(kAll), 0u);
    if (!finder.Take(tail)) break;
    EXPECT_EQ(tail.answer, TailAnswer::kUnknown);
    EXPECT_EQ(bytes[tail.lineFeed], '\n');
    EXPECT_EQ(bytes.substr(tail.entryStart, 8 + std::to_string(taken).size()),
              "Printer " + std::to_string(taken));
    EXPECT_EQ(bytes.substr(tail.tailStart, 7),
              "Group " + std::to_string(taken % 3));
    tails.insert(bytes.substr(tail.tailStart, tail.lineFeed - tail.tailStart));
    ++taken;
  }
  // All but those whose third line ends in the last, partial block.
  EXPECT_GE(taken, 98u);
  EXPECT_EQ(Scanned(bytes.substr(finder.position(), size - finder.position()))
                .entries.size(),
            100 - taken);

  // Knowing every tail, it counts those of group 1 (entries 1, 4, 7...),
  // stops before the one past the count asked for, and hands over with its
  // answer any other that it stops before.
  TailAnswers answers;
  for (const std::string& known : tails) {
    RememberTail(answers, known, known.starts_with("Group 1"));
  }
  EntryTailFinder counter(answers);
  counter.Start(view);
  EXPECT_EQ(counter.CountKnown(3), 3u);
  ASSERT_TRUE(counter.Take(tail));
  EXPECT_EQ(tail.answer, TailAnswer::kYes);
  EXPECT_EQ(bytes.substr(tail.entryStart, 11), "Printer 10 ");
  std::size_t counted = 4;
  for (;;) {
    counted += counter.CountKnown(kAll);
    if (!counter.Take(tail)) break;
    ASSERT_NE(tail.answer, TailAnswer::kUnknown);
    counted += tail.answer == TailAnswer::kYes;
  }
  EXPECT_EQ(counted, (taken + 1) / 3);
  EXPECT_EQ(counter.position(), finder.position());

  // An entry whole only past the end of the bytes given is not counted,
  // whatever those bytes hold: here its third line ends a block and the
  // bytes end inside its tail.
  // 64 bytes: two blocks in 32-bit code, one in 64-bit code.
  constexpr std::size_t kBlockEnd = 64;
  const std::string lastBlock =
      std::string(56, 'N') + "\r\nb\r\ne\r\nGroup 1\r\n0\r\n" +
      std::string(EntryTailFinder::kReadPastEnd, '\0');
  ASSERT_EQ(lastBlock.find("Group 1"), kBlockEnd);
  RememberTail(answers, "Group 1\r\n0\r", true);
  counter.Start(std::string_view(lastBlock).substr(0, kBlockEnd + 8));
  EXPECT_EQ(counter.CountKnown(kAll), 0u);
  EXPECT_FALSE(counter.Take(tail));
  EXPECT_EQ(counter.position(), 0u);
}

// Answers tails of group 1 as matches, remembering each answer where the
// finder looks, and records what it is asked.
class GroupOneJudge final : public TailJudge {
 public:
  explicit GroupOneJudge(TailAnswers& answers) : answers_(answers) {}

  bool JudgeNewTail(std::string_view tail) override {
    asked.emplace_back(tail);
    return answers_.Answer(tail, [&] {
      return IsGroupOne(std::string(SplitTail(tail).groupKey));
    }) == TailAnswer::kYes;
  }

  std::vector<std::string> asked;

 private:
  TailAnswers& answers_;
};

TEST(EntryTails, AJudgeAnswersNewTailsWithoutTheirEntriesHandedOver) {
  testing::ScratchDirectory directory;
  // Short tails, tails of 32 to 63 bytes (remembered in slots of their own)
  // and longer ones, which are never remembered.
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    const std::string number = std::to_string(i % 3);
    const std::string key = i % 5 == 1   ? std::string(40, 'L') + number
                            : i % 7 == 2 ? std::string(70, 'V') + number
                                         : "Group " + number;
    bytes += EntryBytes("Printer " + std::to_string(i), kByteText, kExtraText,
                        key, i % 4 == 0 ? "1" : "0");
  }
  directory.WriteFile(kEntryFileName, bytes);
  const Walk whole = Scanned(bytes);
  std::size_t groupOne = 0;
  std::size_t veryLong = 0;
  for (const Visited& entry : whole.entries) {
    groupOne += IsGroupOne(entry.tail.groupKeyLine);
    veryLong += entry.tail.groupKeyLine.size() >= 70;
  }
  ASSERT_GT(veryLong, 0u);

  for (const bool scanOnly : kScanOnly) {
    for (const std::size_t piece : kPieceSizes) {
      SCOPED_TRACE(WayName(scanOnly) + ", pieces of " + std::to_string(piece) +
                   " bytes");
      const PlainScanForced way(scanOnly);
      TailAnswers answers;
      // The table of long tails made, as a query makes it when the first
      // long tail is handed over (the `decide` below remembers nothing).
      RememberTail(answers, std::string(40, 'X') + "\r\n0\r", false);
      GroupOneJudge judge(answers);
      const auto decide = [&](const std::string& groupKeyLine) {
        return IsGroupOne(groupKeyLine);
      };
      const CountedWalk counted = CountedInPieces(
          directory.EntryFilePath(), piece, answers, decide, INT64_MAX, &judge);
      EXPECT_EQ(counted.count, static_cast<std::int64_t>(groupOne));
      EXPECT_EQ(counted.last, whole.last);
      // The judge is asked only of whole tails that can be remembered.
      std::set<std::string> distinct;
      for (const std::string& tail : judge.asked) {
        EXPECT_LE(tail.size(), TailAnswers::kLongTail);
        EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 1) << tail;
        EXPECT_TRUE(distinct.insert(tail).second) << "asked twice: " << tail;
      }
      if (scanOnly || !scan::FastPathsAvailable()) {
        // The scanner hands every entry over.
        EXPECT_TRUE(judge.asked.empty());
        EXPECT_EQ(counted.entries.size(), whole.entries.size());
      } else if (piece == kPieceSizes.back()) {
        // In one piece the finder walks every entry: it hands over those
        // whose tails are too long to remember, and only the odd other,
        // whose tail runs on past the bytes searched so far; the judge
        // answers the rest.
        std::size_t handedVeryLong = 0;
        std::set<std::string> handedOthers;
        for (const Visited& entry : counted.entries) {
          if (entry.tailBytes.size() > TailAnswers::kLongTail) {
            ++handedVeryLong;
          } else {
            handedOthers.insert(entry.tailBytes);
          }
        }
        EXPECT_EQ(handedVeryLong, veryLong);
        EXPECT_LT(handedOthers.size(), distinct.size());
        EXPECT_GE(distinct.size() + handedOthers.size(), 12u)
            << "three short and three long group keys, each shared and not";
      }
    }
  }

  // Stopping at a count: the match that reaches it is handed over, with the
  // answer that the judge has just remembered for it.
  if (!scan::FastPathsAvailable()) return;
  for (const std::int64_t most : {1, 2, 50}) {
    TailAnswers answers;
    GroupOneJudge judge(answers);
    const CountedWalk counted = CountedInPieces(
        directory.EntryFilePath(), EntryFileStream::kPieceBytes, answers,
        [](const std::string& groupKeyLine) {
          return IsGroupOne(groupKeyLine);
        },
        most, &judge);
    EXPECT_EQ(counted.count, most);
    ASSERT_FALSE(counted.entries.empty());
    EXPECT_TRUE(IsGroupOne(counted.entries.back().tail.groupKeyLine));
    EXPECT_NE(counted.entries.back().known, TailAnswer::kNo);
  }
}

TEST(TailAnswers, RemembersTailsUpTo63BytesAndNeverGivesAWrongAnswer) {
  TailAnswers answers;
  std::vector<std::string> tails;
  for (int i = 0; i < 2000; ++i) {
    // Sizes 0 to 69, short and long, many sharing their first 16 bytes;
    // enough of both for each table to start again several times.
    std::string tail = "Group 0123456789" + std::to_string(i);
    tail.resize(static_cast<std::size_t>(i % 70), 'x');
    tails.push_back(tail);
  }
  const auto find = [&](const std::string& tail) {
    const std::string padded = Padded(tail);
    return answers.Find(std::string_view(padded).substr(0, tail.size()));
  };
  std::set<std::string> seen;
  for (std::size_t i = 0; i < tails.size(); ++i) {
    if (!seen.insert(tails[i]).second) continue;
    RememberTail(answers, tails[i], i % 3 == 0);
    EXPECT_EQ(find(tails[i]), tails[i].size() > TailAnswers::kLongTail
                                  ? TailAnswer::kUnknown
                              : i % 3 == 0 ? TailAnswer::kYes
                                           : TailAnswer::kNo)
        << i;
  }
  // Past half full the table starts again: answers may be forgotten, but an
  // answer given is the one remembered.
  for (std::size_t i = 0; i < tails.size(); ++i) {
    const std::size_t first = static_cast<std::size_t>(
        std::find(tails.begin(), tails.end(), tails[i]) - tails.begin());
    const TailAnswer answer = find(tails[i]);
    if (answer != TailAnswer::kUnknown) {
      EXPECT_EQ(answer == TailAnswer::kYes, first % 3 == 0) << i;
    }
  }
}

}  // namespace
}  // namespace tavrelo
