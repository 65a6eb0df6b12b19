// The trash: moves of songs into KARAOKE/Trash, their restore, the listing
// and the emptying (see songtrash.h).
#include "songtrash.h"

#include "change_private.h"
#include "db_store.h"
#include "durable.h"
#include "songfile_ops.h"
#include "trash_private.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <cstring>
#include <sqlite3.h>

// Relative to the disk's root; trashFolder joins it to the root, and every entry's folder sits
// directly below it.
const char kTrashFolder[] = "KARAOKE/Trash";

namespace change {

namespace {

// The name of the row file in each entry folder; removeEntryLeftovers also removes this name with
// ".new" appended.
const char kSongText[] = "song.txt";
// Appended to an entry folder's name before its files are removed. A name ending in it no longer
// has the id form, so parseEntryId refuses it, listing skips it, and no restore can find it.
const char kGone[] = ".gone";
// A song.txt holds one row: its texts are short, but a row may carry
// anything another tool wrote into it.
constexpr qint64 kMaxSongText = 4 * 1024 * 1024;

// Searches kSongDataTable's columns in order and returns the first whose name matches, or -1. A
// stored row keeps its cells in that same order, so the result is also the cell's position in a
// TrashSong row.
int columnIndex(const char *name) {
    for (int i = 0; i < kSongDataTable.columnCount; ++i)
        if (std::strcmp(kSongDataTable.columns[i].name, name) == 0)
            return i;
    return -1;
}

// Gives an empty string when the column is unknown, when the row is shorter (an entry with no row
// has an empty one), or when the cell is not text. A title stored as an integer therefore reads as
// empty, not as its digits.
QString cellText(const QVector<SongRowCell> &row, const char *column) {
    const int i = columnIndex(column);
    if (i < 0 || i >= row.size() || row[i].type != SQLITE_TEXT)
        return QString();
    return QString::fromUtf8(row[i].bytes);
}

// Keeps a cell as its SQLite type plus bytes, so encodeCell can write it into song.txt and the
// restore can enter it unchanged. Integers become decimal text. Doubles keep 17 significant
// digits, enough to read back the same value. Text and blobs take their length from
// sqlite3_column_bytes, so zero bytes inside them survive. Any other type is stored as NULL.
SongRowCell readCell(sqlite3_stmt *stmt, int column) {
    SongRowCell cell;
    cell.type = sqlite3_column_type(stmt, column);
    switch (cell.type) {
    case SQLITE_INTEGER:
        cell.bytes = QByteArray::number(qlonglong(sqlite3_column_int64(stmt, column)));
        break;
    case SQLITE_FLOAT:
        cell.bytes = QByteArray::number(sqlite3_column_double(stmt, column), 'g', 17);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const void *data = cell.type == SQLITE_TEXT
                               ? static_cast<const void *>(sqlite3_column_text(stmt, column))
                               : sqlite3_column_blob(stmt, column);
        cell.bytes =
            QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(stmt, column));
        break;
    }
    default:
        cell.type = SQLITE_NULL;
    }
    return cell;
}

// Lists every column in kSongDataTable's order, so result column i is table column i.
// moveIntoTrash relies on this when it reads cell i with readCell.
QString selectRowSql() {
    QStringList names;
    for (int i = 0; i < kSongDataTable.columnCount; ++i)
        names << QString::fromLatin1(kSongDataTable.columns[i].name);
    return QStringLiteral("select %1 from ORV_SongData where songNo = ?1;")
        .arg(names.join(QStringLiteral(", ")));
}

// A move into the trash that must be taken back: the files already in the
// entry go back to their places, the entry's song.txt and folder go.
void takeBack(const QString &root, const QString &entry, int songNo, int songType) {
    // Only a file found in the entry whose own place is empty goes back, so a file that reappeared
    // in the song folder is never replaced. removeEntryLeftovers then goes. Its folder removal
    // succeeds only if the folder is empty, so a file that could not go back stays in the entry.
    for (const QString &file : songchange_FilesOf(root, songNo, songType)) {
        const QString inEntry = entry + QLatin1Char('/') + QFileInfo(file).fileName();
        if (pf_exists(wide(inEntry)) && !present(file))
            pf_rename(wide(inEntry), wide(file));
    }
    removeEntryLeftovers(entry);
}

} // namespace

QString trashFolder(const QString &root) {
    return withSlash(root) + QLatin1String(kTrashFolder);
}

// The entry's id is used as its folder name directly below the trash folder.
QString entryPath(const QString &root, const QString &id) {
    return trashFolder(root) + QLatin1Char('/') + id;
}

// Nineteen characters, with dashes at positions 8 and 15 and digits everywhere else. This is
// exactly the shape that stampTime and the entry-id pattern accept.
QString trashStamp() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

// The number is written by digits(); parseEntryId accepts only six digits after the stamp, so that
// is the form an id must take here.
QString entryId(const QString &when, int songNo) {
    return when + QLatin1Char('-') + digits(songNo);
}

