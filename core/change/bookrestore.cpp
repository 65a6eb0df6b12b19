#include "bookrestore.h"

#include "booksnapshot.h"
#include "bookswap.h"
#include "core_api.h"
#include "db_statement.h"
#include "db_store.h"
#include "durable.h"
#include "pf_file.h"
#include "songchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cstring>
#include <sqlite3.h>

namespace {

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

struct Row {
    int songType = 0;
    int nationalCode = 0;
    QString title, singer;
};

// The rows of a book by number; false when they cannot be read.
bool readRows(sqlite3 *db, QHash<int, Row> *rows, QString *error) {
    DbStatement select(db, "SELECT songNo, SongType, National_Code, Index_Title, Index_Singer "
                           "FROM ORV_SongData");
    DbStep step;
    while ((step = select.next()) == DbStep::Row) {
        Row row;
        row.songType = sqlite3_column_int(select.get(), 1);
        row.nationalCode = sqlite3_column_int(select.get(), 2);
        row.title = select.text(3);
        row.singer = select.text(4);
        rows->insert(sqlite3_column_int(select.get(), 0), row);
    }
    if (step != DbStep::Done) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// True when every file of the song lies on the disk (in any letter case).
bool filesPresent(const QString &root, int songNo, int songType) {
    const QStringList files = songchange_FilesOf(root, songNo, songType);
    if (files.isEmpty())
        return false;
    for (const QString &file : files)
        if (!pf_existsAnyCase(wide(file)))
            return false;
    return true;
}

bool exec(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Copies the rows of `numbers` of table `table` from `from` into `to`, every
// column by name, values bound as the engine holds them.
bool copyRows(sqlite3 *from, sqlite3 *to, const char *table, const QVector<int> &numbers,
              QString *error) {
    const QByteArray select = QByteArray("SELECT * FROM ") + table + " WHERE songNo = ?";
    DbStatement read(from, select.constData());
    if (!read.prepared()) {
        *error = QString::fromUtf8(sqlite3_errmsg(from));
        return false;
    }
    const int columns = sqlite3_column_count(read.get());
    QByteArray names, marks;
    for (int c = 0; c < columns; ++c) {
        // Names come from the engine's own table; quoted all the same.
        names += (c ? ",\"" : "\"") + QByteArray(sqlite3_column_name(read.get(), c)) + '"';
        marks += c ? ",?" : "?";
    }
    const QByteArray insert =
        QByteArray("INSERT OR REPLACE INTO ") + table + " (" + names + ") VALUES (" + marks + ")";
    DbStatement write(to, insert.constData());
    if (!write.prepared()) {
        *error = QString::fromUtf8(sqlite3_errmsg(to));
        return false;
    }
    for (int n : numbers) {
        read.reset();
        read.bind(1, n);
        DbStep step;
        while ((step = read.next()) == DbStep::Row) {
            write.reset();
            for (int c = 0; c < columns; ++c)
                sqlite3_bind_value(write.get(), c + 1, sqlite3_column_value(read.get(), c));
            if (write.next() != DbStep::Done) {
                *error = QString::fromUtf8(sqlite3_errmsg(to));
                return false;
            }
        }
        if (step != DbStep::Done) {
            *error = QString::fromUtf8(sqlite3_errmsg(from));
            return false;
        }
    }
    return true;
}

bool deleteRows(sqlite3 *db, const QVector<int> &numbers, QString *error) {
    DbStatement songs(db, "DELETE FROM ORV_SongData WHERE songNo = ?");
    DbStatement extensions(db, "DELETE FROM ORV_Extension WHERE songNo = ?");
    for (int n : numbers) {
        songs.reset();
        extensions.reset();
        songs.bind(1, n);
        extensions.bind(1, n);
        if (songs.next() != DbStep::Done || extensions.next() != DbStep::Done) {
            *error = QString::fromUtf8(sqlite3_errmsg(db));
            return false;
        }
    }
    return true;
}

QString bookPath(const QString &root) {
    return QDir(root).filePath(QStringLiteral("KARAOKE/ZephraDevice.db"));
}

// The disk's book opened again and attached (core_OpenAttachedBook).
std::int32_t openBook(const QString &root, sqlite3 *&database) {
    return core_OpenAttachedBook(root.toUtf8().left(1023).constData(), database);
}

// The snapshot, opened without changing it (no table is made or upgraded).
struct Snapshot {
    sqlite3 *db = nullptr;
    ~Snapshot() {
        if (db)
            SQL_Close(db);
    }
};

} // namespace

BookRestore songchange_RestoreBook(sqlite3 *&database, const QString &root,
                                   const QString &snapshotPath) {
    BookRestore result;
    const QFileInfo info(snapshotPath);
    if (info.isSymLink() || !info.isFile()) {
        result.status = BookRestore::NotASnapshot;
        result.error = QStringLiteral("%1 is not a file").arg(snapshotPath);
        return result;
    }
    Snapshot snapshot;
    if (db_Connect(QFile::encodeName(info.absoluteFilePath()).constData(), &snapshot.db) != DB_OK) {
        result.status = BookRestore::NotASnapshot;
        result.error = QStringLiteral("%1 cannot be opened as a book").arg(snapshotPath);
        return result;
    }
    // A snapshot is outside input too: it must pass the engine's check
    // before any row of it is believed.
    {
        DbStatement check(snapshot.db, "PRAGMA quick_check(1)");
        const bool sound = check.next() == DbStep::Row && check.text(0) == QLatin1String("ok");
        if (!sound) {
            result.status = BookRestore::NotASnapshot;
            result.error =
                QStringLiteral("%1 is no sound book (%2)")
                    .arg(snapshotPath, check.prepared()
                                           ? check.text(0)
                                           : QString::fromUtf8(sqlite3_errmsg(snapshot.db)));
            return result;
        }
    }
    QHash<int, Row> before, now;
    QString error;
    if (!readRows(snapshot.db, &before, &error)) {
        result.status = BookRestore::NotASnapshot;
        result.error = QStringLiteral("%1 holds no song table (%2)").arg(snapshotPath, error);
        return result;
    }
    if (!readRows(database, &now, &error)) {
        result.status = BookRestore::NotBuilt;
        result.error = QStringLiteral("the book cannot be read: %1").arg(error);
        return result;
    }

    // The snapshot's rows against the song files and the current rows.
    QVector<int> numbers = before.keys().toVector();
    std::sort(numbers.begin(), numbers.end());
    QVector<int> dropped, fromBook;
    QVector<SongChange> headers;
    for (int n : numbers) {
        const Row &row = before[n];
        if (!filesPresent(root, n, row.songType)) {
            result.filesGone << n;
            dropped << n;
            continue;
        }
        const auto current = now.constFind(n);
        if (current == now.constEnd())
            continue;
        if (current->songType != row.songType) {
            result.otherSong << n;
            dropped << n;
            fromBook << n;
            continue;
        }
        if (current->title != row.title || current->singer != row.singer ||
            current->nationalCode != row.nationalCode) {
            SongChange change;
            change.songNo = n;
            change.title = row.title;
            change.singer = row.singer;
            change.nationalCode = row.nationalCode;
            headers << change;
        }
    }
    QVector<int> kept = now.keys().toVector();
    std::sort(kept.begin(), kept.end());
    for (int n : kept)
        if (!before.contains(n)) {
            result.keptFromBook << n;
            fromBook << n;
        }

    // The book as it is now, kept whole under the first free backup name
    // before anything changes (the copy carries the book's key).
    const QString book = bookPath(root);
    for (int k = 1; k < 10000 && result.backupPath.isEmpty(); ++k) {
        const QString name = bookswap_BackupPath(book, k);
        if (!pf_existsAnyCase(wide(name)))
            result.backupPath = name;
    }
    if (result.backupPath.isEmpty() ||
        !booksnapshot_CopyOpenBook(database, result.backupPath, &error)) {
        result.status = BookRestore::NotBuilt;
        result.error =
            QStringLiteral("the book could not be kept as a backup: %1")
                .arg(result.backupPath.isEmpty() ? QStringLiteral("no free name") : error);
        result.backupPath.clear();
        return result;
    }

    // Files first: the headers take the snapshot's texts back (their rows
    // with them), so that the book put in place agrees with them.
    if (!headers.isEmpty()) {
        const SongGroupOutcome outcome = songchange_ApplyGroup(database, headers);
        for (int i = 0; i < outcome.done; ++i)
            result.headersRewritten << headers[i].songNo;
        if (outcome.done < headers.size()) {
            result.status = BookRestore::HeadersFailed;
            result.error = QStringLiteral("the header of song %1 could not be rewritten")
                               .arg(headers[outcome.done].songNo);
            return result;
        }
    }

    // The new book, whole under its own name before it takes the book's place.
    bookswap_Settle(book);
    const QString building = bookswap_BuildingPath(book);
    auto giveUp = [&](BookRestore::Status status, const QString &why) {
        result.status = status;
        result.error = why;
        pf_remove(wide(building));
        pf_remove(wide(building + QStringLiteral("-journal")));
        return result;
    };
    if (!booksnapshot_CopyOpenBook(snapshot.db, building, &error))
        return giveUp(BookRestore::NotBuilt, error);
    sqlite3 *fresh = nullptr;
    // The store's opening adds the columns a snapshot of an older book lacks.
    if (db_Open(QFile::encodeName(building).constData(), &fresh) != 0) {
        if (fresh)
            db_Close(fresh);
        return giveUp(BookRestore::NotBuilt, QStringLiteral("the new book cannot be opened"));
    }
    std::sort(fromBook.begin(), fromBook.end());
    const bool filled = exec(fresh, "BEGIN") && deleteRows(fresh, dropped, &error) &&
                        copyRows(database, fresh, "ORV_SongData", fromBook, &error) &&
                        copyRows(database, fresh, "ORV_Extension", fromBook, &error) &&
                        exec(fresh, "COMMIT");
    if (!filled) {
        if (error.isEmpty())
            error = QString::fromUtf8(sqlite3_errmsg(fresh));
        exec(fresh, "ROLLBACK");
        db_Close(fresh);
        return giveUp(BookRestore::NotBuilt, error);
    }
    if (db_Close(fresh) != 0)
        return giveUp(BookRestore::NotBuilt, QStringLiteral("the new book cannot be closed"));
    result.rows = int(before.size()) - dropped.size();

    // The swap: the open book closed, the new one named ready, the old one
    // removed (the backup holds it as it was before the restore; what the
    // header rewrites changed in it, the new book holds too), the ready one
    // renamed to the book. A kill between the two leaves the ready book
    // alone, which the next open puts in place (bookswap_Settle).
    if (database && ORV_Karaoke_CloseDB(database) != 0)
        return giveUp(BookRestore::NotPutInPlace, QStringLiteral("the book cannot be closed"));
    database = nullptr;
    ORV_Karaoke_AttachDB(nullptr);
    const QString ready = bookswap_ReadyPath(book);
    if (pf_rename(wide(building), wide(ready)) != 0) {
        error = QString::fromLocal8Bit(pf_lastErrorText().c_str());
        openBook(root, database);
        return giveUp(BookRestore::NotPutInPlace, error);
    }
    durable_FlushFolder(QFileInfo(book).absolutePath());
    if (pf_remove(wide(book)) != 0 || pf_rename(wide(ready), wide(book)) != 0) {
        error = QString::fromLocal8Bit(pf_lastErrorText().c_str());
        // The ready book is whole: the next open puts it in place, or (the
        // old book still there) it goes and the old book stays.
        if (pf_exists(wide(book)))
            pf_remove(wide(ready));
        openBook(root, database);
        result.status = BookRestore::NotPutInPlace;
        result.error = error;
        return result;
    }
    durable_FlushFolder(QFileInfo(book).absolutePath());
    if (const std::int32_t code = openBook(root, database)) {
        result.status = BookRestore::NotReopened;
        result.error =
            QStringLiteral("the restored book cannot be opened (status 0x%1)").arg(code, 0, 16);
    }
    return result;
}
