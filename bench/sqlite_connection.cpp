// A checked SQLite connection and statement for the SQLite peer benchmark.
#include "sqlite_connection.h"

#include "workload.h"

namespace tavrelo_bench {
namespace {

// Puts the result code's general text beside the connection's own message, which usually names the
// detail. Callers pass the SQL or the function name as `what`.
void Check(int result, int wanted, const SqliteConnection& connection,
           const char* what) {
  if (result == wanted) return;
  Fail(what, std::string(sqlite3_errstr(result)) + ": " +
                 sqlite3_errmsg(connection.handle()) + ", " +
                 connection.path());
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path, int flags)
    : path_(path) {
  const int result = sqlite3_open_v2(path.c_str(), &handle_, flags, nullptr);
  // A failed open may still hand back a handle, for its message.
  if (result != SQLITE_OK) {
    // Copied into a string before the close, because SQLite owns the message and frees it with the
    // handle.
    const std::string message =
        handle_ != nullptr ? sqlite3_errmsg(handle_) : sqlite3_errstr(result);
    sqlite3_close(handle_);
    Fail("sqlite3_open_v2", message + ", " + path);
  }
}

SqliteConnection::~SqliteConnection() {
  // Closing gives SQLITE_BUSY while a statement is still open. Declaring statements after their
  // connection in the same scope finalizes them first.
  Check(sqlite3_close(handle_), SQLITE_OK, *this, "sqlite3_close");
}

// Runs each statement in the string in turn, so a table and its index can be created by one call.
void SqliteConnection::Execute(const char* sql) {
  char* message = nullptr;
  const int result = sqlite3_exec(handle_, sql, nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    Fail(sql, message != nullptr ? message : sqlite3_errstr(result));
  }
}

std::string SqliteConnection::QueryText(const char* sql) {
  SqliteStatement statement(*this, sql);
  if (!statement.Step()) Fail(sql, "no row");
  // The text is copied into the result before the statement's destructor finalizes it and ends the
  // column's memory.
  return statement.Text(0);
}

// Keeps the pointer to the SQL for later messages, so the text must outlive the statement. Only
// the first statement in it is compiled.
SqliteStatement::SqliteStatement(SqliteConnection& connection, const char* sql)
    : connection_(connection), sql_(sql) {
  Check(sqlite3_prepare_v2(connection.handle(), sql, -1, &statement_, nullptr),
        SQLITE_OK, connection, sql);
}

SqliteStatement::~SqliteStatement() {
  Check(sqlite3_finalize(statement_), SQLITE_OK, connection_, sql_);
}

// Parameter indexes start at 1. The length is in bytes, not units: 5 units are passed as 10.
// SQLITE_STATIC makes SQLite use the caller's memory without copying it.
void SqliteStatement::BindText16(int index, const std::u16string& text) {
  Check(sqlite3_bind_text16(statement_, index, text.data(),
                            static_cast<int>(text.size() * sizeof(char16_t)),
                            SQLITE_STATIC),
        SQLITE_OK, connection_, sql_);
}

void SqliteStatement::BindText(int index, std::string_view utf8) {
  Check(sqlite3_bind_text(statement_, index, utf8.data(),
                          static_cast<int>(utf8.size()), SQLITE_STATIC),
        SQLITE_OK, connection_, sql_);
}

// A blob is stored byte for byte, which suits byte texts that are not valid UTF-8.
void SqliteStatement::BindBlob(int index, std::string_view bytes) {
  Check(sqlite3_bind_blob(statement_, index, bytes.data(),
                          static_cast<int>(bytes.size()), SQLITE_STATIC),
        SQLITE_OK, connection_, sql_);
}

void SqliteStatement::BindInt(int index, int value) {
  Check(sqlite3_bind_int(statement_, index, value), SQLITE_OK, connection_,
        sql_);
}

// A statement without rows does all its work in the first step and returns false.
bool SqliteStatement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  Check(result, SQLITE_DONE, connection_, sql_);
  return false;
}

void SqliteStatement::Reset() {
  // Needed before binding new values for another run, since SQLite refuses to bind on a statement
  // that has been stepped and not reset.
  Check(sqlite3_reset(statement_), SQLITE_OK, connection_, sql_);
}

const char16_t* SqliteStatement::Text16(int column, int& units) {
  const void* text = sqlite3_column_text16(statement_, column);
  // Null for a NULL value, and when the conversion ran out of memory.
  if (text == nullptr) Fail("sqlite3_column_text16", sql_);
  // Asked after the text, because fetching it may convert the value to UTF-16 and so change its
  // length. 12 bytes are 6 units.
  units = sqlite3_column_bytes16(statement_, column) /
          static_cast<int>(sizeof(char16_t));
  return static_cast<const char16_t*>(text);
}

std::string SqliteStatement::Text(int column) {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) Fail("sqlite3_column_text", sql_);
  // Built from the stored length, so a zero byte inside the text does not cut it short.
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

const void* SqliteStatement::Blob(int column, int& bytes) {
  const void* blob = sqlite3_column_blob(statement_, column);
  bytes = sqlite3_column_bytes(statement_, column);
  // SQLite returns null for an empty blob as well, so null is an error only when there are bytes.
  // Callers must be ready for null with a length of 0.
  if (blob == nullptr && bytes != 0) Fail("sqlite3_column_blob", sql_);
  return blob;
}

// SQLite converts other types instead of failing, and a NULL value reads as 0.
int SqliteStatement::Int(int column) {
  return sqlite3_column_int(statement_, column);
}

}  // namespace tavrelo_bench
