// AddEntries: many entries in one save after the file's own, and the
// entries the file already holds left out on request; EntryBatch: only
// entries whose texts can be stored as they are.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "common/fault_injection.h"
#include "common/file_bytes.h"
#include "store/add_entries.h"
#include "store/entry_file.h"
#include "store/entry_file_format.h"
#include "store/entry_file_lock.h"
#include "store/entry_file_path.h"
#include "store/store_test_support.h"
#include "support/entry_bytes.h"
#include "support/scratch_directory.h"

namespace tavrelo {
namespace {

using testing::EntryBytes;
using testing::ScratchDirectory;

// Not as a save writes it (a bare LF, " 01" for shared, bytes after 0x1A),
// so that the entries kept are seen to go through the store's rewrite.
const std::string kUntidy = "a\nb\r\nx\r\nK\r\n 01\r\n\x1Agarbage";
const std::string kUntidyRewritten = EntryBytes("a", "b", "x", "K", "1");

std::string Encoded(const std::vector<PrinterEntry>& entries) {
  std::string bytes;
  for (const PrinterEntry& entry : entries) AppendEncodedEntry(entry, bytes);
  return bytes;
}

EntryBatch BatchOf(const std::vector<PrinterEntry>& entries) {
  EntryBatch batch;
  for (const PrinterEntry& entry : entries) EXPECT_TRUE(batch.Add(entry));
  return batch;
}

std::vector<PrinterEntry> Numbered(int count) {
  std::vector<PrinterEntry> entries;
  for (int i = 0; i < count; ++i) {
    entries.push_back(MakeEntry(u"P" + testing::WideOf(std::to_string(i)),
                                "b\xE9", u"x", u"G", i % 3 == 0));
  }
  return entries;
}

// One save as every changing call makes it: read, rewrite, replace.
StoreResult RewriteOnce(const std::string& path) {
  const EntryFileLock lock(path);
  common::FileBytes bytes;
  platform::ReplacementAccess access;
  ReadEntryFile(path, bytes, access);
  return RewriteEntryFile(path, bytes.view(), access, nullptr, lock);
}

// The fallible calls of the saving kind that one call makes: a save makes
// several, a call that saves nothing makes none.
template <typename Call>
int SavingCallsOf(Call&& call) {
  platform::InjectFaultAtCall(INT_MAX, false);
  call();
  const int made = platform::FallibleCallsMade();
  platform::ClearInjectedFaults();
  return made;
}

TEST(AddEntries, AppendsAfterTheFilesEntriesInOneSave) {
  const ScratchDirectory directory;
  // Small enough to be written in one piece either way, so that every
  // further call would be another save.
  const std::vector<PrinterEntry> many = Numbered(1000);
  const EntryBatch manyBatch = BatchOf(many);

  directory.WriteFile(kEntryFileName, kUntidy);
  const int savingCallsOfOne = SavingCallsOf([&] {
    EXPECT_EQ(
        AddEntries(directory.EntryFilePath(), BatchOf(Numbered(1))).result,
        kStoreOk);
  });
  directory.WriteFile(kEntryFileName, kUntidy);
  std::vector<std::pair<std::size_t, std::size_t>> reported;
  AddEntriesOptions options;
  options.progress = [&](std::size_t written, std::size_t total) {
    reported.emplace_back(written, total);
  };
  AddEntriesOutcome outcome;
  const int savingCallsOfMany = SavingCallsOf([&] {
    outcome = AddEntries(directory.EntryFilePath(), manyBatch, options);
  });

  EXPECT_EQ(outcome.result, kStoreOk);
  EXPECT_EQ(outcome.added, 1000u);
  EXPECT_EQ(outcome.skipped, 0u);
  // As many calls as one rewrite of a changing call's, of the same bytes.
  const ScratchDirectory other;
  other.WriteFile(kEntryFileName, kUntidyRewritten + Encoded(many));
  const int savingCallsOfASave = SavingCallsOf(
      [&] { EXPECT_EQ(RewriteOnce(other.EntryFilePath()), kStoreOk); });
  EXPECT_GE(savingCallsOfASave, 4);  // the seam sees the save
  EXPECT_EQ(savingCallsOfOne, savingCallsOfASave);
  EXPECT_EQ(savingCallsOfMany, savingCallsOfASave);
  EXPECT_TRUE(directory.ReadFile(kEntryFileName) ==
              kUntidyRewritten + Encoded(many));
  EXPECT_EQ(directory.List(), testing::WithLockFileLeft({kEntryFileName}));
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(),
            std::make_pair(std::size_t{1000}, std::size_t{1000}));
}

struct UnstorableCase {
  const char* label;
  PrinterEntry entry;
};

void PrintTo(const UnstorableCase& c, std::ostream* out) { *out << c.label; }

class EntryBatchUnstorable : public ::testing::TestWithParam<UnstorableCase> {};

// The checks are BdcSetOvPrinter's: an entry that fails them is not taken,
// and the batch stays as it was.
TEST_P(EntryBatchUnstorable, IsRefusedAndLeavesTheBatchAsItWas) {
  EntryBatch batch = BatchOf(Numbered(2));
  const std::string before = std::string(batch.Entries(0, 2));
  EXPECT_FALSE(batch.Add(GetParam().entry));
  EXPECT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch.Entries(0, 2), before);
  // Fixed, it is taken.
  PrinterEntry fixed = MakeEntry(u"N", "b", u"", u"G", 0);
  EXPECT_TRUE(batch.Add(fixed));
  EXPECT_EQ(batch.Entry(2), EntryBytes("N", "b", "", "G", "0"));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryBatchUnstorable,
    ::testing::Values(
        UnstorableCase{"line_feed_in_name",
                       MakeEntry(u"two\nlines", "", u"", u"G", 0)},
        UnstorableCase{"end_of_data_in_key",
                       MakeEntry(u"N", "", u"", u"G\x1A", 0)},
        UnstorableCase{
            "zero_inside_extra",
            MakeEntry(u"N", "", std::u16string(u"a\0b", 3), u"G", 0)},
        UnstorableCase{"zero_inside_bytes",
                       MakeEntry(u"N", std::string("a\0b", 3), u"", u"G", 0)},
        UnstorableCase{"bytes_too_long",
                       MakeEntry(u"N", std::string(260, 'b'), u"", u"G", 0)},
        UnstorableCase{"name_too_long_in_utf8",
                       MakeEntry(Repeat(u"\u20AC", 87), "", u"", u"G", 0)},
        UnstorableCase{
            "unpaired_surrogate",
            MakeEntry(u"N", "", u"", std::u16string(1, u'\xD800'), 0)}),
    [](const auto& test) { return std::string(test.param.label); });

