// Tests of BdcSetOvPrinter: the file it writes, and the texts it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/api_test_support.h"
#include "support/scratch_directory.h"
#include "tavrelo.h"

namespace tavrelo::testing {
namespace {

TEST(AddEntry, FirstAddCreatesFileOfFiveCrLfLines) {
  ScratchDirectory scratch;
  ASSERT_EQ(Add({u"Printer", "bytes", u"extra", u"K1", 1}, scratch.Wide()),
            RESULT_OK);
  EXPECT_EQ(scratch.ReadFile(kEntryFile),
            EntryBytes("Printer", "bytes", "extra", "K1", "1"));
  // The save leaves nothing else behind in the directory.
  EXPECT_EQ(scratch.List(), WithLockFileLeft({kEntryFile}));
}

TEST(AddEntry, EmptyTextsAreStoredAsEmptyLines) {
  ScratchDirectory scratch;
  ASSERT_EQ(Add({}, scratch.Wide()), RESULT_OK);
  // Four empty texts still take four lines, followed by the flag: 4 x 2 + 3 = 11 bytes. Entries
  // are told apart by counting five lines, so a skipped empty line would shift every entry after
  // it.
  EXPECT_EQ(scratch.ReadFile(kEntryFile), "\r\n\r\n\r\n\r\n0\r\n");
  // An empty group key is a key like others: mode 0 leaves the shared flag aside, so the entry is
  // counted because its own key is empty too.
  EXPECT_EQ(Count(u"", 0, scratch.Wide()), 1);
}

// The values tell a test for exactly 1 from looser ones: 5, 7 and -1 have the low bit set, and 2
// is merely not zero, yet each must be written as 0.
TEST(AddEntry, OnlySharedOneIsStoredAsOne) {
  const struct {
    std::int32_t shared;
    const char* line;
  } cases[] = {{1, "1"}, {0, "0"}, {5, "0"}, {7, "0"}, {-1, "0"}, {2, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shared);
    // A new directory for each case, since an add appends and the file would otherwise still hold
    // the entries of earlier cases.
    ScratchDirectory scratch;
    ASSERT_EQ(Add({u"N", "B", u"X", u"K", c.shared}, scratch.Wide()),
              RESULT_OK);
    EXPECT_EQ(scratch.ReadFile(kEntryFile),
              EntryBytes("N", "B", "X", "K", c.line));
  }
}

// Entries have no identity beyond their place in the file: an equal one is neither merged nor
// refused, and a query counts both.
TEST(AddEntry, IdenticalAddsLeaveTwoEntries) {
  ScratchDirectory scratch;
  const EntryArguments entry{u"Same", "b", u"x", u"K1", 0};
  ASSERT_EQ(Add(entry, scratch.Wide()), RESULT_OK);
  ASSERT_EQ(Add(entry, scratch.Wide()), RESULT_OK);
  const std::string one = EntryBytes("Same", "b", "x", "K1", "0");
  EXPECT_EQ(scratch.ReadFile(kEntryFile), one + one);
  EXPECT_EQ(Count(u"K1", 0, scratch.Wide()), 2);
}

TEST(AddEntry, NewEntryGoesLastAfterExistingOnes) {
  ScratchDirectory scratch;
  // The new entry shares its group key with the first entry, not the last, so the test also shows
  // that entries are not grouped by key when one is added.
  const std::string existing =
      EntryBytes("A", "a", "", "K1", "0") + EntryBytes("B", "b", "", "K2", "1");
  scratch.WriteFile(kEntryFile, existing);
  ASSERT_EQ(Add({u"C", "c", u"", u"K1", 0}, scratch.Wide()), RESULT_OK);
  EXPECT_EQ(scratch.ReadFile(kEntryFile),
            existing + EntryBytes("C", "c", "", "K1", "0"));
}

TEST(AddEntry, SharedEntryIsCountedInSharedModeForAnotherKey) {
  ScratchDirectory scratch;
  ASSERT_EQ(Add({u"N", "", u"", u"K2", 1}, scratch.Wide()), RESULT_OK);
  // In shared mode a flag of 1 answers the query whatever the key, so K2 is counted for K1. With
  // mode 0 only the key decides, and the same entry drops out.
  EXPECT_EQ(Count(u"K1", 1, scratch.Wide()), 1);
  EXPECT_EQ(Count(u"K1", 0, scratch.Wide()), 0);
}

TEST(AddEntry, EntryAddedWithSevenBehavesAsNotShared) {
  ScratchDirectory scratch;
  ASSERT_EQ(Add({u"N", "", u"", u"K2", 7}, scratch.Wide()), RESULT_OK);
  // The 7 was stored as 0, so shared mode finds no flag of 1 and falls back on the key: no match
  // for K1, a match for K2.
  EXPECT_EQ(Count(u"K1", 1, scratch.Wide()), 0);
  EXPECT_EQ(Count(u"K2", 1, scratch.Wide()), 1);
  // The flag goes in as the query's mode, 1 here, and is overwritten by the fetch with the entry's
  // stored flag, 0.
  FetchBuffers buffers(u"K2", 1);
  ASSERT_EQ(buffers.Fetch(0, scratch.Narrow()), 1);
  EXPECT_EQ(buffers.IncludeShared(), 0);
}

TEST(AddEntry, MissingDirectoryGivesWriteFailedAndCreatesNothing) {
  ScratchDirectory scratch;
  // A missing entry file is created by an add, but a missing directory is not: only the last step
  // of the path may be absent.
  const std::filesystem::path missing = scratch.path() / "missing";
  EXPECT_EQ(Add({u"N", "", u"", u"K", 0}, missing.u16string()),
            RESULT_WRITE_FAILED);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(scratch.List().empty());
}

// Files that end inside an entry are never rewritten.
TEST(AddEntry, IncompleteFileGivesBadFileAndStaysByteForByte) {
  const std::string complete = EntryBytes("A", "a", "x", "K", "0");
  const std::string cases[] = {
      CrLfLines({"A", "a", "x", "K"}),  // four lines
      complete + "B\r\n",               // a sixth line
      complete + "\r\n",                // a blank line after the last
      complete + "B\nb\n",              // bare line feeds
      CrLfLines({"A", "a", "x"}) + "K\x1A\r\n0\r\n",  // 0x1A cuts the entry
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    ScratchDirectory scratch;
    scratch.WriteFile(kEntryFile, bytes);
    EXPECT_EQ(Add({u"N", "", u"", u"K", 0}, scratch.Wide()), RESULT_BAD_FILE);
    EXPECT_EQ(scratch.ReadFile(kEntryFile), bytes);
    EXPECT_EQ(scratch.List(), WithLockFileLeft({kEntryFile}));
  }
}

// Earlier entries come back as loading and saving them makes them.
TEST(AddEntry, RewritesEarlierEntriesNormalised) {
  const std::string added = EntryBytes("New", "n", "", "K", "0");
  // The flag line is read as a number with leading blanks, a sign and trailing text allowed: "01"
  // and " +1 yes" give 1, while 7 is a number other than 1 and gives 0. An 0x1A after a whole
  // entry ends the data without fault, and what follows it is dropped. Only the carriage return
  // right before a line feed belongs to the line end, so "a\r" keeps its own and is stored as
  // "a\r\r\n".
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"bare line feeds", "A\na\nx\nK\n1\n",
       EntryBytes("A", "a", "x", "K", "1")},
      {"no line end on the last line", CrLfLines({"A", "a", "x", "K"}) + "1",
       EntryBytes("A", "a", "x", "K", "1")},
      {"line 5 of 01", CrLfLines({"A", "a", "x", "K", "01"}),
       EntryBytes("A", "a", "x", "K", "1")},
      {"line 5 of 7", CrLfLines({"A", "a", "x", "K", "7"}),
       EntryBytes("A", "a", "x", "K", "0")},
      {"line 5 of +1 and text", CrLfLines({"A", "a", "x", "K", " +1 yes"}),
       EntryBytes("A", "a", "x", "K", "1")},
      {"data after 0x1A", EntryBytes("A", "a", "x", "K", "0") + "\x1AJunk\r\n",
       EntryBytes("A", "a", "x", "K", "0")},
      {"a carriage return inside a text",
       CrLfLines({"A\rB", "a\r", "\rx", "K", "0"}),
       CrLfLines({"A\rB", "a\r", "\rx", "K", "0"})},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    scratch.WriteFile(kEntryFile, c.before);
    ASSERT_EQ(Add({u"New", "n", u"", u"K", 0}, scratch.Wide()), RESULT_OK);
    EXPECT_EQ(scratch.ReadFile(kEntryFile), c.after + added);
  }
}

