// The entries of a document in the form that "tavrelo list --json" prints,
// checked in full before any of them is added anywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo::tool {

struct DocumentEntry {
  std::size_t position = 0;
  std::u16string name;
  std::string byteText;  // the exact bytes of byteTextHex
  std::u16string extraText;
  std::u16string groupKey;
  bool shared = false;
  std::size_t offset = 0;  // where the entry's object begins in the document
};

// Reads `document`: one object with "directory" (a string), "groupKey" (a
// string or null), "includeShared" (true or false) and "entries", an array
// of objects, each with exactly "position" (its index), "name", "byteText",
// "byteTextHex" (two hex digits per byte, no zero byte), "extraText",
// "groupKey" (strings without U+0000) and "shared" (true or false), where
// "byteText" is what the tool shows of those bytes. True with `entries`
// filled; false with `errorOffset` and `problem` set, and `entries` empty,
// at the first place where the document is not that form.
bool ReadEntryDocument(std::string_view document,
                       std::vector<DocumentEntry>& entries,
                       std::size_t& errorOffset, std::string& problem);

}  // namespace tavrelo::tool