// Entries equal in every field to one of the file's, as loading reads it,
// are left out; a shared flag is compared as shared or not.
TEST(AddEntries, SkipsWhatTheFileHoldsButNotWhatTheBatchRepeats) {
  const ScratchDirectory directory;
  const std::string before = kUntidy;  // "a", shared (" 01")
  directory.WriteFile(kEntryFileName, before);
  const PrinterEntry stored = MakeEntry(u"a", "b", u"x", u"K", 1);
  PrinterEntry storedWithOtherFlag = stored;
  storedWithOtherFlag.shared = 7;  // not 1: not shared
  PrinterEntry otherBytes = stored;
  otherBytes.byteText = "c";
  const PrinterEntry fresh = MakeEntry(u"new", "", u"", u"K", 0);
  const EntryBatch entries =
      BatchOf({stored, storedWithOtherFlag, fresh, stored, otherBytes, fresh});

  AddEntriesOptions options;
  options.skipExisting = true;
  const AddEntriesOutcome first =
      AddEntries(directory.EntryFilePath(), entries, options);
  ASSERT_EQ(first.result, kStoreOk);
  EXPECT_EQ(first.skipped, 2u);
  EXPECT_EQ(first.added, 4u);
  const std::string afterFirst =
      kUntidyRewritten +
      Encoded({storedWithOtherFlag, fresh, otherBytes, fresh});
  EXPECT_TRUE(directory.ReadFile(kEntryFileName) == afterFirst);

  // The same again adds nothing, and saves nothing.
  AddEntriesOutcome second;
  EXPECT_EQ(SavingCallsOf([&] {
              second = AddEntries(directory.EntryFilePath(), entries, options);
            }),
            0);
  EXPECT_EQ(second.result, kStoreOk);
  EXPECT_EQ(second.skipped, entries.size());
  EXPECT_EQ(second.added, 0u);
  EXPECT_TRUE(directory.ReadFile(kEntryFileName) == afterFirst);

  // Without the option, every one is added.
  const AddEntriesOutcome plain =
      AddEntries(directory.EntryFilePath(), entries);
  EXPECT_EQ(plain.added, entries.size());
  EXPECT_EQ(plain.skipped, 0u);
}

TEST(AddEntries, NoEntriesTouchNothing) {
  const ScratchDirectory directory;
  EXPECT_EQ(SavingCallsOf([&] {
              EXPECT_EQ(AddEntries(directory.EntryFilePath(), {}).result,
                        kStoreOk);
            }),
            0);
  EXPECT_EQ(directory.List(), std::vector<std::string>{});
}

TEST(AddEntries, FileEndingInsideAnEntryIsLeftAsItIs) {
  const ScratchDirectory directory;
  const std::string broken = "a\r\nb\r\nx\r\n";
  directory.WriteFile(kEntryFileName, broken);
  for (const bool skip : {false, true}) {
    AddEntriesOptions options;
    options.skipExisting = skip;
    EXPECT_EQ(
        AddEntries(directory.EntryFilePath(), BatchOf(Numbered(3)), options)
            .result,
        kStoreBadFile);
    EXPECT_EQ(directory.ReadFile(kEntryFileName), broken);
    EXPECT_EQ(directory.List(), testing::WithLockFileLeft({kEntryFileName}));
  }
}

}  // namespace
}  // namespace tavrelo
