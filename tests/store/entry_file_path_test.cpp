// The entry file's path: trailing separators, roots, limits and failures,
// and the resolved form that changing calls use.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "store/entry_file_path.h"
#include "store/printer_entry.h"
#include "support/test_text.h"

namespace tavrelo {
namespace {

// Paths are written with '\' and turned into the platform's separator.
std::string Native(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = platform::kPathSeparator;
  }
  return text;
}

std::optional<std::string> Build(const std::string& directory) {
  return EntryFilePathForNarrowDirectory(directory);
}

struct PathCase {
  const char* directory;
  const char* expected;  // nullptr: failure
};

void PrintTo(const PathCase& c, std::ostream* out) {
  *out << '"' << c.directory << '"';
}

// "data\\" becomes "data_bs_bs": ctest lists each case by this name.
std::string CaseName(const ::testing::TestParamInfo<PathCase>& caseInfo) {
  std::string name;
  for (const char* c = caseInfo.param.directory; *c != 0; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += *c;
    } else {
      name += *c == '\\' ? "_bs" : "_";
    }
  }
  return name.empty() ? "empty" : name;
}

class EntryFilePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(EntryFilePathTest, BuildsThePathOrFails) {
  const PathCase& c = GetParam();
  const auto path = Build(Native(c.directory));
  if (c.expected == nullptr) {
    EXPECT_FALSE(path.has_value());
  } else {
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, Native(c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Directories, EntryFilePathTest,
    ::testing::Values(PathCase{"data", "data\\mlovrtq.dat"},
                      PathCase{"data\\", "data\\mlovrtq.dat"},
                      PathCase{"data\\\\", "data\\mlovrtq.dat"},
                      PathCase{"data\\\\\\", "data\\mlovrtq.dat"},
                      PathCase{"a\\b", "a\\b\\mlovrtq.dat"},
                      PathCase{"", nullptr}, PathCase{"\\", nullptr},
                      PathCase{"\\\\\\", nullptr}),
    CaseName);

#ifdef _WIN32
TEST(EntryFilePath, DriveRootWithOrWithoutBackslash) {
  EXPECT_EQ(Build("C:"), "C:\\mlovrtq.dat");
  EXPECT_EQ(Build("C:\\"), "C:\\mlovrtq.dat");
}

TEST(EntryFilePath, ForwardSlashIsNotASeparatorOnWindows) {
  EXPECT_EQ(Build("data/"), "data/\\mlovrtq.dat");
}
#else
TEST(EntryFilePath, BackslashIsAnOrdinaryCharacterOnPosix) {
  EXPECT_EQ(Build("data\\"), "data\\/mlovrtq.dat");
}
#endif

TEST(EntryFilePath, DirectoryOf247BytesFitsAnd248DoesNot) {
  const std::string fits(247, 'd');
  const auto path = Build(fits + Native("\\\\"));
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->size(), 259u);
  EXPECT_FALSE(Build(std::string(248, 'd')).has_value());
  EXPECT_FALSE(Build(std::string(5000, 'd')).has_value());
}

// Windows refuses paths past MAX_PATH (260 with the zero) unless they take
// the long form, though Wine does not: the files a save makes beside the
// entry file must fit wherever the entry file does.
TEST(EntryFilePath, FilesBesideTheEntryFileFitWhereItDoes) {
  const auto path = Build(std::string(247, 'd'));
  ASSERT_TRUE(path.has_value());
  const std::string directory =
      std::string(247, 'd') + platform::kPathSeparator;
  const std::string unlockedTemporary =
      std::string(kUnlockedTemporaryPrefix) + "zz";
  for (const char* name :
       {kLockFileName, kTemporaryFileName, unlockedTemporary.c_str()}) {
    SCOPED_TRACE(name);
    const std::string beside = PathBeside(*path, name);
    EXPECT_EQ(beside, directory + name);
    EXPECT_LE(beside.size(), 259u);
  }
}

TEST(EntryFilePathForChange, ResolvesARelativeDirectoryOnce) {
  const std::string relative = Native("data\\");
  const auto path = EntryFilePathForChange(testing::WideOf(relative).c_str());
  ASSERT_TRUE(path.has_value());
  const auto unresolved =
      EntryFilePathForDirectory(testing::WideOf(relative).c_str());
  ASSERT_TRUE(unresolved.has_value());
  // Absolute, and ending in the same relative path.
  EXPECT_GT(path->size(), unresolved->size());
  EXPECT_EQ(path->substr(path->size() - unresolved->size()), *unresolved);
#ifdef _WIN32
  EXPECT_EQ(path->substr(1, 2), ":\\") << *path;
#else
  EXPECT_EQ(path->front(), '/') << *path;
#endif
  // A directory already absolute is left as it is.
  const std::string absolute =
      path->substr(0, path->size() - (sizeof kEntryFileName - 1));
  EXPECT_EQ(EntryFilePathForChange(testing::WideOf(absolute).c_str()), *path);
}

// The limit of 259 bytes is the directory argument's. A relative directory
// that meets it is resolved however long its absolute path where the
// platform opens long paths (POSIX), and refused past MAX_PATH (Windows):
// never left relative for each step to resolve again.
TEST(EntryFilePathForChange, ResolvesPastTheArgumentsLimitOrRefuses) {
  const std::string longest(247, 'd');
  const auto path = EntryFilePathForChange(testing::WideOf(longest).c_str());
#ifdef _WIN32
  EXPECT_FALSE(path.has_value());
#else
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, std::filesystem::current_path().string() + "/" + longest +
                       "/" + kEntryFileName);
#endif
}

}  // namespace
}  // namespace tavrelo
