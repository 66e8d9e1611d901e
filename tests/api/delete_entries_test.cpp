// Tests of BdcDeleteOvPrinter: which entries go and the file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/api_test_support.h"
#include "support/scratch_directory.h"
#include "tavrelo.h"

namespace tavrelo::testing {
namespace {

// Checks deletion by comparing the entry file byte for byte with what should remain, along with
// the returned count or error. Each test plants a file, builds one through Add or leaves it out,
// calls Delete, and then looks at the file or the directory. The shared entries overlap on
// purpose: the first and third are both P1 but under K1 and K2, and three of the four use K1.
// Matching on the name or the key alone would therefore remove too much.
const std::string kFirst = EntryBytes("P1", "a", "x", "K1", "0");
const std::string kSecond = EntryBytes("P2", "b", "x", "K1", "1");
const std::string kThird = EntryBytes("P1", "c", "x", "K2", "0");
const std::string kFourth = EntryBytes("P3", "d", "x", "K1", "0");

TEST(DeleteEntries, RemovesExactlyTheEntriesWithNameAndKey) {
  const std::string twins = EntryBytes("Twin", "t", "", "K1", "0");
  const struct {
    const char* what;
    std::string before;
    const char16_t* name;
    const char16_t* key;
    std::int32_t removed;
    std::string after;
  } cases[] = {
      {"the first entry", kFirst + kSecond + kThird, u"P1", u"K1", 1,
       kSecond + kThird},
      {"the last entry", kFirst + kSecond + kFourth, u"P3", u"K1", 1,
       kFirst + kSecond},
      {"a shared entry by its own key", kFirst + kSecond + kThird, u"P2", u"K1",
       1, kFirst + kThird},
      {"two adjacent twins", kFirst + twins + twins + kThird, u"Twin", u"K1", 2,
       kFirst + kThird},
      {"twins apart", twins + kFirst + twins, u"Twin", u"K1", 2, kFirst},
      {"right name, other key", kFirst + kThird, u"P1", u"K3", 0,
       kFirst + kThird},
      {"right key, other name", kFirst + kSecond, u"P9", u"K1", 0,
       kFirst + kSecond},
      {"name in other case", kFirst, u"p1", u"K1", 0, kFirst},
      {"key in other case", kFirst, u"P1", u"k1", 0, kFirst},
      {"the only entry", kFirst, u"P1", u"K1", 1, ""},
      {"an empty file", "", u"P1", u"K1", 0, ""},
      {"empty name and key", EntryBytes("", "", "", "", "0") + kFirst, u"", u"",
       1, kFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    scratch.WriteFile(kEntryFile, c.before);
    EXPECT_EQ(Delete(c.name, c.key, scratch.Wide()), c.removed);
    EXPECT_EQ(scratch.ReadFile(kEntryFile), c.after);
    EXPECT_EQ(scratch.List(), WithLockFileLeft({kEntryFile}));
  }
}

TEST(DeleteEntries, RemovingTheOnlyEntryLeavesAnEmptyFile) {
  ScratchDirectory scratch;
  ASSERT_EQ(Add({u"N", "b", u"x", u"K", 0}, scratch.Wide()), RESULT_OK);
  EXPECT_EQ(Delete(u"N", u"K", scratch.Wide()), 1);
  // The file stays with no bytes in it, which is why Count below gives 0 rather than
  // RESULT_NO_FILE.
  EXPECT_TRUE(scratch.Exists(kEntryFile));
  EXPECT_EQ(scratch.ReadFile(kEntryFile), "");
  EXPECT_EQ(Count(u"K", 0, scratch.Wide()), 0);
}

TEST(DeleteEntries, NonAsciiNamesAndKeysAreFound) {
  ScratchDirectory scratch;
  ASSERT_EQ(Add({u"\x6F22", "", u"", u"Cl\xE9", 0}, scratch.Wide()), RESULT_OK);
  // This name is a surrogate pair, two UTF-16 units for the one character U+1F5A8, and must be
  // saved as the four bytes F0 9F 96 A8, not as two separate three-byte forms.
  ASSERT_EQ(Add({u"\xD83D\xDDA8", "", u"", u"Cl\xE9", 0}, scratch.Wide()),
            RESULT_OK);
  EXPECT_EQ(Delete(u"\x6F22", u"Cl\xE9", scratch.Wide()), 1);
  EXPECT_EQ(scratch.ReadFile(kEntryFile),
            EntryBytes("\xF0\x9F\x96\xA8", "", "", "Cl\xC3\xA9", "0"));
}

// The file is rewritten even when nothing matches, as loading and saving
// make it.
TEST(DeleteEntries, RemovingNothingStillRewritesTheFileNormalised) {
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"bare line feeds", "A\na\nx\nK\n0\nB\nb\nx\nK\n1\n",
       EntryBytes("A", "a", "x", "K", "0") +
           EntryBytes("B", "b", "x", "K", "1")},
      {"line 5 of 01", CrLfLines({"A", "a", "x", "K", "01"}),
       EntryBytes("A", "a", "x", "K", "1")},
      {"line 5 of 7", CrLfLines({"A", "a", "x", "K", "7"}),
       EntryBytes("A", "a", "x", "K", "0")},
      {"empty line 5", CrLfLines({"A", "a", "x", "K", ""}),
       EntryBytes("A", "a", "x", "K", "0")},
      {"data after 0x1A",
       EntryBytes("A", "a", "x", "K", "0") + "\x1A" +
           EntryBytes("B", "b", "x", "K", "0"),
       EntryBytes("A", "a", "x", "K", "0")},
      {"no line end at the end", CrLfLines({"A", "a", "x", "K"}) + "1",
       EntryBytes("A", "a", "x", "K", "1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    scratch.WriteFile(kEntryFile, c.before);
    // The key matches the entries but the name does not, so any change in the bytes comes from
    // loading and saving alone.
    EXPECT_EQ(Delete(u"Nobody", u"K", scratch.Wide()), 0);
    EXPECT_EQ(scratch.ReadFile(kEntryFile), c.after);
  }
}

TEST(DeleteEntries, IncompleteFileGivesBadFileAndStays) {
  ScratchDirectory scratch;
  const std::string bytes = kFirst + CrLfLines({"P1", "a"});
  scratch.WriteFile(kEntryFile, bytes);
  EXPECT_EQ(Delete(u"P1", u"K1", scratch.Wide()), RESULT_BAD_FILE);
  EXPECT_EQ(scratch.ReadFile(kEntryFile), bytes);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({kEntryFile}));
}

// Nothing but the writer lock's file where it stays (Windows).
TEST(DeleteEntries, MissingFileGivesNoFileAndCreatesNothing) {
  ScratchDirectory scratch;
  EXPECT_EQ(Delete(u"N", u"K", scratch.Wide()), RESULT_NO_FILE);
  EXPECT_EQ(scratch.List(), WithLockFileLeft({}));

  const std::filesystem::path missing = scratch.path() / "missing";
  EXPECT_EQ(Delete(u"N", u"K", missing.u16string()), RESULT_NO_FILE);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(scratch.List(), WithLockFileLeft({}));
}

TEST(DeleteEntries, EntryFileThatIsADirectoryGivesNoFileAndStays) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.path() / kEntryFile);
  EXPECT_EQ(Delete(u"N", u"K", scratch.Wide()), RESULT_NO_FILE);
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / kEntryFile));
  EXPECT_EQ(scratch.List(), WithLockFileLeft({kEntryFile}));
}

}  // namespace
}  // namespace tavrelo::testing
