// Tests of what all five exports share: removal, null pointers, directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "api/api_test_support.h"
#include "support/scratch_directory.h"
#include "support/test_text.h"
#include "tavrelo.h"

namespace tavrelo::testing {
namespace {

namespace fs = std::filesystem;

// Callers compare against these values, which other modules hard-code.
static_assert(RESULT_OK == 0 && RESULT_NO_FILE == -1 && RESULT_BAD_FILE == -2 &&
              RESULT_WRITE_FAILED == -3 && RESULT_BAD_INDEX == -4 &&
              RESULT_BAD_ARGUMENT == -5 && TEXT_CAPACITY == 260);

// The results of all five functions on one directory, given once as UTF-16
// and once as 8-bit text for BdcGetOvPrinter.
struct AllResults {
  std::int32_t add;
  std::int32_t fetch;
  // The result of BdcDeleteOvPrinter, a count when it succeeds; `removeFile` below is the one for
  // deleting the whole file.
  std::int32_t remove;
  std::int32_t count;
  std::int32_t removeFile;
};

// Runs the functions in an order that would expose a path accepted by mistake: the add comes
// first, so the fetch, count and delete after it would have an entry file to find, and the file's
// removal comes last. The two arguments must name the same directory, since only the fetch uses
// the 8-bit one.
AllResults CallAll(const std::u16string& directory,
                   const std::string& narrowDirectory) {
  AllResults results{};
  results.add = Add({u"N", "b", u"x", u"K", 0}, directory);
  FetchBuffers buffers(u"K", 0);
  results.fetch = buffers.Fetch(0, narrowDirectory);
  // Zero means no entry was found and a negative value is an error; in both cases the output
  // buffers must be left alone.
  if (results.fetch <= 0) {
    EXPECT_TRUE(buffers.UnchangedByLastFetch());
  }
  results.count = Count(u"K", 0, directory);
  // No entry is called "Other", so even where the directory is usable this removes nothing and
  // returns 0.
  results.remove = Delete(u"Other", u"K", directory);
  results.removeFile = RemoveEntryFile(directory);
  return results;
}

void ExpectAllNoFile(const AllResults& results) {
  EXPECT_EQ(results.add, RESULT_NO_FILE);
  EXPECT_EQ(results.fetch, RESULT_NO_FILE);
  EXPECT_EQ(results.count, RESULT_NO_FILE);
  EXPECT_EQ(results.remove, RESULT_NO_FILE);
  EXPECT_EQ(results.removeFile, RESULT_NO_FILE);
}

TEST(RemoveEntryFile, MissingFileGivesNoFile) {
  ScratchDirectory scratch;
  EXPECT_EQ(RemoveEntryFile(scratch.Wide()), RESULT_NO_FILE);
  // A missing directory gives the same result as a missing file in an existing one.
  EXPECT_EQ(RemoveEntryFile((scratch.path() / "missing").u16string()),
            RESULT_NO_FILE);
}

TEST(RemoveEntryFile, RemovesOnlyTheEntryFile) {
  ScratchDirectory scratch;
  scratch.WriteFile(kEntryFile, EntryBytes("A", "a", "x", "K", "0"));
  scratch.WriteFile("mlovrtq.dat.bak", "keep");
  scratch.WriteFile("other.txt", "keep");
  fs::create_directory(scratch.path() / "sub");
  scratch.WriteFile("sub/mlovrtq.dat", "keep");

  EXPECT_EQ(RemoveEntryFile(scratch.Wide()), RESULT_OK);
  EXPECT_TRUE(fs::is_directory(scratch.path()));
  EXPECT_EQ(scratch.List(),
            WithLockFileLeft({"mlovrtq.dat.bak", "other.txt", "sub"}));
  EXPECT_EQ(scratch.ReadFile("sub/mlovrtq.dat"), "keep");

  // Gone means gone: the queries now find no file rather than no entries.
  EXPECT_EQ(RemoveEntryFile(scratch.Wide()), RESULT_NO_FILE);
  EXPECT_EQ(Count(u"K", 0, scratch.Wide()), RESULT_NO_FILE);
  FetchBuffers buffers(u"K", 0);
  EXPECT_EQ(buffers.Fetch(0, scratch.Narrow()), RESULT_NO_FILE);
  EXPECT_TRUE(buffers.UnchangedByLastFetch());
}

// The file is removed without being read, so its content does not matter.
TEST(RemoveEntryFile, RemovesFilesOfAnyContent) {
  const std::string contents[] = {"", "A\r\na\r\n", std::string("\x1A\0x", 3)};
  for (const std::string& bytes : contents) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    ScratchDirectory scratch;
    scratch.WriteFile(kEntryFile, bytes);
    EXPECT_EQ(RemoveEntryFile(scratch.Wide()), RESULT_OK);
    EXPECT_EQ(scratch.List(), WithLockFileLeft({}));
  }
}

TEST(RemoveEntryFile, EntryFileThatIsADirectoryStays) {
  ScratchDirectory scratch;
  fs::create_directory(scratch.path() / kEntryFile);
  // A directory under the entry file's name counts as no file, and must not be removed even though
  // it is empty.
  EXPECT_EQ(RemoveEntryFile(scratch.Wide()), RESULT_NO_FILE);
  EXPECT_TRUE(fs::is_directory(scratch.path() / kEntryFile));
}

TEST(LibraryFrame, EmptyDirectoryGivesNoFileAndTouchesNothing) {
  ScratchDirectory scratch;
  // This file is the bait: if an empty directory were taken as the current one, the calls would
  // find it here, add to it and finally delete it.
  scratch.WriteFile(kEntryFile, EntryBytes("A", "a", "x", "K", "0"));
  // Declared after `scratch` and so destroyed before it, which means the process has left the
  // directory by the time `scratch` goes away.
  const CurrentDirectoryChange inScratch(scratch.path());
  // Trimming trailing separators turns the second and third values into empty text as well, so
  // they must be refused just like the first, not taken as the root directory.
  const std::string directories[] = {"", std::string(1, kSeparator),
                                     std::string(3, kSeparator)};
  for (const std::string& directory : directories) {
    SCOPED_TRACE(::testing::PrintToString(directory));
    ExpectAllNoFile(CallAll(WideOf(directory), directory));
    EXPECT_EQ(scratch.ReadFile(kEntryFile),
              EntryBytes("A", "a", "x", "K", "0"));
    EXPECT_EQ(scratch.List(), std::vector<std::string>{kEntryFile});
  }
}

TEST(LibraryFrame, TrailingSeparatorsNameTheSameDirectory) {
  for (int separators = 1; separators <= 3; ++separators) {
    SCOPED_TRACE(separators);
    ScratchDirectory scratch;
    const std::string directory =
        scratch.Narrow() +
        std::string(static_cast<std::size_t>(separators), kSeparator);
    ASSERT_EQ(Add({u"N", "b", u"x", u"K", 0}, WideOf(directory)), RESULT_OK);
    EXPECT_EQ(scratch.ReadFile(kEntryFile),
              EntryBytes("N", "b", "x", "K", "0"));
    EXPECT_EQ(Count(u"K", 0, WideOf(directory)), 1);
    FetchBuffers buffers(u"K", 0);
    EXPECT_EQ(buffers.Fetch(0, directory), 1);
    EXPECT_EQ(Delete(u"N", u"K", WideOf(directory)), 1);
    EXPECT_EQ(RemoveEntryFile(WideOf(directory)), RESULT_OK);
    EXPECT_EQ(scratch.List(), WithLockFileLeft({}));
  }
}

// A null pointer in any position is refused before anything is read or
// written; the output buffers keep what they held.
TEST(LibraryFrame, NullPointerInAnyPositionIsBadArgumentAndTouchesNothing) {
  // The two directories catch different mistakes. In the one with a file, work done before the
  // null check could change the file; in the empty one, it could create a file or return
  // RESULT_NO_FILE instead.
  ScratchDirectory withFile;
  ScratchDirectory empty;
  const std::string bytes = EntryBytes("N", "b", "x", "K", "1");
  withFile.WriteFile(kEntryFile, bytes);

  const std::u16string name = u"N";
  const std::u16string key = u"K";
  for (const ScratchDirectory* scratch : {&withFile, &empty}) {
    const std::u16string directory = scratch->Wide();
    const std::string narrowDirectory = scratch->Narrow();
    // Both pointers refer to the strings declared just above, which live until the end of this
    // pass and so outlast the calls.
    const tavrelo_char16* dir = Units(directory);
    const char* narrowDir = narrowDirectory.c_str();

    std::array<tavrelo_char16, TEXT_CAPACITY> nameOut{};
    std::array<char, TEXT_CAPACITY> bytesOut{};
    std::array<tavrelo_char16, TEXT_CAPACITY> extraOut{};
    std::array<tavrelo_char16, TEXT_CAPACITY> keyOut{};
    nameOut.fill(FetchBuffers::kGuardUnit);
    bytesOut.fill(FetchBuffers::kGuardByte);
    extraOut.fill(FetchBuffers::kGuardUnit);
    keyOut.fill(FetchBuffers::kGuardUnit);
    // The key buffer holds the valid query "K", which matches the entry in the file, so the null
    // pointer is the only reason to refuse the call. The units after the zero keep their guard
    // value.
    keyOut[0] = u'K';
    keyOut[1] = 0;
    const auto keyBefore = keyOut;
    // Set to 1 so that the check after each call would notice a reset to 0.
    std::int32_t shared = 1;
    tavrelo_char16* const no16 = nullptr;
    char* const no8 = nullptr;

    const struct {
      const char* what;
      // Each lambda has its own type; std::function lets them share one array. They capture by
      // reference, so they see this pass's buffers and directory and must run before it ends.
      std::function<std::int32_t()> call;
    } cases[] = {
        {"Set name",
         [&] {
           return BdcSetOvPrinter(nullptr, "b", Units(name), Units(key), 0,
                                  dir);
         }},
        {"Set byteText",
         [&] {
           return BdcSetOvPrinter(Units(name), nullptr, Units(name), Units(key),
                                  0, dir);
         }},
        {"Set extraText",
         [&] {
           return BdcSetOvPrinter(Units(name), "b", nullptr, Units(key), 0,
                                  dir);
         }},
        {"Set groupKey",
         [&] {
           return BdcSetOvPrinter(Units(name), "b", Units(name), nullptr, 0,
                                  dir);
         }},
        {"Set directory",
         [&] {
           return BdcSetOvPrinter(Units(name), "b", Units(name), Units(key), 0,
                                  nullptr);
         }},
        {"Get name",
         [&] {
           return BdcGetOvPrinter(0, no16, bytesOut.data(), extraOut.data(),
                                  keyOut.data(), &shared, narrowDir);
         }},
        {"Get byteText",
         [&] {
           return BdcGetOvPrinter(0, nameOut.data(), no8, extraOut.data(),
                                  keyOut.data(), &shared, narrowDir);
         }},
        {"Get extraText",
         [&] {
           return BdcGetOvPrinter(0, nameOut.data(), bytesOut.data(), no16,
                                  keyOut.data(), &shared, narrowDir);
         }},
        {"Get groupKey",
         [&] {
           return BdcGetOvPrinter(0, nameOut.data(), bytesOut.data(),
                                  extraOut.data(), no16, &shared, narrowDir);
         }},
        {"Get includeShared",
         [&] {
           return BdcGetOvPrinter(0, nameOut.data(), bytesOut.data(),
                                  extraOut.data(), keyOut.data(), nullptr,
                                  narrowDir);
         }},
        {"Get directory",
         [&] {
           return BdcGetOvPrinter(0, nameOut.data(), bytesOut.data(),
                                  extraOut.data(), keyOut.data(), &shared,
                                  nullptr);
         }},
        {"Delete name",
         [&] { return BdcDeleteOvPrinter(nullptr, Units(key), dir); }},
        {"Delete groupKey",
         [&] { return BdcDeleteOvPrinter(Units(name), nullptr, dir); }},
        {"Delete directory",
         [&] { return BdcDeleteOvPrinter(Units(name), Units(key), nullptr); }},
        {"Count groupKey", [&] { return BdcGetOvPrinterNum(nullptr, 1, dir); }},
        {"Count directory",
         [&] { return BdcGetOvPrinterNum(Units(key), 1, nullptr); }},
        {"RemoveFile directory", [&] { return BdcDeleteOvRTQFile(nullptr); }},
    };
    // The buffers and files are not reset between cases, so a stray write also fails the cases
    // after it; the first one reported is the one that caused it.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.call(), RESULT_BAD_ARGUMENT);
      if (scratch == &withFile) {
        EXPECT_EQ(scratch->ReadFile(kEntryFile), bytes);
        EXPECT_EQ(scratch->List(), std::vector<std::string>{kEntryFile});
      } else {
        EXPECT_TRUE(scratch->List().empty());
      }
      EXPECT_TRUE(std::all_of(nameOut.begin(), nameOut.end(), [](auto unit) {
        return unit == FetchBuffers::kGuardUnit;
      }));
      EXPECT_TRUE(std::all_of(bytesOut.begin(), bytesOut.end(), [](char b) {
        return b == FetchBuffers::kGuardByte;
      }));
      EXPECT_TRUE(std::all_of(extraOut.begin(), extraOut.end(), [](auto unit) {
        return unit == FetchBuffers::kGuardUnit;
      }));
      // Compares the whole array, so the query, its zero and the guard units behind them must all
      // be as they were.
      EXPECT_EQ(keyOut, keyBefore);
      EXPECT_EQ(shared, 1);
    }
  }
}

