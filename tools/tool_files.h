// The files the tool reads and writes besides the entry file, which only the
// store touches: documents named on the command line, and backups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrelo::tool {

// A document named on the command line, read a piece at a time.
class DocumentFile {
 public:
  DocumentFile() = default;
  ~DocumentFile();
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;

  // Opens the regular file at `utf8Path` (a UTF-8 path, as the command line
  // gives it). False, with `problem` set to a clause such as "it does not
  // exist", when it cannot.
  bool Open(const std::string& utf8Path, std::string& problem);

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

  // Up to `capacity` bytes into `buffer`; `got` is 0 at the end. False when
  // reading fails.
  bool Read(char* buffer, std::size_t capacity, std::size_t& got);

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
};

enum class NewFile { kCreated, kNameTaken, kFailed };

// Creates a file at `path` (an 8-bit path as the store takes it: the ANSI
// code page on Windows), only if nothing at all is there, not even a
// dangling symbolic link; writes `bytes` into it and flushes it to disk
// before it returns kCreated. kNameTaken when something is at `path`
// already, which is left alone; kFailed, with nothing left at `path`, when
// the file cannot be made, written or flushed.
// `written`, if given, is called after each piece with the bytes written.
NewFile CreateFlushedFile(
    const std::string& path, std::string_view bytes,
    const std::function<void(std::uint64_t written)>& written = {});

}  // namespace tavrelo::tool
