#include "songchange.h"

#include "core_lock.h"
#include "db_statement.h"
#include "db_store.h"
#include "durable.h"
#include "pf_diag.h"
#include "songchange_internal.h"
#include "songdata.h"
#include "songfile_ops.h"
#include "transfer.h"
#include "worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <mutex>
#include <sqlite3.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

const char kChangesFolder[] = "KARAOKE/Changes";

namespace {

// ---- Test seam ----------------------------------------------------------------

std::mutex seamLock;
std::function<bool(int)> seam;
std::atomic<int> stepCount{0};

// Counts one step of the change in progress; true when the test seam ends
// the change here.
bool stopHere() {
    std::lock_guard<std::mutex> lock(seamLock);
    if (!seam)
        return false;
    return seam(++stepCount);
}

// ---- Paths ------------------------------------------------------------------------

bool validNo(qint64 n) {
    return n >= 1 && n <= 999999;
}

QString withSlash(const QString &root) {
    if (root.isEmpty() || root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\')))
        return root;
    return root + QLatin1Char('/');
}

QString deviceRoot() {
    return QString::fromStdString(songfile_DeviceRoot());
}

QString numberFolders(int songNo, int levels) {
    char chain[64] = {0};
    path_NumberFolders(songNo, levels, chain, sizeof chain);
    return QString::fromLatin1(chain);
}

QString digits(int songNo) {
    return QString::fromLatin1(num_Digits(songNo, 6));
}

QString orvOf(const QString &root, int songNo) {
    return withSlash(root) + QStringLiteral("SONG") + numberFolders(songNo, 6) + QLatin1Char('/') +
           digits(songNo) + QStringLiteral(".ORV");
}

QString bmvOf(const QString &root, int songNo) {
    return withSlash(root) + QStringLiteral("MTV") + QString::number(songNo / 100000) +
           numberFolders(songNo, 5) + QLatin1Char('/') + digits(songNo) + QStringLiteral(".BMV");
}

QString tempOf(const QString &path) {
    return path + QLatin1String(kCopyTempSuffix);
}

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

bool present(const QString &path) {
    return pf_existsAnyCase(wide(path));
}

// The names in the folder of `path` that differ from its own only in letter case.
QStringList caseVariants(const QString &path) {
    const QFileInfo info(path);
    QDir folder = info.dir();
    QStringList out;
    for (const QString &name :
         folder.entryList({info.fileName()},
                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        out << folder.filePath(name);
    return out;
}

// The file as it lies on the disk: its own name, or the one name in its folder
// that differs only in letter case (as Windows finds it). The path itself
// when there is none or more than one.
QString actualName(const QString &path) {
    if (pf_exists(wide(path)))
        return path;
    const QStringList variants = caseVariants(path);
    return variants.size() == 1 ? variants.first() : path;
}

void fail(QVector<SongFileKept> *kept, const QString &path, const QString &reason) {
    if (kept)
        kept->append({path, reason});
}

// One file: gone afterwards (or never there) is success.
bool removeOne(const QString &path, QVector<SongFileKept> *kept) {
    const pf_char *w = wide(path);
    if (!pf_exists(w)) {
        if (!pf_existsAnyCase(w))
            return true;
        const QStringList variants = caseVariants(path);
        if (variants.size() == 1 && variants.first() != path)
            return removeOne(variants.first(), kept);
        fail(kept, path, QStringLiteral("several files differ only in letter case"));
        return false;
    }
    QString reason;
    if (pf_isDir(w))
        reason = QStringLiteral("a folder is in the place of the file");
    else if (pf_remove(w) == 0)
        return true;
    else
        reason = QString::fromLocal8Bit(pf_lastErrorText().c_str());
    fail(kept, path, reason);
    return false;
}

bool numberHasFiles(const QString &root, int songNo) {
    return present(orvOf(root, songNo)) || present(bmvOf(root, songNo));
}

// ---- Intent records ----------------------------------------------------------------

using Fields = QMap<QString, QString>;

QString changesFolder(const QString &root) {
    return withSlash(root) + QLatin1String(kChangesFolder);
}

QString recordName(int songNo, int secondNo = 0) {
    QString name = digits(songNo);
    if (secondNo > 0)
        name += QLatin1Char('-') + digits(secondNo);
    return name + QStringLiteral(".chg");
}

QByteArray recordText(const Fields &fields) {
    QByteArray text;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        text += it.key().toUtf8() + '=' + QUrl::toPercentEncoding(it.value()) + '\n';
    return text;
}

Fields parseRecord(const QByteArray &text) {
    Fields fields;
    for (const QByteArray &line : text.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            fields.insert(QString::fromUtf8(line.left(eq)),
                          QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(eq + 1))));
    }
    return fields;
}

// Writes the record and flushes it to the disk before the change's first move.
bool writeRecord(const QString &root, const QString &name, const Fields &fields,
                 bool flushed = true) {
    const QString folder = changesFolder(root);
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray text = recordText(fields);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok =
        file.write(text) == text.size() && file.flush() && (!flushed || durable_FlushFile(file));
    file.close();
    if (!ok)
        file.remove();
    return ok;
}

bool readRecord(const QString &path, Fields *fields) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *fields = parseRecord(file.readAll());
    return fields->contains(QStringLiteral("op"));
}

void removeRecord(const QString &root, const QString &name) {
    QFile::remove(changesFolder(root) + QLatin1Char('/') + name);
}

// ---- The record of a group ------------------------------------------------------------
//
// "op=group", then one block per change, each a blank line and the change's
// own "key=value" lines.

const char kGroupRecord[] = "group.chg";

// Writes (or writes anew) a record of many changes: complete under a
// temporary name and flushed, then moved over the record's name, then the
// folder flushed. A kill leaves the old record or the new one, never a part.
bool writeWhole(const QString &root, const QString &name, const QByteArray &text) {
    const QString folder = changesFolder(root);
    if (!QDir().mkpath(folder))
        return false;
    const QString path = folder + QLatin1Char('/') + name;
    const QString temp = path + QStringLiteral(".new");
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(text) == text.size() && file.flush() && durable_FlushFile(file);
    file.close();
    if (!written || pf_replace(wide(temp), wide(path)) != 0) {
        QFile::remove(temp);
        return false;
    }
    return durable_FlushFolder(folder);
}

// The group's record.
bool writeGroupRecord(const QString &root, const QVector<Fields> &entries) {
    QByteArray text = "op=group\n";
    for (const Fields &entry : entries)
        text += '\n' + recordText(entry);
    return writeWhole(root, QLatin1String(kGroupRecord), text);
}

// The entries of a group's record; false when it cannot be read.
bool readGroupRecord(const QString &path, QVector<Fields> *entries) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const int first = text.indexOf("\n\n");
    if (parseRecord(text.left(first < 0 ? text.size() : first)).value(QStringLiteral("op")) !=
        QLatin1String("group"))
        return false;
    if (first < 0)
        return true;
    int at = first + 2;
    while (at < text.size()) {
        int end = text.indexOf("\n\n", at);
        if (end < 0)
            end = text.size();
        const Fields entry = parseRecord(text.mid(at, end - at));
        if (!entry.contains(QStringLiteral("op")))
            return false;
        entries->append(entry);
        at = end + 2;
    }
    return true;
}