// The entry file's path must fit in TEXT_CAPACITY bytes: 247 bytes of
// directory, a separator, "mlovrtq.dat" and the terminating zero.
TEST(LibraryFrame, DirectoryOfAtMost247BytesIsUsed) {
  ScratchDirectory scratch;
  const std::string longest = DirectoryOfLength(scratch.Narrow(), 247, 'd');
  ASSERT_EQ(longest.size(), 247u);
  std::error_code error;
  fs::create_directories(longest, error);
  if (error) GTEST_SKIP() << "cannot create a 247-byte directory here";

  ASSERT_EQ(Add({u"N", "b", u"x", u"K", 1}, WideOf(longest)), RESULT_OK);
  const fs::path entryFile = fs::path(longest) / kEntryFile;
  EXPECT_TRUE(fs::is_regular_file(entryFile));
  // The save's temporary file, as long as the entry file's path, is gone
  // again; so is the lock file, but on Windows, where it stays.
  EXPECT_EQ(NamesIn(longest), WithLockFileLeft({kEntryFile}));
  EXPECT_EQ(Count(u"K", 0, WideOf(longest)), 1);
  EXPECT_EQ(Count(u"K", 0, WideOf(longest + kSeparator + kSeparator)), 1);
  FetchBuffers buffers(u"K", 0);
  ASSERT_EQ(buffers.Fetch(0, longest), 1);
  EXPECT_EQ(buffers.Name(), u"N");
  EXPECT_EQ(Delete(u"N", u"K", WideOf(longest)), 1);
  EXPECT_EQ(RemoveEntryFile(WideOf(longest)), RESULT_OK);
  EXPECT_FALSE(fs::exists(entryFile));
  EXPECT_EQ(NamesIn(longest), WithLockFileLeft({}));
}

