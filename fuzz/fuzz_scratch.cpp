// A private directory that one fuzzer process works in.
#include "fuzz_scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavrelo::fuzzing {
namespace {

// Gives the fuzzer one temporary directory, created at first use and shared by all runs in the
// process, with helpers that empty it and read or write whole files in binary. Owner holds the
// directory, and both path functions go through it. A failure to create, list, clear, open or
// write ends in an abort here, so callers need no error checks.
[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "fuzz scratch: %s %s\n", what, path.c_str());
  std::abort();
}

// Removes the directory when the fuzzer exits normally.
struct ScratchOwner {
  std::string path;
  ScratchOwner() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tavrelo-fuzz-XXXXXX")
            .string();
    // mkdtemp replaces the X's in place, so the pattern afterwards holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot create", pattern);
    path = pattern;
  }
  ~ScratchOwner() {
    // An error is dropped, as a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

ScratchOwner& Owner() {
  static ScratchOwner owner;
  return owner;
}

}  // namespace

const std::string& ScratchDirectory() { return Owner().path; }

const std::string& ScratchEntryFile() {
  static const std::string file = ScratchDirectory() + "/mlovrtq.dat";
  return file;
}

void ClearScratchDirectory() {
  std::error_code error;
  for (const auto& item :
       std::filesystem::directory_iterator(ScratchDirectory(), error)) {
    std::filesystem::remove_all(item.path(), error);
    if (error) Fail("cannot clear", item.path().string());
  }
  if (error) Fail("cannot list", ScratchDirectory());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the last bytes, so the check below must follow it to see a failed write.
  out.close();
  if (!out) Fail("cannot write", path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read", path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tavrelo::fuzzing
