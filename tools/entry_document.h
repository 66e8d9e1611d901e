// The entries of a document in the form that "tavrelo list --json" prints,
// read one at a time as the document is read, its form checked as it goes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "json_tokens.h"
#include "store/printer_entry.h"

namespace tavrelo::tool {

// Reads a document that is one object with "directory" (a string),
// "groupKey" (a string or null), "includeShared" (true or false) and
// "entries", an array of objects, each with "name", "extraText", "groupKey"
// (strings without U+0000), "shared" (true or false), and the byte text as
// "byteTextHex" (two hex digits per byte, no zero byte), as "byteText" (the
// tool's notation: \xHH for a byte, \\ for a backslash, any other character
// for its UTF-8 bytes), or as both, which must then give the same bytes.
// An entry may also have "position" (a number), which is not used: entries
// are taken in the document's order, so that entries removed, added or
// moved in an edited document do not matter. Members may come in any order;
// nothing else may be there.
class EntryDocumentReader {
 public:
  explicit EntryDocumentReader(JsonTokens& tokens) : tokens_(tokens) {}

  enum class Step {
    kEntry,  // `entry` and `offset` (where its object begins) are set
    kEnd,    // the document ended whole, every member of it checked
    kFault,  // problem() and problemOffset() say what and where
  };

  // The next entry of the document. Its texts are as the document gives
  // them: whether they can be stored is for the store to judge.
  Step Next(PrinterEntry& entry, std::uint64_t& offset);

  const std::string& problem() const { return problem_; }
  std::uint64_t problemOffset() const { return problemOffset_; }
  // Whether the fault is that the document could not be read.
  bool readFailed() const { return tokens_.readFailed(); }

 private:
  enum class State { kStart, kRootMembers, kEntries, kDone };

  Step Fault(std::uint64_t offset, std::string problem);
  Step TokensFault();
  bool Token(JsonToken& token);
  Step ReadRootMembers();
  Step ReadEntry(PrinterEntry& entry, std::uint64_t offset);

  JsonTokens& tokens_;
  State state_ = State::kStart;
  std::uint64_t rootOffset_ = 0;
  std::array<bool, 4> rootSeen_{};
  std::string problem_;
  std::uint64_t problemOffset_ = 0;
};

}  // namespace tavrelo::tool
