// Tests of BdcGetOvPrinterNum and BdcGetOvPrinter over entry-file fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_test_support.h"
#include "support/scratch_directory.h"
#include "tavrelo.h"

namespace tavrelo::testing {
namespace {

// Checks counting entries and fetching one by position against entry files written byte by byte
// into a scratch directory. Tests write the file through the fixture, or leave it absent, then
// count through the wide directory path and fetch through the narrow one. A successful fetch
// returns its zero-based position plus one, not the number of matches. FetchBuffers carries the
// key and flag in and the found entry's key and flag out, so a second fetch on the same object can
// run a different query. Where no entry is delivered, the tests also check that the buffers kept
// their contents.
class QueryEntries : public ::testing::Test {
 protected:
  void WriteEntries(const std::string& bytes) {
    scratch_.WriteFile(kEntryFile, bytes);
  }
  std::int32_t CountIn(const std::u16string& key, std::int32_t includeShared) {
    return Count(key, includeShared, scratch_.Wide());
  }

  // GoogleTest builds a new fixture object for each test, so no entry file carries over from one
  // test to the next; MissingFileGivesNoFile depends on that.
  ScratchDirectory scratch_;
};

TEST_F(QueryEntries, CountsAndFetchesByGroupKeyInFileOrder) {
  WriteEntries(EntryBytes("First", "b1", "x1", "K1", "0") +
               EntryBytes("Second", "b2", "x2", "K2", "0") +
               EntryBytes("Third", "b3", "x3", "K1", "0"));
  EXPECT_EQ(CountIn(u"K1", 0), 2);
  EXPECT_EQ(CountIn(u"K2", 0), 1);
  EXPECT_EQ(CountIn(u"K3", 0), 0);

  FetchBuffers buffers(u"K1", 0);
  // Positions count matches only: First is 0 and Third is 1, with Second passed over because its
  // key is K2.
  ASSERT_EQ(buffers.Fetch(1, scratch_.Narrow()), 2);
  EXPECT_EQ(buffers.Name(), u"Third");
  EXPECT_EQ(buffers.ByteText(), "b3");
  EXPECT_EQ(buffers.ExtraText(), u"x3");
  EXPECT_EQ(buffers.GroupKey(), u"K1");
  EXPECT_EQ(buffers.IncludeShared(), 0);

  FetchBuffers first(u"K1", 0);
  // Two entries match K1, yet the result is 1: it is the position plus one.
  ASSERT_EQ(first.Fetch(0, scratch_.Narrow()), 1);
  EXPECT_EQ(first.Name(), u"First");
}

// With the flag at exactly 1, an entry matches by its key or by being shared itself; with other
// values, 2 and -1 included, the key alone decides. So K1 with 1 finds A, B and C, while K1 with 2
// finds only A and C. K9 belongs to no entry, and with 1 it still finds the shared B and C.
TEST_F(QueryEntries, OnlyIncludeSharedOfOneSelectsSharedEntries) {
  WriteEntries(
      EntryBytes("A", "", "", "K1", "0") + EntryBytes("B", "", "", "K2", "1") +
      EntryBytes("C", "", "", "K1", "1") + EntryBytes("D", "", "", "K3", "0"));
  const struct {
    const char16_t* key;
    std::int32_t includeShared;
    std::int32_t count;
  } cases[] = {
      {u"K1", 1, 3},       {u"K3", 1, 3},       {u"K9", 1, 2}, {u"K1", 0, 2},
      {u"K1", 2, 2},       {u"K1", -1, 2},      {u"K2", 0, 1}, {u"K9", 0, 0},
      {u"K9", INT_MIN, 0}, {u"K3", INT_MAX, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << ::testing::PrintToString(std::u16string(c.key))
                 << " includeShared " << c.includeShared);
    EXPECT_EQ(CountIn(c.key, c.includeShared), c.count);
  }
}

TEST_F(QueryEntries, SharedModeFetchReportsTheFoundEntrysKeyAndFlag) {
  WriteEntries(EntryBytes("A", "a", "", "K1", "0") +
               EntryBytes("B", "b", "", "K2", "1"));
  FetchBuffers buffers(u"K1", 1);
  // B matches only because it is shared, so the key buffer goes in as K1 and comes back as K2.
  ASSERT_EQ(buffers.Fetch(1, scratch_.Narrow()), 2);
  EXPECT_EQ(buffers.Name(), u"B");
  EXPECT_EQ(buffers.GroupKey(), u"K2");
  EXPECT_EQ(buffers.IncludeShared(), 1);
}

// Being shared adds an entry to other keys' queries in shared mode; it does not hide the entry
// from a plain query for its own key. The flag goes in as 0 and comes back as 1, which shows that
// it is the entry's flag and not an echo of the argument.
TEST_F(QueryEntries, SharedEntryOfTheKeyIsFetchedOutsideSharedMode) {
  WriteEntries(EntryBytes("A", "a", "", "K1", "1"));
  EXPECT_EQ(CountIn(u"K1", 0), 1);
  FetchBuffers buffers(u"K1", 0);
  ASSERT_EQ(buffers.Fetch(0, scratch_.Narrow()), 1);
  EXPECT_EQ(buffers.Name(), u"A");
  EXPECT_EQ(buffers.IncludeShared(), 1);
}

// A caller that passes the same buffer and flag on to the next fetch queries
// with what the previous fetch found.
TEST_F(QueryEntries, FetchChainQueriesWithWhatTheLastFetchFound) {
  WriteEntries(EntryBytes("Own", "", "", "K1", "0") +
               EntryBytes("SharedOther", "", "", "K2", "1") +
               EntryBytes("PlainOther", "", "", "K2", "0"));

  // Finding an entry that is not shared ends shared mode: K1 alone has one
  // entry, so position 1 lies outside.
  FetchBuffers afterPlain(u"K1", 1);
  ASSERT_EQ(afterPlain.Fetch(0, scratch_.Narrow()), 1);
  EXPECT_EQ(afterPlain.Name(), u"Own");
  EXPECT_EQ(afterPlain.IncludeShared(), 0);
  // With the flag still at 1 this position would have found SharedOther. The fetch before has set
  // it to 0, so only Own matches.
  EXPECT_EQ(afterPlain.Fetch(1, scratch_.Narrow()), RESULT_BAD_INDEX);
  // The buffers hold Own by now, so unchanged means as they were before this fetch, not as they
  // were constructed.
  EXPECT_TRUE(afterPlain.UnchangedByLastFetch());

  // Finding a shared entry of another key makes the next query shared mode
  // for that key: SharedOther and PlainOther match it.
  FetchBuffers afterShared(u"K1", 1);
  ASSERT_EQ(afterShared.Fetch(1, scratch_.Narrow()), 2);
  EXPECT_EQ(afterShared.Name(), u"SharedOther");
  EXPECT_EQ(afterShared.GroupKey(), u"K2");
  EXPECT_EQ(afterShared.IncludeShared(), 1);
  // The same position as before finds another entry, because the query is now K2 in shared mode:
  // SharedOther is 0 and PlainOther is 1.
  ASSERT_EQ(afterShared.Fetch(1, scratch_.Narrow()), 2);
  EXPECT_EQ(afterShared.Name(), u"PlainOther");
  EXPECT_EQ(afterShared.GroupKey(), u"K2");
  EXPECT_EQ(afterShared.IncludeShared(), 0);
}

// Two outcomes are kept apart. K1 has matches at 0 and 1, so 2 and negative positions are a bad
// index. A key without matches gives 0 whatever the position, even -1.
TEST_F(QueryEntries, PositionsOutsideTheMatchesWriteNothing) {
  WriteEntries(EntryBytes("A", "", "", "K1", "0") +
               EntryBytes("B", "", "", "K2", "0") +
               EntryBytes("C", "", "", "K1", "0"));
  const struct {
    const char16_t* key;
    std::int32_t index;
    std::int32_t result;
  } cases[] = {
      {u"K1", 2, RESULT_BAD_INDEX},
      {u"K1", -1, RESULT_BAD_INDEX},
      {u"K1", INT_MIN, RESULT_BAD_INDEX},
      {u"K1", INT_MAX, RESULT_BAD_INDEX},
      {u"K9", 0, 0},
      {u"K9", 5, 0},
      {u"K9", -1, 0},
      {u"k1", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    FetchBuffers buffers(c.key, 0);
    EXPECT_EQ(buffers.Fetch(c.index, scratch_.Narrow()), c.result);
    EXPECT_TRUE(buffers.UnchangedByLastFetch());
  }
}

// An empty file is valid and holds no entries, so the result is 0 rather than an error, and the
// empty key finds no phantom entry in it.
TEST_F(QueryEntries, EmptyFileHasNoMatches) {
  WriteEntries("");
  EXPECT_EQ(CountIn(u"", 0), 0);
  EXPECT_EQ(CountIn(u"K", 1), 0);
  FetchBuffers buffers(u"", 1);
  EXPECT_EQ(buffers.Fetch(0, scratch_.Narrow()), 0);
  EXPECT_TRUE(buffers.UnchangedByLastFetch());
}

TEST_F(QueryEntries, MissingFileGivesNoFile) {
  EXPECT_EQ(CountIn(u"K", 0), RESULT_NO_FILE);
  FetchBuffers buffers(u"K", 0);
  EXPECT_EQ(buffers.Fetch(0, scratch_.Narrow()), RESULT_NO_FILE);
  EXPECT_TRUE(buffers.UnchangedByLastFetch());
  // Neither query may create the entry file or leave another file behind.
  EXPECT_TRUE(scratch_.List().empty());
}

// Something of the right name exists here, so a mere check for existence would not give this
// result.
TEST_F(QueryEntries, EntryFileThatIsADirectoryGivesNoFile) {
  std::filesystem::create_directory(scratch_.path() / kEntryFile);
  EXPECT_EQ(CountIn(u"K", 0), RESULT_NO_FILE);
  FetchBuffers buffers(u"K", 0);
  EXPECT_EQ(buffers.Fetch(0, scratch_.Narrow()), RESULT_NO_FILE);
  EXPECT_TRUE(buffers.UnchangedByLastFetch());
}

// The whole file is judged, not just the part before the match.
TEST_F(QueryEntries, FileEndingInsideSecondEntryIsBadEvenWhenFirstMatches) {
  const std::string bytes =
      EntryBytes("A", "a", "x", "K1", "0") + CrLfLines({"B", "b"});
  WriteEntries(bytes);
  EXPECT_EQ(CountIn(u"K1", 0), RESULT_BAD_FILE);
  EXPECT_EQ(CountIn(u"K1", 1), RESULT_BAD_FILE);
  FetchBuffers buffers(u"K1", 0);
  // The first five lines hold a complete match for position 0; a reader that stopped there would
  // return 1. The second entry has only two of its five lines, which spoils the whole file.
  EXPECT_EQ(buffers.Fetch(0, scratch_.Narrow()), RESULT_BAD_FILE);
  EXPECT_TRUE(buffers.UnchangedByLastFetch());
  EXPECT_EQ(scratch_.ReadFile(kEntryFile), bytes);
}

// A key matches the field its line loads as: for a clean line that is its
// bytes' text, for another line what decoding makes of it. (Windows'
// comparison passes over U+FFFD: "AB" would match both lines with one.)
TEST_F(QueryEntries, GroupKeysCompareExactly) {
  // The bytes 357 277 275 are U+FFFD in UTF-8, and 377 never occurs in UTF-8, so both lines load
  // as the same key and that key counts 2. The escapes are octal because a hexadecimal one would
  // take the B after it as another digit.
  WriteEntries(EntryBytes("Upper", "", "", "Key", "0") +
               EntryBytes("Empty", "", "", "", "0") +
               EntryBytes("Accented", "", "", "Cl\xC3\xA9", "0") +
               EntryBytes("Replaced", "", "", "A\357\277\275B", "0") +
               EntryBytes("Malformed", "", "", "A\377B", "0") +
               EntryBytes("Overlong", "", "", std::string(300, 'k'), "0"));
  // The line of 300 loads cut to 259 units, so the cut key matches it and the whole key does not.
  // Both strings must outlive the table below, which keeps pointers into them.
  const std::u16string cutKey = Repeated(u'k', 259);
  const std::u16string wholeKey = Repeated(u'k', 300);
  const struct {
    const char16_t* key;
    std::int32_t count;
  } cases[] = {{u"Key", 1},      {u"key", 0},         {u"KEY", 0},
               {u"Ke", 0},       {u"Key ", 0},        {u"", 1},
               {u"Cl\xE9", 1},   {u"CL\xC9", 0},      {u"Cle", 0},
               {u"A\uFFFDB", 2}, {cutKey.c_str(), 1}, {wholeKey.c_str(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.key)));
    EXPECT_EQ(CountIn(c.key, 0), c.count);
  }
  // The empty key is an ordinary key: it finds the entry whose key line is empty, not every entry.
  FetchBuffers buffers(u"", 0);
  ASSERT_EQ(buffers.Fetch(0, scratch_.Narrow()), 1);
  EXPECT_EQ(buffers.Name(), u"Empty");
  EXPECT_EQ(buffers.GroupKey(), u"");
}

// More distinct tails (a group key line and a shared line) than a query
// remembers answers for, in keys of under 32 bytes and of 32 to 63, which
// it remembers apart: each count is what the keys and flags select.
TEST_F(QueryEntries, CountsAmongManyDistinctKeys) {
  constexpr int kKeys = 300;
  const auto keyOf = [](int key) {
    std::string text = "key " + std::to_string(key);
    if (key % 2 == 1) text.resize(static_cast<std::size_t>(40 + key % 20), '.');
    return text;
  };
  struct Entry {
    int key;
    bool shared;
  };
  std::vector<Entry> entries;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) {
    // "+1" and "01" load as shared as "1" does; "7" as "0" does.
    const char* const lines[] = {"0", "1", "0", "+1", "7", "01", "0"};
    const char* line = lines[i % 7];
    const Entry entry{i * 7 % kKeys, line[std::strlen(line) - 1] == '1'};
    entries.push_back(entry);
    bytes +=
        EntryBytes("P" + std::to_string(i), "b", "x", keyOf(entry.key), line);
  }
  WriteEntries(bytes);
  for (const int key : {0, 1, 2, 7, 150, 151, 298, 299, kKeys}) {
    for (const std::int32_t includeShared : {0, 1}) {
      SCOPED_TRACE(keyOf(key) + " includeShared " +
                   std::to_string(includeShared));
      const auto selected = std::count_if(
          entries.begin(), entries.end(), [&](const Entry& entry) {
            return entry.key == key || (includeShared == 1 && entry.shared);
          });
      const std::string text = keyOf(key);
      EXPECT_EQ(
          CountIn(std::u16string(text.begin(), text.end()), includeShared),
          selected);
    }
  }
}

// Loading normalises: bare line feeds, a line 5 that atoi reads as 1, data
// after 0x1A. Queries see the same entries as a clean file would give.
TEST_F(QueryEntries, ReadsLooseLineEndsAndSharedLines) {
  // Flags 01 and 1z count as shared and -1 does not. The 0x1A stands in a literal of its own
  // because the D after it would be read as a further hexadecimal digit.
  WriteEntries(std::string("A\na\nx\nK1\n01\n") +
               "B\r\nb\r\nx\r\nK2\r\n 1z\r\n" + "C\nc\nx\nK3\n-1\n" + "\x1A" +
               "D\nd\nx\nK1\n1\n");
  // A and B are the shared entries. D is shared too, and would make this 3 and the K1 count below
  // 2 if data after 0x1A were read.
  EXPECT_EQ(CountIn(u"K9", 1), 2);
  EXPECT_EQ(CountIn(u"K1", 0), 1);
  EXPECT_EQ(CountIn(u"K3", 0), 1);
  FetchBuffers buffers(u"K9", 1);
  ASSERT_EQ(buffers.Fetch(1, scratch_.Narrow()), 2);
  EXPECT_EQ(buffers.Name(), u"B");
  EXPECT_EQ(buffers.ByteText(), "b");
  EXPECT_EQ(buffers.IncludeShared(), 1);
}

TEST_F(QueryEntries, QueriesNeverWriteTheFile) {
  // The tail after 0x1A is not loaded, so a file rewritten from its entries would lose it and show
  // in the comparison below.
  const std::string bytes = std::string("A\na\nx\nK1\n01\n") + "\x1Atail";
  WriteEntries(bytes);
  EXPECT_EQ(CountIn(u"K1", 0), 1);
  FetchBuffers buffers(u"K1", 0);
  EXPECT_EQ(buffers.Fetch(0, scratch_.Narrow()), 1);
  EXPECT_EQ(scratch_.ReadFile(kEntryFile), bytes);
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{kEntryFile});
}

