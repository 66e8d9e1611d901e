// Reading an entry file piece by piece gives exactly what reading it whole
// gives, wherever the pieces happen to end.
#include "store/entry_file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/entry_file_path.h"
#include "store/store_test_support.h"
#include "support/scratch_directory.h"

namespace tavrelo {
namespace {

using namespace std::string_literals;

struct Walk {
  std::vector<Lines> entries;
  EntryScanner::Step last;
  // The step SkipRemainingEntries gave after each number of entries walked
  // first.
  std::vector<EntryScanner::Step> skips;
};

template <typename Source>
void Collect(Source& source, Walk& walk) {
  RawEntry raw;
  while ((walk.last = source.Next(raw)) == EntryScanner::Step::kEntry) {
    walk.entries.push_back(LinesOf(raw));
  }
}

// Skips after walking `walked` entries.
template <typename Source>
EntryScanner::Step SkipAfter(Source& source, std::size_t walked) {
  RawEntry raw;
  for (std::size_t i = 0; i < walked; ++i) {
    if (source.Next(raw) != EntryScanner::Step::kEntry) break;
  }
  return source.SkipRemainingEntries();
}

Walk WholeFile(const std::string& bytes) {
  Walk walk;
  EntryScanner scanner(bytes);
  Collect(scanner, walk);
  for (std::size_t walked = 0; walked <= walk.entries.size(); ++walked) {
    EntryScanner again(bytes);
    walk.skips.push_back(SkipAfter(again, walked));
  }
  return walk;
}

Walk InPieces(const std::string& path, std::size_t pieceBytes,
              std::size_t entries) {
  Walk walk;
  {
    EntryFileStream stream(pieceBytes);
    EXPECT_EQ(stream.Open(path), EntryFileState::kRead);
    Collect(stream, walk);
    EXPECT_FALSE(stream.failed());
  }
  for (std::size_t walked = 0; walked <= entries; ++walked) {
    EntryFileStream stream(pieceBytes);
    EXPECT_EQ(stream.Open(path), EntryFileState::kRead);
    walk.skips.push_back(SkipAfter(stream, walked));
  }
  return walk;
}

void ExpectSameWalks(const std::string& bytes) {
  testing::ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, bytes);
  const Walk whole = WholeFile(bytes);
  for (const std::size_t piece :
       {1u, 2u, 3u, 5u, 7u, 16u, 63u, 64u, 65u, 200u, 4096u}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    const Walk pieces =
        InPieces(directory.EntryFilePath(), piece, whole.entries.size());
    EXPECT_EQ(pieces.entries, whole.entries);
    EXPECT_EQ(pieces.last, whole.last);
    EXPECT_EQ(pieces.skips, whole.skips);
  }
}

TEST(EntryFileStream, MatchesTheWholeFileOnFixtures) {
  const std::string entry = "n\r\nb\r\ne\r\nk\r\n1\r\n";
  const std::vector<std::string> files = {
      "",
      entry,
      entry + entry + entry,
      "a\nb\nc\nd\ne",                  // no line end at the very end
      "a\nb\nc\nd\ne\r",                // a CR as the last byte is data
      "a\r\r\nb\nc\nd\ne\n",            // CR CR LF
      entry + "x\r\ny\r\n",             // ends inside an entry
      entry + "\n",                     // a blank line begins an entry
      entry + "\x1A" + "junk\nmore\n",  // 0x1A ends the data
      "a\nb\x1A\nc\nd\ne\n",            // ... also inside an entry
      entry + std::string(1000, 'L') + "\n2\n3\n4\n5\n",  // a long line
      "a\nb\nc\nd\n\0"s,  // a zero byte as the last byte
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(::testing::PrintToString(file));
    ExpectSameWalks(file);
  }
}

TEST(EntryFileStream, MatchesTheWholeFileOnRandomFiles) {
  std::mt19937 random(20261222);
  const char alphabet[] = {'a', '\n', '\r', '\x1A', '1', ' ', '\0'};
  for (int round = 0; round < 200; ++round) {
    std::string file(random() % 120, ' ');
    for (char& c : file) {
      // Mostly text, with line feeds often enough to make entries.
      const unsigned pick = random() % 20;
      c = pick < 4 ? '\n' : alphabet[pick % sizeof alphabet];
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameWalks(file);
  }
}

// A stream that keeps only the fields' bytes cuts long lines, wherever the
// pieces end: the entries decode as the whole file's, and it ends the same.
TEST(EntryFileStream, FieldsOnlyDecodesAsTheWholeFile) {
  // Longer than any piece and than the first read.
  const std::string longText(20000, 'L');
  const std::string deciding(kFieldDecidingBytes, 'a');
  const std::string tail = "\r\nb\r\ne\r\nK\r\n1\r\n";
  // After a line that is cut or kept as it stands.
  const std::string longTail = "\r\nb\r\n" + longText + "\r\nK\r\n1\r\n";
  const std::vector<std::string> files = {
      longText + tail,
      "n\r\n" + longText + "\r\ne\r\nK\r\n0\r\n" + longText + tail,
      // A CR where the cut falls, and one before the line end.
      deciding + "\r" + longText + tail,
      deciding + "x\r" + longTail,
      deciding + "xy\r" + longTail,
      deciding + "x" + longTail,
      std::string(1500, '\xC3') + "\xA9" + longTail,  // malformed, then not
      "n\nb\ne\nK" + std::string(20000, '\0') + "\nx\n",
      // Long flag lines: only the leading spaces, sign and zeros count.
      "n\nb\ne\nK\n" + std::string(20000, ' ') + "1\r\n",
      "n\nb\ne\nK\n" + std::string(20000, '0') + "1x",
      "n\nb\ne\nK\n" + std::string(20000, ' ') + "12\n",
      "n\nb\ne\nK\n-" + std::string(20000, '0') + "1\n",
      "n\nb\ne\nK\n1" + longText + "\n",
      // The data ends inside a long line, with the file or at 0x1A.
      longText,
      "n\nb\ne\nK\n" + longText,
      longText + "\x1A" + tail,
      "n\nb\ne\nK\n " + longText + "\x1A\n",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(::testing::PrintToString(file.substr(0, 40)));
    testing::ScratchDirectory directory;
    directory.WriteFile(kEntryFileName, file);
    std::vector<PrinterEntry> whole;
    RawEntry raw;
    EntryScanner scanner(file);
    EntryScanner::Step wholeLast;
    while ((wholeLast = scanner.Next(raw)) == EntryScanner::Step::kEntry) {
      DecodeEntry(raw, whole.emplace_back());
    }
    for (const std::size_t piece : {1u, 7u, 64u, 1000u, 4096u, 10000u}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
      EntryFileStream stream(piece, EntryFileStream::Lines::kFieldsOnly);
      ASSERT_EQ(stream.Open(directory.EntryFilePath()), EntryFileState::kRead);
      std::vector<PrinterEntry> pieces;
      EntryScanner::Step last;
      while ((last = stream.Next(raw)) == EntryScanner::Step::kEntry) {
        for (const std::string_view line : raw.lines) {
          EXPECT_LE(line.size(), kFieldDecidingBytes + 1);
        }
        DecodeEntry(raw, pieces.emplace_back());
      }
      EXPECT_FALSE(stream.failed());
      EXPECT_EQ(pieces, whole);
      EXPECT_EQ(last, wholeLast);
    }
  }
}

// Counting the line feeds that are left, in bulk: long runs of them fill
// the counters kept for each byte of a block, which must be emptied before
// they wrap around, with the AVX2 count and without.
TEST(EntryScanner, CountsLongRunsOfLineFeedsExactly) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "the scanner alone"
                       : "the AVX2 fast paths if available");
    const PlainScanForced way(plain);
    for (const std::size_t size : {64 * 1024 + 3, 200'000}) {
      const std::string bytes(size, '\n');
      EXPECT_EQ(EntryScanner(bytes).TakeUnscanned().lineFeeds, size);
      // And after one entry taken.
      EntryScanner scanner(bytes);
      RawEntry raw;
      ASSERT_EQ(scanner.Next(raw), EntryScanner::Step::kEntry);
      EXPECT_EQ(scanner.TakeUnscanned().lineFeeds, size - 5);
    }
  }
}

TEST(EntryFileStream, MissingAndUnreadableFiles) {
  testing::ScratchDirectory directory;
  EntryFileStream missing;
  EXPECT_EQ(missing.Open(directory.EntryFilePath()), EntryFileState::kMissing);
  std::filesystem::create_directory(directory.path() / kEntryFileName);
  EntryFileStream notAFile;
  EXPECT_EQ(notAFile.Open(directory.EntryFilePath()),
            EntryFileState::kUnreadable);
}

}  // namespace
}  // namespace tavrelo
