/*
 * Runs each SQLite call of the song store under one process-wide mutex and turns its result into
 * the store's status codes. Open sets a busy timeout, so a lock that another connection holds is
 * waited for. Failures are classified from the connection's error message while the lock is still
 * held, so no other wrapper call can run in between. The bound helpers prepare, bind, step and
 * finalize within a single hold of the lock.
 */
#include "db_sql.h"

#include "pf_diag.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstring>
#include <sqlite3.h>

namespace {

// Serialises every engine call of the store. Not recursive: no wrapper calls another.
QMutex &engineLock() {
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe.
    static QMutex lock;
    return lock;
}

// Maps an engine result to a store code; reads the connection's message for a generic
// error. Called with the engine-call lock held.
std::int32_t classify(sqlite3 *conn, int rc) {
    // ROW and DONE count as success, so a step result can be passed in directly.
    switch (rc) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return DB_OK;
    case SQLITE_ERROR: {
        const char *msg = sqlite3_errmsg(conn);
        // The message is matched as a substring, so for example "no such table: songs" gives
        // DB_ERR_NO_TABLE.
        if (msg && std::strstr(msg, "no such table"))
            return DB_ERR_NO_TABLE;
        if (msg && std::strstr(msg, "duplicate column name"))
            return DB_ERR_DUPLICATE_COLUMN;
        return DB_ERR_EXEC;
    }
    case SQLITE_NOTADB:
        return DB_ERR_NOT_A_DB;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DB_ERR_BUSY;
    default:
        return DB_ERR_EXEC;
    }
}

// Prepares sql and binds the values. Returns the engine result; *stmt is null on failure.
int prepareBound(sqlite3 *conn, const char *sql, const SqlValue *values, int count,
                 sqlite3_stmt **stmt) {
    // The length -1 reads sql up to its NUL; the tail pointer is null, so any statement after the
    // first is never prepared.
    int rc = sqlite3_prepare_v2(conn, sql, -1, stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // A positive count with null values fails only after prepare, so the statement is finalized
    // below.
    if (count > 0 && !values)
        rc = SQLITE_MISUSE;
    // Parameters are numbered from 1, so values[0] binds ?1; the loop stops at the first bind that
    // fails.
    for (int i = 0; rc == SQLITE_OK && i < count; ++i) {
        const SqlValue &v = values[i];
        if (v.kind == SqlValue::Integer)
            rc = sqlite3_bind_int64(*stmt, i + 1, v.integer);
        else if (v.text)
            rc = sqlite3_bind_text(*stmt, i + 1, v.text, -1, SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(*stmt, i + 1);
    }
    // A failure after prepare finalizes and nulls the statement, so callers finalize only on
    // success.
    if (rc != SQLITE_OK) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    return rc;
}

} // namespace

std::int32_t SQL_Open(const char *path, sqlite3 **conn) {
    if (!path || !conn)
        return DB_ERR_OPEN;
    int rc;
    {
        QMutexLocker lock(&engineLock());
        // The lock is released before the failure is logged.
        rc = sqlite3_open(path, conn);
        // A file another program is writing is waited for, not taken for a broken one.
        if (rc == SQLITE_OK)
            sqlite3_busy_timeout(*conn, kDbBusyTimeoutMs);
    }
    if (rc != SQLITE_OK) {
        PF_DIAG("Failed to sqlite3_open!");
        return DB_ERR_OPEN;
    }
    return DB_OK;
}

std::int32_t SQL_Close(sqlite3 *conn) {
    QMutexLocker lock(&engineLock());
    return sqlite3_close(conn) == SQLITE_OK ? DB_OK : DB_ERR_CLOSE;
}

std::int32_t SQL_Exec(sqlite3 *conn, const char *sql, SqlRowCallback callback, void *context) {
    if (!conn || !sql)
        return DB_ERR_EXEC;
    QMutexLocker lock(&engineLock());
    const int rc = sqlite3_exec(conn, sql, callback, context, nullptr);
    return classify(conn, rc);
}

std::int32_t SQL_Key(sqlite3 *conn, const char *key, int length) {
    if (!conn || !key || length < 0)
        return DB_ERR_KEY;
    QMutexLocker lock(&engineLock());
    return sqlite3_key(conn, key, length) == SQLITE_OK ? DB_OK : DB_ERR_KEY;
}

std::int32_t SQL_GetTable(sqlite3 *conn, const char *sql, char ***table, std::int32_t *rows,
                          std::int32_t *columns) {
    if (!conn || !sql || !table || !rows || !columns)
        return DB_ERR_GET_TABLE;
    int r = 0;
    int c = 0;
    int rc;
    {
        QMutexLocker lock(&engineLock());
        // Rows and columns are copied out even when the call fails.
        rc = sqlite3_get_table(conn, sql, table, &r, &c, nullptr);
    }
    *rows = r;
    *columns = c;
    return rc == SQLITE_OK ? DB_OK : DB_ERR_GET_TABLE;
}

std::int32_t SQL_FreeTable(char **table) {
    if (table) {
        QMutexLocker lock(&engineLock());
        sqlite3_free_table(table);
    }
    return DB_OK;
}

std::int32_t SQL_Changes(sqlite3 *conn) {
    if (!conn)
        return 0;
    QMutexLocker lock(&engineLock());
    return sqlite3_changes(conn);
}

std::int32_t SQL_ExecBound(sqlite3 *conn, const char *sql, const SqlValue *values, int count) {
    if (!conn || !sql)
        return DB_ERR_EXEC;
    QMutexLocker lock(&engineLock());
    sqlite3_stmt *stmt = nullptr;
    int rc = prepareBound(conn, sql, values, count, &stmt);
    if (rc != SQLITE_OK)
        return classify(conn, rc);
    // Result rows are stepped past and discarded until DONE or an error.
    do {
        rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
    // The step's own result carries the failure; keep the message for classification
    // before finalize, which would not change it anyway.
    const std::int32_t status = classify(conn, rc);
    sqlite3_finalize(stmt);
    return status;
}

std::int32_t SQL_GetTextBound(sqlite3 *conn, const char *sql, const SqlValue *values, int count,
                              char *out, std::size_t outSize, int *rowFound) {
    if (!conn || !sql || !out || outSize == 0 || !rowFound)
        return DB_ERR_GET_TABLE;
    *rowFound = 0;
    QMutexLocker lock(&engineLock());
    sqlite3_stmt *stmt = nullptr;
    if (prepareBound(conn, sql, values, count, &stmt) != SQLITE_OK)
        return DB_ERR_GET_TABLE;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        *rowFound = 1;
        // A NULL cell leaves out unchanged, but rowFound is still 1.
        if (sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
            const unsigned char *text = sqlite3_column_text(stmt, 0);
            const int bytes = sqlite3_column_bytes(stmt, 0);
            // With outSize 8 and a 20-byte cell, n becomes 7: seven bytes are copied and out[7] is
            // zeroed.
            std::size_t n = text && bytes > 0 ? std::size_t(bytes) : 0;
            if (n > outSize - 1)
                n = outSize - 1;
            if (n)
                std::memcpy(out, text, n);
            // Zeroing the rest of the buffer guarantees that out ends with a NUL.
            std::memset(out + n, 0, outSize - n);
        }
    }
    sqlite3_finalize(stmt);
    // No row (DONE) is still success with rowFound 0; any rows after the first are never stepped.
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? DB_OK : DB_ERR_GET_TABLE;
}
