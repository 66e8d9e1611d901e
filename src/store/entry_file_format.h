// The entry file's format: five lines per entry, UTF-8 for the UTF-16
// fields, the byte text as it is, and "0" or "1" for the shared flag.
//
// Line ends follow the rules of a Windows text-mode file, applied here over
// plain bytes so that every platform reads and writes the same file: CR LF
// reads as a line end, any other CR is data, a 0x1A byte ends the data, and
// every line is written with CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/printer_entry.h"

namespace tavrelo {

inline constexpr std::size_t kEntryLines = 5;

// One entry's lines as they stand in the file, line ends removed.
struct RawEntry {
  enum Line { kName, kByteText, kExtraText, kGroupKey, kShared };
  std::array<std::string_view, kEntryLines> lines;
};

// Whether a text line loads and saves as the same bytes: clean UTF-8 (no
// zero byte, nothing malformed) that fits a field. Its field is then the
// UTF-16 form of exactly its bytes.
bool IsNormalTextLine(std::string_view line);

// Fills a UTF-16 field from its line: up to the first zero byte, malformed
// UTF-8 replaced, cut to kMaxTextLength units without splitting a pair.
void DecodeTextLine(std::string_view line, std::u16string& field);

// Fills the byte field from its line: up to the first zero byte, cut to
// kMaxTextLength bytes.
void DecodeByteLine(std::string_view line, std::string& field);

// Reads line 5 as C's atoi would: 1 when the number is 1, else 0.
std::int32_t DecodeSharedLine(std::string_view line);

// DecodeSharedLine over a line handed in parts, for a line too long to keep:
// only its first significant bytes decide it, however many spaces or zeros
// come before them.
class SharedLineReader {
 public:
  void Read(std::string_view part);
  // What DecodeSharedLine gives for the parts read, one after another.
  std::int32_t Value() const;

 private:
  enum class Stage : std::uint8_t {
    kSpaces,  // before the number: spaces, then perhaps a sign
    kZeros,   // leading zeros, after the sign if any
    kAfterOne,
    kDecided,
  };
  Stage stage_ = Stage::kSpaces;
  bool negative_ = false;
  std::int32_t value_ = 0;  // once decided
};

// Bytes at the start of a text line that decide its field, whatever
// follows: a line longer than kFieldDecidingBytes + 1 may be kept as these
// bytes and any one more byte other than a CR, and decodes the same, and is
// no more a normal line than the whole is.
inline constexpr std::size_t kFieldDecidingBytes = 4 * kMaxTextLength + 4;

void DecodeEntry(const RawEntry& raw, PrinterEntry& entry);

// Appends the five lines of `entry`, each ended by CR LF.
void AppendEncodedEntry(const PrinterEntry& entry, std::string& out);

// Appends what loading and saving `raw` again would write. Lines that would
// come back unchanged are copied without conversion.
void AppendNormalisedEntry(const RawEntry& raw, std::string& out);

// Whether AppendNormalisedEntry would write `raw` byte for byte as it stands
// in the file, its line ends included: each line is followed by CR LF, the
// next line begins right after, and the entry's bytes end at `entryEnd`.
bool WritesBackUnchanged(const RawEntry& raw, const char* entryEnd);

}  // namespace tavrelo
