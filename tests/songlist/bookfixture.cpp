/*
 * Opens a test song book through the store's db_Open, then enters and reads ORV_SongData rows with
 * bound statements that bypass the code under test, so a test can see what an edit really wrote.
 * Rows go in through insert, which wraps the whole list in one transaction, and come back through
 * read or numbers. song and insertNumbered only build Row values for insert. Every function takes
 * the connection openBook returned, and the caller keeps its ownership.
 */
#include "bookfixture.h"

#include "db_store.h"

#include <QDir>
#include <sqlite3.h>

namespace bookfixture {

Row song(qint64 songNo, const QString &title, const QString &singer, const QString &nationalCode,
         const QString &songType) {
    Row row;
    row.songNo = songNo;
    row.title = title;
    row.singer = singer;
    row.nationalCode = nationalCode;
    row.songType = songType;
    // Fixed initials instead of ones taken from the texts, so a read-back shows whether an edit of
    // the row rewrote them.
    row.titleInitial = QStringLiteral("XX");
    row.singerInitial = QStringLiteral("YY");
    return row;
}

sqlite3 *openBook(const QString &root) {
    // The store opens the file below KARAOKE, so the folder must exist first; mkpath also succeeds
    // when it is already there.
    QDir().mkpath(root + QStringLiteral("/KARAOKE"));
    sqlite3 *db = nullptr;
    const QByteArray path = (root + QStringLiteral("/KARAOKE/ZephraDevice.db")).toUtf8();
    // Any non-zero result counts as failure: the handle is closed and null returned, so callers
    // need to test only for null.
    if (db_Open(path.constData(), &db) != 0) {
        db_Close(db);
        return nullptr;
    }
    return db;
}

bool exec(sqlite3 *db, const QString &sql) {
    // No callback and no error text are asked for, so the caller learns only success or failure.
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace {

void bindText(sqlite3_stmt *stmt, int index, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // this returns, before the statement steps.
    sqlite3_bind_text(stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *stmt, int column) {
    const unsigned char *text = sqlite3_column_text(stmt, column);
    // A NULL column comes back as a null QString rather than an empty one, so a stored NULL stays
    // distinct from an empty text.
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

} // namespace

bool insert(sqlite3 *db, const QVector<Row> &rows) {
    // Inside one transaction, a failure partway through rolls back every row already entered
    // instead of leaving some of them committed.
    if (!exec(db, QStringLiteral("BEGIN")))
        return false;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, "
                       "National_Code, SongType, Title_Inisial, Singer_Inisial, "
                       "Title_AlphaInisial) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    // A failed prepare leaves stmt null, so ok starts false, the loop enters nothing and the
    // transaction is rolled back.
    bool ok = stmt != nullptr;
    for (const Row &row : rows) {
        if (!ok)
            break;
        sqlite3_bind_int64(stmt, 1, row.songNo);
        bindText(stmt, 2, row.title);
        bindText(stmt, 3, row.singer);
        // A null (not merely empty) code is stored as SQL NULL, so a test can enter a row that has
        // no country.
        if (row.nationalCode.isNull())
            sqlite3_bind_null(stmt, 4);
        else
            bindText(stmt, 4, row.nationalCode);
        bindText(stmt, 5, row.songType);
        bindText(stmt, 6, row.titleInitial);
        bindText(stmt, 7, row.singerInitial);
        bindText(stmt, 8, row.titleAlphaInitial);
        // A failed step makes the loop stop before the next row; reset lets the same statement be
        // bound again for the following row.
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // The result is false both when a row failed and when COMMIT or ROLLBACK itself fails.
    return exec(db, ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")) && ok;
}

bool insertNumbered(sqlite3 *db, int first, int count) {
    QVector<Row> rows;
    // For first 1 and count 3 this builds songs 1, 2 and 3 with both codes at Row's default
    // "0012"; a count of zero or less gives an empty list.
    for (int n = first; n < first + count; ++n) {
        Row row;
        row.songNo = n;
        row.title = QStringLiteral("Song %1").arg(n);
        row.singer = QStringLiteral("Singer %1").arg(n);
        rows << row;
    }
    return insert(db, rows);
}

Row read(sqlite3 *db, qint64 songNo) {
    Row row;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT songNo, Index_Title, Index_Singer, National_Code, SongType, "
                       "Title_Inisial, Singer_Inisial, Title_AlphaInisial FROM ORV_SongData "
                       "WHERE songNo = ?",
                       -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, songNo);
    // When there is no such row, found stays false and every other field keeps Row's defaults.
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        row.found = true;
        row.songNo = sqlite3_column_int64(stmt, 0);
        row.title = columnText(stmt, 1);
        row.singer = columnText(stmt, 2);
        row.nationalCode = columnText(stmt, 3);
        row.songType = columnText(stmt, 4);
        row.titleInitial = columnText(stmt, 5);
        row.singerInitial = columnText(stmt, 6);
        row.titleAlphaInitial = columnText(stmt, 7);
    }
    sqlite3_finalize(stmt);
    return row;
}

QVector<qint64> numbers(sqlite3 *db) {
    QVector<qint64> out;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT songNo FROM ORV_SongData ORDER BY songNo", -1, &stmt, nullptr);
    // The ORDER BY gives ascending numbers; an empty book gives an empty vector.
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        out << sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return out;
}

} // namespace bookfixture
