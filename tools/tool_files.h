// The files the tool reads and writes besides the entry file, which only the
// store touches: documents named on the command line, and backups.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrelo::tool {

// Reads the whole regular file at `utf8Path` (a UTF-8 path, as the command
// line gives it) into `bytes`. False, with `problem` set to a clause such as
// "it does not exist", when it cannot.
bool ReadDocumentFile(const std::string& utf8Path, std::string& bytes,
                      std::string& problem);

enum class NewFile { kCreated, kNameTaken, kFailed };

// Creates a file at `path` (an 8-bit path as the store takes it: the ANSI
// code page on Windows), only if nothing at all is there, not even a
// dangling symbolic link; writes `bytes` into it and flushes it to disk
// before it returns kCreated. kNameTaken when something is at `path`
// already, which is left alone; kFailed, with nothing left at `path`, when
// the file cannot be made, written or flushed.
NewFile CreateFlushedFile(const std::string& path, std::string_view bytes);

}  // namespace tavrelo::tool