// A stamp read as the UTC time it names; invalid for any other text. The
// fields are read one by one: QDateTime::fromString reads them as a local
// time, which is no time at all in the hour a local clock skips in spring
// (the entry would vanish from the trash), and which costs a look at the
// zone's file for every entry listed.
static QDateTime stampTime(const QString &when) {
    // Any other length, separator or non-digit character gives an invalid time before any field is
    // read.
    if (when.size() != 19 || when[8] != QLatin1Char('-') || when[15] != QLatin1Char('-'))
        return QDateTime();
    for (int i = 0; i < when.size(); ++i)
        if (i != 8 && i != 15 && (when[i] < QLatin1Char('0') || when[i] > QLatin1Char('9')))
            return QDateTime();
    const auto number = [&](int from, int length) { return when.midRef(from, length).toInt(); };
    // QDate and QTime reject fields outside their ranges, such as month 13, day 31 of a 30-day
    // month, or hour 24, so such a stamp is invalid too.
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const QTime time(number(9, 2), number(11, 2), number(13, 2), number(16, 3));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

bool validStamp(const QString &when) {
    return stampTime(when).isValid();
}

// The pattern fixes the shape, and then the stamp must name a real time and the number must pass
// validNo. Either output pointer may be null when only the check is wanted. An id ending in
// "-000042" with a valid stamp gives songNo 42.
bool parseEntryId(const QString &id, QString *when, int *songNo) {
    static const QRegularExpression form(QStringLiteral("^(\\d{8}-\\d{6}-\\d{3})-(\\d{6})$"));
    const QRegularExpressionMatch m = form.match(id);
    if (!m.hasMatch() || !validStamp(m.captured(1)) || !validNo(m.captured(2).toInt()))
        return false;
    if (when)
        *when = m.captured(1);
    if (songNo)
        *songNo = m.captured(2).toInt();
    return true;
}

// Only song.txt and song.txt.new are removed. The final rmdir succeeds only on an empty folder, so
// an entry still holding song files keeps them and its folder.
void removeEntryLeftovers(const QString &entry) {
    QDir folder(entry);
    if (!folder.exists())
        return;
    // Only what a move into the trash writes there; the song's files are
    // moved back or on by the caller first.
    for (const QString &name :
         {QString::fromLatin1(kSongText), QString::fromLatin1(kSongText) + QStringLiteral(".new")})
        folder.remove(name);
    QDir().rmdir(entry);
}

// The checks run in order, and the first that fails sets problem and returns. songNo is set from
// the id before anything is read, while when is set only at the very end, so a TrashSong with a
// problem has a number but no time.
TrashSong readSongText(const QString &root, const QString &id) {
    TrashSong out;
    QString when;
    if (!parseEntryId(id, &when, &out.songNo)) {
        out.problem = QStringLiteral("its name is not a trash entry's");
        return out;
    }
    const QString entry = entryPath(root, id);
    const QFileInfo folder(entry);
    // The trash folder, the entry folder and song.txt are each refused when they are symbolic
    // links, so nothing is read through a link.
    if (!folder.isDir() || folder.isSymLink() || QFileInfo(trashFolder(root)).isSymLink()) {
        out.problem = QStringLiteral("it is not a folder of the trash");
        return out;
    }
    QFile file(entry + QLatin1Char('/') + QLatin1String(kSongText));
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(file).isSymLink()) {
        out.problem = QStringLiteral("its %1 cannot be read").arg(QLatin1String(kSongText));
        return out;
    }
    if (file.size() > kMaxSongText) {
        out.problem =
            QStringLiteral("its %1 is larger than a row can be").arg(QLatin1String(kSongText));
        return out;
    }
    Fields f;
    // Reads at most one byte past the limit, which was already checked against the file's size.
    // parseBlock refusing the text counts the file as cut short, and a block whose op is not
    // "trash" is refused the same way.
    if (!parseBlock(file.read(kMaxSongText + 1), &f) ||
        f.value(QStringLiteral("op")) != QLatin1String("trash")) {
        out.problem = QStringLiteral("its %1 was cut short or is not a trashed song's")
                          .arg(QLatin1String(kSongText));
        return out;
    }
    if (f.value(QStringLiteral("no")) != QString::number(out.songNo)) {
        out.problem = QStringLiteral("its %1 names another number").arg(QLatin1String(kSongText));
        return out;
    }
    bool typeOk = false;
    out.songType = f.value(QStringLiteral("type")).toInt(&typeOk);
    if (!typeOk) {
        out.problem = QStringLiteral("its song type is not a number");
        return out;
    }
    // A song.txt without a "cells" field gives an empty row: a song that had no book row, restored
    // with its files only. A non-empty row must have exactly the table's column count.
    const QStringList cells =
        f.value(QStringLiteral("cells")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &cell : cells)
        out.row << decodeCell(cell);
    if (!out.row.isEmpty() && out.row.size() != kSongDataTable.columnCount) {
        out.problem = QStringLiteral("its row does not have the book's columns");
        out.row.clear();
        return out;
    }
    // The stored songNo cell must be the id's number in decimal. For an entry ending in 000042,
    // the cell's bytes must be "42".
    const int noColumn = columnIndex("songNo");
    if (!out.row.isEmpty() && out.row[noColumn].bytes != QByteArray::number(out.songNo)) {
        out.problem = QStringLiteral("its row names another number");
        out.row.clear();
        return out;
    }
    // An entry has an extension only when that field is present and non-empty; a song with no
    // extension row writes no such field.
    const QString extension = f.value(QStringLiteral("extension"));
    out.hasExtension = !extension.isEmpty();
    if (out.hasExtension)
        out.extension = decodeCell(extension);
    out.when = stampTime(when);
    return out;
}

