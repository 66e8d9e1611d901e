// The bulk judgement of the entries a save copies: a run holds only entries
// that come back from a load and a save byte for byte, it stops exactly at
// the first entry that would not, and it reaches every entry of a file in
// its written form, wherever the blocks fall. Saves write the same bytes
// whether the blocks or the line scanner judge the entries.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "api/operations.h"
#include "scan/fast_paths.h"
#include "scan/unchanged_runs.h"
#include "store/entry_file_path.h"
#include "store/entry_scanner.h"
#include "store/store_test_support.h"
#include "support/entry_bytes.h"
#include "support/scratch_directory.h"
#include "support/test_text.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

using namespace std::string_literals;
using testing::EntryBytes;

// Where the entries of `bytes` end, in order.
std::vector<std::size_t> EntryEnds(std::string_view bytes) {
  std::vector<std::size_t> ends;
  EntryScanner scanner(bytes);
  RawEntry raw;
  while (scanner.Next(raw) == EntryScanner::Step::kEntry) {
    ends.push_back(scanner.position());
  }
  return ends;
}

// The run of `bytes`, checked to end on an entry's end and to hold only
// entries that write back unchanged.
std::size_t CheckedRun(std::string_view bytes) {
  const std::size_t run = scan::UnchangedRunEnd(bytes);
  if (run == 0) return 0;
  const std::vector<std::size_t> ends = EntryEnds(bytes);
  EXPECT_TRUE(std::find(ends.begin(), ends.end(), run) != ends.end())
      << "the run ends inside an entry, at " << run;
  EntryScanner scanner(bytes.substr(0, run));
  RawEntry raw;
  while (scanner.Next(raw) == EntryScanner::Step::kEntry) {
    EXPECT_TRUE(WritesBackUnchanged(raw, bytes.data() + scanner.position()))
        << "entry ending at " << scanner.position();
  }
  return run;
}

// The last entry end at or before `limit`.
std::size_t LastEndWithin(std::string_view bytes, std::size_t limit) {
  std::size_t last = 0;
  for (const std::size_t end : EntryEnds(bytes)) {
    if (end <= limit) last = end;
  }
  return last;
}

// Entries in their written form, with what a run must look past: byte
// texts of a code page (ending in lead bytes of every length, or in a
// continuation byte), characters of two, three and four bytes in the text
// lines, flags of both values.
std::string WrittenEntries(int count) {
  constexpr std::array<const char*, 6> kByteTexts = {
      "\\\\SRV\\LPT \xE4\xF6\xFC",
      "b\xC3",
      "b\xF0",
      "\xE0\xE0",
      "b\xA9",
      "plain"};
  // Cyrillic letters, the euro sign, CJK characters, a tag character of
  // four bytes: none with a lead that narrows the byte after it.
  constexpr std::array<const char*, 4> kExtraTexts = {
      "\xD0\x9E\xD1\x82", "5 \xE2\x82\xAC", "\xE4\xB8\xAD\xE6\x96\x87",
      "\xF3\xA0\x81\x81 tag"};
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += EntryBytes(
        "Drucker B\xC3\xBCro " + std::to_string(i),
        kByteTexts[static_cast<std::size_t>(i) % 6],
        kExtraTexts[static_cast<std::size_t>(i) % 4] + std::string(i % 40, 'x'),
        i % 3 == 0 ? "Gr\xC3\xBCppe" : "Lager", i % 4 == 0 ? "1" : "0");
  }
  return bytes;
}

TEST(UnchangedRuns, ReachEveryEntryOfAWrittenFileWhereverTheBlocksFall) {
  if (!scan::FastPathsAvailable()) GTEST_SKIP() << "no AVX2 fast paths here";
  for (std::size_t shift = 0; shift < 70; ++shift) {
    SCOPED_TRACE("first name of " + std::to_string(shift) + " bytes");
    const std::string bytes =
        EntryBytes(std::string(shift, 'n'), "\xFF", "x", "g", "0") +
        WrittenEntries(40);
    const std::size_t run = CheckedRun(bytes);
    // Blocks are at most 64 bytes: every entry that ends within the whole
    // blocks is in the run.
    EXPECT_GE(run, LastEndWithin(bytes, bytes.size() / 64 * 64));
  }
}

