// Relative directories in the changing calls: resolved against the current
// directory once, while another thread moves it and past the directory
// argument's own limit where the platform opens such paths; refused,
// touching nothing, where they cannot be resolved.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#endif

#include "api/api_test_support.h"
#include "support/scratch_directory.h"
#include "support/test_text.h"
#include "tavrelo.h"

namespace tavrelo::testing {
namespace {

namespace fs = std::filesystem;

const EntryArguments kEntry{u"N", "b", u"x", u"K", 0};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a directory, sorted; none when it is not there.
std::vector<std::string> Listing(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator item(directory, error), end;
       !error && item != end; item.increment(error)) {
    names.push_back(item->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every file below `root`, as a path relative to it, sorted.
std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_directory()) {
      files.push_back(item.path().lexically_relative(root).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What one add leaves in a directory when nothing disturbs it: the entry
// file, and whatever the writer lock keeps beside it by design.
std::vector<std::string> WhatAnAddLeaves() {
  ScratchDirectory quiet;
  EXPECT_EQ(Add(kEntry, quiet.Wide()), RESULT_OK);
  return quiet.List();
}

// --- Adds racing a change of the current directory -------------------------

constexpr int kAdders = 4;
constexpr int kAddsEach = 50;

std::string AdderEntryName(int adder, int index) {
  char name[16];
  std::snprintf(name, sizeof name, "t%d-%02d", adder, index);
  return name;
}

// An entry's byte text repeats its name, so that an entry put together from
// two saves shows.
std::string AdderEntryBytes(const std::string& name) {
  return EntryBytes(name, "b-" + name, "x", "K", "0");
}

struct EntriesFound {
  std::vector<std::string> names;  // in file order
  bool whole = true;               // every entry exactly as it was added
};

EntriesFound ReadAdderEntries(const fs::path& file) {
  const std::string bytes = ReadAll(file);
  EntriesFound found;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lineEnd = bytes.find("\r\n", at);
    const std::string name = bytes.substr(at, lineEnd - at);
    const std::string expected = AdderEntryBytes(name);
    if (lineEnd == std::string::npos ||
        bytes.compare(at, expected.size(), expected) != 0) {
      found.whole = false;
      break;
    }
    found.names.push_back(name);
    at += expected.size();
  }
  return found;
}

// Four threads add to "rel" while a fifth moves the current directory
// between two folders, each with its own "rel": each add names one
// directory from its lock to its rename, so every entry is in one of the
// two files, whole, and nothing is left behind in either. Natively also
// under folders long enough that the absolute path passes the directory
// argument's limit of 259 bytes (Windows refuses those: see below).
TEST(RelativeDirectory, AddsWhileTheCurrentDirectoryMovesEachLandInOneFile) {
  std::vector<std::size_t> folderLengths = {0};  // 0: a short folder
#ifndef _WIN32
  folderLengths.push_back(280);
#endif
  const std::vector<std::string> leftByAnAdd = WhatAnAddLeaves();
  for (const std::size_t folderLength : folderLengths) {
    SCOPED_TRACE(folderLength);
    ScratchDirectory scratch;
    fs::path folders[2];
    for (int i = 0; i < 2; ++i) {
      const std::string base = scratch.Narrow() + kSeparator + "AB"[i];
      folders[i] =
          folderLength == 0
              ? fs::path(base)
              : fs::path(DirectoryOfLength(base, folderLength, "ab"[i]));
      fs::create_directories(folders[i] / "rel");
    }

    std::vector<std::int32_t> results(kAdders * kAddsEach, -100);
    std::atomic<bool> addersDone{false};
    std::atomic<long> switches{0};
    std::atomic<long> failedSwitches{0};
    {
      const CurrentDirectoryChange start(folders[0]);
      std::thread switcher([&] {
        for (long i = 1; !addersDone.load(); ++i) {
          std::error_code error;
          fs::current_path(folders[i % 2], error);
          ++(error ? failedSwitches : switches);
          // About once an add natively. More often, under Wine, the
          // switches (each a server call under a lock that every path
          // operation takes) slow the adds until writers miss the writer
          // lock's wait.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      while (switches.load() + failedSwitches.load() < 2) {
        std::this_thread::yield();
      }
      std::vector<std::thread> adders;
      for (int t = 0; t < kAdders; ++t) {
        adders.emplace_back([&results, t] {
          for (int n = 0; n < kAddsEach; ++n) {
            const std::string name = AdderEntryName(t, n);
            results[static_cast<std::size_t>(t * kAddsEach + n)] =
                Add({WideOf(name), "b-" + name, u"x", u"K", 0}, u"rel");
          }
        });
      }
      for (std::thread& adder : adders) adder.join();
      addersDone = true;
      switcher.join();
    }
    EXPECT_EQ(failedSwitches.load(), 0);

    // Both folders have "rel": every add can succeed.
    std::set<std::string> added;
    for (int t = 0; t < kAdders; ++t) {
      for (int n = 0; n < kAddsEach; ++n) {
        const std::int32_t result =
            results[static_cast<std::size_t>(t * kAddsEach + n)];
        EXPECT_EQ(result, RESULT_OK) << AdderEntryName(t, n);
        if (result == RESULT_OK) added.insert(AdderEntryName(t, n));
      }
    }

    std::multiset<std::string> found;
    std::size_t inFolder[2] = {};
    for (int i = 0; i < 2; ++i) {
      const fs::path rel = folders[i] / "rel";
      SCOPED_TRACE(rel.string());
      const EntriesFound entries = ReadAdderEntries(rel / kEntryFile);
      EXPECT_TRUE(entries.whole);
      // Each adder's entries in the order it added them.
      std::vector<int> lastIndex(kAdders, -1);
      for (const std::string& name : entries.names) {
        const int adder = name[1] - '0';
        const int index = std::stoi(name.substr(3));
        EXPECT_GT(index, lastIndex[static_cast<std::size_t>(adder)]) << name;
        lastIndex[static_cast<std::size_t>(adder)] = index;
        found.insert(name);
      }
      inFolder[i] = entries.names.size();
      // No lock or temporary file left over, beyond what an undisturbed
      // add leaves; nothing at all where no entry landed.
      EXPECT_EQ(Listing(rel), entries.names.empty() ? std::vector<std::string>{}
                                                    : leftByAnAdd);
    }
    // Each entry in exactly one of the two files, and none lost.
    EXPECT_EQ(found.size(), added.size());
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), added);
    std::printf(
        "[ figures  ] folders of %zu bytes: %zu + %zu entries, %ld "
        "switches of the current directory\n",
        folderLength, inFolder[0], inFolder[1], switches.load());
  }
}

// --- How long the absolute path may be ---------------------------------------

// A relative directory "rel" under current directories that make the
// absolute entry file path `resolvedLength` bytes long. Its own limit is
// the directory argument's, met here; the absolute path may be as long as
// the platform opens: MAX_PATH on Windows (a longer path fails there in a
// program that is not long-path aware, though not under Wine), PATH_MAX
// natively.
TEST(RelativeDirectory, AbsolutePathMayBeAsLongAsThePlatformOpens) {
  const struct {
    std::size_t resolvedLength;
    bool resolves;
  } cases[] = {
      {259, true},
#ifdef _WIN32
      {260, false},  // no current directory can be longer than this
#else
      {260, true},
      {PATH_MAX - 1, true},
      {PATH_MAX, false},
#endif
  };
  const std::vector<std::string> leftByAnAdd = WhatAnAddLeaves();
  const std::string tail = std::string(1, kSeparator) + "rel" + kSeparator +
                           kEntryFile;  // after the current directory
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolvedLength);
    ScratchDirectory scratch;
    const std::string current = DirectoryOfLength(
        scratch.Narrow(), c.resolvedLength - tail.size(), 'c');
    const fs::path rel = fs::path(current) / "rel";
    std::error_code error;
    fs::create_directories(rel, error);
    if (error) GTEST_SKIP() << "cannot create " << rel.string();
    const CurrentDirectoryChange inside(current);
    // The path the library sees: no link or short name in it.
    ASSERT_EQ(fs::current_path().string(), current);
    ASSERT_EQ((current + tail).size(), c.resolvedLength);

    if (c.resolves) {
      ASSERT_EQ(Add(kEntry, u"rel"), RESULT_OK);
      EXPECT_EQ(ReadAll(rel / kEntryFile), EntryBytes("N", "b", "x", "K", "0"));
      EXPECT_EQ(Listing(rel), leftByAnAdd);
      EXPECT_EQ(Delete(u"N", u"K", u"rel"), 1);
      EXPECT_EQ(ReadAll(rel / kEntryFile), "");
      EXPECT_EQ(RemoveEntryFile(u"rel"), RESULT_OK);
      EXPECT_EQ(Listing(rel), WithLockFileLeft({}));
      continue;
    }
    // The entry file is there, where the platform lets a test put one, so
    // that only the length can explain a refusal.
    const std::string bytes = EntryBytes("M", "b", "x", "K", "0");
    std::ofstream(rel / kEntryFile, std::ios::binary) << bytes;
    const bool planted = fs::is_regular_file(rel / kEntryFile, error);
    EXPECT_EQ(Add(kEntry, u"rel"), RESULT_NO_FILE);
    EXPECT_EQ(Delete(u"M", u"K", u"rel"), RESULT_NO_FILE);
    EXPECT_EQ(RemoveEntryFile(u"rel"), RESULT_NO_FILE);
    if (planted) {
      EXPECT_EQ(ReadAll(rel / kEntryFile), bytes);
    }
    EXPECT_EQ(Listing(rel), planted ? std::vector<std::string>{kEntryFile}
                                    : std::vector<std::string>{});
    EXPECT_EQ(FilesBelow(scratch.path()).size(), planted ? 1u : 0u);
  }
}

// --- A current directory that cannot be resolved ----------------------------

#ifdef _WIN32
// The absolute path has no exact form in the ANSI code page, so the calls
// cannot name it; a look-alike ("xAy") would be another directory.
TEST(RelativeDirectory, CurrentDirectoryOutsideTheCodePageIsRefused) {
  ASSERT_EQ(GetACP(), 1252u);
  ScratchDirectory scratch;
  const fs::path current = scratch.path() / fs::path(u"x\x0100y");
  const fs::path lookAlike = scratch.path() / "xAy";
  fs::create_directories(current / "rel");
  fs::create_directories(lookAlike / "rel");
  const std::string bytes = EntryBytes("M", "b", "x", "K", "0");
  std::ofstream(current / "rel" / kEntryFile, std::ios::binary) << bytes;
  ASSERT_TRUE(fs::is_regular_file(current / "rel" / kEntryFile));
  {
    const CurrentDirectoryChange inside(current);
    EXPECT_EQ(Add(kEntry, u"rel"), RESULT_NO_FILE);
    EXPECT_EQ(Delete(u"M", u"K", u"rel"), RESULT_NO_FILE);
    EXPECT_EQ(RemoveEntryFile(u"rel"), RESULT_NO_FILE);
  }
  EXPECT_EQ(ReadAll(current / "rel" / kEntryFile), bytes);
  EXPECT_EQ(Listing(current / "rel"), std::vector<std::string>{kEntryFile});
  EXPECT_TRUE(Listing(lookAlike / "rel").empty());
}
#else
// getcwd fails in a deleted directory.
TEST(RelativeDirectory, DeletedCurrentDirectoryIsRefused) {
  ScratchDirectory scratch;
  const fs::path gone = scratch.path() / "gone";
  fs::create_directories(gone / "rel");
  {
    const CurrentDirectoryChange inside(gone);
    fs::remove_all(gone);
    for (const char16_t* directory : {u"rel", u"."}) {
      EXPECT_EQ(Add(kEntry, directory), RESULT_NO_FILE);
      EXPECT_EQ(Delete(u"N", u"K", directory), RESULT_NO_FILE);
      EXPECT_EQ(RemoveEntryFile(directory), RESULT_NO_FILE);
    }
  }
  EXPECT_TRUE(scratch.List().empty());
}
#endif

// --- What a relative directory names -----------------------------------------

// ".", ".." and (on Windows) drive-relative and rooted forms name what the
// file functions would make of them in the current directory.
TEST(RelativeDirectory, DotsAndDriveFormsNameWhatTheFileFunctionsWould) {
  ScratchDirectory scratch;
  for (const char* folder : {"sub/x", "sub/y", "other"}) {
    fs::create_directories(scratch.path() / folder);
  }
  const std::string native = scratch.Narrow();
  const struct {
    std::string directory;
    std::string landsIn;  // below the scratch directory
  } cases[] = {
      {".", "sub"},
      {"..", ""},
      {std::string("..") + kSeparator + "other", "other"},
      {std::string(".") + kSeparator + "x" + kSeparator + ".." + kSeparator +
           "y",
       "sub/y"},
      {"../other/", "other"},  // Windows reads "/" as "\" too
#ifdef _WIN32
      {native.substr(0, 2) + "y", "sub/y"},  // "C:y": the drive's current one
      {native.substr(2) + "\\other", "other"},  // "\...": the current drive's
#endif
  };
  const CurrentDirectoryChange inSub(scratch.path() / "sub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    const std::u16string directory = WideOf(c.directory);
    const fs::path entryFile = scratch.path() / c.landsIn / kEntryFile;
    ASSERT_EQ(Add(kEntry, directory), RESULT_OK);
    EXPECT_EQ(ReadAll(entryFile), EntryBytes("N", "b", "x", "K", "0"));
    std::vector<std::string> entryFiles;
    for (const std::string& file : FilesBelow(scratch.path())) {
      if (fs::path(file).filename() == kEntryFile) entryFiles.push_back(file);
    }
    EXPECT_EQ(entryFiles,
              std::vector<std::string>{
                  (fs::path(c.landsIn) / kEntryFile).generic_string()});
    EXPECT_EQ(Delete(u"N", u"K", directory), 1);
    EXPECT_EQ(ReadAll(entryFile), "");
    EXPECT_EQ(RemoveEntryFile(directory), RESULT_OK);
    EXPECT_FALSE(fs::exists(entryFile));
  }
}

}  // namespace
}  // namespace tavrelo::testing
