// Helpers shared by the entry store's tests: building and printing entries.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "store/entry_file_format.h"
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

// An entry's lines as strings, which outlive the bytes they were scanned
// from.
using Lines = std::array<std::string, kEntryLines>;

inline Lines LinesOf(const RawEntry& raw) {
  Lines lines;
  for (std::size_t i = 0; i < kEntryLines; ++i) lines[i] = raw.lines[i];
  return lines;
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