// ---- The log of many copies ----------------------------------------------------------
//
// "op=group", then per state of a copy a blank line, the copy's own
// "key=value" lines and "end=1": a block cut short (a power loss while it
// was written) has no end line and does not count.

const char kCopyLog[] = "copies.chg";

QByteArray copyLogBlock(const Fields &fields) {
    return '\n' + recordText(fields) + "end=1\n";
}

// The copies a log names, each by its last whole block, in the order of
// those blocks; false when it cannot be read.
bool readCopyLog(const QString &path, QVector<Fields> *entries) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    if (!text.startsWith("op=group\n"))
        return false;
    QVector<Fields> blocks;
    int at = 9;
    while (at < text.size()) {
        if (text.at(at) == '\n')
            ++at;
        int end = text.indexOf("\n\n", at);
        if (end < 0)
            end = text.size();
        const Fields entry = parseRecord(text.mid(at, end - at));
        if (entry.value(QStringLiteral("end")) == QLatin1String("1") &&
            entry.contains(QStringLiteral("op")))
            blocks << entry;
        at = end + 1;
    }
    const auto number = [](const Fields &f) { return f.value(QStringLiteral("no")).toInt(); };
    QHash<int, int> last;
    for (int i = 0; i < blocks.size(); ++i)
        last.insert(number(blocks[i]), i);
    for (int i = 0; i < blocks.size(); ++i)
        if (last.value(number(blocks[i])) == i)
            entries->append(blocks[i]);
    return true;
}

// Writes the log anew with the given copies (as writeWhole writes), or
// removes it when there are none.
bool writeCopyLog(const QString &root, const QVector<Fields> &entries) {
    const QString path = changesFolder(root) + QLatin1Char('/') + QLatin1String(kCopyLog);
    if (entries.isEmpty())
        return QFile::remove(path) || !QFile::exists(path);
    QByteArray text = "op=group\n";
    for (const Fields &entry : entries)
        text += copyLogBlock(entry);
    return writeWhole(root, QLatin1String(kCopyLog), text);
}

// ---- Rows ----------------------------------------------------------------------------

struct BookRow {
    bool failed = false;
    bool found = false;
    int songType = 0;
    int nationalCode = 12;
    QString title;
    QString singer;
};

const char kReadRowSql[] = "select SongType, Index_Title, Index_Singer, National_Code from "
                           "ORV_SongData where songNo = ?1;";