// Entries that a save must write in another form than they stand in, and
// that the blocks must therefore see, wherever they lie.
const std::vector<std::string>& RewrittenEntries() {
  static const std::vector<std::string> entries = {
      "n\nb\r\nx\r\ng\r\n0\r\n",            // a bare LF
      "n\r\nb\r\nx\r\ng\r\n0\n",            // and at the entry's end
      "n\r\nb\r\nx\r\ng\r\n01\r\n",         // a flag that reads as 1
      "n\r\nb\r\nx\r\ng\r\n \r\n",          // a flag that reads as 0
      "n\r\nb\r\nx\r\ng\r\n\r\n",           // an empty flag
      "n\r\nb\r\nx\r\ng\r\n2\r\n",          // another digit
      "n\r\nb\0c\r\nx\r\ng\r\n0\r\n"s,      // a zero byte in the byte text
      "n\0m\r\nb\r\nx\r\ng\r\n0\r\n"s,      // and in a text
      "n\r\nb\r\nx\xFF\r\ng\r\n0\r\n",      // malformed UTF-8
      "n\r\nb\r\nx\r\ng\xA9\r\n0\r\n",      // a continuation byte alone
      "n\xC3\r\nb\r\nx\r\ng\r\n0\r\n",      // a sequence cut by the line end
      "n\r\nb\r\nx\xC3x\r\ng\r\n0\r\n",     // and by an ASCII byte
      "n\r\nb\r\nx\xC0\xAF\r\ng\r\n0\r\n",  // an overlong form
      "n\xE0\x9F\xBF\r\nb\r\nx\r\ng\r\n0\r\n",      // of three bytes
      "n\r\nb\r\nx\xF0\x8F\xBF\xBF\r\ng\r\n0\r\n",  // of four
      "n\r\nb\r\nx\r\n\xED\xA0\x80\r\n0\r\n",       // a surrogate's bytes
      "n\r\nb\r\nx\xF4\x90\x80\x80\r\ng\r\n0\r\n",  // past U+10FFFF
      "n\xF5\x80\x80\x80\r\nb\r\nx\r\ng\r\n0\r\n",  // a lead of nothing
      "n\xE2\x82\r\nb\r\nx\r\ng\r\n0\r\n",          // three bytes cut short
      "n\r\nb\r\nx\xF3\xA0\x81\r\ng\r\n0\r\n",      // four bytes cut short
      "n\r\nb\r\nx\xE2\x82\xAC\xAC\r\ng\r\n0\r\n",  // one continuation too many
      "n\x1A\r\nb\r\nx\r\ng\r\n0\r\n",              // the end of the data
      std::string(260, 'n') + "\r\nb\r\nx\r\ng\r\n0\r\n",  // too long
      "n\r\n" + std::string(260, 'b') + "\r\nx\r\ng\r\n0\r\n",
      "n\r\nb\r\nx\r\n" + std::string(300, 'g') + "\r\n0\r\n",
  };
  return entries;
}

TEST(UnchangedRuns, EndAtTheFirstEntryThatASaveRewrites) {
  if (!scan::FastPathsAvailable()) GTEST_SKIP() << "no AVX2 fast paths here";
  for (const std::string& rewritten : RewrittenEntries()) {
    SCOPED_TRACE(::testing::PrintToString(rewritten.substr(0, 24)));
    // Every place in a block for the first byte of the entry.
    for (std::size_t shift = 0; shift < 64; ++shift) {
      SCOPED_TRACE("shifted by " + std::to_string(shift));
      const std::string before =
          EntryBytes(std::string(shift, 'n'), "b", "x", "g", "1") +
          WrittenEntries(7);
      const std::string bytes = before + rewritten + WrittenEntries(12);
      EXPECT_EQ(CheckedRun(bytes), before.size());
    }
  }
}

