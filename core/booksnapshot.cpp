/*
 * Takes, lists and prunes copies of the open song book in the disk's snapshots folder.
 * booksnapshot_Take checks the folder, clears temporaries left by a kill and picks an unused name
 * for the current UTC second. It then copies the book into that name plus .tmp through
 * booksnapshot_CopyOpenBook, renames the copy into place and removes the oldest snapshots beyond
 * keep. listFolder alone decides which files count as snapshots and how they sort, and listing and
 * pruning both go through it.
 */
#include "booksnapshot.h"

#include "db_store.h"
#include "durable.h"
#include "pf_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <sqlite3.h>

const char kSnapshotsFolder[] = "KARAOKE/Snapshots";

namespace {

// The pointer is the QString's own UTF-16 buffer and is valid only while that string lives; each
// call here uses it within the same expression.
const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

// Built once. It captures the UTC date, the time and an optional count of one to four digits; a
// name without a count is the first snapshot of its second.
const QRegularExpression &snapshotName() {
    static const QRegularExpression re(
        QStringLiteral("^ZephraDevice-(\\d{8})-(\\d{6})(?:-(\\d{1,4}))?\\.db$"));
    return re;
}

struct Entry {
    QString date, time;
    int n = 1;
    QString path;
};

// The snapshots in `folder` (regular files named as this system names them),
// oldest first: by the time in the name, then by its count.
QVector<Entry> listFolder(const QString &folder) {
    QVector<Entry> entries;
    // Hidden and system files are listed too, so that no snapshot escapes the count; links are
    // skipped below.
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : files) {
        if (info.isSymLink())
            continue;
        const QRegularExpressionMatch m = snapshotName().match(info.fileName());
        if (!m.hasMatch())
            continue;
        Entry e;
        e.date = m.captured(1);
        e.time = m.captured(2);
        e.n = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
        e.path = info.absoluteFilePath();
        entries.push_back(e);
    }
    // The date and time are fixed-width digits, so text order is time order; the count compares as
    // a number, so -10 sorts after -9.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.date != b.date)
            return a.date < b.date;
        if (a.time != b.time)
            return a.time < b.time;
        return a.n < b.n;
    });
    return entries;
}

// The folder, made when missing; empty with *error when it cannot be used.
QString snapshotFolder(const QString &root, QString *error) {
    const QString folder = QDir(root).filePath(QLatin1String(kSnapshotsFolder));
    const QFileInfo info(folder);
    if (info.isSymLink()) {
        *error = QStringLiteral("%1 is a link; snapshots are written only into a folder of the "
                                "disk itself")
                     .arg(QLatin1String(kSnapshotsFolder));
        return QString();
    }
    // A failed make is accepted when the folder exists afterwards; the next check also refuses a
    // file with that name.
    if (!info.exists() && pf_mkdir(wide(folder)) != 0 && !QFileInfo(folder).isDir()) {
        *error = QStringLiteral("%1 cannot be made: %2")
                     .arg(QLatin1String(kSnapshotsFolder),
                          QString::fromLocal8Bit(pf_lastErrorText().c_str()));
        return QString();
    }
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("%1 is not a folder").arg(QLatin1String(kSnapshotsFolder));
        return QString();
    }
    return folder;
}

// True when the database file starts as a plain (not encrypted) one.
bool plainFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An unreadable file counts as not plain, and is then copied through db_Connect.
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

void removeFile(const QString &path) {
    pf_remove(wide(path));
    pf_remove(wide(path + QStringLiteral("-journal")));
}

} // namespace

bool booksnapshot_CopyOpenBook(sqlite3 *source, const QString &target, QString *error) {
    if (!source) {
        *error = QStringLiteral("no book is open");
        return false;
    }
    if (pf_exists(wide(target))) {
        *error = QStringLiteral("%1 exists").arg(target);
        return false;
    }
    const char *sourceFile = sqlite3_db_filename(source, "main");
    // An in-memory or temporary book has no file name, so it too is treated as not plain.
    const bool plain = sourceFile && *sourceFile && plainFile(QString::fromUtf8(sourceFile));
    const QByteArray targetUtf8 = target.toUtf8();
    sqlite3 *copy = nullptr;
    // A new file gets the book's key and cipher settings from the store's
    // opening; a plain book is copied plain.
    std::int32_t rc =
        plain ? SQL_Open(targetUtf8.constData(), &copy) : db_Connect(targetUtf8.constData(), &copy);
    if (rc != DB_OK) {
        if (copy)
            SQL_Close(copy);
        *error =
            QStringLiteral("the copy %1 cannot be opened (status 0x%2)").arg(target).arg(rc, 0, 16);
        removeFile(target);
        return false;
    }
    sqlite3_backup *backup = sqlite3_backup_init(copy, "main", source, "main");
    int stepped = SQLITE_ERROR;
    // A step of -1 copies all pages at once; steps that report busy or locked are retried until
    // the step ends another way.
    if (backup) {
        // Whole in one step: the book is read under one read lock, so the
        // copy is the book as one moment left it.
        do
            stepped = sqlite3_backup_step(backup, -1);
        while (stepped == SQLITE_BUSY || stepped == SQLITE_LOCKED);
        sqlite3_backup_finish(backup);
    }
    // Finishing the backup leaves its result as the copy connection's error code, so a failure
    // that shows only at finish is caught here.
    const int finished = sqlite3_errcode(copy);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        *error = QStringLiteral("the book could not be copied: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(copy)));
        SQL_Close(copy);
        removeFile(target);
        return false;
    }
    if (SQL_Close(copy) != DB_OK) {
        *error = QStringLiteral("the copy %1 could not be closed").arg(target);
        removeFile(target);
        return false;
    }
    // Reopened after the engine has closed it so that the written bytes can be flushed; any
    // failure removes the target, so no partial copy stays.
    QFile written(target);
    if (!written.open(QIODevice::ReadWrite) || !durable_FlushFile(written)) {
        *error = QStringLiteral("the copy %1 could not be flushed to the disk").arg(target);
        written.close();
        removeFile(target);
        return false;
    }
    return true;
}

