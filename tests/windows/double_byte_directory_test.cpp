// Directories that end in a double-byte character whose second byte is 0x5C,
// the backslash's byte, under the code page the process runs with (932, 936
// or 950): the entry file goes inside that directory, with or without
// trailing separators, from all five functions, never beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/library_units.h"
#include "support/scratch_directory.h"
#include "tavrelo.h"

namespace tavrelo::testing {
namespace {

namespace fs = std::filesystem;

struct CodePageCharacters {
  UINT codePage;
  std::vector<std::u16string> endingIn5C;  // second byte 0x5C there
};

const CodePageCharacters kCodePages[] = {
    {932, {u"\u30BD", u"\u8868"}},  // ソ 表
    {936, {u"\u4E57"}},             // 乗
    // ツ U+30C4 ends in 0x5C in Windows' 950 too, but Wine's has no form for
    // it.
    {950, {u"\u8A31", u"\u4E48"}},  // 許 么
};

std::string Ansi(const std::u16string& text) {
  char buffer[TEXT_CAPACITY] = {};
  WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text.c_str()),
                      -1, buffer, sizeof buffer, nullptr, nullptr);
  return buffer;
}

// The file name that 8-bit text would give, converted the loose way, with
// whatever the code page makes of bytes that are no character.
std::wstring Loosely(const std::string& bytes) {
  wchar_t wide[TEXT_CAPACITY] = {};
  MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, wide, TEXT_CAPACITY);
  return wide;
}

std::vector<std::u16string> CharactersOfThisCodePage() {
  for (const CodePageCharacters& page : kCodePages) {
    if (page.codePage == GetACP()) return page.endingIn5C;
  }
  return {};
}

int FetchFirst(const std::string& directory) {
  tavrelo_char16 name[TEXT_CAPACITY], extra[TEXT_CAPACITY];
  tavrelo_char16 key[TEXT_CAPACITY] = {L'K', 0};
  char bytes[TEXT_CAPACITY];
  int32_t shared = 0;
  return BdcGetOvPrinter(0, name, bytes, extra, key, &shared,
                         directory.c_str());
}

TEST(DoubleByteDirectory, EntryFileGoesInsideTheDirectory) {
  const auto characters = CharactersOfThisCodePage();
  ASSERT_FALSE(characters.empty())
      << "the test's locale was not applied: code page " << GetACP();
  const ScratchDirectory scratch;
  const std::u16string parent = scratch.Wide() + u"\\";
  for (const std::u16string& character : characters) {
    const std::u16string directory = parent + u"d" + character;
    SCOPED_TRACE(Ansi(directory));
    ASSERT_EQ(Ansi(directory).back(), '\x5C') << "not a character in point";
    const fs::path inside =
        fs::path(reinterpret_cast<const wchar_t*>(directory.c_str()));
    ASSERT_TRUE(fs::create_directory(inside));

    for (const std::u16string separators : {u"", u"\\", u"\\\\\\"}) {
      SCOPED_TRACE(separators.size());
      const std::u16string named = directory + separators;
      ASSERT_EQ(BdcSetOvPrinter(Units(u"N"), "b", Units(u"e"), Units(u"K"), 0,
                                Units(named)),
                RESULT_OK);
      EXPECT_TRUE(fs::is_regular_file(inside / "mlovrtq.dat"));
      EXPECT_EQ(BdcGetOvPrinterNum(Units(u"K"), 0, Units(named)), 1);
      EXPECT_EQ(FetchFirst(Ansi(named)), 1);
      EXPECT_EQ(BdcDeleteOvPrinter(Units(u"N"), Units(u"K"), Units(named)), 1);
      EXPECT_EQ(BdcDeleteOvRTQFile(Units(named)), RESULT_OK);
      EXPECT_EQ(NamesIn(inside), WithLockFileLeft({}));
    }
  }
  // Nothing beside the directories: no file whose name the lost 0x5C
  // would have run together with the entry file's.
  EXPECT_EQ(scratch.List().size(), characters.size());
}

// An 8-bit directory that ends in a lead byte, or holds one followed by a
// byte that cannot be its second, names no directory: the separator put
// after a lone lead byte would become its second byte, and a replacement
// character would name another directory.
TEST(DoubleByteDirectory, IncompleteOrInvalidCharactersGiveNoFile) {
  ASSERT_FALSE(CharactersOfThisCodePage().empty());
  const ScratchDirectory scratch;
  const std::string entry = "n\r\nb\r\ne\r\nK\r\n0\r\n";
  // What the bytes would name if they were taken loosely: a file beside
  // the directory (the lead byte joined with the separator), and a
  // directory whose name holds a replacement character.
  const fs::path joined = scratch.path() / Loosely("d\x81\\mlovrtq.dat");
  const fs::path replaced = scratch.path() / Loosely("d\x81\x20");
  std::ofstream(joined, std::ios::binary) << entry;
  ASSERT_TRUE(fs::is_regular_file(joined));
  // Where the code page replaces with '?', no such directory can exist.
  std::error_code noName;
  if (fs::create_directory(replaced, noName)) {
    std::ofstream(replaced / "mlovrtq.dat", std::ios::binary) << entry;
  }

  for (const std::string tail : {"\\d\x81", "\\d\x81\x20"}) {
    EXPECT_EQ(FetchFirst(scratch.Narrow() + tail), RESULT_NO_FILE);
  }
}

}  // namespace
}  // namespace tavrelo::testing