// ---- The move into the trash ------------------------------------------------------------------

struct TrashStatements {
    // Two reads prepared once and reused for every song of a run. Each is reset before it is bound
    // and again after it is read, so neither keeps a read open between songs.
    DbStatement row, extension;
    TrashStatements(sqlite3 *db)
        : row(db, selectRowSql()),
          extension(db, "select Extension from ORV_Extension where songNo = ?1;") {}
};

TrashStatements *newTrashStatements(sqlite3 *db) {
    return new TrashStatements(db);
}

void deleteTrashStatements(TrashStatements *st) {
    delete st;
}

// Writes song.txt first, then renames the files into the entry, the header first. A failure before
// any file moves leaves a reason naming the entry in kept. A file that cannot move leaves its own
// reason, and takeBack then returns the files already moved. The rows are never deleted here.
// Returns true when every file is in the entry or was missing. stopped must point somewhere when
// the test seam is active.
bool moveIntoTrash(TrashStatements &st, const QString &root, const QString &id, int songNo,
                   int songType, bool flushed, QVector<SongFileKept> *kept, bool *stopped) {
    const QString entry = entryPath(root, id);
    const auto failAll = [&](const QString &why) {
        if (kept)
            kept->append({entry, why});
        return false;
    };
    // The song's rows as the book holds them.
    Fields f{{QStringLiteral("op"), QStringLiteral("trash")},
             {QStringLiteral("no"), QString::number(songNo)},
             {QStringLiteral("type"), QString::number(songType)}};
    // The statement may still hold the row of the previous song of the run.
    st.row.reset();
    if (!st.row.prepared() || !st.row.bind(1, songNo))
        return failAll(QStringLiteral("the song's row could not be read"));
    const DbStep rowStep = st.row.next();
    if (rowStep == DbStep::Error)
        return failAll(QStringLiteral("the song's row could not be read"));
    // When there is no row, no "cells" field is written, and the entry holds files only.
    if (rowStep == DbStep::Row) {
        QStringList cells;
        for (int i = 0; i < kSongDataTable.columnCount; ++i)
            cells << encodeCell(readCell(st.row.get(), i));
        f.insert(QStringLiteral("cells"), cells.join(QLatin1Char(',')));
    }
    st.row.reset();
    st.extension.reset();
    if (!st.extension.prepared() || !st.extension.bind(1, songNo))
        return failAll(QStringLiteral("the song's extension row could not be read"));
    const DbStep extStep = st.extension.next();
    if (extStep == DbStep::Error)
        return failAll(QStringLiteral("the song's extension row could not be read"));
    if (extStep == DbStep::Row)
        f.insert(QStringLiteral("extension"), encodeCell(readCell(st.extension.get(), 0)));
    st.extension.reset();

    // The entry's folder is new: an entry of this id is never written over.
    if (pf_mkdir(wide(entry)) != 0) {
        // Making the entry is tried once before the trash folder is made, which saves a mkpath per
        // song. A second failure ends the move before anything is written.
        if (!QDir().mkpath(trashFolder(root)) || pf_mkdir(wide(entry)) != 0)
            return failAll(QStringLiteral("the trash folder could not be made"));
    }
    // The entry is new, so its song.txt is made new; it ends in its end
    // line, and one cut by a kill lacks it and counts as never written.
    {
        QFile file(entry + QLatin1Char('/') + QLatin1String(kSongText));
        const QByteArray block = blockText(f);
        // NewOnly makes the open fail if a song.txt is already there. The file is flushed to disk
        // only when flushed is set; a run passes false.
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                             file.write(block) == block.size() && file.flush() &&
                             (!flushed || durable_FlushFile(file));
        file.close();
        if (!written) {
            removeEntryLeftovers(entry);
            return failAll(QStringLiteral("the song's rows could not be written into the trash"));
        }
    }
    // Stopping here leaves a whole song.txt with every file still in place, which the next open
    // finishes as a move.
    if (stopHere()) {
        *stopped = true;
        return false;
    }
    // The header (last of the song's files) goes first, as when a song is
    // removed: no header is ever in place without its data.
    const QStringList files = songchange_FilesOf(root, songNo, songType);
    // Walks from the last file to the first, so the header moves before the data.
    for (int i = files.size() - 1; i >= 0; --i) {
        const QString from = actualName(files[i]);
        const pf_char *w = wide(from);
        QString why;
        if (!pf_exists(w)) {
            // The name is missing, but a name differing only in letter case exists. Moving it
            // could pick the wrong file, so the move is refused.
            if (!pf_existsAnyCase(w))
                continue; // missing counts as moved
            why = QStringLiteral("several files differ only in letter case");
        } else if (pf_isDir(w)) {
            why = QStringLiteral("a folder is in the place of the file");
        } else if (pf_rename(w, wide(entry + QLatin1Char('/') + QFileInfo(files[i]).fileName())) !=
                   0) {
            why = QString::fromLocal8Bit(pf_lastErrorText().c_str());
        }
        if (!why.isEmpty()) {
            if (kept)
                kept->append({from, why});
            takeBack(root, entry, songNo, songType);
            return false;
        }
        if (stopHere()) {
            *stopped = true;
            return false;
        }
    }
    // Makes the renames into the entry durable. This is skipped for runs, which pass false.
    if (flushed)
        durable_FlushFolder(entry);
    return true;
}