// The limit applies once trailing separators are removed, in all five
// functions alike, however many there are.
TEST(LibraryFrame, TrailingSeparatorsDoNotCountAgainstTheLimit) {
  ScratchDirectory scratch;
  const std::string longest = DirectoryOfLength(scratch.Narrow(), 247, 'd');
  std::error_code error;
  fs::create_directories(longest, error);
  if (error) GTEST_SKIP() << "cannot create a 247-byte directory here";
  const std::string padded = longest + std::string(300, kSeparator);

  ASSERT_EQ(Add({u"N", "b", u"x", u"K", 1}, WideOf(padded)), RESULT_OK);
  EXPECT_EQ(Count(u"K", 0, WideOf(padded)), 1);
  FetchBuffers buffers(u"K", 0);
  EXPECT_EQ(buffers.Fetch(0, padded), 1);
  EXPECT_EQ(Delete(u"N", u"K", WideOf(padded)), 1);
  EXPECT_EQ(RemoveEntryFile(WideOf(padded)), RESULT_OK);
  EXPECT_EQ(NamesIn(longest), WithLockFileLeft({}));
  // One more byte that is not a separator, and the directory is too long
  // (a path that fits, of a directory that does not exist, gives -3).
  EXPECT_EQ(Add({u"N", "b", u"x", u"K", 1},
                WideOf(longest + "e" + std::string(5, kSeparator))),
            RESULT_NO_FILE);
}

