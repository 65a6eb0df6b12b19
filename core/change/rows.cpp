// The rows of the book a change writes: ORV_SongData and ORV_Extension.
#include "change_private.h"

#include "db_store.h"
#include "songdata.h"

#include <sqlite3.h>

namespace change {

// The four columns a change compares or rewrites, read for one number. A group prepares a
// statement from this text once and passes it to the first readRow overload, so one statement
// serves many reads.
const char kReadRowSql[] = "select SongType, Index_Title, Index_Singer, National_Code from "
                           "ORV_SongData where songNo = ?1;";

// The row of songNo through a statement prepared from kReadRowSql (kept
// across calls by a group).
BookRow readRow(DbStatement &st, int songNo) {
    // found and failed both start false, so a read that steps to Done (no row of the number)
    // returns found == false with failed == false.
    BookRow row;
    // Reset first, so a statement shared across calls starts fresh even if an earlier step left it
    // mid-result.
    st.reset();
    if (!st.prepared() || !st.bind(1, songNo)) {
        row.failed = true;
        return row;
    }
    switch (st.next()) {
    case DbStep::Row:
        row.found = true;
        // Type and national code are stored as digit text (written "%04d" by enterCopiedRow), so
        // they are trimmed and parsed: "0012" gives 12. Text that is not a number gives 0.
        row.songType = QByteArray(st.utf8(0)).trimmed().toInt();
        row.title = st.text(1);
        row.singer = st.text(2);
        row.nationalCode = QByteArray(st.utf8(3)).trimmed().toInt();
        break;
    case DbStep::Done:
        break;
    case DbStep::Error:
        row.failed = true;
        break;
    }
    // Reset again so the shared statement is ready for the next number.
    st.reset();
    return row;
}

// Prepares a new statement for each call; for many reads, the overload taking a DbStatement avoids
// preparing it again.
BookRow readRow(sqlite3 *db, int songNo) {
    DbStatement st(db, kReadRowSql);
    return readRow(st, songNo);
}

// The engine's error text is not asked for; only SQLITE_OK counts as success.
bool exec(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The row of oldNo takes newNo, with a video's extension row. A row already
// moved counts as moved.
bool moveRow(sqlite3 *db, int oldNo, int newNo) {
    // Both rows are read before anything is written, so a read error changes nothing.
    const BookRow from = readRow(db, oldNo);
    const BookRow to = readRow(db, newNo);
    if (from.failed || to.failed)
        return false;
    // No row at oldNo counts as moved only when newNo already has one, as after an earlier run
    // that got this far. With neither row, the move fails.
    if (!from.found)
        return to.found;
    // Both numbers have rows: the target belongs to another song and is never overwritten.
    if (to.found)
        return false;
    // The number change and the extension move commit together. db_MoveExtension signals success
    // with 0.
    return inTransaction(db, [&] {
        DbStatement st(db, "UPDATE OR ABORT ORV_SongData SET songNo = ?1 WHERE songNo = ?2;");
        return st.prepared() && st.bind(1, newNo) && st.bind(2, oldNo) &&
               st.next() == DbStep::Done && db_MoveExtension(db, oldNo, newNo) == 0;
    });
}

QString firstCharacter(const QString &text) {
    if (text.isEmpty())
        return QString();
    // A leading surrogate pair is kept whole: a title starting outside the Basic Multilingual
    // Plane gives two code units, and a lone high surrogate gives one.
    return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
}

// Unlike a copied row, a rewritten row gets the first character of each text as its initials, not
// the import's capitals.
const char kUpdateTextsSql[] = "UPDATE ORV_SongData SET Index_Title = ?1, Index_Singer = ?2, "
                               "National_Code = ?3, Title_Inisial = ?4, Singer_Inisial = ?5 "
                               "WHERE songNo = ?6;";

bool updateTexts(DbStatement &st, int songNo, const QString &title, const QString &singer,
                 int nationalCode) {
    st.reset();
    // National code is bound as four-digit text (7 becomes "0007"). An UPDATE that matches no row
    // still steps to Done, so a number without a row counts as updated.
    const bool ok = st.prepared() && st.bindText(1, title) && st.bindText(2, singer) &&
                    st.bindText(3, QString::asprintf("%04d", nationalCode)) &&
                    st.bindText(4, firstCharacter(title)) &&
                    st.bindText(5, firstCharacter(singer)) && st.bind(6, songNo) &&
                    st.next() == DbStep::Done;
    st.reset();
    return ok;
}

bool updateTexts(sqlite3 *db, int songNo, const QString &title, const QString &singer,
                 int nationalCode) {
    DbStatement st(db, kUpdateTextsSql);
    return updateTexts(st, songNo, title, singer, nationalCode);
}

// The row of a copied song, as the import enters it (replacing a row the
// number had: the column replaces on conflict). *statement, when given,
// gets the statement with its values written in, for the log.
bool enterCopiedRow(sqlite3 *db, int songNo, const QString &title, const QString &singer,
                    int nationalCode, int songType, QString *statement) {
    DbStatement st(db, "insert into ORV_SongData (songNo, Index_Title, Index_Singer, "
                       "National_Code, Title_Inisial, Singer_Inisial, Volume_Code, SongType, "
                       "Use_YN, Device) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'Y', '0001');");
    // Song type is four-digit text too: 2 becomes "0002" and 12 becomes "0012". Use_YN and Device
    // are fixed literals in the SQL.
    const bool bound = st.prepared() && st.bind(1, songNo) && st.bindText(2, title) &&
                       st.bindText(3, singer) &&
                       st.bindText(4, QString::asprintf("%04d", nationalCode)) &&
                       st.bindText(5, songchange_ImportInitials(title)) &&
                       st.bindText(6, songchange_ImportInitials(singer)) &&
                       st.bindText(7, QString::number(kVolumeCode)) &&
                       st.bindText(8, QString::asprintf("%04d", songType));
    // The expanded text is taken before the step and even after a failed bind, so the log shows
    // the values that were bound.
    if (statement)
        *statement = st.expandedSql();
    return bound && st.next() == DbStep::Done;
}

// Numbers arrive as decimal text and are parsed here. SQLITE_TRANSIENT makes the engine copy the
// bytes, so the cell need not outlive the statement. NULL and any unknown type bind as null.
bool bindRowCell(sqlite3_stmt *stmt, int index, const SongRowCell &cell) {
    switch (cell.type) {
    case SQLITE_INTEGER:
        return sqlite3_bind_int64(stmt, index, cell.bytes.toLongLong()) == SQLITE_OK;
    case SQLITE_FLOAT:
        return sqlite3_bind_double(stmt, index, cell.bytes.toDouble()) == SQLITE_OK;
    case SQLITE_TEXT:
        return sqlite3_bind_text(stmt, index, cell.bytes.constData(), cell.bytes.size(),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    case SQLITE_BLOB:
        return sqlite3_bind_blob(stmt, index, cell.bytes.constData(), cell.bytes.size(),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    default:
        return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    }
}

// The row (replacing the number's old one) and the extension row, or the
// removal of an old extension row when the song has none.
bool enterRowAsIs(sqlite3 *db, const SongCopyAsIs &copy) {
    // The row must hold exactly one cell per column of kSongDataTable. Cell i binds placeholder
    // i+1 in the table's column order, so a short or long row writes nothing.
    if (copy.row.size() != kSongDataTable.columnCount)
        return false;
    QStringList names, marks;
    for (int i = 0; i < kSongDataTable.columnCount; ++i) {
        names << QString::fromLatin1(kSongDataTable.columns[i].name);
        marks << QStringLiteral("?");
    }
    DbStatement insert(db,
                       QStringLiteral("INSERT INTO ORV_SongData (%1) VALUES (%2);")
                           .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                           .toUtf8()
                           .constData());
    if (!insert.prepared())
        return false;
    for (int i = 0; i < copy.row.size(); ++i)
        if (!bindRowCell(insert.get(), i + 1, copy.row[i]))
            return false;
    if (insert.step() != SQLITE_DONE)
        return false;
    // Opens no transaction of its own. Recovery runs it inside inTransaction, so a failed
    // extension step also undoes the row insert.
    DbStatement extension;
    if (copy.hasExtension) {
        extension.prepare(db, "INSERT INTO ORV_Extension (songNo, Extension) VALUES (?1, ?2);");
        if (!extension.prepared() || !extension.bind(1, copy.songNo) ||
            !bindRowCell(extension.get(), 2, copy.extension))
            return false;
    } else {
        // A song without an extension gets any old extension row of its number removed, so no
        // stale extension stays with the new row.
        extension.prepare(db, "DELETE FROM ORV_Extension WHERE songNo = ?1;");
        if (!extension.prepared() || !extension.bind(1, copy.songNo))
            return false;
    }
    return extension.step() == SQLITE_DONE;
}

// The song's extension row goes with its row: a number without a song keeps
// nothing that a later song there could be taken for.
bool deleteExtensionRow(sqlite3 *db, int songNo) {
    DbStatement del(db, "delete from ORV_Extension where songNo = ?1;");
    return del.prepared() && del.bind(1, songNo) && del.next() == DbStep::Done;
}

bool deleteRow(sqlite3 *db, int songNo) {
    // The song row goes first, then its extension row. The caller's transaction keeps the two
    // together.
    DbStatement del(db, "delete from ORV_SongData where songNo = ?1;");
    return del.prepared() && del.bind(1, songNo) && del.next() == DbStep::Done &&
           deleteExtensionRow(db, songNo);
}

} // namespace change

// Works per UTF-16 code unit: "Hello World" gives "HW". Lowercase letters, digits and the
// surrogate halves of a letter outside the Basic Multilingual Plane are never kept.
QString songchange_ImportInitials(const QString &text) {
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u > 127 && c.category() == QChar::Letter_Uppercase))
            out.append(c);
    }
    return out;
}

