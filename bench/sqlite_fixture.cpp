// The library's calls as an application would make them on SQLite: each
// call opens the database, runs one statement and closes it again.
#include "sqlite_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "generated_entries.h"
#include "sqlite_connection.h"

namespace tavrelo_bench {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE printers ("
    "  name TEXT NOT NULL,"
    "  byte_text BLOB NOT NULL,"
    "  extra_text TEXT NOT NULL,"
    "  group_key TEXT NOT NULL,"
    "  shared INTEGER NOT NULL);"
    "CREATE INDEX printers_by_group_key ON printers (group_key);";

constexpr const char* kInsert =
    "INSERT INTO printers (name, byte_text, extra_text, group_key, shared) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

constexpr const char* kCountByKey =
    "SELECT count(*) FROM printers WHERE group_key = ?1";
// Shared mode: the key's entries and every shared one, as the library counts.
constexpr const char* kCountShared =
    "SELECT count(*) FROM printers WHERE group_key = ?1 OR shared = 1";

// The n-th match in the order of insertion, as the library's n-th in file
// order.
constexpr const char* kFetch =
    "SELECT name, byte_text, extra_text, group_key, shared FROM printers "
    "WHERE group_key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2";

constexpr const char* kDelete =
    "DELETE FROM printers WHERE name = ?1 AND group_key = ?2";

// Reading calls open the database for writing too: a read-only connection
// leaves the WAL and shared-memory files behind when it closes, and the next
// call would find a different directory.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE;

// Every call that changes the database asks for a flush at each commit, as
// the library flushes each save.
constexpr const char* kSynchronousFull = "PRAGMA synchronous=FULL";

// Writes the bytes over the file in place and flushes them, so that nothing
// of the restore is left for the next timed call's flush to write.
void OverwriteAndFlush(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  Expect(fd >= 0, "cannot open for restoring", path);
  std::size_t done = 0;
  ssize_t written;
  while (done < bytes.size() &&
         (written = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(done))) > 0) {
    done += static_cast<std::size_t>(written);
  }
  const bool ok = done == bytes.size() &&
                  ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
                  ::fsync(fd) == 0;
  ::close(fd);
  Expect(ok, "cannot restore", path);
}

// Copies a column's text into a caller's buffer of TEXT_CAPACITY units.
void CopyText(SqliteStatement& row, int column,
              char16_t (&buffer)[TEXT_CAPACITY]) {
  int units = 0;
  const char16_t* text = row.Text16(column, units);
  const auto kept =
      static_cast<std::size_t>(std::min(units, TEXT_CAPACITY - 1));
  std::memcpy(buffer, text, kept * sizeof(char16_t));
  buffer[kept] = u'\0';
}

void CopyBytes(SqliteStatement& row, int column,
               char (&buffer)[TEXT_CAPACITY]) {
  int bytes = 0;
  const void* blob = row.Blob(column, bytes);
  const auto kept =
      static_cast<std::size_t>(std::min(bytes, TEXT_CAPACITY - 1));
  if (kept > 0) std::memcpy(buffer, blob, kept);
  buffer[kept] = '\0';
}

std::string Where(int entries) { return std::to_string(entries) + " entries"; }

}  // namespace

bool SqliteFixture::Measures(Operation operation) {
  return operation != Operation::kReadFloor &&
         operation != Operation::kWriteFloor;
}

