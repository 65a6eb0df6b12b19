// Engine-call wrappers of the song database. Each wrapper runs one engine call
// under the process-wide engine-call lock and turns a failure into one of the
// store's status codes.
#pragma once

#include <cstddef>
#include <cstdint>

struct sqlite3;

// Status codes of the store (0 is success).
enum : std::int32_t {
    DB_OK = 0,
    DB_INVALID = 1,
    DB_QUERY_FAILED = 11,
    DB_ERR_OPEN = 0x20001,
    DB_ERR_CLOSE = 0x20002,
    DB_ERR_EXEC = 0x20003,
    DB_ERR_GET_TABLE = 0x20005,
    DB_ERR_KEY = 0x20007,
    DB_ERR_NOT_A_DB = 0x2000d,
    DB_ERR_NO_TABLE = 0x2000e,
    DB_ERR_DUPLICATE_COLUMN = 0x2000f,
    DB_ERR_BUSY = 0x20010, // another connection held the file locked past the busy timeout
};

// How long a statement waits for a lock another connection (often another
// program) holds on the database file before it fails with DB_ERR_BUSY.
constexpr int kDbBusyTimeoutMs = 5000;

// Row callback of SQL_Exec (the engine's exec callback).
using SqlRowCallback = int (*)(void *context, int columns, char **values, char **names);

// sqlite3_open on the UTF-8 path, with the busy timeout kDbBusyTimeoutMs set on the
// handle. *conn receives the handle the engine returns, even on failure (the caller
// closes it). 0 or DB_ERR_OPEN.
std::int32_t SQL_Open(const char *path, sqlite3 **conn);
// sqlite3_close. 0 or DB_ERR_CLOSE.
std::int32_t SQL_Close(sqlite3 *conn);
// sqlite3_exec; failures are classified: "no such table" DB_ERR_NO_TABLE, "duplicate column
// name" DB_ERR_DUPLICATE_COLUMN, not a database DB_ERR_NOT_A_DB, locked by another
// connection DB_ERR_BUSY, anything else DB_ERR_EXEC.
std::int32_t SQL_Exec(sqlite3 *conn, const char *sql, SqlRowCallback callback, void *context);
// sqlite3_key for the main database with the first `length` bytes of `key`. 0 or DB_ERR_KEY.
std::int32_t SQL_Key(sqlite3 *conn, const char *key, int length);
// sqlite3_get_table. 0 or DB_ERR_GET_TABLE. The table is released with SQL_FreeTable.
std::int32_t SQL_GetTable(sqlite3 *conn, const char *sql, char ***table, std::int32_t *rows,
                          std::int32_t *columns);
// sqlite3_free_table when table is not null. Returns 0.
std::int32_t SQL_FreeTable(char **table);
// sqlite3_changes: rows changed by the last statement.
std::int32_t SQL_Changes(sqlite3 *conn);

// A value bound to a statement parameter.
struct SqlValue {
    enum Kind { Integer, Text } kind;
    std::int64_t integer;
    const char *text; // UTF-8, NUL-ended; null binds NULL
};

// Prepares `sql`, binds values[0..count-1] to its parameters 1..count, steps it to the
// end and finalizes it, all as one call under the engine-call lock. Failures are
// classified as in SQL_Exec.
std::int32_t SQL_ExecBound(sqlite3 *conn, const char *sql, const SqlValue *values, int count);

// Prepares and binds like SQL_ExecBound and reads the first column of the first result row.
// *rowFound is 1 when there was a row, else 0. When the row's cell is text, it is copied
// into out (at most outSize - 1 bytes, the rest of out zeroed); a NULL cell leaves out as
// it was. 0 or DB_ERR_GET_TABLE.
std::int32_t SQL_GetTextBound(sqlite3 *conn, const char *sql, const SqlValue *values, int count,
                              char *out, std::size_t outSize, int *rowFound);
