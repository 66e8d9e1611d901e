// Queries over many distinct group keys: the matchers' remembered lines are
// dropped and made again as they pile up, and no answer may change.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/entry_file_lock.h"
#include "store/entry_file_path.h"
#include "store/entry_query.h"
#include "store/store_test_support.h"
#include "support/entry_bytes.h"
#include "support/scratch_directory.h"
#include "support/test_text.h"

namespace tavrelo {
namespace {

constexpr int kKeys = 400;  // of 200 bytes each: more than the matchers keep

std::string LongKey(int key) {
  // The keys share their first 200 bytes and differ only in the digits after them. LongKey(1) is
  // even a prefix of LongKey(10), so a comparison that stops early gives a wrong count.
  return std::string(200, 'k') + std::to_string(key);
}

// Every key twice, the second time after all the others.
std::string ManyKeysTwice() {
  std::string bytes;
  for (int i = 0; i < 2 * kKeys; ++i) {
    // Names are unique, N0 to N799, while keys repeat after 400: key 5 belongs to N5 and N405.
    bytes += testing::EntryBytes("N" + std::to_string(i), "b", "x",
                                 LongKey(i % kKeys), i % 7 == 0 ? "1" : "0");
  }
  return bytes;
}

TEST(EntryQuery, ManyLongGroupKeysAreEachCountedAndFetched) {
  testing::ScratchDirectory directory;
  directory.WriteFile(kEntryFileName, ManyKeysTwice());
  const std::string path = directory.EntryFilePath();
  for (int key = 0; key < kKeys; ++key) {
    SCOPED_TRACE(key);
    const std::u16string text = testing::WideOf(LongKey(key));
    // Starts at a value no count can have, so a call that leaves it unset fails the check below.
    std::int64_t count = -1;
    ASSERT_EQ(CountMatchingEntries(path, EntryQuery{text.c_str()}, count),
              kStoreOk);
    // The flag does not narrow this query: key 0 has N0 with "1" and N400 with "0", and both
    // count.
    EXPECT_EQ(count, 2);
    std::vector<PrinterEntry> matches;
    ASSERT_EQ(FetchAllMatchingEntries(path, EntryQuery{text.c_str()}, matches),
              kStoreOk);
    ASSERT_EQ(matches.size(), 2u);
    // Matches come in file order, so the second is the one from the second round of keys.
    EXPECT_EQ(matches[1].name,
              testing::WideOf("N" + std::to_string(key + kKeys)));
  }
}

TEST(EntryQuery, DeletingAmongManyLongGroupKeysRemovesExactlyTheMatch) {
  testing::ScratchDirectory directory;
  const std::string bytes = ManyKeysTwice();
  directory.WriteFile(kEntryFileName, bytes);
  const std::string path = directory.EntryFilePath();
  const EntryFileLock lock(path);
  ASSERT_TRUE(lock.acquired());
  // Entry 799, with key 399: the match comes after every other entry.
  const int last = 2 * kKeys - 1;
  const std::u16string name = testing::WideOf("N" + std::to_string(last));
  const std::u16string key = testing::WideOf(LongKey(last % kKeys));
  int removed = -1;
  const PaddedBytes read(bytes);
  ASSERT_EQ(RemoveMatchingEntries(path, read.view(), {}, name.c_str(),
                                  key.c_str(), lock, removed),
            kStoreOk);
  EXPECT_EQ(removed, 1);
  std::int64_t count = -1;
  // N399 has the same key under another name, so it must survive the removal.
  ASSERT_EQ(CountMatchingEntries(path, EntryQuery{key.c_str()}, count),
            kStoreOk);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace tavrelo