SqliteFixture::SqliteFixture(std::string directory, int entries)
    : directory_(std::move(directory)), entries_(entries) {
  std::filesystem::create_directories(directory_);
  databasePath_ = directory_ + "/printers.db";
  std::filesystem::remove(databasePath_);

  const std::vector<GeneratedEntry> generated = GenerateEntries(entries);
  const GeneratedQueries queries = GenerateQueries(generated);
  args_ = ArgumentsOf(queries);

  {
    SqliteConnection database(databasePath_,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The journal mode is kept in the database: every later connection
    // opens it in WAL mode.
    Expect(database.QueryText("PRAGMA journal_mode=WAL") == "wal",
           "PRAGMA journal_mode=WAL", databasePath_);
    database.Execute(kSchema);
    // The index grows with the rows, as an application's would.
    database.Execute("BEGIN");
    {
      SqliteStatement insert(database, kInsert);
      for (const GeneratedEntry& entry : generated) {
        insert.BindText(1, entry.name);
        insert.BindBlob(2, entry.byteText);
        insert.BindText(3, entry.extraText);
        insert.BindText(4, entry.groupKey);
        insert.BindInt(5, entry.shared ? 1 : 0);
        Expect(!insert.Step(), "INSERT returned a row", databasePath_);
        insert.Reset();
      }
    }
    database.Execute("COMMIT");
  }
  // Closing the last connection moved the journal into the database file.
  databaseBytes_ = ReadBytes(databasePath_);
  CheckUnchanged();

  // Every call must answer as the library's do on the same entries: the
  // counts are checked by each call, the entries fetched here.
  const std::size_t firstIndex = static_cast<std::size_t>(
      std::find_if(generated.begin(), generated.end(),
                   [&](const GeneratedEntry& e) {
                     return e.groupKey == queries.groupKey;
                   }) -
      generated.begin());
  const std::size_t lastIndex = static_cast<std::size_t>(
      std::find_if(generated.rbegin(), generated.rend(),
                   [&](const GeneratedEntry& e) {
                     return e.groupKey == queries.groupKey;
                   })
          .base() -
      generated.begin() - 1);
  for (const auto& [operation, index] :
       {std::pair{Operation::kFetchFirst, firstIndex},
        std::pair{Operation::kFetchLast, lastIndex}}) {
    Run(operation);
    const GeneratedEntry& wanted = generated[index];
    Expect(fetchedName_ == Utf16(wanted.name) &&
               fetchedBytes_ == wanted.byteText &&
               fetchedExtra_ == Utf16(wanted.extraText) &&
               fetchedKey_ == args_.queryKey &&
               fetchedShared_ == (wanted.shared ? 1 : 0),
           "SQLite fetched another entry", Where(entries));
  }
  for (const Operation operation :
       {Operation::kCountByKey, Operation::kCountShared, Operation::kAdd,
        Operation::kDeleteOne, Operation::kDeleteNone}) {
    Run(operation);
    Restore();
  }
  CheckUnchanged();
}

SqliteFixture::~SqliteFixture() {
  std::error_code ignored;
  std::filesystem::remove(databasePath_, ignored);
}

void SqliteFixture::Run(Operation operation) {
  switch (operation) {
    case Operation::kCountByKey:
      return Count(false, args_.keyMatches);
    case Operation::kCountShared:
      return Count(true, args_.sharedMatches);
    case Operation::kFetchFirst:
      return Fetch(0);
    case Operation::kFetchLast:
      return Fetch(args_.keyMatches - 1);
    case Operation::kAdd:
      return Add();
    case Operation::kDeleteOne:
      return Delete(args_.deleteName, 1);
    case Operation::kDeleteNone:
      return Delete(args_.missingName, 0);
    case Operation::kReadFloor:
    case Operation::kWriteFloor:
      break;
  }
  Fail("no SQLite counterpart", InfoOf(operation).id);
}

void SqliteFixture::Restore() {
  // A journal left beside the database would be replayed over the restored
  // file; closing the last connection must have removed it.
  Expect(!std::filesystem::exists(databasePath_ + "-wal"),
         "journal left after a call", databasePath_);
  OverwriteAndFlush(databasePath_, databaseBytes_);
}

void SqliteFixture::CheckUnchanged() const {
  Expect(!std::filesystem::exists(databasePath_ + "-wal") &&
             !std::filesystem::exists(databasePath_ + "-shm"),
         "journal left after a call", databasePath_);
  Expect(ReadBytes(databasePath_) == databaseBytes_, "database changed",
         databasePath_);
}

void SqliteFixture::Count(bool includeShared, int expected) {
  SqliteConnection database(databasePath_, kOpenFlags);
  SqliteStatement count(database, includeShared ? kCountShared : kCountByKey);
  count.BindText16(1, args_.queryKey);
  Expect(count.Step(), "count returned no row", databasePath_);
  const int got = count.Int(0);
  Expect(got == expected, "SQLite count",
         std::to_string(got) + " instead of " + std::to_string(expected));
}

void SqliteFixture::Fetch(int index) {
  SqliteConnection database(databasePath_, kOpenFlags);
  SqliteStatement select(database, kFetch);
  select.BindText16(1, args_.queryKey);
  select.BindInt(2, index);
  Expect(select.Step(), "SQLite fetch found no entry",
         "offset " + std::to_string(index));
  CopyText(select, 0, fetchedName_);
  CopyBytes(select, 1, fetchedBytes_);
  CopyText(select, 2, fetchedExtra_);
  CopyText(select, 3, fetchedKey_);
  fetchedShared_ = select.Int(4);
}

void SqliteFixture::Add() {
  SqliteConnection database(databasePath_, kOpenFlags);
  database.Execute(kSynchronousFull);
  SqliteStatement insert(database, kInsert);
  insert.BindText16(1, args_.addName);
  insert.BindBlob(2, args_.addBytes);
  insert.BindText16(3, args_.addExtra);
  insert.BindText16(4, args_.queryKey);
  insert.BindInt(5, 0);
  Expect(!insert.Step(), "INSERT returned a row", databasePath_);
  Expect(database.Changes() == 1, "SQLite add", databasePath_);
}

void SqliteFixture::Delete(const std::u16string& name, int expected) {
  SqliteConnection database(databasePath_, kOpenFlags);
  database.Execute(kSynchronousFull);
  SqliteStatement remove(database, kDelete);
  remove.BindText16(1, name);
  remove.BindText16(2, args_.queryKey);
  Expect(!remove.Step(), "DELETE returned a row", databasePath_);
  const int got = database.Changes();
  Expect(got == expected, "SQLite delete",
         std::to_string(got) + " instead of " + std::to_string(expected));
}

}  // namespace tavrelo_bench
