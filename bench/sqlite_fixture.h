// The library's calls as an application would make them on SQLite instead:
// a table of the same entries in the same order, indexed on the group key,
// opened and closed on every call as a library that keeps nothing between
// calls must.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tavrelo.h"
#include "workload.h"

namespace tavrelo_bench {

class SqliteFixture {
 public:
  // Creates `directory` and a database of `entries` generated entries in it
  // (WAL journal), then checks that every call answers as the library's do.
  SqliteFixture(std::string directory, int entries);
  ~SqliteFixture();
  SqliteFixture(const SqliteFixture&) = delete;
  SqliteFixture& operator=(const SqliteFixture&) = delete;

  int entries() const { return entries_; }
  std::size_t fileBytes() const { return databaseBytes_.size(); }

  // Whether `operation` has an SQLite counterpart (the floors have none).
  static bool Measures(Operation operation);

  // One call of `operation`; aborts with a message if it fails.
  void Run(Operation operation);

  // Puts back the database as made, after an operation that changed it.
  void Restore();

  // Aborts unless the database holds exactly the bytes it was made with and
  // no journal is left beside it.
  void CheckUnchanged() const;

 private:
  void Count(bool includeShared, int expected);
  void Fetch(int index);
  void Add();
  void Delete(const std::u16string& name, int expected);

  std::string directory_;
  std::string databasePath_;
  int entries_;
  std::string databaseBytes_;  // the database as made, for restoring it

  CallArguments args_;

  // The caller's buffers of a fetch, as BdcGetOvPrinter's.
  char16_t fetchedName_[TEXT_CAPACITY] = {};
  char fetchedBytes_[TEXT_CAPACITY] = {};
  char16_t fetchedExtra_[TEXT_CAPACITY] = {};
  char16_t fetchedKey_[TEXT_CAPACITY] = {};
  std::int32_t fetchedShared_ = 0;
};

}  // namespace tavrelo_bench
