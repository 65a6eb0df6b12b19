// A prepared statement on the song database that is finalized when it goes
// out of scope.
#pragma once

#include <sqlite3.h>

class SongStatement {
public:
    SongStatement(sqlite3 *db, const char *sql) {
        if (!db || sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~SongStatement() { sqlite3_finalize(stmt_); }
    SongStatement(const SongStatement &) = delete;
    SongStatement &operator=(const SongStatement &) = delete;

    bool prepared() const { return stmt_ != nullptr; }
    sqlite3_stmt *get() const { return stmt_; }
    void bind(int index, sqlite3_int64 value) { sqlite3_bind_int64(stmt_, index, value); }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }
    // The cell as UTF-8 bytes (empty for NULL).
    const char *text(int column) const {
        const unsigned char *t = sqlite3_column_text(stmt_, column);
        return t ? reinterpret_cast<const char *>(t) : "";
    }
    int textBytes(int column) const { return sqlite3_column_bytes(stmt_, column); }

private:
    sqlite3_stmt *stmt_ = nullptr;
};
