// The entry record and the list of entries one call works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrelo {

// Every text field holds at most this many units including the terminating
// zero (UTF-16 units for the UTF-16 fields, bytes for `byteText`).
inline constexpr std::size_t kTextCapacity = 260;
inline constexpr std::size_t kMaxTextLength = kTextCapacity - 1;

// One printer entry. The texts never hold more than kMaxTextLength units and
// never a zero unit; `shared` is 1 for a shared entry, anything else for one
// that is not (entries loaded from a file hold 0 or 1).
struct PrinterEntry {
  std::u16string name;
  std::string byteText;  // 8-bit, never converted
  std::u16string extraText;
  std::u16string groupKey;
  std::int32_t shared = 0;

  friend bool operator==(const PrinterEntry&, const PrinterEntry&) = default;
};

// Entries in file order; appending adds at the end, erasing keeps the order
// of the rest.
using EntryList = std::vector<PrinterEntry>;

}  // namespace tavrelo
