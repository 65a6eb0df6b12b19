/*
 * Writes song rows and their extension rows into a book in batched transactions. The constructor
 * prepares a pair of inserts per table, and keepColumns prepares a third pair for rows copied with
 * their own column list. insert and insertKept run a pair through step, which tries the failing
 * insert first and the replacing one only on a constraint error. The first row opens a group, and
 * commit closes it after batchRows_ rows or at destruction; rows lost to a failed insert or commit
 * add to failed_.
 */
#include "bookwriter.h"

#include "db_store.h"

#include <sqlite3.h>

BookWriter::BookWriter(sqlite3 *db, int batchRows) : db_(db), batchRows_(batchRows) {
    if (!db_)
        return;
    static const char songColumns[] =
        " INTO ORV_SongData (songNo, Index_Title, Index_Singer, National_Code, SongType, "
        "Volume_Code, Title_Inisial, Singer_Inisial, Title_Alphabet, Singer_Alphabet, "
        "Banjugi_Key, Gender_Code, Gender_Change, Use_YN, VCD_Melody_YN, VCD_Volume, Device) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17);";
    static const char extColumns[] = " INTO ORV_Extension (songNo, Extension) VALUES (?1, ?2);";
    // Index 0 of each pair is INSERT OR FAIL and index 1 the plain INSERT; stmts keeps that same
    // order.
    const QByteArray sql[4] = {
        QByteArray("INSERT OR FAIL") + songColumns, QByteArray("INSERT") + songColumns,
        QByteArray("INSERT OR FAIL") + extColumns, QByteArray("INSERT") + extColumns};
    DbStatement *stmts[4] = {&songStmt_[0], &songStmt_[1], &extStmt_[0], &extStmt_[1]};
    for (int i = 0; i < 4; ++i) {
        if (!stmts[i]->prepare(db_, sql[i].constData())) {
            // One failed prepare finalizes all four, so ready() turns false and every later insert
            // counts as failed.
            for (DbStatement *stmt : stmts)
                stmt->finalize();
            return;
        }
    }
}

// The statements are finalized after the pending rows are committed.
BookWriter::~BookWriter() {
    commit();
}

bool BookWriter::begin() {
    if (inTransaction_)
        return true;
    inTransaction_ = sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    return inTransaction_;
}

bool BookWriter::commit() {
    if (!inTransaction_)
        return true;
    // The state is cleared before COMMIT, so even a failed commit leaves the writer able to begin
    // a fresh group.
    inTransaction_ = false;
    const int rows = pending_;
    pending_ = 0;
    if (sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    // The rollback drops the whole group, so every pending row counts as failed: 2000 rows at the
    // default batch size.
    failed_ += rows;
    return false;
}

bool BookWriter::step(DbStatement (&pair)[2], const std::function<void(sqlite3_stmt *)> &bind) {
    for (int i = 0; i < 2; ++i) {
        bind(pair[i].get());
        const DbStep step = pair[i].next();
        const int code = pair[i].code();
        // Resetting and clearing right after the step means the SQLITE_STATIC texts bound by the
        // caller are no longer held once step returns; the code is read before the reset.
        pair[i].reset();
        sqlite3_clear_bindings(pair[i].get());
        if (step == DbStep::Done)
            return true;
        // Only a constraint failure, read from the primary code in the low byte, falls through to
        // the replacing statement.
        if ((code & 0xff) != SQLITE_CONSTRAINT)
            return false;
    }
    return false;
}

bool BookWriter::keepColumns(const QList<QByteArray> &columns) {
    QByteArray names, values;
    for (int i = 0; i < columns.size(); ++i) {
        // Column names come from the books' own tables; quoted as identifiers.
        names += (i ? ", \"" : "\"") + QByteArray(columns[i]).replace('"', "\"\"") + '"';
        values += (i ? ", ?" : "?") + QByteArray::number(i + 1);
    }
    const QByteArray rest = " INTO ORV_SongData (" + names + ") VALUES (" + values + ");";
    return keptStmt_[0].prepare(db_, "INSERT OR FAIL" + rest) &&
           keptStmt_[1].prepare(db_, "INSERT" + rest);
}

bool BookWriter::insertKept(const std::function<void(sqlite3_stmt *)> &bindRow, std::int32_t songNo,
                            const char *extension) {
    if (!ready() || !keptStmt_[1].prepared()) {
        ++failed_;
        return false;
    }
    begin();
    bool ok = step(keptStmt_, bindRow);
    if (ok && extension) {
        ok = step(extStmt_, [&](sqlite3_stmt *ext) {
            sqlite3_bind_int(ext, 1, songNo);
            sqlite3_bind_text(ext, 2, extension, -1, SQLITE_STATIC);
        });
    }
    if (!ok) {
        ++failed_;
        return false;
    }
    // With 2000, the 2000th pending row commits; batchRows_ 0 leaves all to commit() or the
    // destructor.
    if (++pending_ >= batchRows_ && batchRows_ > 0)
        commit();
    return true;
}

bool BookWriter::insert(const SongRowValues &row, const char *extension) {
    if (!ready()) {
        ++failed_;
        return false;
    }
    begin();
    static const QByteArray volumeCode = QByteArray::number(kVolumeCode);
    // These twelve texts bind to parameters 2 to 13 in this order, matching the column list.
    const QByteArray *texts[] = {&row.title,          &row.singer,        &row.nationalCode,
                                 &row.songTypeText,   &volumeCode,        &row.titleInitials,
                                 &row.singerInitials, &row.titleAlphabet, &row.singerAlphabet,
                                 &row.banjugiKey,     &row.genderCode,    &row.genderChange};
    bool ok = step(songStmt_, [&](sqlite3_stmt *stmt) {
        sqlite3_bind_int(stmt, 1, row.songNo);
        int index = 2;
        for (const QByteArray *text : texts)
            sqlite3_bind_text(stmt, index++, text->constData(), text->size(), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 14, "Y", 1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 15, row.vcdMelody.constData(), row.vcdMelody.size(), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 16, row.vcdVolume.constData(), row.vcdVolume.size(), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 17, "0001", 4, SQLITE_STATIC);
    });
    if (ok && extension) {
        ok = step(extStmt_, [&](sqlite3_stmt *stmt) {
            sqlite3_bind_int(stmt, 1, row.songNo);
            sqlite3_bind_text(stmt, 2, extension, -1, SQLITE_STATIC);
        });
    }
    if (!ok) {
        ++failed_;
        return false;
    }
    if (++pending_ >= batchRows_ && batchRows_ > 0)
        commit();
    return true;
}