// The row of songNo through a statement prepared from kReadRowSql (kept
// across calls by a group).
BookRow readRow(DbStatement &st, int songNo) {
    BookRow row;
    st.reset();
    if (!st.prepared() || !st.bind(1, songNo)) {
        row.failed = true;
        return row;
    }
    switch (st.next()) {
    case DbStep::Row:
        row.found = true;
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
    st.reset();
    return row;
}

BookRow readRow(sqlite3 *db, int songNo) {
    DbStatement st(db, kReadRowSql);
    return readRow(st, songNo);
}

bool exec(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs `work` in a transaction (a savepoint when one is open already); true
// when it and the commit succeeded, else its work is rolled back.
template <typename Work> bool inTransaction(sqlite3 *db, Work work) {
    DbTransaction transaction(db);
    return transaction.began() && work() && transaction.commit();
}

// The row of oldNo takes newNo, with a video's extension row. A row already
// moved counts as moved.
bool moveRow(sqlite3 *db, int oldNo, int newNo) {
    const BookRow from = readRow(db, oldNo);
    const BookRow to = readRow(db, newNo);
    if (from.failed || to.failed)
        return false;
    if (!from.found)
        return to.found;
    if (to.found)
        return false;
    return inTransaction(db, [&] {
        DbStatement st(db, "UPDATE OR ABORT ORV_SongData SET songNo = ?1 WHERE songNo = ?2;");
        return st.prepared() && st.bind(1, newNo) && st.bind(2, oldNo) &&
               st.next() == DbStep::Done && db_MoveExtension(db, oldNo, newNo) == 0;
    });
}

QString firstCharacter(const QString &text) {
    if (text.isEmpty())
        return QString();
    return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
}

const char kUpdateTextsSql[] = "UPDATE ORV_SongData SET Index_Title = ?1, Index_Singer = ?2, "
                               "National_Code = ?3, Title_Inisial = ?4, Singer_Inisial = ?5 "
                               "WHERE songNo = ?6;";

bool updateTexts(DbStatement &st, int songNo, const QString &title, const QString &singer,
                 int nationalCode) {
    st.reset();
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

// The row of a copied song, as the import enters it.
bool enterCopiedRow(sqlite3 *db, int songNo, const QString &title, const QString &singer,
                    int nationalCode, int songType) {
    DbStatement st(db, "insert into ORV_SongData (songNo, Index_Title, Index_Singer, "
                       "National_Code, Title_Inisial, Singer_Inisial, Volume_Code, SongType, "
                       "Use_YN, Device) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'Y', '0001');");
    return st.prepared() && st.bind(1, songNo) && st.bindText(2, title) && st.bindText(3, singer) &&
           st.bindText(4, QString::asprintf("%04d", nationalCode)) &&
           st.bindText(5, songchange_ImportInitials(title)) &&
           st.bindText(6, songchange_ImportInitials(singer)) &&
           st.bindText(7, QString::number(kVolumeCode)) &&
           st.bindText(8, QString::asprintf("%04d", songType)) && st.next() == DbStep::Done;
}

int field(const Fields &fields, const char *key) {
    return fields.value(QLatin1String(key)).toInt();
}

// ---- The copy's connection ------------------------------------------------------------

std::mutex copyDbLock;
sqlite3 *copyDb = nullptr;

// ---- A copy of a song as another disk holds it ----------------------------------------------

QString encodeCell(const SongRowCell &cell) {
    return QString::number(cell.type) + QLatin1Char(':') +
           QString::fromLatin1(cell.bytes.toBase64());
}

SongRowCell decodeCell(const QString &text) {
    SongRowCell cell;
    const int colon = text.indexOf(QLatin1Char(':'));
    cell.type = text.left(colon).toInt();
    cell.bytes = QByteArray::fromBase64(text.mid(colon + 1).toLatin1());
    return cell;
}

// The record of a copy as it is. `staged`: the temporaries are still being
// written (the record then only says which number's temporaries they are).
Fields copyAsIsRecord(const SongCopyAsIs &copy, bool staged) {
    QStringList cells;
    for (const SongRowCell &cell : copy.row)
        cells << encodeCell(cell);
    Fields f = {
        {QStringLiteral("op"), QStringLiteral("copy")},
        {QStringLiteral("no"), QString::number(copy.songNo)},
        {QStringLiteral("data"), QString::number(copy.hasData ? 1 : 0)},
        {QStringLiteral("header"), QString::number(copy.hasHeader ? 1 : 0)},
        {QStringLiteral("cells"), cells.join(QLatin1Char(','))},
        {QStringLiteral("extension"), copy.hasExtension ? encodeCell(copy.extension) : QString()}};
    if (staged)
        f.insert(QStringLiteral("staged"), QStringLiteral("1"));
    return f;
}

SongCopyAsIs copyAsIsFromRecord(const Fields &f) {
    SongCopyAsIs copy;
    copy.songNo = field(f, "no");
    copy.hasData = field(f, "data") != 0;
    copy.hasHeader = field(f, "header") != 0;
    for (const QString &cell :
         f.value(QStringLiteral("cells")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        copy.row << decodeCell(cell);
    const QString extension = f.value(QStringLiteral("extension"));
    copy.hasExtension = !extension.isEmpty();
    if (copy.hasExtension)
        copy.extension = decodeCell(extension);
    return copy;
}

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
    DbStatement extension;
    if (copy.hasExtension) {
        extension.prepare(db, "INSERT INTO ORV_Extension (songNo, Extension) VALUES (?1, ?2);");
        if (!extension.prepared() || !extension.bind(1, copy.songNo) ||
            !bindRowCell(extension.get(), 2, copy.extension))
            return false;
    } else {
        extension.prepare(db, "DELETE FROM ORV_Extension WHERE songNo = ?1;");
        if (!extension.prepared() || !extension.bind(1, copy.songNo))
            return false;
    }
    return extension.step() == SQLITE_DONE;
}

void removeTemporaries(const QString &root, int songNo) {
    pf_remove(wide(tempOf(bmvOf(root, songNo))));
    pf_remove(wide(tempOf(orvOf(root, songNo))));
}

// The final moves of a copy as it is (data first, header last; each replaces
// the old song's file, found whatever its letter case), then the old song's
// file that the new one lacks. A temporary already moved is skipped, so
// recovery runs the same steps. *moved counts the moves made.
bool placeAsIs(const QString &root, const SongCopyAsIs &copy, int *moved, QString *problem,
               bool *stopped) {
    const QString bmv = bmvOf(root, copy.songNo), orv = orvOf(root, copy.songNo);
    const QString finals[2] = {bmv, orv};
    const bool has[2] = {copy.hasData, copy.hasHeader};
    for (int i = 0; i < 2; ++i) {
        const QString temp = tempOf(finals[i]);
        if (!has[i] || !pf_exists(wide(temp)))
            continue;
        const int failed = copy.fresh ? pf_rename(wide(temp), wide(finals[i]))
                                      : pf_replace(wide(temp), wide(actualName(finals[i])));
        if (failed != 0) {
            *problem = QStringLiteral("%1 could not be moved into place: %2")
                           .arg(finals[i], QString::fromLocal8Bit(pf_lastErrorText().c_str()));
            return false;
        }
        ++*moved;
        if (stopHere()) {
            *stopped = true;
            return false;
        }
    }
    // The old song's file that the new one lacks (a CDG song over a video
    // song: the old .BMV) goes once the new song is whole.
    for (int i = 0; i < 2; ++i) {
        if (has[i] || copy.fresh)
            continue;
        QVector<SongFileKept> kept;
        if (!removeOne(finals[i], &kept))
            *problem = QStringLiteral("%1 of the old song could not be removed: %2")
                           .arg(kept.value(0).path, kept.value(0).reason);
        if (stopHere()) {
            *stopped = true;
            return false;
        }
    }
    return (!copy.hasData || present(bmv)) && (!copy.hasHeader || present(orv));
}

// ---- Recovery of each kind of change ------------------------------------------------------

enum class Recovered { Finished, Undone, Failed };

// The check's quarantine folder, relative to the root: files that belong to
// no song go there instead of being removed.
const char kQuarantine[] = "KARAOKE/Quarantine";

// Moves a file to the same path below the quarantine folder, never replacing
// a file there (a taken name gets "(2)", "(3)", ... before its extension).
bool toQuarantine(const QString &root, const QString &path) {
    const QString from = actualName(path);
    const QString rel = QDir(root).relativeFilePath(from);
    const QString target = withSlash(root) + QLatin1String(kQuarantine) + QLatin1Char('/') + rel;
    if (!QDir().mkpath(QFileInfo(target).path()))
        return false;
    const int dot = target.lastIndexOf(QLatin1Char('.'));
    const int split = dot > target.lastIndexOf(QLatin1Char('/')) ? dot : target.size();
    for (int k = 1; k < 1000; ++k) {
        const QString to =
            k == 1 ? target
                   : target.left(split) + QStringLiteral("(%1)").arg(k) + target.mid(split);
        if (pf_rename(wide(from), wide(to)) == 0)
            return true;
        if (!pf_exists(wide(to)))
            return false;
    }
    return false;
}

// The number the header at `path` carries; 0 when it cannot be read.
int headerNumber(const QString &path) {
    SongFileContext context;
    std::memset(&context, 0, sizeof context);
    if (worker_ReadHeader(&context, actualName(path).toUtf8().constData()) != 0)
        return 0;
    return context.header.songNumber;
}

// A copy onto a free number (no files and no row when it began): its record
// was written once both temporaries were complete, so the song is finished
// when each file is in place or still under its temporary and the header
// names the number; the moves left are made (never replacing a file) and the
// row entered from the record, unless the copy's own row is in already.
// Otherwise the files of the number that are there go to the quarantine
// folder and the copy's own temporaries are removed.
Recovered recoverFreshCopy(sqlite3 *db, const QString &root, const Fields &f) {
    const int n = field(f, "no");
    const bool cdg = field(f, "type") == kSongTypeCdg;
    const QString orv = orvOf(root, n), bmv = bmvOf(root, n);
    const QString orvTemp = tempOf(orv), bmvTemp = tempOf(bmv);
    const auto there = [](const QString &file, const QString &temp) {
        return present(file) || pf_exists(wide(temp));
    };
    const BookRow row = readRow(db, n);
    if (row.failed)
        return Recovered::Failed;
    if (there(orv, orvTemp) && (cdg || there(bmv, bmvTemp))) {
        QDir().mkpath(QFileInfo(orv).path());
        if (!cdg && !present(bmv) && pf_rename(wide(bmvTemp), wide(bmv)) != 0)
            return Recovered::Failed;
        if (!present(orv) && pf_rename(wide(orvTemp), wide(orv)) != 0)
            return Recovered::Failed;
        if (headerNumber(orv) == n) {
            if (row.found)
                return Recovered::Finished;
            const QString ext = f.value(QStringLiteral("ext"));
            const bool entered = inTransaction(db, [&] {
                return enterCopiedRow(db, n, f.value(QStringLiteral("title")),
                                      f.value(QStringLiteral("singer")), field(f, "national"),
                                      cdg ? kSongTypeCdg : kSongTypeVideo) &&
                       (cdg || db_InsertExtension(db, n, ext.toUtf8().constData()) == 0);
            });
            return entered ? Recovered::Finished : Recovered::Failed;
        }
    }
    // Not a whole song of this number: nothing of it is removed but the
    // copy's own temporaries; a row of the number is left as it is.
    if (row.found)
        return Recovered::Failed;
    for (const QString &file : {bmv, orv})
        if (present(file) && !toQuarantine(root, file))
            return Recovered::Failed;
    pf_remove(wide(bmvTemp));
    pf_remove(wide(orvTemp));
    return Recovered::Undone;
}

Recovered recoverCopyAsIs(sqlite3 *db, const QString &root, const Fields &f) {
    const SongCopyAsIs copy = copyAsIsFromRecord(f);
    if (f.contains(QStringLiteral("staged"))) {
        // A kill while the temporaries were written: they go, the old song
        // was never touched.
        removeTemporaries(root, copy.songNo);
        return Recovered::Undone;
    }
    int moved = 0;
    QString problem;
    bool stopped = false;
    if (!placeAsIs(root, copy, &moved, &problem, &stopped))
        return Recovered::Failed;
    return inTransaction(db, [&] { return enterRowAsIs(db, copy); }) ? Recovered::Finished
                                                                     : Recovered::Failed;
}

Recovered recoverCopy(sqlite3 *db, const QString &root, const Fields &f) {
    if (f.contains(QStringLiteral("cells")))
        return recoverCopyAsIs(db, root, f);
    // Records of copies onto free numbers say so; older records were all
    // overwrites.
    if (f.value(QStringLiteral("overwrite"), QStringLiteral("1")) == QLatin1String("0"))
        return recoverFreshCopy(db, root, f);
    const int n = field(f, "no");
    const bool cdg = field(f, "type") == kSongTypeCdg;
    const QString orv = orvOf(root, n), bmv = bmvOf(root, n);
    // The record was written when both temporaries were complete: the moves
    // that did not happen are done now, in the copy's order.
    QDir().mkpath(QFileInfo(orv).path());
    if (!cdg && pf_exists(wide(tempOf(bmv))) &&
        pf_replace(wide(tempOf(bmv)), wide(actualName(bmv))) != 0)
        return Recovered::Failed;
    if (pf_exists(wide(tempOf(orv))) && pf_replace(wide(tempOf(orv)), wide(actualName(orv))) != 0)
        return Recovered::Failed;
    // A CDG song over a video song: the old video data goes.
    if (cdg && !removeOne(bmv, nullptr))
        return Recovered::Failed;
    const bool whole = present(orv) && (cdg || present(bmv));
    if (!whole)
        return Recovered::Failed;
    const int type = cdg ? kSongTypeCdg : kSongTypeVideo;
    const QString ext = f.value(QStringLiteral("ext"));
    const bool entered = inTransaction(db, [&] {
        return enterCopiedRow(db, n, f.value(QStringLiteral("title")),
                              f.value(QStringLiteral("singer")), field(f, "national"), type) &&
               (cdg || db_InsertExtension(db, n, ext.toUtf8().constData()) == 0);
    });
    return entered ? Recovered::Finished : Recovered::Failed;
}

Recovered recoverRenumber(sqlite3 *db, const QString &root, const Fields &f) {
    const int oldNo = field(f, "no"), newNo = field(f, "new");
    const bool cdg = field(f, "type") == kSongTypeCdg;
    const QString oldOrv = orvOf(root, oldNo), newOrv = orvOf(root, newNo);
    const QString oldBmv = bmvOf(root, oldNo), newBmv = bmvOf(root, newNo);
    if (present(newOrv)) {
        // The new number's header is in place: the song lives there now.
        if (!cdg && !present(newBmv) && present(oldBmv) &&
            pf_rename(wide(actualName(oldBmv)), wide(newBmv)) != 0)
            return Recovered::Failed;
        if (!removeOne(oldOrv, nullptr))
            return Recovered::Failed;
        pf_remove(wide(tempOf(newOrv)));
        return moveRow(db, oldNo, newNo) ? Recovered::Finished : Recovered::Failed;
    }
    // Not yet: the data goes back and the new header's temporary goes.
    if (!cdg && present(newBmv) && !present(oldBmv) &&
        pf_rename(wide(actualName(newBmv)), wide(oldBmv)) != 0)
        return Recovered::Failed;
    pf_remove(wide(tempOf(newOrv)));
    return Recovered::Undone;
}

Recovered recoverHeader(sqlite3 *db, const QString &root, const Fields &f) {
    const int n = field(f, "no");
    const QString orv = orvOf(root, n);
    const QString target =
        QFileInfo(orv).dir().filePath(f.value(QStringLiteral("file"), QFileInfo(orv).fileName()));
    // The record was written when the temporary was complete.
    if (pf_exists(wide(tempOf(orv))) && pf_replace(wide(tempOf(orv)), wide(target)) != 0)
        return Recovered::Failed;
    return updateTexts(db, n, f.value(QStringLiteral("title")), f.value(QStringLiteral("singer")),
                       field(f, "national"))
               ? Recovered::Finished
               : Recovered::Failed;
}

// The song's extension row goes with its row: a number without a song keeps
// nothing that a later song there could be taken for.
bool deleteExtensionRow(sqlite3 *db, int songNo) {
    DbStatement del(db, "delete from ORV_Extension where songNo = ?1;");
    return del.prepared() && del.bind(1, songNo) && del.next() == DbStep::Done;
}

bool deleteRow(sqlite3 *db, int songNo) {
    DbStatement del(db, "delete from ORV_SongData where songNo = ?1;");
    return del.prepared() && del.bind(1, songNo) && del.next() == DbStep::Done &&
           deleteExtensionRow(db, songNo);
}

Recovered recoverDelete(sqlite3 *db, const QString &root, const Fields &f) {
    const int n = field(f, "no");
    if (!songchange_RemoveFiles(root, n, field(f, "type"), nullptr))
        return Recovered::Failed;
    return deleteRow(db, n) ? Recovered::Finished : Recovered::Failed;
}

// A range deletion: the rows of first..last whose files are all gone.
Recovered recoverRange(sqlite3 *db, const QString &root, const Fields &f) {
    QVector<int> gone;
    {
        DbStatement st(db, "select songNo, SongType from ORV_SongData where songNo between ?1 "
                           "and ?2 order by songNo;");
        if (!st.prepared() || !st.bind(1, field(f, "no")) || !st.bind(2, field(f, "last")))
            return Recovered::Failed;
        DbStep step;
        while ((step = st.next()) == DbStep::Row) {
            const int n = sqlite3_column_int(st.get(), 0);
            const int type = QByteArray(st.utf8(1)).trimmed().toInt();
            bool any = false;
            for (const QString &file : songchange_FilesOf(root, n, type))
                any = any || present(file);
            if (!any)
                gone << n;
        }
        if (step == DbStep::Error)
            return Recovered::Failed;
    }
    const bool deleted = inTransaction(db, [&] {
        for (int n : gone)
            if (!deleteRow(db, n))
                return false;
        return true;
    });
    return deleted ? Recovered::Finished : Recovered::Failed;
}

} // namespace

// ---- Renumber ---------------------------------------------------------------------------

RenumberResult songchange_Renumber(sqlite3 *db, int oldNo, int newNo) {
    if (!validNo(oldNo) || !validNo(newNo) || oldNo == newNo)
        return RenumberResult::Invalid;
    const BookRow row = readRow(db, oldNo);
    if (row.failed)
        return RenumberResult::BookNotRead;
    if (!row.found)
        return RenumberResult::NoSong;
    if (row.songType != kSongTypeCdg && row.songType != kSongTypeVideo)
        return RenumberResult::NotMovable;
    const BookRow target = readRow(db, newNo);
    if (target.failed)
        return RenumberResult::BookNotRead;
    if (target.found)
        return RenumberResult::Taken;

    QMutexLocker lock(&core_Lock());
    const QString root = deviceRoot();
    if (numberHasFiles(root, newNo))
        return RenumberResult::FilesInUse;
    const QString record = recordName(oldNo, newNo);
    if (!writeRecord(root, record,
                     {{QStringLiteral("op"), QStringLiteral("renumber")},
                      {QStringLiteral("no"), QString::number(oldNo)},
                      {QStringLiteral("new"), QString::number(newNo)},
                      {QStringLiteral("type"), QString::number(row.songType)}}))
        return RenumberResult::MoveFailed;
    if (stopHere())
        return RenumberResult::MoveFailed;

    SongEditRequest edit;
    std::memset(&edit, 0, sizeof edit);
    edit.oldSongNo = oldNo;
    edit.newSongNo = newNo;
    edit.nationalCode = row.nationalCode;
    edit.songType = row.songType;
    const QByteArray title = row.title.toUtf8(), singer = row.singer.toUtf8();
    std::strncpy(edit.title, title.constData(), sizeof edit.title - 1);
    std::strncpy(edit.singer, singer.constData(), sizeof edit.singer - 1);
    const int moved = worker_EditSong(edit, [](int) { return stopHere(); });
    if (moved == kSongChangeStopped)
        return RenumberResult::MoveFailed;
    if (moved != 0) {
        removeRecord(root, record);
        return moved == kSongNumberInUse ? RenumberResult::FilesInUse : RenumberResult::MoveFailed;
    }
    if (stopHere())
        return RenumberResult::MoveFailed;
    // The record stays when the row did not move: the next open moves it.
    if (!moveRow(db, oldNo, newNo))
        return RenumberResult::RowNotMoved;
    if (stopHere())
        return RenumberResult::Done;
    removeRecord(root, record);
    return RenumberResult::Done;
}

// ---- Header rewrite ---------------------------------------------------------------------

HeaderEditResult songchange_RewriteHeader(sqlite3 *db, int songNo, const QString &title,
                                          const QString &singer, int nationalCode) {
    if (!validNo(songNo))
        return HeaderEditResult::Invalid;
    const BookRow row = readRow(db, songNo);
    if (row.failed)
        return HeaderEditResult::BookNotRead;
    if (!row.found)
        return HeaderEditResult::NoSong;

    QMutexLocker lock(&core_Lock());
    const QString root = deviceRoot();
    const QString record = recordName(songNo);
    const bool hasHeader = row.songType == kSongTypeCdg || row.songType == kSongTypeVideo;
    if (hasHeader) {
        const QString orv = orvOf(root, songNo);
        const QString target = actualName(orv);
        const QString temp = tempOf(orv);
        if (!pf_exists(wide(target)) || pf_isDir(wide(target)))
            return HeaderEditResult::HeaderNotWritten;
        // A temporary left by an earlier attempt is this change's own.
        pf_remove(wide(temp));
        if (songfile_WriteWithNewTexts(target.toUtf8().constData(), temp.toUtf8().constData(),
                                       title.toUtf8().constData(), singer.toUtf8().constData(),
                                       nationalCode) != 0) {
            pf_remove(wide(temp));
            return HeaderEditResult::HeaderNotWritten;
        }
        if (!writeRecord(root, record,
                         {{QStringLiteral("op"), QStringLiteral("header")},
                          {QStringLiteral("no"), QString::number(songNo)},
                          {QStringLiteral("file"), QFileInfo(target).fileName()},
                          {QStringLiteral("title"), title},
                          {QStringLiteral("singer"), singer},
                          {QStringLiteral("national"), QString::number(nationalCode)}})) {
            pf_remove(wide(temp));
            return HeaderEditResult::HeaderNotWritten;
        }
        if (stopHere())
            return HeaderEditResult::HeaderNotWritten;
        if (pf_replace(wide(temp), wide(target)) != 0) {
            PF_DIAG("Failed to move file into place(%s)", pf_lastErrorText().c_str());
            pf_remove(wide(temp));
            removeRecord(root, record);
            return HeaderEditResult::HeaderNotWritten;
        }
        if (stopHere())
            return HeaderEditResult::RowNotWritten;
    }
    if (!updateTexts(db, songNo, title, singer, nationalCode))
        return HeaderEditResult::RowNotWritten;
    if (hasHeader) {
        if (stopHere())
            return HeaderEditResult::Done;
        removeRecord(root, record);
    }
    return HeaderEditResult::Done;
}

// ---- Grouped changes ----------------------------------------------------------------------

namespace {

// A change of a group once checked: its row, and for a header rewrite the
// file as it lies on the disk and the complete temporary beside it.
struct GroupChange {
    const SongChange *change = nullptr;
    BookRow row;
    QString target, temp; // a header rewrite of a song that has a header
};

Fields groupEntry(const GroupChange &g) {
    const SongChange &c = *g.change;
    if (c.newSongNo)
        return {{QStringLiteral("op"), QStringLiteral("renumber")},
                {QStringLiteral("no"), QString::number(c.songNo)},
                {QStringLiteral("new"), QString::number(c.newSongNo)},
                {QStringLiteral("type"), QString::number(g.row.songType)}};
    return {{QStringLiteral("op"), QStringLiteral("header")},
            {QStringLiteral("no"), QString::number(c.songNo)},
            {QStringLiteral("file"), QFileInfo(g.target).fileName()},
            {QStringLiteral("title"), c.title},
            {QStringLiteral("singer"), c.singer},
            {QStringLiteral("national"), QString::number(c.nationalCode)}};
}

QVector<Fields> groupEntries(const QVector<GroupChange> &group, int count) {
    QVector<Fields> entries;
    for (int i = 0; i < count; ++i)
        if (group[i].change->newSongNo || !group[i].temp.isEmpty())
            entries << groupEntry(group[i]);
    return entries;
}

// Checks one change against the book and the disk and writes a header
// rewrite's temporary; false (with the reason in *out) when it cannot be made.
bool prepareChange(const SongChange &c, const QString &root, DbStatement &rows, QSet<int> &named,
                   GroupChange *g, SongGroupOutcome *out) {
    g->change = &c;
    if (c.newSongNo) {
        const auto refuse = [&](RenumberResult r) {
            out->renumber = r;
            return false;
        };
        if (!validNo(c.songNo) || !validNo(c.newSongNo) || c.songNo == c.newSongNo ||
            named.contains(c.songNo) || named.contains(c.newSongNo))
            return refuse(RenumberResult::Invalid);
        g->row = readRow(rows, c.songNo);
        if (g->row.failed)
            return refuse(RenumberResult::BookNotRead);
        if (!g->row.found)
            return refuse(RenumberResult::NoSong);
        if (g->row.songType != kSongTypeCdg && g->row.songType != kSongTypeVideo)
            return refuse(RenumberResult::NotMovable);
        const BookRow target = readRow(rows, c.newSongNo);
        if (target.failed)
            return refuse(RenumberResult::BookNotRead);
        if (target.found)
            return refuse(RenumberResult::Taken);
        if (numberHasFiles(root, c.newSongNo))
            return refuse(RenumberResult::FilesInUse);
        named << c.songNo << c.newSongNo;
        return true;
    }
    const auto refuse = [&](HeaderEditResult r) {
        out->header = r;
        return false;
    };
    if (!validNo(c.songNo) || named.contains(c.songNo))
        return refuse(HeaderEditResult::Invalid);
    g->row = readRow(rows, c.songNo);
    if (g->row.failed)
        return refuse(HeaderEditResult::BookNotRead);
    if (!g->row.found)
        return refuse(HeaderEditResult::NoSong);
    named << c.songNo;
    if (g->row.songType != kSongTypeCdg && g->row.songType != kSongTypeVideo)
        return true; // no header: only the row changes
    const QString orv = orvOf(root, c.songNo);
    const QString target = actualName(orv);
    const QString temp = tempOf(orv);
    if (!pf_exists(wide(target)) || pf_isDir(wide(target)))
        return refuse(HeaderEditResult::HeaderNotWritten);
    // A temporary left by an earlier attempt is this change's own.
    pf_remove(wide(temp));
    if (songfile_WriteWithNewTexts(target.toUtf8().constData(), temp.toUtf8().constData(),
                                   c.title.toUtf8().constData(), c.singer.toUtf8().constData(),
                                   c.nationalCode) != 0) {
        pf_remove(wide(temp));
        return refuse(HeaderEditResult::HeaderNotWritten);
    }
    g->target = target;
    g->temp = temp;
    return true;
}

// The moves of one change of a group. 0 when done, kSongChangeStopped when
// the test seam ended it, else the failure (set in *out).
int moveChange(const GroupChange &g, SongGroupOutcome *out) {
    const SongChange &c = *g.change;
    if (!c.newSongNo) {
        if (g.temp.isEmpty() || pf_replace(wide(g.temp), wide(g.target)) == 0)
            return 0;
        PF_DIAG("Failed to move file into place(%s)", pf_lastErrorText().c_str());
        out->header = HeaderEditResult::HeaderNotWritten;
        return 1;
    }
    SongEditRequest edit;
    std::memset(&edit, 0, sizeof edit);
    edit.oldSongNo = c.songNo;
    edit.newSongNo = c.newSongNo;
    edit.nationalCode = g.row.nationalCode;
    edit.songType = g.row.songType;
    const QByteArray title = g.row.title.toUtf8(), singer = g.row.singer.toUtf8();
    std::strncpy(edit.title, title.constData(), sizeof edit.title - 1);
    std::strncpy(edit.singer, singer.constData(), sizeof edit.singer - 1);
    const int moved = worker_EditSong(edit, [](int) { return stopHere(); });
    if (moved == 0 || moved == kSongChangeStopped)
        return moved;
    out->renumber =
        moved == kSongNumberInUse ? RenumberResult::FilesInUse : RenumberResult::MoveFailed;
    return 1;
}

} // namespace

SongGroupOutcome songchange_ApplyGroup(sqlite3 *db, const QVector<SongChange> &changes) {
    SongGroupOutcome out;
    QMutexLocker lock(&core_Lock());
    const QString root = deviceRoot();
    DbStatement rows(db, kReadRowSql);

    // 1. Checks and the headers' temporaries; the group ends before the
    // first change that cannot be made.
    QVector<GroupChange> group;
    QSet<int> named;
    const bool recordLeft =
        QFileInfo::exists(changesFolder(root) + QLatin1Char('/') + QLatin1String(kGroupRecord));
    for (const SongChange &c : changes) {
        GroupChange g;
        if (recordLeft) {
            // The earlier group's record is never written over.
            out.header = HeaderEditResult::HeaderNotWritten;
            out.renumber = RenumberResult::MoveFailed;
            break;
        }
        if (!prepareChange(c, root, rows, named, &g, &out))
            break;
        group << g;
    }
    const auto dropTemporaries = [&](int from) {
        for (int i = from; i < group.size(); ++i)
            if (!group[i].temp.isEmpty())
                pf_remove(wide(group[i].temp));
    };
    if (group.isEmpty())
        return out;

    // 2. The record, whole on the disk before the first move.
    const bool recorded = groupEntries(group, group.size()).isEmpty() ||
                          writeGroupRecord(root, groupEntries(group, group.size()));
    if (!recorded) {
        dropTemporaries(0);
        out.header = HeaderEditResult::HeaderNotWritten;
        out.renumber = RenumberResult::MoveFailed;
        return out;
    }
    if (stopHere())
        return out;

    // 3. The moves. A change that fails cuts the group before it: the record
    // first names only the changes before it, then the rest's temporaries go.
    int moved = 0;
    for (; moved < group.size(); ++moved) {
        const int rc = moveChange(group[moved], &out);
        if (rc == kSongChangeStopped)
            return out;
        if (rc != 0)
            break;
        if (stopHere())
            return out;
    }
    if (moved < group.size()) {
        const QVector<Fields> left = groupEntries(group, moved);
        if (left.isEmpty())
            removeRecord(root, QLatin1String(kGroupRecord));
        else if (!writeGroupRecord(root, left))
            return out; // the record names the rest too; the next open settles them
        dropTemporaries(moved);
        if (moved == 0)
            return out;
    }

    // 4. The rows of the changes that moved, in one transaction.
    const bool own = sqlite3_get_autocommit(db) != 0;
    if (own && !exec(db, "BEGIN IMMEDIATE;")) {
        out.done = 0;
        out.header = HeaderEditResult::RowNotWritten;
        out.renumber = RenumberResult::RowNotMoved;
        return out;
    }
    DbStatement texts(db, kUpdateTextsSql);
    bool written = true;
    for (int i = 0; i < moved && written; ++i) {
        const SongChange &c = *group[i].change;
        written = c.newSongNo ? moveRow(db, c.songNo, c.newSongNo)
                              : updateTexts(texts, c.songNo, c.title, c.singer, c.nationalCode);
    }
    if (stopHere()) {
        // A kill loses the open transaction.
        if (own)
            exec(db, "ROLLBACK;");
        return out;
    }
    if (!written || (own && !exec(db, "COMMIT;"))) {
        if (own)
            exec(db, "ROLLBACK;");
        // The record stays: the next open finishes the group's changes.
        out.header = HeaderEditResult::RowNotWritten;
        out.renumber = RenumberResult::RowNotMoved;
        return out;
    }
    out.done = moved;
    if (stopHere())
        return out;

    // 5. The record goes, for good.
    removeRecord(root, QLatin1String(kGroupRecord));
    durable_FlushFolder(changesFolder(root));
    return out;
}

// ---- Deletion ------------------------------------------------------------------------------

QStringList songchange_FilesOf(const QString &root, int songNo, int songType) {
    if (!validNo(songNo))
        return {};
    const QString orv = orvOf(root, songNo), bmv = bmvOf(root, songNo);
    if (songType == kSongTypeCdg)
        return {orv};
    if (songType == kSongTypeVideo)
        return {bmv, orv};
    return {bmv};
}

bool songchange_RemoveFiles(const QString &root, int songNo, int songType,
                            QVector<SongFileKept> *kept) {
    for (const QString &file : songchange_FilesOf(root, songNo, songType)) {
        // A header goes only after its data, so a song either loses both or
        // stays playable.
        if (!removeOne(file, kept))
            return false;
    }
    return true;
}

SongDeletion songchange_DeleteSong(sqlite3 *db, const QString &root, int songNo, int songType) {
    SongDeletion out;
    if (!validNo(songNo)) {
        out.status = SongDeletion::OutOfRange;
        return out;
    }
    // The row delete is prepared and the book's write lock taken before any
    // file goes: a book that cannot take the delete (another program holds
    // it) keeps the song whole.
    DbStatement del(db, "delete from ORV_SongData where songNo = ?1;");
    const bool bound = del.bind(1, songNo);
    out.statement = del.expandedSql();
    DbTransaction transaction(db, DbTransaction::Immediate);
    if (!bound || !transaction.began()) {
        out.status = SongDeletion::NothingDone;
        return out;
    }
    const QString record = recordName(songNo);
    if (!writeRecord(root, record,
                     {{QStringLiteral("op"), QStringLiteral("delete")},
                      {QStringLiteral("no"), QString::number(songNo)},
                      {QStringLiteral("type"), QString::number(songType)}})) {
        out.status = SongDeletion::NothingDone;
        return out;
    }
    if (stopHere())
        return out;
    if (!songchange_RemoveFiles(root, songNo, songType, &out.kept)) {
        removeRecord(root, record);
        out.status = SongDeletion::FilesKept;
        return out;
    }
    if (stopHere())
        return out;
    const bool deleted = del.next() == DbStep::Done && deleteExtensionRow(db, songNo);
    del.reset();
    if (!deleted || !transaction.commit()) {
        out.status = SongDeletion::RowNotDeleted; // the record stays for the next open
        return out;
    }
    if (stopHere())
        return out;
    removeRecord(root, record);
    return out;
}

// The record of a range is named by its ends as far as six digits hold them.
QString rangeRecordName(int first, int last) {
    return recordName(qBound(1, first, 999999), qBound(1, last, 999999));
}

bool songchange_BeginRangeDelete(const QString &root, int first, int last) {
    return writeRecord(root, rangeRecordName(first, last),
                       {{QStringLiteral("op"), QStringLiteral("range")},
                        {QStringLiteral("no"), QString::number(first)},
                        {QStringLiteral("last"), QString::number(last)}});
}

void songchange_EndRangeDelete(const QString &root, int first, int last) {
    removeRecord(root, rangeRecordName(first, last));
}

// ---- Copy ------------------------------------------------------------------------------------

void songchange_SetCopyDatabase(sqlite3 *db) {
    std::lock_guard<std::mutex> lock(copyDbLock);
    copyDb = db;
}

int songchange_CopyCommitStep(const CoreJob &job, int step, int moved) {
    Q_UNUSED(moved);
    const QString root = deviceRoot();
    const int n = job.songNo;
    const bool cdg = job.songType == kSongTypeCdg;
    const bool overwrite = job.overwrite != 0;
    if (step == 0) {
        // Another song's files under the number are never replaced.
        if (!overwrite && numberHasFiles(root, n)) {
            PF_DIAG_AS("songchange", "song files of No. %d exist; not overwritten", n);
            return 1;
        }
        // Every copy, onto a free number too, leaves a record before its
        // first move: a kill between its moves and its row leaves nothing
        // that the next open cannot finish or undo.
        char ext[1024] = {0};
        str_FileExtension(job.text3, ext, sizeof ext);
        if (!writeRecord(
                root, recordName(n),
                {{QStringLiteral("op"), QStringLiteral("copy")},
                 {QStringLiteral("no"), QString::number(n)},
                 {QStringLiteral("type"), QString::number(cdg ? kSongTypeCdg : kSongTypeVideo)},
                 {QStringLiteral("title"), QString::fromUtf8(job.text1)},
                 {QStringLiteral("singer"), QString::fromUtf8(job.text2)},
                 {QStringLiteral("national"), QString::number(job.nationalCode)},
                 {QStringLiteral("ext"), QString::fromUtf8(ext)},
                 {QStringLiteral("overwrite"), QString::number(overwrite ? 1 : 0)}}))
            return 1;
        return stopHere() ? kSongChangeStopped : 0;
    }
    if (step == TRANSFER_MOVES_FAILED) {
        // Nothing moved: the old song is whole, the record has nothing to
        // finish. A copy onto a free number has taken its moved files back;
        // its record goes once none is left.
        if ((overwrite && moved == 0) || (!overwrite && !numberHasFiles(root, n)))
            removeRecord(root, recordName(n));
        return 0;
    }
    if (step != TRANSFER_MOVES_DONE)
        return stopHere() ? kSongChangeStopped : 0;

    // The new song is complete: the old song's other files go (a CDG song
    // over a video song leaves no .BMV behind).
    if (overwrite && cdg && !removeOne(bmvOf(root, n), nullptr))
        PF_DIAG_AS("songchange", "Failed to remove the old video data of No. %d", n);
    if (stopHere())
        return kSongChangeStopped;
    if (!cdg) {
        char ext[1024] = {0};
        str_FileExtension(job.text3, ext, sizeof ext);
        std::lock_guard<std::mutex> lock(copyDbLock);
        if (copyDb)
            db_InsertExtension(copyDb, n, ext);
    }
    return stopHere() ? kSongChangeStopped : 0;
}

bool songchange_FinishCopy(sqlite3 *db, int songNo) {
    Q_UNUSED(db);
    if (!validNo(songNo))
        return false;
    if (stopHere())
        return false;
    removeRecord(deviceRoot(), recordName(songNo));
    return true;
}

// ---- Copy of a song as another disk holds it -------------------------------------------------

bool songchange_EnterCopyRow(sqlite3 *db, const SongCopyAsIs &copy) {
    if (stopHere())
        return false;
    return inTransaction(db, [&] { return enterRowAsIs(db, copy); });
}

// ---- The log of many copies ------------------------------------------------------------------

struct SongCopyLog::Open {
    QFile file;
    bool folderFlushed = false;
};

SongCopyLog::SongCopyLog(QString root) : root_(std::move(root)) {}

SongCopyLog::~SongCopyLog() {
    delete open_;
}

bool SongCopyLog::append(const QByteArray &block, bool flushed) {
    if (!open_) {
        const QString folder = changesFolder(root_);
        if (!QDir().mkpath(folder))
            return false;
        auto *open = new Open;
        open->file.setFileName(folder + QLatin1Char('/') + QLatin1String(kCopyLog));
        // A log left by an earlier run was recovered when the disk was
        // opened; one still there holds copies that could not be settled,
        // and this run's blocks follow them.
        const bool fresh = !open->file.exists();
        if (!open->file.open(QIODevice::WriteOnly | QIODevice::Append) ||
            (fresh && open->file.write("op=group\n") != 9)) {
            delete open;
            return false;
        }
        open_ = open;
    }
    if (open_->file.write(block) != block.size() || !open_->file.flush())
        return false;
    if (!flushed)
        return true;
    if (!durable_FlushFile(open_->file))
        return false;
    if (!open_->folderFlushed)
        open_->folderFlushed = durable_FlushFolder(changesFolder(root_));
    return open_->folderFlushed;
}

void SongCopyLog::end() {
    // The test seam may end the run here as a kill would: rows committed,
    // the log still there.
    if (!open_ || stopHere())
        return;
    open_->file.close();
    open_->file.remove();
    delete open_;
    open_ = nullptr;
}

SongCopyPlacement songchange_StageCopy(SongCopyLog &log, const SongCopyAsIs &copy) {
    SongCopyPlacement out;
    // Not flushed, as a single staged record is not.
    if (!validNo(copy.songNo) || !log.append(copyLogBlock(copyAsIsRecord(copy, true)), false)) {
        out.status = SongCopyPlacement::NotPlaced;
        out.problem =
            QStringLiteral("the change record of song %1 could not be written").arg(copy.songNo);
    } else if (stopHere()) {
        out.status = SongCopyPlacement::Stopped;
    }
    return out;
}

SongCopyPlacement songchange_PlaceCopy(SongCopyLog &log, const SongCopyAsIs &copy) {
    SongCopyPlacement out;
    const Fields placed = copyAsIsRecord(copy, false);
    if (!validNo(copy.songNo) || !log.append(copyLogBlock(placed), !copy.fresh)) {
        out.status = SongCopyPlacement::NotPlaced;
        out.problem =
            QStringLiteral("the change record of song %1 could not be written").arg(copy.songNo);
        songchange_DropCopy(log, copy.songNo);
        return out;
    }
    if (stopHere()) {
        out.status = SongCopyPlacement::Stopped;
        return out;
    }
    int moved = 0;
    bool stopped = false;
    if (placeAsIs(log.root(), copy, &moved, &out.problem, &stopped))
        return out;
    if (stopped) {
        out.status = SongCopyPlacement::Stopped;
    } else if (moved == 0) {
        // The old song is whole: nothing is left to finish.
        songchange_DropCopy(log, copy.songNo);
        out.status = SongCopyPlacement::NotPlaced;
    } else {
        // The record of what is left goes to a file of its own, which
        // outlives the log.
        writeRecord(log.root(), recordName(copy.songNo), placed);
        out.status = SongCopyPlacement::Unfinished;
    }
    return out;
}

void songchange_DropCopy(SongCopyLog &log, int songNo) {
    if (!validNo(songNo))
        return;
    removeTemporaries(log.root(), songNo);
    // The copy's last block says again that only its temporaries may lie
    // about, so that the next open does not take it for placed.
    log.append(copyLogBlock({{QStringLiteral("op"), QStringLiteral("copy")},
                             {QStringLiteral("no"), QString::number(songNo)},
                             {QStringLiteral("cells"), QString()},
                             {QStringLiteral("staged"), QStringLiteral("1")}}),
               false);
}

QString songchange_ImportInitials(const QString &text) {
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u > 127 && c.category() == QChar::Letter_Uppercase))
            out.append(c);
    }
    return out;
}