TEST(UnchangedRuns, TakeTheLeadsThatNarrowTheNextByte) {
  if (!scan::FastPathsAvailable()) GTEST_SKIP() << "no AVX2 fast paths here";
  // The first and the last character that 0xE0, 0xED, 0xF0 and 0xF4 lead.
  const std::string characters[] = {"\xE0\xA0\x80",     "\xE0\xBF\xBF",
                                    "\xED\x80\x80",     "\xED\x9F\xBF",
                                    "\xF0\x90\x80\x80", "\xF0\xBF\xBF\xBF",
                                    "\xF4\x80\x80\x80", "\xF4\x8F\xBF\xBF"};
  for (const std::string& character : characters) {
    SCOPED_TRACE(::testing::PrintToString(character));
    for (std::size_t shift = 0; shift < 64; ++shift) {
      SCOPED_TRACE("shifted by " + std::to_string(shift));
      const std::string before =
          WrittenEntries(3) +
          EntryBytes(std::string(shift, 'n'), "b", "x", "g", "0");
      const std::string entry = EntryBytes("n", "b", "x" + character, "g", "1");
      const std::string bytes = before + entry + WrittenEntries(9);
      const std::size_t run = CheckedRun(bytes);
      // Last in a block, such a lead leaves its entry to the caller.
      if ((before.size() + 7) % 32 == 31) {
        EXPECT_GE(run, before.size());
      } else {
        EXPECT_GE(run, before.size() + entry.size());
      }
    }
  }
}

TEST(UnchangedRuns, LeaveEntriesInDoubtToTheCaller) {
  // An entry in its written form that the blocks do not judge, a line of a
  // field's length: the run stops before it, and the caller judges it.
  const std::string before = WrittenEntries(9);
  const std::string bytes = before + std::string(259, 'n') +
                            "\r\nb\r\nx\r\ng\r\n0\r\n" + WrittenEntries(9);
  EXPECT_LE(CheckedRun(bytes), before.size());
}

TEST(UnchangedRuns, NoneWhileThePlainScanIsForced) {
  const PlainScanForced plain(true);
  EXPECT_EQ(scan::UnchangedRunEnd(WrittenEntries(40)), 0u);
}

// Files of every kind of entry, in and out of their written form, mixed.
std::vector<std::string> MixedFiles() {
  std::vector<std::string> files = {WrittenEntries(50)};
  std::string all;
  for (const std::string& rewritten : RewrittenEntries()) {
    files.push_back(WrittenEntries(5) + rewritten + WrittenEntries(30));
    all += rewritten + WrittenEntries(3);
  }
  files.push_back(all);
  // Every entry rewritten, and a file that ends without a line end.
  std::string untidy;
  for (int i = 0; i < 60; ++i) untidy += "n\nb\nx\ng\n0\n";
  files.push_back(untidy + "n\r\nb\r\nx\r\ng\r\n1");
  return files;
}

// What a call leaves in a directory holding `bytes`, and what it returns.
struct Outcome {
  int result;
  std::string bytes;
  bool operator==(const Outcome&) const = default;
};

template <typename Call>
Outcome Called(const std::string& bytes, bool plain, Call call) {
  const PlainScanForced way(plain);
  testing::ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, bytes);
  const int result = call(directory.Wide());
  return {result, directory.ReadFile(kEntryFileName)};
}

TEST(UnchangedRuns, SavesWriteTheSameBytesEitherWay) {
  const std::u16string key = u"Lager";
  for (const std::string& bytes : MixedFiles()) {
    SCOPED_TRACE(::testing::PrintToString(bytes.substr(0, 40)));
    const auto add = [&](const std::u16string& directory) {
      return AddEntry(u"Neu", "b", u"x", key.c_str(), 0, directory.c_str());
    };
    EXPECT_EQ(Called(bytes, false, add), Called(bytes, true, add));
    // One entry of the key by name, and every entry of the odd ones.
    for (const std::u16string name : {u"Drucker B\u00FCro 7", u"n"}) {
      for (const std::u16string& groupKey : {key, std::u16string(u"g")}) {
        const auto remove = [&](const std::u16string& directory) {
          return DeleteEntries(name.c_str(), groupKey.c_str(),
                               directory.c_str());
        };
        const Outcome blocks = Called(bytes, false, remove);
        EXPECT_EQ(blocks, Called(bytes, true, remove));
      }
    }
  }
}

}  // namespace
}  // namespace tavrelo