// Moves whatever files a move left in place, the header first. A file already gone is skipped. A
// destination that already exists, or a failed rename, returns false at once, so nothing in the
// entry is replaced.
bool finishIntoTrash(const QString &root, const QString &id, int songNo, int songType) {
    const QString entry = entryPath(root, id);
    const QStringList files = songchange_FilesOf(root, songNo, songType);
    for (int i = files.size() - 1; i >= 0; --i) {
        const QString from = actualName(files[i]);
        const QString to = entry + QLatin1Char('/') + QFileInfo(files[i]).fileName();
        if (!pf_exists(wide(from)))
            continue;
        if (pf_exists(wide(to)) || pf_rename(wide(from), wide(to)) != 0)
            return false;
    }
    return true;
}

} // namespace change

using namespace change;

// ---- A run of moves ---------------------------------------------------------------------------

struct SongTrashRun::Statements : TrashStatements {
    using TrashStatements::TrashStatements;
};

// One stamp serves the whole run, so every entry of a run shares its <when>, and their ids differ
// only in the number.
SongTrashRun::SongTrashRun(sqlite3 *db, QString root)
    : root_(std::move(root)), when_(trashStamp()), st_(new Statements(db)) {}

SongTrashRun::~SongTrashRun() {
    delete st_;
}

// Clamps both bounds into 1..999999 and keeps last no smaller than first. For example, (0, -5)
// becomes 1..1, and (500, 20) becomes 500..500. beginRange and endRange must receive the same pair
// to name the same record.
static QString rangeName(int first, int last) {
    const int from = qBound(1, first, 999999);
    return recordName(from, qMax(from, qBound(1, last, 999999)));
}

// Makes the trash folder before the record, so the moves that follow find it. The record stores
// the same clamped bounds and the run's stamp. A test seam stop right after the write returns
// false, so nothing moves.
bool SongTrashRun::beginRange(int first, int last) {
    const int from = qBound(1, first, 999999), to = qBound(1, last, 999999);
    if (!QDir().mkpath(trashFolder(root_)))
        return false;
    return writeRecord(root_, rangeName(first, last),
                       {{QStringLiteral("op"), QStringLiteral("range")},
                        {QStringLiteral("no"), QString::number(from)},
                        {QStringLiteral("last"), QString::number(qMax(from, to))},
                        {QStringLiteral("trash"), when_}}) &&
           !stopHere();
}

void SongTrashRun::endRange(int first, int last) {
    // A stop here keeps the range's record, which the next open then settles.
    if (stopHere())
        return;
    removeRecord(root_, rangeName(first, last));
}

// Moves without flushing each song. Unlike moveIntoTrash, stopped may be null here.
bool SongTrashRun::moveFiles(int songNo, int songType, QVector<SongFileKept> *kept, bool *stopped) {
    bool stop = false;
    const bool moved =
        moveIntoTrash(*st_, root_, entryId(when_, songNo), songNo, songType, false, kept, &stop);
    if (stopped)
        *stopped = stop;
    return moved;
}

// ---- Listing and emptying ---------------------------------------------------------------------

QVector<TrashEntry> songtrash_List(const QString &root) {
    QVector<TrashEntry> out;
    const QDir folder(trashFolder(root));
    if (!folder.exists())
        return out;
    // Sorted by name. Since every id starts with its stamp, that is also oldest first, and entries
    // with the same stamp follow in number order. Names not in id form, such as the ".gone"
    // folders, are skipped.
    for (const QString &id : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!parseEntryId(id, nullptr, nullptr))
            continue;
        const TrashSong song = readSongText(root, id);
        TrashEntry e;
        e.id = id;
        QString when;
        // The id is parsed again because readSongText returns early on a problem without setting
        // when. An entry that cannot be restored still shows its time and number.
        parseEntryId(id, &when, &e.songNo);
        e.when = stampTime(when);
        e.songType = song.songType;
        e.title = cellText(song.row, "Index_Title");
        e.singer = cellText(song.row, "Index_Singer");
        e.problem = song.problem;
        // Counts only the entry's top-level files, excluding song.txt and symbolic links.
        const QDir entry(folder.filePath(id));
        for (const QFileInfo &file : entry.entryInfoList(QDir::Files | QDir::Hidden))
            if (!file.isSymLink() && file.fileName() != QLatin1String(kSongText))
                e.size += file.size();
        out << e;
    }
    return out;
}

