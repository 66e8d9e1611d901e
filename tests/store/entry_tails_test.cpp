// Visiting entry tails gives exactly the entries that scanning the whole
// file gives, wherever the pieces end and whichever way (the block-wise
// finder or the line scanner) each entry is found; remembered answers come
// back unchanged.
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
#include "support/scratch_directory.h"

namespace tavrelo {
namespace {

using namespace std::string_literals;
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
  Walk walk;
  EntryScanner scanner(bytes);
  RawEntry raw;
  while ((walk.last = scanner.Next(raw)) == EntryScanner::Step::kEntry) {
    walk.entries.push_back({LinesOf(raw),
                            {std::string(raw.lines[RawEntry::kGroupKey]),
                             DecodeSharedLine(raw.lines[RawEntry::kShared])},
                            "",
                            TailAnswer::kUnknown});
  }
  return walk;
}

// Visits the file's tails, stopping after `stopAfter` entries (and then
// skipping the rest) when given.
Walk VisitedInPieces(const std::string& path, std::size_t pieceBytes,
                     const TailAnswers& answers,
                     std::size_t stopAfter = ~std::size_t{0}) {
  Walk walk;
  EntryFileStream stream(pieceBytes);
  EXPECT_EQ(stream.Open(path), EntryFileState::kRead);
  walk.last = stream.VisitTails(
      answers,
      [&](std::string_view entry, std::string_view tail, TailAnswer known) {
        RawEntry raw;
        const std::string copy(entry);  // scanned on its own, as a whole
        EXPECT_EQ(EntryScanner(copy).Next(raw), EntryScanner::Step::kEntry)
            << ::testing::PrintToString(copy);
        walk.entries.push_back(
            {LinesOf(raw), ViewOfTail(tail), std::string(tail), known});
        return walk.entries.size() < stopAfter;
      });
  if (walk.last == EntryScanner::Step::kEntry) walk.last = stream.SkipRest();
  EXPECT_FALSE(stream.failed());
  return walk;
}

constexpr std::array<std::size_t, 7> kPieceSizes = {64,   65,   100,       333,
                                                    1000, 4096, 256 * 1024};

void ExpectSameEntries(const std::string& bytes) {
  testing::ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, bytes);
  const Walk whole = Scanned(bytes);
  const TailAnswers nothing;
  for (const std::size_t piece : kPieceSizes) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    const Walk visited =
        VisitedInPieces(directory.EntryFilePath(), piece, nothing);
    ASSERT_EQ(visited.entries.size(), whole.entries.size());
    for (std::size_t i = 0; i < whole.entries.size(); ++i) {
      EXPECT_EQ(visited.entries[i].lines, whole.entries[i].lines) << i;
      EXPECT_EQ(visited.entries[i].tail, whole.entries[i].tail) << i;
      EXPECT_EQ(visited.entries[i].known, TailAnswer::kUnknown);
    }
    EXPECT_EQ(visited.last, whole.last);
    // Stopping after any entry leaves the same verdict on the file's end.
    for (std::size_t stop = 1; stop <= whole.entries.size();
         stop += 1 + whole.entries.size() / 7) {
      EXPECT_EQ(
          VisitedInPieces(directory.EntryFilePath(), piece, nothing, stop).last,
          whole.last)
          << "stopped after " << stop;
    }
  }
}

std::string Entry(const std::string& name, const std::string& key,
                  const std::string& shared) {
  return name + "\r\n\\\\SRV\\P \xE4\r\nPCL6 A4\r\n" + key + "\r\n" + shared +
         "\r\n";
}

std::string Plain(int entries) {
  std::string bytes;
  for (int i = 0; i < entries; ++i) {
    bytes += Entry("Printer " + std::to_string(i) + " B\xC3\xBCro",
                   "Group " + std::to_string(i % 3), i % 4 == 0 ? "1" : "0");
  }
  return bytes;
}

TEST(EntryTails, MatchTheScannerOnFixtures) {
  const std::string plain = Plain(40);
  const std::string longKey(70, 'K');
  const std::vector<std::string> files = {
      "",
      plain,
      plain + "x\r\ny\r\n",                         // ends inside an entry
      plain + "a\nb\nc\nd\ne",                      // no last line end
      plain + "a\nb\nc\nd\ne\r",                    // a CR as the last byte
      plain.substr(0, 1000) + "\x1A" + plain,       // 0x1A ends the data
      Plain(3) + "n\nb\ne\nk\x1A\n1\n" + plain,     // ... inside a tail
      Plain(3) + "n\nb\ne\nk\n1\x1A\n" + plain,     // ... in the last line
      Plain(5) + Entry("n", longKey, "1") + plain,  // a tail of 70 bytes
      Plain(5) + Entry("n", "k", " +01 ") + plain,  // a flag atoi reads as 1
      Plain(5) + Entry("n", "K\r", "1") + plain,    // CR CR LF in a key
      Plain(5) + Entry("n", "k\0z"s, "1") + plain,  // a zero byte
      Plain(5) + std::string(300, '\n') + plain,    // 60 blank entries
      Plain(5) + Entry(std::string(5000, 'N'), "k", "1") + plain,  // long line
      Plain(5) + "n\nb\ne\nk\n1\n" + plain,  // LF alone ends lines too
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(::testing::PrintToString(file.substr(0, 200)));
    ExpectSameEntries(file);
  }
}