QStringList booksnapshot_List(const QString &root) {
    const QString folder = QDir(root).filePath(QLatin1String(kSnapshotsFolder));
    QStringList paths;
    if (QFileInfo(folder).isSymLink())
        return paths;
    for (const Entry &e : listFolder(folder))
        paths << e.path;
    return paths;
}

BookSnapshot booksnapshot_Take(sqlite3 *db, const QString &root, int keep) {
    BookSnapshot result;
    // With keep 0 or below, the result stays with taken false and an empty error.
    if (keep <= 0)
        return result;
    // snapshotFolder fails on a link, a folder that cannot be made or a non-folder, and the result
    // then carries only the error. In the loop below, a leftover X.db.tmp has the base name X.db,
    // which must match the snapshot pattern before it is removed.
    const QString folder = snapshotFolder(root, &result.error);
    if (folder.isEmpty())
        return result;
    // A snapshot a kill cut off is only its temporary: it goes.
    for (const QFileInfo &info :
         QDir(folder).entryInfoList({QStringLiteral("ZephraDevice-*.db.tmp")}, QDir::Files))
        if (!info.isSymLink() && snapshotName().match(info.completeBaseName()).hasMatch())
            removeFile(info.absoluteFilePath());

    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The count after the highest of this second's snapshots, so that a name
    // pruned a moment ago is never taken again (it would sort as the oldest).
    int first = 1;
    // For example, with names ending in -3 and -4 already taken in this second, first becomes 5.
    for (const Entry &e : listFolder(folder))
        if (e.date + QLatin1Char('-') + e.time == stamp)
            first = std::max(first, e.n + 1);
    QString finalPath;
    for (int n = first; n < 10000 && finalPath.isEmpty(); ++n) {
        const QString name = n == 1 ? QStringLiteral("ZephraDevice-%1.db").arg(stamp)
                                    : QStringLiteral("ZephraDevice-%1-%2.db").arg(stamp).arg(n);
        const QString path = QDir(folder).filePath(name);
        // Checked without regard to case and against the temporary name too, so a name is free
        // only when neither form exists in any spelling.
        if (!pf_existsAnyCase(wide(path)) && !pf_existsAnyCase(wide(path + QStringLiteral(".tmp"))))
            finalPath = path;
    }
    if (finalPath.isEmpty()) {
        result.error = QStringLiteral("no free snapshot name");
        return result;
    }
    const QString temporary = finalPath + QStringLiteral(".tmp");
    if (!booksnapshot_CopyOpenBook(db, temporary, &result.error))
        return result;
    // pf_rename never replaces a file.
    if (pf_rename(wide(temporary), wide(finalPath)) != 0) {
        result.error = QStringLiteral("the snapshot could not be put in place: %1")
                           .arg(QString::fromLocal8Bit(pf_lastErrorText().c_str()));
        removeFile(temporary);
        return result;
    }
    durable_FlushFolder(folder);
    result.taken = true;
    result.path = finalPath;

    const QVector<Entry> entries = listFolder(folder);
    // Entries are oldest first, so the first size − keep of them go; with keep 5 and 7 entries,
    // indexes 0 and 1 are removed. The new snapshot is never removed, and a removal that fails is
    // left out of result.removed.
    for (int i = 0; i + keep < entries.size(); ++i) {
        if (entries[i].path == finalPath)
            continue;
        if (pf_remove(wide(entries[i].path)) == 0)
            result.removed << entries[i].path;
    }
    if (!result.removed.isEmpty())
        durable_FlushFolder(folder);
    return result;
}
