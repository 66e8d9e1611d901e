// Conversion and checking of the exported functions' arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_bytes.h"
#include "store/entry_file_path.h"
#include "store/entry_file_stream.h"

namespace tavrelo {

// Reads the entry file at `path` into `bytes`: RESULT_OK, or RESULT_NO_FILE
// when there is no path or no readable file.
int ReadExistingEntryFile(const std::optional<std::string>& path,
                          platform::FileBytes& bytes);

// Opens the entry file at `path` to walk it: RESULT_OK, or RESULT_NO_FILE
// when there is no path or no readable file.
int OpenExistingEntryFile(const std::optional<std::string>& path,
                          EntryFileStream& stream);

// A UTF-16 text to store, or nothing when it cannot be stored as it is: too
// long (in units or in UTF-8 bytes), holding a line feed, 0x1A or an
// unpaired surrogate. Never reads past the units that could fit.
std::optional<std::u16string_view> StorableText(const char16_t* text);

// The same for the byte text.
std::optional<std::string_view> StorableBytes(const char* text);

}  // namespace tavrelo
