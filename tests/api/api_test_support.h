// Helpers for the interface tests: calls, guarded buffers, file fixtures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/entry_bytes.h"
#include "support/library_units.h"
#include "tavrelo.h"

namespace tavrelo::testing {

// The entry file's name inside the directory that a test names.
inline constexpr char kEntryFile[] = "mlovrtq.dat";

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// One entry as the caller passes it to BdcSetOvPrinter.
struct EntryArguments {
  std::u16string name;
  std::string byteText;
  std::u16string extraText;
  std::u16string groupKey;
  std::int32_t shared = 0;
};

std::int32_t Add(const EntryArguments& entry, const std::u16string& directory);
std::int32_t Count(const std::u16string& groupKey, std::int32_t includeShared,
                   const std::u16string& directory);
std::int32_t Delete(const std::u16string& name, const std::u16string& groupKey,
                    const std::u16string& directory);
std::int32_t RemoveEntryFile(const std::u16string& directory);

// Lines each followed by CR LF, as the library writes them.
std::string CrLfLines(std::initializer_list<std::string_view> lines);

// The UTF-8 form of a UTF-16 text, for expected file bytes.
std::string Utf8(const std::u16string& text);

// A text of `count` copies of one UTF-16 unit.
std::u16string Repeated(char16_t unit, std::size_t count);

// A directory path of exactly `length` bytes below `base`, made of several
// components so that none exceeds a file system's name limit.
std::string DirectoryOfLength(const std::string& base, std::size_t length,
                              char fill);

// Runs the rest of a test in another current directory, and returns to the
// one before at its end. The current directory belongs to the process: no
// other test may run in the same process meanwhile (ctest runs each case in
// a process of its own).
class CurrentDirectoryChange {
 public:
  explicit CurrentDirectoryChange(const std::filesystem::path& directory)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~CurrentDirectoryChange() { std::filesystem::current_path(previous_); }
  CurrentDirectoryChange(const CurrentDirectoryChange&) = delete;
  CurrentDirectoryChange& operator=(const CurrentDirectoryChange&) = delete;

 private:
  std::filesystem::path previous_;
};

// The output buffers of BdcGetOvPrinter, each TEXT_CAPACITY units followed by
// a guard area that the library must never write. Every unit starts out as a
// guard value, so that any write shows.
class FetchBuffers {
 public:
  static constexpr std::size_t kGuardUnits = 32;
  static constexpr std::size_t kUnits = TEXT_CAPACITY + kGuardUnits;
  static constexpr char16_t kGuardUnit = u'\xA5A5';
  static constexpr char kGuardByte = '\x5A';

  // A query for `groupKey` (written with its terminating zero into the group
  // key buffer) and the includeShared value `includeShared`.
  FetchBuffers(const std::u16string& groupKey, std::int32_t includeShared);

  // Calls BdcGetOvPrinter with these buffers.
  std::int32_t Fetch(std::int32_t index, const std::string& directory);

  // The texts in the buffers up to their terminating zero; a buffer with no
  // zero in its first TEXT_CAPACITY units fails the test.
  std::u16string Name() const;
  std::string ByteText() const;
  std::u16string ExtraText() const;
  std::u16string GroupKey() const;
  std::int32_t IncludeShared() const { return includeShared_; }

  // Whether every buffer and includeShared are as they were before the last
  // Fetch.
  bool UnchangedByLastFetch() const;
  // Whether the guard areas past TEXT_CAPACITY units are untouched.
  bool GuardsIntact() const;

 private:
  struct Snapshot {
    std::array<char16_t, kUnits> name;
    std::array<char, kUnits> byteText;
    std::array<char16_t, kUnits> extraText;
    std::array<char16_t, kUnits> groupKey;
    std::int32_t includeShared;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Current() const;

  std::array<char16_t, kUnits> name_;
  std::array<char, kUnits> byteText_;
  std::array<char16_t, kUnits> extraText_;
  std::array<char16_t, kUnits> groupKey_;
  std::int32_t includeShared_;
  Snapshot beforeLastFetch_{};
};

}  // namespace tavrelo::testing
