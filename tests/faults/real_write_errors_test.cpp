// Real write errors, not injected ones: a file-size limit (EFBIG) and a full
// file system (ENOSPC) stop a save part way; the entry file stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "fault_support.h"

namespace tavrelo::testing {
namespace {

struct SaveCase {
  const char* name;
  int (*save)(const std::u16string& directory);
  int result;  // when there is room
};

const SaveCase kSaves[] = {{"Add", AddVictim, 0}, {"Delete", DeleteVictim, 1}};

// Large against the limits below, so that the save fails while writing.
const std::string kFixture = ManyEntries(2000) + VictimLines();

#ifdef _WIN32

TEST(RealWriteErrors, FileSizeLimit) {
  GTEST_SKIP() << "a Windows program cannot set a file-size limit on itself";
}

TEST(RealWriteErrors, FullFileSystem) {
  GTEST_SKIP() << "a Windows program cannot mount a small file system";
}

#else

// Runs `save` in a child whose files may not grow past 16 KiB; SIGXFSZ is
// ignored so that the write fails with EFBIG instead of killing it.
int SaveUnderFileSizeLimit(const SaveCase& save,
                           const ScratchDirectory& scratch) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16 * 1024, 16 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
    ::_exit(save.save(scratch.Wide()) + 100);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return 1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) - 100 : 1000 + status;
}

TEST(RealWriteErrors, FileSizeLimit) {
  for (const SaveCase& save : kSaves) {
    SCOPED_TRACE(save.name);
    ScratchDirectory scratch;
    scratch.WriteFile("mlovrtq.dat", kFixture);
    EXPECT_EQ(SaveUnderFileSizeLimit(save, scratch), RESULT_WRITE_FAILED);
    EXPECT_EQ(scratch.ReadFile("mlovrtq.dat"), kFixture);
    EXPECT_EQ(TemporaryFiles(scratch), WithLockFileLeft({}));
  }
}

// A small tmpfs, unmounted again when the test ends.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::filesystem::path& where) : where_(where) {
    std::filesystem::create_directory(where_);
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

// Writes until the file system refuses another byte.
void FillUp(const std::filesystem::path& file) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const std::string block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), out) == block.size() &&
         std::fflush(out) == 0) {
  }
  std::fclose(out);
}

TEST(RealWriteErrors, FullFileSystem) {
  ScratchDirectory outer;
  const auto directory = outer.path() / "small";
  SmallFileSystem small(directory);
  if (!small.mounted()) {
    GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  }
  const auto file = directory / "mlovrtq.dat";
  const std::string fixture = ManyEntries(300) + VictimLines();
  for (const SaveCase& save : kSaves) {
    SCOPED_TRACE(save.name);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << fixture;
    }
    FillUp(directory / "filler");
    EXPECT_EQ(save.save(WideOf(directory.string())), RESULT_WRITE_FAILED);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), fixture);
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "mlovrtq.dat"}));

    // With room again the same save goes through: the space was the cause.
    std::filesystem::remove(directory / "filler");
    EXPECT_EQ(save.save(WideOf(directory.string())), save.result);
  }
}

#endif

}  // namespace
}  // namespace tavrelo::testing