// An entry file that exists but cannot be read holds entries that a rewrite
// would lose: it is left alone.
TEST(AddEntry, UnreadableEntryFileGivesNoFileAndStays) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.path() / kEntryFile);
  EXPECT_EQ(Add({u"N", "", u"", u"K", 0}, scratch.Wide()), RESULT_NO_FILE);
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / kEntryFile));
  EXPECT_EQ(scratch.List(), WithLockFileLeft({kEntryFile}));
}

#ifndef _WIN32
TEST(AddEntry, EntryFileWithoutReadPermissionGivesNoFileAndStays) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads the file regardless";
  ScratchDirectory scratch;
  const std::string bytes = EntryBytes("A", "a", "x", "K", "0");
  scratch.WriteFile(kEntryFile, bytes);
  std::filesystem::permissions(scratch.path() / kEntryFile,
                               std::filesystem::perms::none);
  EXPECT_EQ(Add({u"N", "", u"", u"K", 0}, scratch.Wide()), RESULT_NO_FILE);
  std::filesystem::permissions(scratch.path() / kEntryFile,
                               std::filesystem::perms::owner_read);
  EXPECT_EQ(scratch.ReadFile(kEntryFile), bytes);
}
#endif

// Arguments that cannot be stored as they are, each in every text position
// where it can occur.
struct RefusedArgument {
  // Names the field that holds the bad text, for the trace of a failing case.
  const char* what;
  EntryArguments entry;
};

