// The five operations behind the exported functions. Arguments are checked
// for null pointers by the exports; everything else is checked here.
#pragma once

#include <cstdint>

namespace tavrelo {

int AddEntry(const char16_t* name, const char* byteText,
             const char16_t* extraText, const char16_t* groupKey,
             std::int32_t shared, const char16_t* directory);

int FetchEntry(std::int32_t index, char16_t* name, char* byteText,
               char16_t* extraText, char16_t* groupKey,
               std::int32_t* includeShared, const char* directory);

int DeleteEntries(const char16_t* name, const char16_t* groupKey,
                  const char16_t* directory);

int CountEntries(const char16_t* groupKey, std::int32_t includeShared,
                 const char16_t* directory);

int RemoveEntryFile(const char16_t* directory);

}  // namespace tavrelo
