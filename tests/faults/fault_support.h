// Helpers shared by the fault tests: entry files to start from, calls with
// the library's character type, and a look at what a save left behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "tavrelo.h"

namespace tavrelo::testing {

// The library's UTF-16 type from a char16_t text (the same 16-bit units).
inline const tavrelo_char16* Units(const std::u16string& text) {
  return reinterpret_cast<const tavrelo_char16*>(text.c_str());
}

// The five lines of one entry with CR LF line ends, as a save writes them.
std::string EntryLines(const std::string& name, const std::string& byteText,
                       const std::string& extraText,
                       const std::string& groupKey, bool shared);

// `count` distinct entries of group key "K", each about `width` bytes, with
// CR LF line ends, as a save writes them.
std::string ManyEntries(int count, int width = 24);

// Names in `directory` that are temporary files of a save.
std::vector<std::string> TemporaryFiles(const ScratchDirectory& directory);

// The adding and deleting calls that the fault tests make, on a directory
// in its UTF-16 form: they add or delete the entry "victim" of group "V".
int AddVictim(const std::u16string& directory);
int DeleteVictim(const std::u16string& directory);
int CountGroup(const std::u16string& directory, const std::u16string& key);

// The UTF-16 form of an ASCII path.
std::u16string WideOf(const std::filesystem::path& directory);

// The bytes AddVictim appends.
std::string VictimLines();

}  // namespace tavrelo::testing