// ---- Recovery -------------------------------------------------------------------------------

namespace {

Recovered recoverEntry(sqlite3 *db, const QString &root, const Fields &f) {
    const QString op = f.value(QStringLiteral("op"));
    if (op == QLatin1String("copy"))
        return recoverCopy(db, root, f);
    if (op == QLatin1String("renumber"))
        return recoverRenumber(db, root, f);
    if (op == QLatin1String("header"))
        return recoverHeader(db, root, f);
    if (op == QLatin1String("delete"))
        return recoverDelete(db, root, f);
    if (op == QLatin1String("range"))
        return recoverRange(db, root, f);
    return Recovered::Failed;
}

void report(RecoveryReport &report, const QString &name, const QString &op, Recovered outcome) {
    QString what;
    switch (outcome) {
    case Recovered::Finished:
        ++report.finished;
        what = QStringLiteral("finished");
        break;
    case Recovered::Undone:
        ++report.undone;
        what = QStringLiteral("undone");
        break;
    case Recovered::Failed:
        ++report.failed;
        what = QStringLiteral("could not be finished; the record stays");
        break;
    }
    report.lines << QStringLiteral("Interrupted change %1 (%2) %3")
                        .arg(name, op.isEmpty() ? QStringLiteral("unreadable") : op, what);
}

// Each entry of a record of many changes (a group's, a copy log) as a
// record of its own; the entries that failed.
QVector<Fields> recoverEach(sqlite3 *db, const QString &root, const QString &name,
                            const QVector<Fields> &entries, RecoveryReport &out) {
    QVector<Fields> failed;
    for (const Fields &entry : entries) {
        const Recovered outcome = recoverEntry(db, root, entry);
        report(out, name, entry.value(QStringLiteral("op")), outcome);
        if (outcome == Recovered::Failed)
            failed << entry;
    }
    return failed;
}

// The copies a log names; those that fail stay in it.
void recoverCopyLog(sqlite3 *db, const QString &root, RecoveryReport &out) {
    QVector<Fields> entries;
    const QString name = QLatin1String(kCopyLog);
    if (!readCopyLog(changesFolder(root) + QLatin1Char('/') + name, &entries)) {
        report(out, name, QString(), Recovered::Failed);
        return;
    }
    writeCopyLog(root, recoverEach(db, root, name, entries, out));
}

// The entries of a group's record. Those that failed are written back as
// the group's record; the others are gone from it, so that a later change of
// their numbers is never undone or redone by it.
void recoverGroup(sqlite3 *db, const QString &root, RecoveryReport &out) {
    QVector<Fields> entries;
    const QString name = QLatin1String(kGroupRecord);
    if (!readGroupRecord(changesFolder(root) + QLatin1Char('/') + name, &entries)) {
        report(out, name, QString(), Recovered::Failed);
        return;
    }
    const QVector<Fields> failed = recoverEach(db, root, name, entries, out);
    if (failed.isEmpty())
        removeRecord(root, name);
    else if (failed.size() < entries.size())
        writeGroupRecord(root, failed);
}

} // namespace