TEST(EntryTails, MatchTheScannerOnRandomFiles) {
  std::mt19937 random(20261222);
  const std::string alphabet = "ab\xC3\xBC \r\n\n\n\n01"s + '\0' + '\x1A';
  for (int round = 0; round < 60; ++round) {
    std::string file;
    // Mostly entry-like files with short lines, and a few hostile bytes.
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
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameEntries(file);
  }
}

TEST(EntryTails, RememberedAnswersComeBackAndOnlyNoIsPassedOver) {
  testing::ScratchDirectory directory;
  std::string bytes = Plain(500);
  bytes += Entry("n", std::string(40, 'L'), "1");  // too long to remember
  directory.WriteFile(kEntryFileName, bytes);
  const Walk whole = Scanned(bytes);

  // Answers for every short tail the file holds: yes for group 1.
  TailAnswers answers;
  std::set<std::string> remembered;
  {
    const TailAnswers nothing;
    for (const Visited& entry :
         VisitedInPieces(directory.EntryFilePath(), 4096, nothing).entries) {
      if (remembered.insert(entry.tailBytes).second) {
        std::string padded = entry.tailBytes;
        padded.resize(padded.size() + TailAnswers::kShortTail, '\0');
        answers.Remember(
            std::string_view(padded).substr(0, entry.tailBytes.size()),
            entry.tail.groupKeyLine == "Group 1");
      }
    }
  }
  for (const std::size_t piece : kPieceSizes) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    const Walk visited =
        VisitedInPieces(directory.EntryFilePath(), piece, answers);
    std::size_t next = 0;  // the next of the whole file's entries
    for (const Visited& entry : visited.entries) {
      // Entries passed over are those remembered as not matching.
      while (next < whole.entries.size() &&
             whole.entries[next].lines != entry.lines) {
        EXPECT_NE(whole.entries[next].tail.groupKeyLine, "Group 1") << next;
        ++next;
      }
      ASSERT_LT(next, whole.entries.size()) << "out of order or unknown";
      ++next;
      if (entry.known != TailAnswer::kUnknown) {
        EXPECT_EQ(entry.known == TailAnswer::kYes,
                  entry.tail.groupKeyLine == "Group 1");
      }
    }
    EXPECT_EQ(visited.last, whole.last);
    if (EntryTailFinderAvailable()) {
      // The finder looks answers up: most entries are passed over.
      EXPECT_LT(visited.entries.size(), whole.entries.size() / 2);
    }
  }
}

TEST(EntryTails, FinderTakesPlainEntries) {
  if (!EntryTailFinderAvailable()) {
    GTEST_SKIP() << "this processor has no AVX2 and fast PDEP; the scanner "
                    "takes every entry";
  }
  std::string bytes = Plain(100);
  const std::size_t size = bytes.size();
  bytes.resize(size + EntryTailFinder::kReadPastEnd, '\0');
  const TailAnswers nothing;
  EntryTailFinder finder(nothing);
  finder.Start(std::string_view(bytes).substr(0, size));
  std::size_t found = 0;
  for (auto tails = finder.Next(); !tails.empty(); tails = finder.Next()) {
    for (const EntryTail& tail : tails) {
      EXPECT_EQ(bytes[tail.lineFeed], '\n');
      EXPECT_EQ(bytes.substr(tail.tailStart, 7),
                "Group " + std::to_string(found % 3));
      ++found;
    }
  }
  // All but those whose third line ends in the last, partial block.
  EXPECT_GE(found, 98u);
  EXPECT_EQ(Scanned(bytes.substr(finder.position(), size - finder.position()))
                .entries.size(),
            100 - found);
}

TEST(TailAnswers, RemembersShortTailsAndNeverGivesAWrongAnswer) {
  TailAnswers answers;
  std::vector<std::string> tails;
  for (int i = 0; i < 300; ++i) {
    // Sizes 0 to 33, many sharing their first 16 bytes.
    std::string tail = "Group 0123456789" + std::to_string(i);
    tail.resize(static_cast<std::size_t>(i % 34), 'x');
    tails.push_back(tail);
  }
  const auto find = [&](const std::string& tail) {
    std::string padded = tail;
    padded.resize(tail.size() + TailAnswers::kShortTail, '\x7F');
    return answers.Find(std::string_view(padded).substr(0, tail.size()));
  };
  std::set<std::string> seen;
  for (std::size_t i = 0; i < tails.size(); ++i) {
    if (!seen.insert(tails[i]).second) continue;
    std::string padded = tails[i];
    padded.resize(padded.size() + TailAnswers::kShortTail, '\x7F');
    answers.Remember(std::string_view(padded).substr(0, tails[i].size()),
                     i % 3 == 0);
    EXPECT_EQ(find(tails[i]), tails[i].size() > TailAnswers::kShortTail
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