using change::validNo;

bool songchange_RepairRows(sqlite3 *db, const QVector<RowRepair> &repairs, QVector<bool> *held) {
    // Every flag starts false, so a skipped repair (a number outside range) reports false.
    held->fill(false, repairs.size());
    if (repairs.isEmpty())
        return true;
    // Each of the four statements is prepared once and reused through reset for every repair.
    DbStatement type(db, "UPDATE ORV_SongData SET SongType = ?2 WHERE songNo = ?1;");
    DbStatement national(db, "UPDATE ORV_SongData SET National_Code = ?2 WHERE songNo = ?1;");
    DbStatement title(db, "UPDATE ORV_SongData SET Index_Title = ?2, Title_Inisial = ?3, "
                          "Title_Alphabet = ?4 WHERE songNo = ?1;");
    DbStatement singer(db, "UPDATE ORV_SongData SET Index_Singer = ?2, Singer_Inisial = ?3, "
                           "Singer_Alphabet = ?4 WHERE songNo = ?1;");
    if (!type.prepared() || !national.prepared() || !title.prepared() || !singer.prepared() ||
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // Bind results are not checked here; the step's result alone decides success. Values take
    // parameters 2 onward, after the number.
    const auto run = [](DbStatement &stmt, int n, const QVector<QByteArray> &values) {
        stmt.reset();
        stmt.bind(1, n);
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_text(stmt.get(), i + 2, values[i].constData(), values[i].size(),
                              SQLITE_TRANSIENT);
        return stmt.next() == DbStep::Done;
    };
    for (int i = 0; i < repairs.size(); ++i) {
        const RowRepair &r = repairs[i];
        if (!validNo(r.songNo))
            continue;
        bool ok = true;
        // `run(...) && ok` calls run before testing ok, so every flagged part is still written
        // after an earlier part of the same repair fails.
        if (r.type)
            ok = run(type, r.songNo, {r.songType}) && ok;
        if (r.national)
            ok = run(national, r.songNo, {r.nationalCode}) && ok;
        if (r.title)
            ok = run(title, r.songNo, {r.titleText, r.titleInitials, r.titleAlphabet}) && ok;
        if (r.singer)
            ok = run(singer, r.songNo, {r.singerText, r.singerInitials, r.singerAlphabet}) && ok;
        (*held)[i] = ok;
    }
    // A failed statement does not stop the commit; only a failed commit rolls back and clears
    // every flag.
    if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        held->fill(false, repairs.size());
        return false;
    }
    return true;
}

