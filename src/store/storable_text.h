// What a field of an entry can store: the checks that BdcSetOvPrinter makes
// of its texts, and that every other way of adding an entry makes the same.
#pragma once

#include <optional>
#include <string_view>

#include "store/printer_entry.h"

namespace tavrelo {

// A UTF-16 text to store, or nothing when it cannot be stored as it is: too
// long (in units or in UTF-8 bytes), holding a line feed, 0x1A or an
// unpaired surrogate. Never reads past the units that could fit.
std::optional<std::u16string_view> StorableText(const char16_t* text);

// The same for the byte text.
std::optional<std::string_view> StorableBytes(const char* text);

// Whether every text of `entry` is stored as it is: each passes the check
// above, and none holds a zero unit, which would end it early.
bool IsStorableEntry(const PrinterEntry& entry);

}  // namespace tavrelo
