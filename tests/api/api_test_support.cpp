// Helpers for the interface tests: calls, guarded buffers, file fixtures.
#include "api/api_test_support.h"
#include "support/reference_utf8.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrelo::testing {
namespace {

// Lets tests call the library with standard strings, builds expected text and bytes, and watches
// what a fetch writes. A FetchBuffers object is filled with guard values and primed with a query.
// Fetch then snapshots it and passes it to the library, and the readers and checks inspect what
// came back. The readers look only at the first TEXT_CAPACITY units and the guard check only at
// those after them, so together they cover each buffer.
template <typename Char>
std::basic_string<Char> UpToZero(
    const std::array<Char, FetchBuffers::kUnits>& buffer) {
  const auto end = buffer.begin() + TEXT_CAPACITY;
  const auto zero = std::find(buffer.begin(), end, Char{0});
  // The check does not stop the test. With no zero found, `zero` equals `end`, so the result is
  // the full TEXT_CAPACITY units and the guard area is still left out.
  EXPECT_NE(zero, end) << "no terminating zero within TEXT_CAPACITY units";
  return std::basic_string<Char>(buffer.begin(), zero);
}

template <typename Char>
bool GuardIntact(const std::array<Char, FetchBuffers::kUnits>& buffer,
                 Char guard) {
  return std::all_of(buffer.begin() + TEXT_CAPACITY, buffer.end(),
                     [guard](Char unit) { return unit == guard; });
}

}  // namespace

std::int32_t Add(const EntryArguments& entry, const std::u16string& directory) {
  return BdcSetOvPrinter(Units(entry.name), entry.byteText.c_str(),
                         Units(entry.extraText), Units(entry.groupKey),
                         entry.shared, Units(directory));
}

std::int32_t Count(const std::u16string& groupKey, std::int32_t includeShared,
                   const std::u16string& directory) {
  return BdcGetOvPrinterNum(Units(groupKey), includeShared, Units(directory));
}

std::int32_t Delete(const std::u16string& name, const std::u16string& groupKey,
                    const std::u16string& directory) {
  return BdcDeleteOvPrinter(Units(name), Units(groupKey), Units(directory));
}

std::int32_t RemoveEntryFile(const std::u16string& directory) {
  return BdcDeleteOvRTQFile(Units(directory));
}

std::string CrLfLines(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (const std::string_view line : lines) {
    bytes.append(line);
    bytes.append("\r\n");
  }
  return bytes;
}

std::string Utf8(const std::u16string& text) {
  return tavrelo::testing::ReferenceUtf8(text);
}

std::u16string Repeated(char16_t unit, std::size_t count) {
  return std::u16string(count, unit);
}

std::string DirectoryOfLength(const std::string& base, std::size_t length,
                              char fill) {
  std::string directory = base;
  while (length - directory.size() > 101) {
    directory += kSeparator + std::string(50, fill);
  }
  directory += kSeparator + std::string(length - directory.size() - 1, fill);
  return directory;
}

FetchBuffers::FetchBuffers(const std::u16string& groupKey,
                           std::int32_t includeShared)
    : includeShared_(includeShared) {
  name_.fill(kGuardUnit);
  byteText_.fill(kGuardByte);
  extraText_.fill(kGuardUnit);
  groupKey_.fill(kGuardUnit);
  // Strictly less, because the terminating zero needs a unit too: a key of 259 units has its zero
  // at index 259, the last one before the guard area.
  EXPECT_LT(groupKey.size(), TEXT_CAPACITY);
  // The extra unit is the terminating zero; without it the key would run on into the guard values.
  std::copy(groupKey.c_str(), groupKey.c_str() + groupKey.size() + 1,
            groupKey_.begin());
  // Taken after all the fills, so that UnchangedByLastFetch also holds before the first Fetch.
  beforeLastFetch_ = Current();
}

std::int32_t FetchBuffers::Fetch(std::int32_t index,
                                 const std::string& directory) {
  // Must come before the call. The buffers are not refilled between fetches, so what one fetch
  // leaves in the group key and includeShared is the input of the next.
  beforeLastFetch_ = Current();
  return BdcGetOvPrinter(index, reinterpret_cast<tavrelo_char16*>(name_.data()),
                         byteText_.data(),
                         reinterpret_cast<tavrelo_char16*>(extraText_.data()),
                         reinterpret_cast<tavrelo_char16*>(groupKey_.data()),
                         &includeShared_, directory.c_str());
}

std::u16string FetchBuffers::Name() const { return UpToZero(name_); }
std::string FetchBuffers::ByteText() const { return UpToZero(byteText_); }
std::u16string FetchBuffers::ExtraText() const { return UpToZero(extraText_); }
std::u16string FetchBuffers::GroupKey() const { return UpToZero(groupKey_); }

bool FetchBuffers::UnchangedByLastFetch() const {
  return Current() == beforeLastFetch_;
}

bool FetchBuffers::GuardsIntact() const {
  return GuardIntact(name_, kGuardUnit) && GuardIntact(byteText_, kGuardByte) &&
         GuardIntact(extraText_, kGuardUnit) &&
         GuardIntact(groupKey_, kGuardUnit);
}

FetchBuffers::Snapshot FetchBuffers::Current() const {
  return Snapshot{name_, byteText_, extraText_, groupKey_, includeShared_};
}

}  // namespace tavrelo::testing