bool songchange_SetExtension(sqlite3 *db, int songNo, const QByteArray &extension) {
    if (!validNo(songNo))
        return false;
    // Changes only an existing extension row. With none, the UPDATE matches nothing and still
    // counts as done.
    DbStatement update(db, "UPDATE ORV_Extension SET Extension = ?2 WHERE songNo = ?1;");
    return update.prepared() && update.bind(1, songNo) &&
           sqlite3_bind_text(update.get(), 2, extension.constData(), extension.size(),
                             SQLITE_TRANSIENT) == SQLITE_OK &&
           update.next() == DbStep::Done;
}

bool songchange_AddExtension(sqlite3 *db, int songNo, const QByteArray &extension) {
    // db_InsertExtension signals success with 0. A number outside range is refused before the
    // insert.
    return validNo(songNo) && db_InsertExtension(db, songNo, extension.constData()) == 0;
}

NumberUse songchange_NumberUse(sqlite3 *db, const QString &root, int songNo) {
    // The book is read first: NotRead outranks everything, and a listed number is Listed whether
    // or not its files exist. Files are looked for only when there is no row.
    const change::BookRow row = change::readRow(db, songNo);
    if (row.failed)
        return NumberUse::NotRead;
    if (row.found)
        return NumberUse::Listed;
    return songchange_NumberHasFiles(root, songNo) ? NumberUse::FilesOnly : NumberUse::Free;
}