TEST(LibraryFrame, DirectoryOver247BytesGivesNoFile) {
  ScratchDirectory scratch;
  // One byte over the limit: 248 + 1 + 11 + 1 = 261.
  const std::string tooLong = DirectoryOfLength(scratch.Narrow(), 248, 'e');
  ASSERT_EQ(tooLong.size(), 248u);
  // The directory exists, and holds an entry file when the platform lets a
  // test put one there, so that only the length can explain a refusal.
  std::error_code error;
  fs::create_directories(tooLong, error);
  const fs::path entryFile = fs::path(tooLong) / kEntryFile;
  const std::string bytes = EntryBytes("N", "b", "x", "K", "0");
  if (!error) {
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the library is called.
    std::ofstream(entryFile, std::ios::binary) << bytes;
  }
  // Asks the file system instead of trusting the write, since creating the directory or the file
  // may have failed. The form with an error code reports a failure without throwing.
  const bool planted = fs::is_regular_file(entryFile, error);

  ExpectAllNoFile(CallAll(WideOf(tooLong), tooLong));
  if (planted) {
    std::ifstream in(entryFile, std::ios::binary);
    // CallAll ends by deleting the entry file, so finding the same bytes shows that neither the
    // add nor the removal got through.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  }
  if (fs::is_directory(tooLong, error)) {
    // Just the planted file, or nothing where none could be planted; a lock or temporary file made
    // before the refusal would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(tooLong),
                            fs::directory_iterator()),
              planted ? 1 : 0);
  }

  // Far beyond the limit and in a single component, in contrast to the path above, which is only
  // just too long.
  const std::string thousands =
      scratch.Narrow() + kSeparator + std::string(5000, 'f');
  ExpectAllNoFile(CallAll(WideOf(thousands), thousands));
  EXPECT_EQ(scratch.List().size(), 1u);  // the 248-byte tree only
}

