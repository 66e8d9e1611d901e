// Helpers shared by the entry store's tests: building, scanning and printing
// entries.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_bytes.h"
#include "scan/fast_paths.h"
#include "store/entry_file_format.h"
#include "store/entry_scanner.h"
#include "store/printer_entry.h"
#include "support/test_text.h"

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

// The entries of a whole file's bytes as the scanner gives them, and the
// step that ended the scan.
struct Scan {
  std::vector<Lines> entries;
  EntryScanner::Step last;
};

inline Scan ScanAll(std::string_view bytes) {
  Scan scan;
  EntryScanner scanner(bytes);
  RawEntry raw;
  while ((scan.last = scanner.Next(raw)) == EntryScanner::Step::kEntry) {
    scan.entries.push_back(LinesOf(raw));
  }
  return scan;
}

using testing::Repeat;

// Makes every walk over blocks walk nothing while it lives, so that the
// scanner takes every entry, as on a processor without the AVX2 fast paths.
class PlainScanForced {
 public:
  explicit PlainScanForced(bool forced) { scan::ForcePlainForTests(forced); }
  ~PlainScanForced() { scan::ForcePlainForTests(false); }
  PlainScanForced(const PlainScanForced&) = delete;
  PlainScanForced& operator=(const PlainScanForced&) = delete;
};

// The bytes of `bytes`, followed by as many readable bytes as a file read
// whole has after it (they live as long as the object).
class PaddedBytes {
 public:
  explicit PaddedBytes(std::string_view bytes)
      : storage_(std::string(bytes) +
                 std::string(common::FileBytes::kPadding, '\0')),
        size_(bytes.size()) {}
  std::string_view view() const {
    return std::string_view(storage_).substr(0, size_);
  }

 private:
  std::string storage_;
  std::size_t size_;
};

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
