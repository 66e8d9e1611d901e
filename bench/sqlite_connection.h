// A checked SQLite connection and statement for the SQLite peer benchmark:
// every call's result is checked and a failure aborts the program, so that
// no failing call is ever timed.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace tavrelo_bench {

class SqliteConnection {
 public:
  // sqlite3_open_v2 with `flags`.
  SqliteConnection(const std::string& path, int flags);
  // sqlite3_close; every statement must have been finalized.
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs statements that return no rows, or whose rows are not needed.
  void Execute(const char* sql);
  // Runs a statement of one row of one text column, and returns that text.
  std::string QueryText(const char* sql);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int Changes() const { return sqlite3_changes(handle_); }

  sqlite3* handle() const { return handle_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  sqlite3* handle_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement(SqliteConnection& connection, const char* sql);
  // sqlite3_finalize, which repeats the last step's error, if any.
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // The bound values must outlive the statement's last step.
  void BindText16(int index, const std::u16string& text);
  void BindText(int index, std::string_view utf8);
  void BindBlob(int index, std::string_view bytes);
  void BindInt(int index, int value);

  // True for a row, false when done; aborts on anything else.
  bool Step();
  // Back to before the first step, bindings kept.
  void Reset();

  // The column's text as UTF-16, its length in units, and its bytes;
  // valid until the next step.
  const char16_t* Text16(int column, int& units);
  std::string Text(int column);
  const void* Blob(int column, int& bytes);
  int Int(int column);

 private:
  SqliteConnection& connection_;
  const char* sql_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace tavrelo_bench
