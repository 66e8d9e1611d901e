// A private directory that one fuzzer process works in, made once.
#pragma once

#include <string>

namespace tavrelo::fuzzing {

// The directory (created on first use, under the system's temporary
// directory) and the entry file inside it.
const std::string& ScratchDirectory();
const std::string& ScratchEntryFile();

// Removes everything inside the scratch directory, so that each input
// starts from nothing.
void ClearScratchDirectory();

// Writes or reads a whole file as bytes; a failure aborts the fuzzer, since
// it says nothing about the library.
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

}  // namespace tavrelo::fuzzing
