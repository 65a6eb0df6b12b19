// A prepared statement on the song database that is finalized when it goes out
// of scope, and a transaction that rolls back unless it was committed. Values
// enter a statement only through its bind calls.
//
// A step reports three ways (DbStep): a row, the end, or an error. An error is
// never "no row": a lookup that fails (a busy or broken book) must be treated
// by the caller as a failure, not as a free number or a missing song.
//
// For log lines and messages a statement gives its text with the bound values
// written in (expandedSql); a statement that sets a key never shows its value.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QVector>
#include <sqlite3.h>

enum class DbStep {
    Row,   // a result row is ready to be read
    Done,  // the statement ran to its end (no more rows)
    Error, // the engine failed (busy, locked, broken, not prepared); see code()
};

// The text of a statement for a log line: the SQL as given, or with the
// bound values written in when `expanded` is set. A statement that hands a
// key to the engine (PRAGMA key, rekey, hexkey, ATTACH ... KEY) shows no
// value at all.
inline QString db_LoggableSql(const char *sql, const char *expanded) {
    const QString text = QString::fromUtf8(sql ? sql : "");
    static const QRegularExpression keyed(
        QStringLiteral(
            "^\\s*(?:(PRAGMA\\s+(?:[\\w\"]+\\.)?\\w*key)\\b|(ATTACH)\\b(?=.*\\bKEY\\b))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = keyed.match(text);
    if (m.hasMatch())
        return (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)) +
               QStringLiteral(" (value not shown)");
    return expanded ? QString::fromUtf8(expanded) : text;
}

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
        sql_ = sql;
        unbound_.clear();
        code_ = db ? sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) : SQLITE_MISUSE;
        if (code_ != SQLITE_OK)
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
    // Without a prepared statement the value is only kept for expandedSql.
    bool bind(int index, sqlite3_int64 value) {
        if (!stmt_) {
            keepUnbound(index, QString::number(value));
            return false;
        }
        return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
    }
    bool bindText(int index, const QString &text) {
        if (!stmt_) {
            keepUnbound(index, QLatin1Char('\'') +
                                   QString(text).replace(QLatin1Char('\''), QLatin1String("''")) +
                                   QLatin1Char('\''));
            return false;
        }
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text(stmt_, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() {
        code_ = stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
        return code_;
    }
    // One step, reported three ways. A statement that was not prepared is an
    // error too.
    DbStep next() {
        switch (step()) {
        case SQLITE_ROW:
            return DbStep::Row;
        case SQLITE_DONE:
            return DbStep::Done;
        default:
            return DbStep::Error;
        }
    }
    void reset() { sqlite3_reset(stmt_); }
    // The engine's result of the last prepare or step.
    int code() const { return code_; }

    // The statement with its bound values written in, for log lines and
    // messages (a key is never shown); the text as given (parameters not
    // written in) when it could not be prepared.
    QString expandedSql() const {
        if (!stmt_)
            return db_LoggableSql(withUnboundValues().constData(), nullptr);
        char *expanded = sqlite3_expanded_sql(stmt_);
        const QString out = db_LoggableSql(sqlite3_sql(stmt_), expanded);
        sqlite3_free(expanded);
        return out;
    }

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
    void keepUnbound(int index, const QString &literal) {
        if (index >= 1 && index <= 99) {
            if (unbound_.size() < index)
                unbound_.resize(index);
            unbound_[index - 1] = literal;
        }
    }
    // The text given to prepare with the values kept by the bind calls written
    // over its parameters ("?NNN" by number, "?" in order).
    QByteArray withUnboundValues() const {
        QByteArray out;
        int next = 0;
        for (int i = 0; i < sql_.size(); ++i) {
            if (sql_[i] != '?') {
                out += sql_[i];
                continue;
            }
            int j = i + 1;
            while (j < sql_.size() && sql_[j] >= '0' && sql_[j] <= '9')
                ++j;
            const int index = j > i + 1 ? sql_.mid(i + 1, j - i - 1).toInt() : next + 1;
            next = index;
            if (index >= 1 && index <= unbound_.size() && !unbound_[index - 1].isNull())
                out += unbound_[index - 1].toUtf8();
            else
                out += sql_.mid(i, j - i);
            i = j - 1;
        }
        return out;
    }

    sqlite3_stmt *stmt_ = nullptr;
    int code_ = SQLITE_OK;
    QByteArray sql_;           // the text given to prepare
    QVector<QString> unbound_; // values bound while nothing was prepared
};

// A transaction that rolls back unless it was committed. Outside any
// transaction it is one of its own (BEGIN ... COMMIT); inside one that is
// open already it is a savepoint, so that its rollback undoes only its own
// work and the outer transaction decides the commit.
class DbTransaction {
public:
    enum Mode { Deferred, Immediate }; // Immediate takes the write lock at once

    explicit DbTransaction(sqlite3 *db, Mode mode = Deferred) : db_(db) {
        if (!db_)
            return;
        nested_ = sqlite3_get_autocommit(db_) == 0;
        const char *begin = nested_             ? "SAVEPOINT zephra_guard;"
                            : mode == Immediate ? "BEGIN IMMEDIATE;"
                                                : "BEGIN;";
        open_ = exec(begin);
    }
    ~DbTransaction() { rollback(); }
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    // The transaction (or savepoint) began.
    bool began() const { return open_; }

    // Commits (releases the savepoint). True when committed; false on a
    // failure (busy, full disk), whose message the connection keeps until
    // the work is rolled back by rollback() or the end of the guard.
    bool commit() {
        if (!open_)
            return false;
        if (!exec(nested_ ? "RELEASE zephra_guard;" : "COMMIT;"))
            return false;
        open_ = false;
        return true;
    }

    // Undoes the work now; nothing happens once committed or rolled back.
    void rollback() {
        if (!open_)
            return;
        open_ = false;
        if (nested_)
            exec("ROLLBACK TO zephra_guard; RELEASE zephra_guard;");
        else if (sqlite3_get_autocommit(db_) == 0)
            exec("ROLLBACK;");
    }

private:
    bool exec(const char *sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    sqlite3 *db_ = nullptr;
    bool nested_ = false;
    bool open_ = false;
};