std::vector<RefusedArgument> RefusedArguments() {
  const std::u16string tooManyUnits = Repeated(u'n', TEXT_CAPACITY);
  // 87 characters of three UTF-8 bytes each: 261 bytes.
  const std::u16string tooManyBytes = Repeated(u'\x6F22', 87);
  // Length is limited both in units and in UTF-8 bytes: 86 x 3 + 2 = 260 bytes is one too many,
  // though the text has only 88 units. A line feed would split the line, 0x1A would end the data,
  // and an unpaired surrogate has no well-formed UTF-8.
  const std::u16string texts[][2] = {
      {u"260 units", tooManyUnits},
      {u"261 UTF-8 bytes", tooManyBytes},
      {u"260 UTF-8 bytes", Repeated(u'\x6F22', 86) + u"ab"},
      {u"line feed", u"a\nb"},
      {u"trailing line feed", u"ab\n"},
      {u"0x1A", u"a\x1A"},
      {u"high surrogate alone", u"a\xD83D"},
      {u"low surrogate alone", u"\xDDA8z"},
      {u"surrogates reversed", u"\xDDA8\xD83D"},
  };
  std::vector<RefusedArgument> cases;
  for (const auto& text : texts) {
    const std::u16string& bad = text[1];
    // One bad text per entry, the other fields storable, so a refusal can come only from the field
    // named.
    cases.push_back({"name", {bad, "b", u"x", u"K", 0}});
    cases.push_back({"extraText", {u"N", "b", bad, u"K", 0}});
    cases.push_back({"groupKey", {u"N", "b", u"x", bad, 0}});
  }
  // No encoding cases here, since byte texts are stored unconverted. With nine texts in three
  // fields and these five, there are 27 + 5 = 32 cases.
  const std::string byteTexts[] = {std::string(TEXT_CAPACITY, 'b'), "a\nb",
                                   "\n", "a\x1A", "\x1A"};
  for (const std::string& bad : byteTexts) {
    cases.push_back({"byteText", {u"N", bad, u"x", u"K", 0}});
  }
  return cases;
}

TEST(AddEntry, RefusesTextsThatCannotBeStoredAndTouchesNothing) {
  const std::string existing = EntryBytes("A", "a", "x", "K", "0");
  for (const RefusedArgument& c : RefusedArguments()) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(::testing::PrintToString(c.entry.byteText));
    {
      // Without an entry file first: the refusal must come before one is created.
      ScratchDirectory scratch;
      EXPECT_EQ(Add(c.entry, scratch.Wide()), RESULT_BAD_ARGUMENT);
      EXPECT_TRUE(scratch.List().empty());
    }
    {
      ScratchDirectory scratch;
      // The existing file is complete, so the result can only be due to the argument, not to a bad
      // file.
      scratch.WriteFile(kEntryFile, existing);
      EXPECT_EQ(Add(c.entry, scratch.Wide()), RESULT_BAD_ARGUMENT);
      EXPECT_EQ(scratch.ReadFile(kEntryFile), existing);
      EXPECT_EQ(scratch.List(), std::vector<std::string>{kEntryFile});
    }
  }
}

