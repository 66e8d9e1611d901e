// A fresh, empty directory for one test.
#include "support/scratch_directory.h"

#include "support/test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "store/entry_file_path.h"

namespace tavrelo::testing {
namespace {

// Gives a test a directory of its own under the system's temporary directory: the constructor
// creates it, the destructor deletes it with its content, and the helpers between them work on
// files by their name in it. The path is set once at construction and is the only state the
// helpers share. Its last part joins the running test's name, a random number and a counter, which
// keeps apart both parallel test processes and several directories in one test.
std::string UniqueName() {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "tavrelo-";
  if (info != nullptr) name += std::string(info->name()).substr(0, 40) + "-";
  // Names of parameterised tests hold a slash, which would add a directory level:
  // "AcceptsExactlyJson/3" becomes "AcceptsExactlyJson_3".
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  }
  return name + std::to_string(seed()) + "-" + std::to_string(counter++);
}

}  // namespace

ScratchDirectory::ScratchDirectory()
    : path_(std::filesystem::temp_directory_path() / UniqueName()) {
  std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Tests may have made things read-only; make them removable again.
  for (const auto& item :
       std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(item.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::Narrow() const { return path_.string(); }

std::u16string ScratchDirectory::Wide() const { return WideOf(Narrow()); }

std::string ScratchDirectory::EntryFilePath() const {
  return Narrow() + platform::kPathSeparator + kEntryFileName;
}

void ScratchDirectory::WriteFile(const std::string& name,
                                 const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE leaves only this function, so the calling test is marked as failed but runs on.
  ASSERT_TRUE(out.good()) << "cannot write " << (path_ / name).string();
}

std::string ScratchDirectory::ReadFile(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  // A file that cannot be opened reads as an empty string; use Exists to tell the two apart.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ScratchDirectory::Exists(const std::string& name) const {
  return std::filesystem::exists(path_ / name);
}

std::vector<std::string> ScratchDirectory::List() const {
  return NamesIn(path_);
}

std::vector<std::string> NamesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(directory)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> WithLockFileLeft(std::vector<std::string> names) {
#ifdef _WIN32
  names.push_back(kLockFileName);
#endif
  std::sort(names.begin(), names.end());
  return names;
}

bool RunningAsRoot() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

bool ReachableByEveryone(const std::filesystem::path& path,
                         std::string& blocked) {
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  for (std::filesystem::path above = absolute.parent_path();;
       above = above.parent_path()) {
    std::error_code error;
    const auto permissions =
        std::filesystem::status(above, error).permissions();
    if (error || (permissions & std::filesystem::perms::others_exec) ==
                     std::filesystem::perms::none) {
      blocked = above.string();
      return false;
    }
    if (above == above.root_path()) return true;
  }
}

}  // namespace tavrelo::testing
