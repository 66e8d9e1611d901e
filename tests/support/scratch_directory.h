// A fresh, empty directory for one test, removed again when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrelo::testing {

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The directory as the library takes it: 8-bit (ASCII here) and UTF-16.
  std::string Narrow() const;
  std::u16string Wide() const;
  // The path of the entry file, as EntryFilePathForNarrowDirectory makes it.
  std::string EntryFilePath() const;

  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names of everything in the directory, sorted.
  std::vector<std::string> List() const;

 private:
  std::filesystem::path path_;
};

// The names of everything in `directory`, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& directory);

// Whether the tests run as root, where permission bits stop nothing.
bool RunningAsRoot();

// Whether every user may search each directory above `path`, so that a
// test run as root can have other users reach it; says which may not in
// `blocked`.
bool ReachableByEveryone(const std::filesystem::path& path,
                         std::string& blocked);

// What a directory holds once a changing call has got as far as the writer
// lock there, given what it holds besides: on Windows also the lock's
// hidden file, which stays for the next writer; on POSIX nothing more,
// since the holder removes it (and, where the file system has no locks, the
// writer that made it). Sorted as List() gives names.
std::vector<std::string> WithLockFileLeft(std::vector<std::string> names);

}  // namespace tavrelo::testing