// Directories with characters outside ASCII that the 8-bit form holds.
TEST(LibraryFrame, NonAsciiDirectoryIsUsed) {
  ScratchDirectory scratch;
  const fs::path directory = scratch.path() / fs::path(u"Caf\xE9");
  fs::create_directory(directory);
#ifdef _WIN32
  ASSERT_EQ(GetACP(), 1252u);
  const std::string narrow = scratch.Narrow() + "\\Caf\xE9";
#else
  const std::string narrow = scratch.Narrow() + "/Caf\xC3\xA9";
#endif
  const std::u16string wide = directory.u16string();
  ASSERT_EQ(Add({u"N", "b", u"x", u"K", 0}, wide), RESULT_OK);
  EXPECT_TRUE(fs::is_regular_file(directory / kEntryFile));
  EXPECT_EQ(Count(u"K", 0, wide), 1);
  FetchBuffers buffers(u"K", 0);
  EXPECT_EQ(buffers.Fetch(0, narrow), 1);
  EXPECT_EQ(Delete(u"N", u"K", wide), 1);
  EXPECT_EQ(RemoveEntryFile(wide), RESULT_OK);
  EXPECT_EQ(NamesIn(directory), WithLockFileLeft({}));
}

#ifdef _WIN32
// Without the best-fit mapping a character outside the ANSI code page has no
// 8-bit form: a look-alike would name another directory.
TEST(LibraryFrame, DirectoryOutsideTheCodePageGivesNoFile) {
  ASSERT_EQ(GetACP(), 1252u);
  const struct {
    const char* what;
    std::u16string tail;       // appended to the scratch directory
    std::string lookAlikeDir;  // where a best-fit conversion would lead
  } cases[] = {
      {"U+0100 as A", u"\\\x0100", "A"},
      {"U+FF3C as a backslash", u"\\sub\xFF3C", "sub"},
      {"U+0100 inside a name", u"\\x\x0100y", "xAy"},
      {"U+6F22", u"\\\x6F22", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const std::u16string directory = scratch.Wide() + c.tail;
    const fs::path lookAlike = scratch.path() / c.lookAlikeDir;
    if (!c.lookAlikeDir.empty()) fs::create_directory(lookAlike);

    EXPECT_EQ(Add({u"N", "b", u"x", u"K", 0}, directory), RESULT_NO_FILE);
    EXPECT_EQ(Count(u"K", 0, directory), RESULT_NO_FILE);
    EXPECT_EQ(Delete(u"N", u"K", directory), RESULT_NO_FILE);
    EXPECT_EQ(RemoveEntryFile(directory), RESULT_NO_FILE);
    EXPECT_FALSE(fs::exists(scratch.path() / kEntryFile));
    if (c.lookAlikeDir.empty()) {
      EXPECT_TRUE(scratch.List().empty());
      continue;
    }
    EXPECT_EQ(scratch.List(), std::vector<std::string>{c.lookAlikeDir});
    EXPECT_TRUE(fs::is_empty(lookAlike));

    // An entry file where the look-alike leads is neither read nor changed.
    const std::string bytes = EntryBytes("N", "b", "x", "K", "0");
    std::ofstream(lookAlike / kEntryFile, std::ios::binary) << bytes;
    EXPECT_EQ(Count(u"K", 0, directory), RESULT_NO_FILE);
    EXPECT_EQ(Add({u"M", "b", u"x", u"K", 0}, directory), RESULT_NO_FILE);
    EXPECT_EQ(Delete(u"N", u"K", directory), RESULT_NO_FILE);
    EXPECT_EQ(RemoveEntryFile(directory), RESULT_NO_FILE);
    std::ifstream in(lookAlike / kEntryFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  }
}
#else
// UTF-8 has no form for an unpaired surrogate; U+FFFD in its place would name
// another directory.
TEST(LibraryFrame, DirectoryWithUnpairedSurrogateGivesNoFile) {
  const std::u16string tails[] = {u"/\xD800", u"/a\xDC00", u"/\xDC00\xD800"};
  for (const std::u16string& tail : tails) {
    SCOPED_TRACE(::testing::PrintToString(tail));
    ScratchDirectory scratch;
    const fs::path replacement = scratch.path() / "\xEF\xBF\xBD";
    fs::create_directory(replacement);
    const std::u16string directory = scratch.Wide() + tail;
    EXPECT_EQ(Add({u"N", "b", u"x", u"K", 0}, directory), RESULT_NO_FILE);
    EXPECT_EQ(Count(u"K", 0, directory), RESULT_NO_FILE);
    EXPECT_EQ(Delete(u"N", u"K", directory), RESULT_NO_FILE);
    EXPECT_EQ(RemoveEntryFile(directory), RESULT_NO_FILE);
    EXPECT_EQ(scratch.List(), std::vector<std::string>{"\xEF\xBF\xBD"});
    EXPECT_TRUE(fs::is_empty(replacement));
  }
}
#endif

}  // namespace
}  // namespace tavrelo::testing