// The longest texts that fit, stored and fetched back whole.
TEST(AddEntry, LongestTextsThatFitRoundTrip) {
  const struct {
    const char* what;
    EntryArguments entry;
  } cases[] = {
      {"259 ASCII units everywhere",
       {Repeated(u'n', 259), std::string(259, 'b'), Repeated(u'x', 259),
        Repeated(u'k', 259), 1}},
      {"86 three-byte characters everywhere",
       {Repeated(u'\x6F22', 86), "b", Repeated(u'\x6F22', 86),
        Repeated(u'\x6F22', 86), 0}},
      {"one byte to spare after 86 three-byte characters",
       {Repeated(u'\x6F22', 86) + u"e", "", u"", u"k", 0}},
      {"64 supplementary characters (256 bytes, 128 units)",
       {[] {
          // Each surrogate pair is two units and four UTF-8 bytes. 64 pairs give 256 bytes; a 65th
          // would give 260, over the limit of 259.
          std::u16string text;
          for (int i = 0; i < 64; ++i) text += u"\xD83D\xDDA8";
          return text;
        }(),
        "", u"", u"k", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    ASSERT_EQ(Add(c.entry, scratch.Wide()), RESULT_OK);
    EXPECT_EQ(scratch.ReadFile(kEntryFile),
              EntryBytes(Utf8(c.entry.name), c.entry.byteText,
                         Utf8(c.entry.extraText), Utf8(c.entry.groupKey),
                         c.entry.shared == 1 ? "1" : "0"));
    // Asked with mode 0, so the entry is found by its own key, at full length in the first two
    // cases, even where it is shared.
    FetchBuffers buffers(c.entry.groupKey, 0);
    ASSERT_EQ(buffers.Fetch(0, scratch.Narrow()), 1);
    EXPECT_EQ(buffers.Name(), c.entry.name);
    EXPECT_EQ(buffers.ByteText(), c.entry.byteText);
    EXPECT_EQ(buffers.ExtraText(), c.entry.extraText);
    EXPECT_EQ(buffers.GroupKey(), c.entry.groupKey);
    // Holds because each case's flag is 0 or 1; another value would come back as 0.
    EXPECT_EQ(buffers.IncludeShared(), c.entry.shared);
    // 259 units and the terminating zero fill a field of 260 exactly, where a write one unit too
    // far would show.
    EXPECT_TRUE(buffers.GuardsIntact());
  }
}

// The byte text is never converted; the UTF-16 texts are stored as UTF-8.
TEST(AddEntry, NonAsciiTextsRoundTrip) {
  // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
  // not end. The 128 bytes begin with a continuation byte and are not valid UTF-8, so a conversion
  // on the way in or out would alter them.
  std::string highBytes;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    highBytes += static_cast<char>(byte);
  }
  // The texts cover UTF-8 sequences of two, three and four bytes: U+00E9 becomes C3 A9, and the
  // surrogate pair D83D DDA8 is U+1F5A8, stored as F0 9F 96 A8.
  const EntryArguments entry{u"Caf\xE9", highBytes, u"\x6F22\x5B57",
                             u"\xD83D\xDDA8 K", 0};
  ScratchDirectory scratch;
  ASSERT_EQ(Add(entry, scratch.Wide()), RESULT_OK);
  EXPECT_EQ(scratch.ReadFile(kEntryFile),
            EntryBytes("Caf\xC3\xA9", highBytes, "\xE6\xBC\xA2\xE5\xAD\x97",
                       "\xF0\x9F\x96\xA8 K", "0"));
  // The query key is itself not ASCII, so the look-up has to match UTF-16 units against the UTF-8
  // bytes of the stored line.
  FetchBuffers buffers(entry.groupKey, 0);
  ASSERT_EQ(buffers.Fetch(0, scratch.Narrow()), 1);
  EXPECT_EQ(buffers.Name(), entry.name);
  EXPECT_EQ(buffers.ByteText(), highBytes);
  EXPECT_EQ(buffers.ExtraText(), entry.extraText);
  EXPECT_EQ(buffers.GroupKey(), entry.groupKey);
}

}  // namespace
}  // namespace tavrelo::testing