RecoveryReport songchange_Recover(sqlite3 *db, const QString &root) {
    RecoveryReport out;
    QDir folder(changesFolder(root));
    if (!folder.exists())
        return out;
    // A record written anew is complete under <name>.part (a group's under
    // group.chg.new) before it replaces the old one, and the change goes on
    // only after that: a kill in between leaves the old record in force and
    // the part of no use.
    for (const QString &name :
         folder.entryList({QStringLiteral("*.chg.part"), QStringLiteral("*.chg.new")}, QDir::Files))
        folder.remove(name);
    for (const QString &name :
         folder.entryList({QStringLiteral("*.chg")}, QDir::Files, QDir::Name)) {
        if (name == QLatin1String(kGroupRecord)) {
            recoverGroup(db, root, out);
            continue;
        }
        if (name == QLatin1String(kCopyLog)) {
            recoverCopyLog(db, root, out);
            continue;
        }
        Fields f;
        Recovered outcome = Recovered::Failed;
        if (readRecord(folder.filePath(name), &f))
            outcome = recoverEntry(db, root, f);
        report(out, name, f.value(QStringLiteral("op")), outcome);
        if (outcome != Recovered::Failed)
            folder.remove(name);
    }
    return out;
}

bool songchange_RecordNames(const QString &root, int songNo) {
    const QString number = digits(songNo);
    const QDir folder(changesFolder(root));
    for (const QString &name : folder.entryList({QStringLiteral("*.chg")}, QDir::Files)) {
        if (name == QLatin1String(kGroupRecord) || name == QLatin1String(kCopyLog)) {
            QVector<Fields> entries;
            // A record that cannot be read may name any number.
            if (!(name == QLatin1String(kCopyLog)
                      ? readCopyLog(folder.filePath(name), &entries)
                      : readGroupRecord(folder.filePath(name), &entries)))
                return true;
            for (const Fields &entry : entries)
                if (field(entry, "no") == songNo || field(entry, "new") == songNo)
                    return true;
            continue;
        }
        if (name.startsWith(number) || name.mid(6, 8) == QLatin1Char('-') + number + '.')
            return true;
    }
    return false;
}

void songchange_SetStepSeamForTests(std::function<bool(int step)> callback) {
    std::lock_guard<std::mutex> lock(seamLock);
    seam = std::move(callback);
    stepCount = 0;
}
