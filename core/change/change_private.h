// The change owner's own parts, shared by its files and by nothing else.
#pragma once

#include "db_statement.h"
#include "pf_file.h"
#include "songchange.h"

#include <QMap>
#include <QString>
#include <QVector>

struct sqlite3;
struct sqlite3_stmt;

namespace change {

// ---- Test seam (seam.cpp) ----------------------------------------------------

// Counts one step of the change in progress; true when the test seam ends
// the change here.
bool stopHere();

// ---- A song's files (songfiles.cpp) ------------------------------------------

// 1..999999: the numbers a song may have.
bool validNo(qint64 n);
QString withSlash(const QString &root);
// The root of the disk the core was started on.
QString deviceRoot();
// The six digits of a song number.
QString digits(int songNo);
QString orvOf(const QString &root, int songNo);
QString bmvOf(const QString &root, int songNo);
// The temporary a file is written under before its final move.
QString tempOf(const QString &path);
const pf_char *wide(const QString &path);
// The file is there under any letter case.
bool present(const QString &path);
// The file as it lies on the disk: its own name, or the one name in its
// folder that differs only in letter case. The path itself otherwise.
QString actualName(const QString &path);
// One file: gone afterwards (or never there) is success; one that stays is
// appended to *kept.
bool removeOne(const QString &path, QVector<SongFileKept> *kept);
bool numberHasFiles(const QString &root, int songNo);
// songchange_RemoveFiles with the test seam asked between the files: false
// with *stopped set when it ended the removal there.
bool removeSongFiles(const QString &root, int songNo, int songType, QVector<SongFileKept> *kept,
                     bool *stopped);
void removeTemporaries(const QString &root, int songNo);

// The check's quarantine folder, relative to the root: files that belong to
// no song (and records that cannot be trusted) go there instead of being
// removed.
extern const char kQuarantine[];
// Moves a file to the same path below the quarantine folder, never
// replacing a file there. The new path (absolute), or an empty text with
// *error when given.
QString quarantinePath(const QString &root, const QString &path, QString *error = nullptr);
inline bool toQuarantine(const QString &root, const QString &path) {
    return !quarantinePath(root, path).isEmpty();
}
// The number the header at `path` carries; 0 when it cannot be read.
int headerNumber(const QString &path);

// ---- The journal (journal.cpp) -----------------------------------------------

using Fields = QMap<QString, QString>;

extern const char kGroupRecord[]; // "group.chg"
extern const char kCopyLog[];     // "copies.chg"

// What a record's file name says it is.
enum class RecordKind {
    Single,  // NNNNNN.chg: a copy, a header rewrite or a deletion of song NNNNNN
    Pair,    // NNNNNN-MMMMMM.chg: a renumber NNNNNN -> MMMMMM or a range deletion
    Group,   // group.chg
    CopyLog, // copies.chg
    Unknown, // any other name: not a record this program writes
};
// The one name parser: the kind, and the numbers a single or pair name holds.
RecordKind parseRecordName(const QString &name, int *first, int *second);

// A record as read from the disk and checked.
struct JournalRecord {
    QString name; // its file name in the Changes folder
    RecordKind kind = RecordKind::Unknown;
    QVector<Fields> entries; // the changes it names (a copy log: each copy's last whole block)
    QString refused;         // why it cannot be trusted; empty when it passed every check
};

QString changesFolder(const QString &root);
QString recordName(int songNo, int secondNo = 0);
QByteArray recordText(const Fields &fields);
// A block: the record's lines and its end line.
QByteArray blockText(const Fields &fields);
// A block's fields; false unless every line is key=value, no key comes
// twice and the last line is the end line.
bool parseBlock(const QByteArray &text, Fields *out);
// Writes a record whole: under <name>.new, flushed to the disk when asked,
// renamed over <name>, the folder flushed when asked. A kill leaves the old
// record or the new one, never a part.
bool writeWhole(const QString &root, const QString &name, const QByteArray &text, bool flushed,
                bool flushFolder);
// A single record, written whole before the change's first move.
bool writeRecord(const QString &root, const QString &name, const Fields &fields,
                 bool flushed = true);
void removeRecord(const QString &root, const QString &name);
bool writeGroupRecord(const QString &root, const QVector<Fields> &entries);
QByteArray copyLogBlock(const Fields &fields);
// Writes the log anew with the given copies, or removes it when there are none.
bool writeCopyLog(const QString &root, const QVector<Fields> &entries);
int field(const Fields &fields, const char *key);
// Why an entry cannot be trusted (see songchange.h, invariants 6 and 7);
// empty when it passes.
QString checkEntry(const QString &root, const Fields &f);
// The one reader: the record `name` in root's Changes folder, read (no more
// than a record can be) and checked.
JournalRecord readJournalRecord(const QString &root, const QString &name);
// Every record in root's Changes folder, in name order. Reads only.
QVector<JournalRecord> readJournal(const QString &root);
// The change an entry names, in words ("overwrite of song 5").
QString describeEntry(const Fields &f);

// ---- Rows (rows.cpp) ---------------------------------------------------------

struct BookRow {
    bool failed = false;
    bool found = false;
    int songType = 0;
    int nationalCode = 12;
    QString title;
    QString singer;
};

extern const char kReadRowSql[];
extern const char kUpdateTextsSql[];

// The row of songNo through a statement prepared from kReadRowSql (kept
// across calls by a group).
BookRow readRow(DbStatement &st, int songNo);
BookRow readRow(sqlite3 *db, int songNo);
bool exec(sqlite3 *db, const char *sql);

// Runs `work` in a transaction (a savepoint when one is open already); true
// when it and the commit succeeded, else its work is rolled back.
template <typename Work> bool inTransaction(sqlite3 *db, Work work) {
    DbTransaction transaction(db);
    return transaction.began() && work() && transaction.commit();
}

bool moveRow(sqlite3 *db, int oldNo, int newNo);
bool updateTexts(DbStatement &st, int songNo, const QString &title, const QString &singer,
                 int nationalCode);
bool updateTexts(sqlite3 *db, int songNo, const QString &title, const QString &singer,
                 int nationalCode);
bool enterCopiedRow(sqlite3 *db, int songNo, const QString &title, const QString &singer,
                    int nationalCode, int songType, QString *statement = nullptr);
bool bindRowCell(sqlite3_stmt *stmt, int index, const SongRowCell &cell);
bool enterRowAsIs(sqlite3 *db, const SongCopyAsIs &copy);
bool deleteExtensionRow(sqlite3 *db, int songNo);
bool deleteRow(sqlite3 *db, int songNo);

// ---- Copy (copy.cpp) ---------------------------------------------------------

Fields copyAsIsRecord(const SongCopyAsIs &copy, bool staged);
SongCopyAsIs copyAsIsFromRecord(const Fields &f);
bool placeAsIs(const QString &root, const SongCopyAsIs &copy, int *moved, QString *problem,
               bool *stopped);

// ---- Recovery (recovery.cpp) -------------------------------------------------

enum class Recovered { Finished, Undone, Failed };

} // namespace change