qint64 songtrash_Size(const QString &root) {
    qint64 size = 0;
    // Counts every non-link file below the trash, including song.txt files and leftover ".gone"
    // folders, so it can exceed the sum of the listed sizes.
    QDirIterator it(trashFolder(root), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            size += it.fileInfo().size();
    }
    return size;
}

// A link at the path is removed as a link, and what it points to is left alone. Subfolders that
// are not links are emptied first. Single failed removals are passed over; the result is only
// whether the folder itself went.
static bool removeFolderFiles(const QString &path) {
    QDir folder(path);
    if (QFileInfo(path).isSymLink())
        return QFile::remove(path);
    for (const QFileInfo &file : folder.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                      QDir::System | QDir::NoDotAndDotDot)) {
        if (file.isDir() && !file.isSymLink())
            removeFolderFiles(file.filePath());
        else
            QFile::remove(file.filePath());
    }
    return QDir().rmdir(path);
}

QStringList songtrash_Empty(const QString &root, const QStringList &ids) {
    QStringList out;
    const QString trash = trashFolder(root);
    for (const QString &id : ids) {
        // An id that is not in id form, or has no folder, is passed over and left out of the
        // result.
        if (!parseEntryId(id, nullptr, nullptr) || !QFileInfo(entryPath(root, id)).isDir())
            continue;
        // Out of the ids first: a kill while its files go leaves no entry
        // that looks whole.
        const QString gone = entryPath(root, id) + QLatin1String(kGone);
        if (pf_rename(wide(entryPath(root, id)), wide(gone)) != 0)
            continue;
        // The id counts as removed once the rename succeeds, even if some of its files stay in the
        // ".gone" folder.
        removeFolderFiles(gone);
        out << id;
    }
    // What earlier emptying left behind.
    for (const QString &name : QDir(trash).entryList({QStringLiteral("*") + QLatin1String(kGone)},
                                                     QDir::Dirs | QDir::NoDotAndDotDot))
        removeFolderFiles(trash + QLatin1Char('/') + name);
    return out;
}

QStringList songtrash_EmptyOlderThan(const QString &root, const QDateTime &before) {
    QStringList ids;
    for (const TrashEntry &e : songtrash_List(root))
        if (!before.isValid() || e.when < before)
            ids << e.id;
    return songtrash_Empty(root, ids);
}

QVector<TrashEntry> songtrash_MakeRoom(const QString &root, qint64 needed,
                                       std::function<qint64()> freeBytes) {
    // By default, free space is measured through QStorageInfo, refreshed on each call. An invalid
    // volume reads as 0, and then every entry is emptied.
    if (!freeBytes)
        freeBytes = [root] {
            QStorageInfo disk(root);
            disk.refresh();
            return disk.isValid() ? disk.bytesAvailable() : qint64(0);
        };
    QVector<TrashEntry> out;
    // Free space is checked before anything is removed and again after each entry. For example,
    // with 10 MB needed, 4 MB free and the oldest entries holding 3 MB and 5 MB, two entries go (7
    // MB, then 12 MB) and the loop stops.
    if (freeBytes() >= needed)
        return out;
    for (const TrashEntry &e : songtrash_List(root)) {
        // An entry that could not be renamed out of the ids is skipped and not reported.
        if (songtrash_Empty(root, {e.id}).isEmpty())
            continue;
        out << e;
        if (freeBytes() >= needed)
            break;
    }
    return out;
}

// ---- Restore ----------------------------------------------------------------------------------