// Every buffer holds TEXT_CAPACITY units: a fetch of the longest texts fills
// them to their last unit and writes nothing past it.
TEST_F(QueryEntries, FetchOfLongestTextsStaysWithinCapacity) {
  // 259 units and the terminating zero fill a buffer exactly.
  const std::u16string name = Repeated(u'n', 259);
  const std::u16string extra = Repeated(u'x', 259);
  const std::u16string key = Repeated(u'k', 259);
  const std::string byteText(259, 'b');
  WriteEntries(EntryBytes(Utf8(name), byteText, Utf8(extra), Utf8(key), "1"));
  FetchBuffers buffers(key, 0);
  ASSERT_EQ(buffers.Fetch(0, scratch_.Narrow()), 1);
  EXPECT_EQ(buffers.Name(), name);
  EXPECT_EQ(buffers.ByteText(), byteText);
  EXPECT_EQ(buffers.ExtraText(), extra);
  EXPECT_EQ(buffers.GroupKey(), key);
  EXPECT_EQ(buffers.IncludeShared(), 1);
  EXPECT_TRUE(buffers.GuardsIntact());
}

// Lines longer than a field are cut to fit its buffer.
TEST_F(QueryEntries, OverlongLinesAreCutToTheBuffer) {
  const std::string longLine(400, 'a');
  // The key stays short so that the query can still find the entry whose other texts are cut.
  WriteEntries(EntryBytes(longLine, longLine, longLine, "K", "0"));
  FetchBuffers buffers(u"K", 0);
  ASSERT_EQ(buffers.Fetch(0, scratch_.Narrow()), 1);
  EXPECT_EQ(buffers.Name().size(), 259u);
  EXPECT_EQ(buffers.ByteText().size(), 259u);
  EXPECT_EQ(buffers.ExtraText().size(), 259u);
  EXPECT_TRUE(buffers.GuardsIntact());
}

}  // namespace
}  // namespace tavrelo::testing
