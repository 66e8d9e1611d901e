// Links and directories planted at the names the library makes or removes
// beside the entry file (the temporary file, the lock file, the entry file
// itself): no call may change or remove what they lead to, in the entry
// file's directory or outside it. Windows builds: under Wine a symbolic
// link is a Unix one, which Wine follows whatever the caller asks; the
// reparse-points profile of the tests' layer makes it answer as a Windows
// link, so that the calls take Windows' way there too.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fault_support.h"
#include "support/windows_documented.h"

namespace tavrelo::testing {
namespace {

namespace fs = std::filesystem;

enum class Kind {
  kSymbolicLink,    // to the outside file
  kDirectoryLink,   // to the outside file's directory
  kHardLink,        // a second name of the outside file
  kEmptyDirectory,  // taken away where the name is the library's own
  kFullDirectory,   // holding the "outside" file: never taken away
};

constexpr int kNotChecked = 1000;

// What adding, deleting the one entry, and removing the entry file return.
struct Results {
  int add;
  int remove;
  int removeFile;
};

struct LinkCase {
  const char* label;
  Kind kind;
  const char* name;
  Results results;
  // Where a Windows symbolic link (a reparse point, opened as the link
  // itself) is answered otherwise than Wine's Unix link.
  Results onWindows;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.label; }

const std::string kOneEntry = EntryBytes("n", "b", "e", "K", "0");
const std::string kOutsideBytes = "not the library's\n";
const Results kAllSucceed{RESULT_OK, 1, RESULT_OK};
const Results kSavesRefused{RESULT_WRITE_FAILED, RESULT_WRITE_FAILED,
                            RESULT_OK};
// The other helper's lock decides these results; what it leads to is
// checked all the same.
const Results kLockDecides{kNotChecked, kNotChecked, kNotChecked};
const Results kNoEntryFile{RESULT_NO_FILE, RESULT_NO_FILE, RESULT_NO_FILE};

const LinkCase kLinkCases[] = {
    // Wine cannot delete a Unix link without deleting its target: the
    // leftover is refused, and stays. Windows deletes the link itself.
    {"SymbolicLinkAtTemporary", Kind::kSymbolicLink, "mlovrtq.tmp",
     kSavesRefused, kAllSucceed},
    {"DirectoryLinkAtTemporary", Kind::kDirectoryLink, "mlovrtq.tmp",
     kSavesRefused, kAllSucceed},
    {"HardLinkAtTemporary", Kind::kHardLink, "mlovrtq.tmp", kAllSucceed,
     kAllSucceed},
    {"EmptyDirectoryAtTemporary", Kind::kEmptyDirectory, "mlovrtq.tmp",
     kAllSucceed, kAllSucceed},
    {"FullDirectoryAtTemporary", Kind::kFullDirectory, "mlovrtq.tmp",
     kSavesRefused, kSavesRefused},
    {"SymbolicLinkAtLock", Kind::kSymbolicLink, "mlovrtq.lck", kLockDecides,
     kLockDecides},
    {"DirectoryLinkAtLock", Kind::kDirectoryLink, "mlovrtq.lck", kLockDecides,
     kLockDecides},
    {"HardLinkAtLock", Kind::kHardLink, "mlovrtq.lck", kLockDecides,
     kLockDecides},
    {"EmptyDirectoryAtLock", Kind::kEmptyDirectory, "mlovrtq.lck", kLockDecides,
     kLockDecides},
    {"FullDirectoryAtLock", Kind::kFullDirectory, "mlovrtq.lck", kLockDecides,
     kLockDecides},
    // Reading follows a link at the entry file. Wine's save replaces the
    // Unix link by a plain file and cannot remove it; Windows refuses to
    // save over a link and removes the link itself.
    {"SymbolicLinkAtEntryFile",
     Kind::kSymbolicLink,
     "mlovrtq.dat",
     {RESULT_OK, 1, RESULT_NO_FILE},
     {RESULT_WRITE_FAILED, RESULT_WRITE_FAILED, RESULT_OK}},
    // No file to read at a link to a directory; Windows removes the link.
    {"DirectoryLinkAtEntryFile",
     Kind::kDirectoryLink,
     "mlovrtq.dat",
     kNoEntryFile,
     {RESULT_NO_FILE, RESULT_NO_FILE, RESULT_OK}},
    // A save replaces the name; the other name keeps the old bytes.
    {"HardLinkAtEntryFile", Kind::kHardLink, "mlovrtq.dat", kAllSucceed,
     kAllSucceed},
    {"EmptyDirectoryAtEntryFile", Kind::kEmptyDirectory, "mlovrtq.dat",
     kNoEntryFile, kNoEntryFile},
    {"FullDirectoryAtEntryFile", Kind::kFullDirectory, "mlovrtq.dat",
     kNoEntryFile, kNoEntryFile},
};

// Wine's export that names a file by its Unix path: absent on Windows.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                        "wine_get_unix_file_name") != nullptr;
}

enum class Call { kAdd, kRemove, kRemoveFile };

class PlantedLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(PlantedLinks, NothingTheyLeadToChanges) {
  const LinkCase& c = GetParam();
  const bool entryFileName = std::string(c.name) == "mlovrtq.dat";
  for (const Call call : {Call::kAdd, Call::kRemove, Call::kRemoveFile}) {
    SCOPED_TRACE(static_cast<int>(call));
    ScratchDirectory scratch;
    const ScratchDirectory outside;
    const fs::path planted = scratch.path() / c.name;
    fs::path kept = outside.path() / "doc.txt";
    // Entry data, so that a read through a link finds an entry file.
    const std::string& keptBytes = entryFileName ? kOneEntry : kOutsideBytes;
    if (!entryFileName) scratch.WriteFile("mlovrtq.dat", kOneEntry);
    outside.WriteFile("doc.txt", keptBytes);
    // A link that answers as Windows' do: on Windows, or through the layer.
    const bool windowsLinks =
        !UnderWine() || (ActiveWindowsProfiles() & kReparsePointsProfile) != 0;
    bool windowsLink = false;
    switch (c.kind) {
      case Kind::kSymbolicLink:
      case Kind::kDirectoryLink:
        if (!PlantSymbolicLink(planted.wstring(),
                               c.kind == Kind::kSymbolicLink
                                   ? kept.wstring()
                                   : outside.path().wstring())) {
          GTEST_SKIP() << "no symbolic link can be made here";
        }
        windowsLink = windowsLinks;
        break;
      case Kind::kHardLink:
        ASSERT_TRUE(CreateHardLinkW(planted.c_str(), kept.c_str(), nullptr));
        break;
      case Kind::kEmptyDirectory:
        fs::create_directory(planted);
        break;
      case Kind::kFullDirectory:
        fs::create_directory(planted);
        kept = planted / "doc.txt";
        { std::ofstream(kept, std::ios::binary) << keptBytes; }
        break;
    }
    const Results& expected = windowsLink ? c.onWindows : c.results;

    int result = kNotChecked;
    int wanted = kNotChecked;
    switch (call) {
      case Call::kAdd:
        result = AddVictim(scratch.Wide());
        wanted = expected.add;
        break;
      case Call::kRemove:
        result =
            BdcDeleteOvPrinter(Units(u"n"), Units(u"K"), Units(scratch.Wide()));
        wanted = expected.remove;
        break;
      case Call::kRemoveFile:
        result = BdcDeleteOvRTQFile(Units(scratch.Wide()));
        wanted = expected.removeFile;
        break;
    }
    if (wanted != kNotChecked) {
      EXPECT_EQ(result, wanted);
    }

    // What the planted name leads to is there, byte for byte, and nothing
    // beside it has come or gone.
    ASSERT_TRUE(fs::exists(kept));
    std::ifstream in(kept, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, keptBytes);
    EXPECT_EQ(outside.List(), std::vector<std::string>{"doc.txt"});
    // Windows removes a link at the entry file itself.
    if (windowsLink && entryFileName && call == Call::kRemoveFile) {
      EXPECT_FALSE(fs::exists(planted)) << "the link is still there";
    }
    // A successful save took the temporary name's leftover away.
    if (std::string(c.name) == "mlovrtq.tmp" && call != Call::kRemoveFile) {
      EXPECT_EQ(scratch.Exists("mlovrtq.tmp"),
                result != RESULT_OK && result != 1)
          << "the leftover and the save's result disagree";
    }
    // A save through a link at the entry file writes the directory's file.
    if (entryFileName && call == Call::kAdd && result == RESULT_OK) {
      EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), kOneEntry + VictimLines());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedLinks, ::testing::ValuesIn(kLinkCases),
                         [](const auto& param) {
                           return std::string(param.param.label);
                         });

}  // namespace
}  // namespace tavrelo::testing
#endif