TrashRestore songtrash_Restore(sqlite3 *db, const QString &root, const QString &id, int asNo) {
    // Checks the entry, the number and the files, each before anything changes. Only then does it
    // write the record and move the data, then the header, then enter the rows, and finally remove
    // the entry and the record.
    TrashRestore out;
    int original = 0;
    if (!parseEntryId(id, nullptr, &original) || !QFileInfo(entryPath(root, id)).isDir()) {
        out.status = TrashRestore::NoEntry;
        return out;
    }
    const TrashSong song = readSongText(root, id);
    if (!song.problem.isEmpty()) {
        out.status = TrashRestore::NotUsable;
        out.problem = song.problem;
        return out;
    }
    const int target = asNo > 0 ? asNo : original;
    out.songNo = target;
    // An asNo out of range is reported as Taken, with a message naming the number.
    if (!validNo(target)) {
        out.status = TrashRestore::Taken;
        out.problem = QStringLiteral("%1 is not one of 1..999999").arg(target);
        return out;
    }
    const BookRow row = readRow(db, target);
    if (row.failed) {
        out.status = TrashRestore::NothingDone;
        out.problem = QStringLiteral("the book could not be read");
        return out;
    }
    // The number counts as taken if it has a book row or any song file, so a restore never writes
    // over anything.
    if (row.found || numberHasFiles(root, target)) {
        out.status = TrashRestore::Taken;
        out.problem = QStringLiteral("song %1 is taken").arg(target);
        return out;
    }
    const QString entry = entryPath(root, id);
    // The files in the entry keep the original number's names, whatever the target is.
    const QString entryBmv = entry + QLatin1Char('/') + digits(original) + QStringLiteral(".BMV");
    const QString entryOrv = entry + QLatin1Char('/') + digits(original) + QStringLiteral(".ORV");
    const bool hasData = pf_exists(wide(entryBmv)), hasHeader = pf_exists(wide(entryOrv));
    for (const QString &file : {entryBmv, entryOrv})
        if (QFileInfo(file).isSymLink() || (pf_exists(wide(file)) && pf_isDir(wide(file)))) {
            out.status = TrashRestore::NotUsable;
            out.problem = QStringLiteral("%1 is not a song file").arg(QFileInfo(file).fileName());
            return out;
        }
    // A song with no header can go back under any number. A song with a header can be renumbered
    // only when it is CDG, because that container is rewritten below.
    if (target != original && hasHeader && song.songType != kSongTypeCdg) {
        out.status = TrashRestore::NotRenumbered;
        return out;
    }
    const QString record = recordName(target);
    if (!writeRecord(root, record,
                     {{QStringLiteral("op"), QStringLiteral("restore")},
                      {QStringLiteral("no"), QString::number(target)},
                      {QStringLiteral("entry"), id}})) {
        out.status = TrashRestore::NothingDone;
        out.problem = QStringLiteral("the change record could not be written");
        return out;
    }
    // A stop here leaves only the record; the next open finds nothing in place and undoes it.
    if (stopHere())
        return out;
    const QString bmv = bmvOf(root, target), orv = orvOf(root, target);
    // Returns the data to the entry only if it had left and the entry has no copy. It also removes
    // any temporary file at the header's place and removes the record, so the entry is whole again
    // and the number is free.
    const auto undo = [&](const QString &why) {
        if (hasData && present(bmv) && !pf_exists(wide(entryBmv)))
            pf_rename(wide(bmv), wide(entryBmv));
        pf_remove(wide(tempOf(orv)));
        removeRecord(root, record);
        out.status = TrashRestore::MoveFailed;
        out.problem = why;
        return out;
    };
    // The data first, the header last, never replacing a file.
    if (hasData) {
        // The song folder may not exist yet when the number's folder held no songs.
        QDir().mkpath(QFileInfo(bmv).path());
        if (pf_rename(wide(entryBmv), wide(bmv)) != 0)
            return undo(QStringLiteral("%1 could not be moved back: %2")
                            .arg(bmv, QString::fromLocal8Bit(pf_lastErrorText().c_str())));
        if (stopHere())
            return out;
    }
    if (hasHeader) {
        QDir().mkpath(QFileInfo(orv).path());
        int moved = 0;
        if (target == original) {
            moved = pf_rename(wide(entryOrv), wide(orv));
        } else {
            // A CDG container carries its number and is scrambled with it:
            // it is written anew for the new one.
            SongEditRequest edit;
            // Zeroing the whole request leaves unset fields zero. Because strncpy is given one
            // byte less than each field, the last byte stays zero, and a title longer than the
            // field is cut short.
            std::memset(&edit, 0, sizeof edit);
            edit.oldSongNo = original;
            edit.newSongNo = target;
            edit.songType = song.songType;
            edit.nationalCode = cellText(song.row, "National_Code").toInt();
            const QByteArray title = cellText(song.row, "Index_Title").toUtf8();
            const QByteArray singer = cellText(song.row, "Index_Singer").toUtf8();
            std::strncpy(edit.title, title.constData(), sizeof edit.title - 1);
            std::strncpy(edit.singer, singer.constData(), sizeof edit.singer - 1);
            moved = cdg_Edit(&edit, entryOrv.toUtf8().constData(), orv.toUtf8().constData());
        }
        if (moved != 0)
            return undo(QStringLiteral("%1 could not be put back").arg(orv));
        if (stopHere())
            return out;
    }
    if (!song.row.isEmpty()) {
        SongCopyAsIs copy;
        copy.songNo = target;
        copy.row = song.row;
        // The stored songNo cell is rewritten to the target. An entry of 42 restored as 77 enters
        // its row with songNo "77".
        copy.row[columnIndex("songNo")].bytes = QByteArray::number(target);
        copy.hasExtension = song.hasExtension;
        copy.extension = song.extension;
        if (!inTransaction(db, [&] { return enterRowAsIs(db, copy); })) {
            // The files stay in place. The record still names the entry, and the next open enters
            // the row.
            out.status = TrashRestore::RowNotEntered; // the record stays
            return out;
        }
        if (stopHere())
            return out;
    }
    // The entry is removed only after the rows are in, and the record goes last.
    removeFolderFiles(entry);
    removeRecord(root, record);
    return out;
}

