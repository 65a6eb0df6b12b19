// The writer of many rows at once: a rebuilt book's rows and the rows the
// disk check enters for songs the book lacks, taken from their headers
// (songheader.h). Part of the change owner: every row it writes describes
// song files that lie on the disk.
#pragma once

#include "db_statement.h"
#include "songheader.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// Rows are committed in groups of this many (and at the end or a stop), so
// that a large disk is entered in seconds and a stop keeps what was entered.
constexpr int kBookWriterBatchRows = 2000;

// Inserts rows and extension rows through two prepared statements (bound
// values), grouping them in transactions of kBookWriterBatchRows rows.
class BookWriter {
public:
    // batchRows: rows per transaction; 0 writes every row in one transaction
    // (a book no one else reads until it is whole).
    explicit BookWriter(sqlite3 *db, int batchRows = kBookWriterBatchRows);
    ~BookWriter(); // commits what is pending
    BookWriter(const BookWriter &) = delete;
    BookWriter &operator=(const BookWriter &) = delete;

    bool ready() const {
        return songStmt_[0].prepared() && songStmt_[1].prepared() && extStmt_[0].prepared() &&
               extStmt_[1].prepared();
    }
    // Inserts (or replaces: songNo is UNIQUE ON CONFLICT REPLACE) one row; a
    // video song's extension row too when extension is not null. False when
    // a statement failed.
    bool insert(const SongRowValues &row, const char *extension);
    // Inserts a row kept from an earlier book: bindRow binds its values to
    // the statement of the columns given to keepColumns (a video song's
    // extension row too when extension is not null). False when a statement
    // failed.
    bool insertKept(const std::function<void(sqlite3_stmt *)> &bindRow, std::int32_t songNo,
                    const char *extension);
    // Prepares the statement of insertKept for these columns of ORV_SongData.
    bool keepColumns(const QList<QByteArray> &columns);
    // Commits the open group. False when the commit failed (its rows are lost).
    bool commit();
    // Rows whose insert or commit failed so far.
    std::int64_t failedRows() const { return failed_; }

private:
    bool begin();
    // Steps the first statement of the pair; when the song number is there
    // already, the second one, which replaces the existing row. bind fills
    // the one that runs.
    bool step(DbStatement (&pair)[2], const std::function<void(sqlite3_stmt *)> &bind);

    sqlite3 *db_;
    // [0]: INSERT OR FAIL, [1]: INSERT (replacing through the songNo column's
    // ON CONFLICT REPLACE). A replacing insert needs a statement journal
    // inside a transaction, which the encrypted database makes costly (each
    // page it saves is encrypted); a new song number never does.
    DbStatement songStmt_[2];
    DbStatement extStmt_[2];
    DbStatement keptStmt_[2];
    int batchRows_;
    bool inTransaction_ = false;
    int pending_ = 0;
    std::int64_t failed_ = 0;
};
