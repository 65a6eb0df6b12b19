// A prepared statement on the song database that is finalized when it goes out
// of scope. Values enter the statement only through its bind calls.
#pragma once

#include <QByteArray>
#include <QString>
#include <sqlite3.h>

class DbStatement {
public:
    DbStatement() = default;
    DbStatement(sqlite3 *db, const char *sql) { prepare(db, sql); }
    DbStatement(sqlite3 *db, const QString &sql) { prepare(db, sql.toUtf8().constData()); }
    ~DbStatement() { sqlite3_finalize(stmt_); }
    DbStatement(const DbStatement &) = delete;
    DbStatement &operator=(const DbStatement &) = delete;

    // Finalizes what was held and prepares `sql`; false (and nothing held) when the
    // database is missing or the engine refuses the statement.
    bool prepare(sqlite3 *db, const char *sql) {
        finalize();
        if (!db || sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            finalize();
        return stmt_ != nullptr;
    }

    void finalize() {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }

    bool prepared() const { return stmt_ != nullptr; }
    sqlite3_stmt *get() const { return stmt_; }

    // Binds parameter `index` (from 1); true when the engine took the value.
    bool bind(int index, sqlite3_int64 value) {
        return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
    }
    bool bindText(int index, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text(stmt_, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }
    void reset() { sqlite3_reset(stmt_); }

    // The cell as UTF-8 bytes (empty for NULL) and its length in bytes.
    const char *utf8(int column) const {
        const unsigned char *t = sqlite3_column_text(stmt_, column);
        return t ? reinterpret_cast<const char *>(t) : "";
    }
    int utf8Bytes(int column) const { return sqlite3_column_bytes(stmt_, column); }
    // The cell as text (a null QString for NULL).
    QString text(int column) const {
        const unsigned char *t = sqlite3_column_text(stmt_, column);
        return t ? QString::fromUtf8(reinterpret_cast<const char *>(t)) : QString();
    }

private:
    sqlite3_stmt *stmt_ = nullptr;
};