namespace change {

// Settles a restore cut short, judging by which files are in place. Finished means the rows are in
// and the entry is gone. Undone means the data is back in the entry and the header's temporary
// file is removed. Failed means the book could not be read or written, a rename failed, or a
// song.txt that cannot be read is still present.
Recovered recoverRestore(sqlite3 *db, const QString &root, const Fields &f) {
    const int target = field(f, "no");
    const QString id = f.value(QStringLiteral("entry"));
    int original = 0;
    parseEntryId(id, nullptr, &original);
    const QString entry = entryPath(root, id);
    const TrashSong song = readSongText(root, id);
    const QString bmv = bmvOf(root, target), orv = orvOf(root, target);
    const QString entryBmv = entry + QLatin1Char('/') + digits(original) + QStringLiteral(".BMV");
    const QString entryOrv = entry + QLatin1Char('/') + digits(original) + QStringLiteral(".ORV");
    // The header is the last move: once it is in place the song is back.
    const bool hasHeader = song.problem.isEmpty()
                               ? song.songType == kSongTypeCdg || song.songType == kSongTypeVideo
                               : present(orv);
    // A header renumbered on its way back (a CDG container under another
    // number) is written anew: it is back once in place under the new
    // number, even while the entry still holds the old one.
    const bool back =
        hasHeader ? present(orv) && (!pf_exists(wide(entryOrv)) || headerNumber(orv) == target)
                  : present(bmv) && !pf_exists(wide(entryBmv));
    // The row is entered only if the book lacks it, so running this twice adds no second row.
    if (back) {
        if (!song.row.isEmpty()) {
            const BookRow row = readRow(db, target);
            if (row.failed)
                return Recovered::Failed;
            if (!row.found) {
                SongCopyAsIs copy;
                copy.songNo = target;
                copy.row = song.row;
                copy.row[columnIndex("songNo")].bytes = QByteArray::number(target);
                copy.hasExtension = song.hasExtension;
                copy.extension = song.extension;
                if (!inTransaction(db, [&] { return enterRowAsIs(db, copy); }))
                    return Recovered::Failed;
            }
        } else if (!song.problem.isEmpty() &&
                   pf_exists(wide(entry + QLatin1Char('/') + QLatin1String(kSongText)))) {
            return Recovered::Failed;
        }
        // A song.txt gone with the files back: the entry's removal had
        // begun, which comes only after the rows were entered.
        removeFolderFiles(entry);
        return Recovered::Finished;
    }
    // Not back: the data returns to the entry, the header's temporary goes.
    if (present(bmv) && !pf_exists(wide(entryBmv)) && QFileInfo(entry).isDir() &&
        pf_rename(wide(actualName(bmv)), wide(entryBmv)) != 0)
        return Recovered::Failed;
    pf_remove(wide(tempOf(orv)));
    return Recovered::Undone;
}

} // namespace change

// ---- Restore of many ------------------------------------------------------------------------

