// Helpers shared by the entry store's tests: building and printing entries.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "store/printer_entry.h"

namespace tavrelo {

// Readable failure messages for entries and lists of them.
inline void PrintTo(const PrinterEntry& entry, std::ostream* out) {
  *out << "{name " << ::testing::PrintToString(entry.name) << ", bytes "
       << ::testing::PrintToString(entry.byteText) << ", extra "
       << ::testing::PrintToString(entry.extraText) << ", group "
       << ::testing::PrintToString(entry.groupKey) << ", shared "
       << entry.shared << "}";
}

inline PrinterEntry MakeEntry(std::u16string name, std::string byteText,
                              std::u16string extraText, std::u16string groupKey,
                              std::int32_t shared) {
  PrinterEntry entry;
  entry.name = std::move(name);
  entry.byteText = std::move(byteText);
  entry.extraText = std::move(extraText);
  entry.groupKey = std::move(groupKey);
  entry.shared = shared;
  return entry;
}

}  // namespace tavrelo
