// Conversion and checking of the exported functions' arguments.
#pragma once

#include <optional>
#include <string_view>

namespace tavrelo {

// A UTF-16 text to store, or nothing when it cannot be stored as it is: too
// long (in units or in UTF-8 bytes), holding a line feed, 0x1A or an
// unpaired surrogate. Never reads past the units that could fit.
std::optional<std::u16string_view> StorableText(const char16_t* text);

// The same for the byte text.
std::optional<std::string_view> StorableBytes(const char* text);

}  // namespace tavrelo