QVector<TrashRestore> songtrash_RestoreMany(sqlite3 *db, const QString &root,
                                            const QStringList &ids) {
    // Every slot starts as Restored and keeps that status unless a check or a step below changes
    // it.
    QVector<TrashRestore> out(ids.size());
    // A group's record left by an earlier change is never written over: the
    // songs then go back one by one.
    if (ids.size() < 2 ||
        QFileInfo::exists(changesFolder(root) + QLatin1Char('/') + QLatin1String(kGroupRecord))) {
        for (int i = 0; i < ids.size(); ++i)
            out[i] = songtrash_Restore(db, root, ids[i]);
        return out;
    }
    // index points into out. hasData and hasHeader are fixed when the song is planned and later
    // decide which files move.
    struct Planned {
        int index;
        int songNo;
        TrashSong song;
        QString entry;
        bool hasData, hasHeader;
    };
    QVector<Planned> plan;
    QVector<Fields> entries;
    // Numbers already planned in this call. A second entry of the same number is refused as Taken,
    // even though the book does not have it yet.
    QSet<int> named;
    // The rows are read in one read transaction, not a lock taken and let
    // go for each song.
    DbTransaction reading(db);
    DbStatement rowSt(db, kReadRowSql);
    // Whether a number has files: a name missing in its own letter case is
    // looked for among the folder's names, each folder listed once.
    QHash<QString, QSet<QString>> folders;
    // The exact name is checked first. Otherwise the folder is listed once, its names are
    // lowercased and cached, and the name is looked up in lowercase, so "000042.orv" counts for
    // "000042.ORV". A missing folder lists no names, so nothing is found in it.
    const auto presentAnyCase = [&](const QString &path) {
        if (pf_exists(wide(path)))
            return true;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = path.left(slash);
        auto names = folders.find(folder);
        if (names == folders.end()) {
            QSet<QString> lower;
            for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                              QDir::System | QDir::NoDotAndDotDot))
                lower.insert(name.toLower());
            names = folders.insert(folder, lower);
        }
        return names->contains(path.mid(slash + 1).toLower());
    };
    for (int i = 0; i < ids.size(); ++i) {
        TrashRestore &r = out[i];
        int n = 0;
        if (!parseEntryId(ids[i], nullptr, &n) || !QFileInfo(entryPath(root, ids[i])).isDir()) {
            r.status = TrashRestore::NoEntry;
            continue;
        }
        r.songNo = n;
        TrashSong song = readSongText(root, ids[i]);
        if (!song.problem.isEmpty()) {
            r.status = TrashRestore::NotUsable;
            r.problem = song.problem;
            continue;
        }
        const BookRow row = readRow(rowSt, n);
        if (row.failed) {
            r.status = TrashRestore::NothingDone;
            r.problem = QStringLiteral("the book could not be read");
            continue;
        }
        if (row.found || named.contains(n) || presentAnyCase(orvOf(root, n)) ||
            presentAnyCase(bmvOf(root, n))) {
            r.status = TrashRestore::Taken;
            r.problem = QStringLiteral("song %1 is taken").arg(n);
            continue;
        }
        const QString entry = entryPath(root, ids[i]);
        // Named by the entry's own number: many restores go back under their own numbers only, so
        // no header is rewritten.
        const QString data = entry + QLatin1Char('/') + digits(n) + QStringLiteral(".BMV");
        const QString header = entry + QLatin1Char('/') + digits(n) + QStringLiteral(".ORV");
        bool links = false;
        for (const QString &file : {data, header})
            links = links || QFileInfo(file).isSymLink() ||
                    (pf_exists(wide(file)) && pf_isDir(wide(file)));
        if (links) {
            r.status = TrashRestore::NotUsable;
            r.problem = QStringLiteral("its files are not song files");
            continue;
        }
        named.insert(n);
        plan.append({i, n, song, entry, pf_exists(wide(data)), pf_exists(wide(header))});
        entries.append({{QStringLiteral("op"), QStringLiteral("restore")},
                        {QStringLiteral("no"), QString::number(n)},
                        {QStringLiteral("entry"), ids[i]}});
    }
    // The read transaction ends before any file moves or record is written.
    reading.commit();
    if (plan.isEmpty())
        return out;
    // One record for all: each entry is settled alone, as a single restore's.
    if (!writeGroupRecord(root, entries)) {
        for (const Planned &p : plan) {
            out[p.index].status = TrashRestore::NothingDone;
            out[p.index].problem = QStringLiteral("the change record could not be written");
        }
        return out;
    }
    if (stopHere())
        return out;
    QVector<const Planned *> moved;
    for (const Planned &p : plan) {
        const QString bmv = bmvOf(root, p.songNo), orv = orvOf(root, p.songNo);
        const QString data = p.entry + QLatin1Char('/') + digits(p.songNo) + QStringLiteral(".BMV");
        const QString header =
            p.entry + QLatin1Char('/') + digits(p.songNo) + QStringLiteral(".ORV");
        // The song folders are made only when a move finds them missing.
        const auto moveBack = [](const QString &from, const QString &to) {
            if (pf_rename(wide(from), wide(to)) == 0)
                return true;
            return !pf_exists(wide(to)) && QDir().mkpath(QFileInfo(to).path()) &&
                   pf_rename(wide(from), wide(to)) == 0;
        };
        bool ok = true;
        if (p.hasData)
            ok = moveBack(data, bmv);
        if (ok && p.hasHeader) {
            ok = moveBack(header, orv);
            // The header could not go back, so the data returns to the entry and the entry is
            // whole again. The other songs still go on.
            if (!ok && p.hasData)
                pf_rename(wide(bmv), wide(data));
        }
        if (!ok) {
            out[p.index].status = TrashRestore::MoveFailed;
            out[p.index].problem = QStringLiteral("song %1 could not be moved back: %2")
                                       .arg(p.songNo)
                                       .arg(QString::fromLocal8Bit(pf_lastErrorText().c_str()));
            continue;
        }
        moved << &p;
        if (stopHere())
            return out;
    }
    // Only songs whose files moved have their rows entered. Their songNo cells already name their
    // numbers, as readSongText checked. A false from any song ends the loop and is passed to
    // inTransaction.
    const bool entered = inTransaction(db, [&] {
        for (const Planned *p : moved) {
            if (p->song.row.isEmpty())
                continue;
            SongCopyAsIs copy;
            copy.songNo = p->songNo;
            copy.row = p->song.row;
            copy.hasExtension = p->song.hasExtension;
            copy.extension = p->song.extension;
            if (!enterRowAsIs(db, copy))
                return false;
        }
        return true;
    });
    if (!entered) {
        // The record stays: the next open enters the rows.
        for (const Planned *p : moved)
            out[p->index].status = TrashRestore::RowNotEntered;
        return out;
    }
    if (stopHere())
        return out;
    // song.txt goes first, then the folder. A folder that does not go because it still holds
    // something is emptied in full. The group record goes last.
    for (const Planned *p : moved) {
        pf_remove(wide(p->entry + QLatin1Char('/') + QLatin1String(kSongText)));
        if (!QDir().rmdir(p->entry))
            removeFolderFiles(p->entry);
    }
    removeRecord(root, QLatin1String(kGroupRecord));
    return out;
}
