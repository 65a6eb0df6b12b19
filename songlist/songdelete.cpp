#include "songdelete.h"

#include "db_statement.h"
#include "songfile_ops.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

QString withSlash(const QString &root) {
    if (root.isEmpty() || root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\')))
        return root;
    return root + QLatin1Char('/');
}

QString numberFolders(int songNo, int levels) {
    char chain[64] = {0};
    path_NumberFolders(songNo, levels, chain, sizeof chain);
    return QString::fromLatin1(chain);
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

void fail(QVector<FileNotRemoved> *failures, const QString &path, const QString &reason) {
    if (failures)
        failures->append({path, reason});
}

// One file: gone afterwards (or never there) is success. A file whose name
// differs only in letter case is the song's file, as Windows sees it.
bool removeOne(const QString &path, QVector<FileNotRemoved> *failures) {
    const pf_char *w = wide(path);
    if (!pf_exists(w)) {
        if (!pf_existsAnyCase(w))
            return true;
        const QStringList variants = caseVariants(path);
        if (variants.size() == 1 && variants.first() != path)
            return removeOne(variants.first(), failures);
        fail(failures, path, QStringLiteral("several files differ only in letter case"));
        return false;
    }
    QString reason;
    if (pf_isDir(w))
        reason = QStringLiteral("a folder is in the place of the file");
    else if (pf_remove(w) == 0)
        return true;
    else
        reason = QString::fromLocal8Bit(pf_lastErrorText().c_str());
    fail(failures, path, reason);
    return false;
}

// Deletes the rows from..to except the kept ones (ascending), in one
// transaction. Fills status and statement of *result on a failure.
void deleteRows(sqlite3 *db, int from, int to, const QVector<int> &kept, DeleteResult *result) {
    static const char kSql[] = "delete from ORV_SongData where songNo between ?1 and ?2;";
    QVector<QPair<int, int>> segments;
    qint64 next = from;
    for (int k : kept) {
        if (k > next)
            segments.append({int(next), k - 1});
        next = qint64(k) + 1;
    }
    if (next <= to)
        segments.append({int(next), to});
    if (segments.isEmpty())
        return;

    DbStatement del(db, kSql);
    const auto shown = [](int a, int b) {
        return QStringLiteral("delete from ORV_SongData where songNo between %1 and %2;")
            .arg(a)
            .arg(b);
    };
    if (!del.prepared()) {
        result->status = DeleteResult::DeletePrepareFailed;
        result->statement = shown(segments.first().first, segments.last().second);
        return;
    }
    const bool ownTransaction =
        sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == 0;
    for (const auto &segment : segments) {
        del.bind(1, segment.first);
        del.bind(2, segment.second);
        const int rc = del.step();
        del.reset();
        if (rc != SQLITE_DONE) {
            result->status = DeleteResult::DeleteStepFailed;
            result->statement = shown(segment.first, segment.second);
            break;
        }
    }
    if (ownTransaction && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != 0) {
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        if (result->status != DeleteResult::DeleteStepFailed) {
            result->status = DeleteResult::DeleteStepFailed;
            result->statement = shown(from, to);
        }
    }
}

int typeCode(const char *text) {
    return QByteArray(text).trimmed().toInt();
}

} // namespace

SongRange songlist_RangeFromFields(const QString &start, const QString &end) {
    return {qMax(1, start.toInt()), end.toInt()};
}

int songlist_CountInRange(sqlite3 *db, int first, int last, QString *statement) {
    if (statement)
        *statement = QStringLiteral("select count(*) from ORV_SongData where songNo between %1 and "
                                    "%2;")
                         .arg(first)
                         .arg(last);
    DbStatement count(db, "select count(*) from ORV_SongData where songNo between ?1 and ?2;");
    if (!count.prepared())
        return -1;
    count.bind(1, first);
    count.bind(2, last);
    if (count.step() != SQLITE_ROW)
        return 0;
    return sqlite3_column_int(count.get(), 0);
}

QStringList songdelete_FilesOf(const QString &root, int songNo, int songType) {
    if (songNo < 0)
        return {};
    const QString base = withSlash(root);
    const QString name = QString::fromLatin1(num_Digits(songNo, 6));
    const QString orv = base + QStringLiteral("SONG") + numberFolders(songNo, 6) +
                        QLatin1Char('/') + name + QStringLiteral(".ORV");
    const QString bmv = base + QStringLiteral("MTV") + QString::number(songNo / 100000) +
                        numberFolders(songNo, 5) + QLatin1Char('/') + name + QStringLiteral(".BMV");
    if (songType == kSongTypeCdg)
        return {orv};
    if (songType == kSongTypeVideo)
        return {bmv, orv};
    return {bmv};
}

QString songdelete_NotRemovedLogLine(const FileNotRemoved &file) {
    return QStringLiteral("Failed to remove song file %1 (%2)").arg(file.path, file.reason);
}

bool songdelete_RemoveFiles(const QString &root, int songNo, int songType,
                            QVector<FileNotRemoved> *failures) {
    const QStringList files = songdelete_FilesOf(root, songNo, songType);
    for (const QString &file : files) {
        // A header goes only after its data, so a song either loses both or
        // stays playable.
        if (!removeOne(file, failures))
            return false;
    }
    return true;
}

DeleteResult songdelete_Range(sqlite3 *db, const QString &root, int first, int last, int total,
                              const RunHooks &hooks) {
    DeleteResult result;
    result.statement = QStringLiteral("select songNo, SongType from ORV_SongData where songNo "
                                      "between %1 and %2 order by songNo;")
                           .arg(first)
                           .arg(last);
    DbStatement songs(db, "select songNo, SongType from ORV_SongData where songNo between ?1 "
                          "and ?2 order by songNo;");
    if (!songs.prepared()) {
        result.status = DeleteResult::QueryFailed;
        return result;
    }
    songs.bind(1, first);
    songs.bind(2, last);

    bool stopped = false;
    int rc;
    while ((rc = songs.step()) == SQLITE_ROW) {
        hooks.idle();
        const int songNo = sqlite3_column_int(songs.get(), 0);
        if (!songdelete_RemoveFiles(root, songNo, typeCode(songs.utf8(1)), &result.notRemoved))
            result.keptRows.append(songNo);
        ++result.done;
        result.lastHandled = songNo;
        hooks.report(result.done, total);
        if (hooks.stop()) {
            stopped = true;
            break;
        }
    }
    const bool readAll = stopped || rc == SQLITE_DONE;
    songs.reset(); // no read left open while the rows go
    if (!readAll) {
        // The rest of the range was not seen: delete only the rows whose files are gone.
        result.status = DeleteResult::QueryFailed;
        if (result.done > 0)
            deleteRows(db, first, result.lastHandled, result.keptRows, &result);
        return result;
    }
    result.statement.clear();
    result.status = stopped ? DeleteResult::Stopped : DeleteResult::Finished;
    deleteRows(db, first, stopped ? result.lastHandled : last, result.keptRows, &result);
    return result;
}

DeleteResult songdelete_Picked(sqlite3 *db, const QString &root, const QVector<PickedSong> &songs,
                               const RunHooks &hooks) {
    DeleteResult result;
    const int total = songs.size();
    for (const PickedSong &song : songs) {
        hooks.idle();
        if (hooks.stop()) {
            result.status = DeleteResult::Stopped;
            break;
        }
        const bool gone =
            songdelete_RemoveFiles(root, song.songNo, song.songType, &result.notRemoved);
        ++result.done;
        result.lastHandled = song.songNo;
        if (gone) {
            DbStatement del(db, "delete from ORV_SongData where songNo = ?1;");
            if (!del.prepared()) {
                result.status = DeleteResult::DeletePrepareFailed;
                result.statement =
                    QStringLiteral("delete from ORV_SongData where songNo = %1;").arg(song.songNo);
                result.filePath = songdelete_FilesOf(root, song.songNo, song.songType).value(0);
                return result;
            }
            del.bind(1, song.songNo);
            // A row that stays (a busy or full database) is a failure, not a deletion.
            if (del.step() != SQLITE_DONE) {
                result.status = DeleteResult::DeleteStepFailed;
                result.statement =
                    QStringLiteral("delete from ORV_SongData where songNo = %1;").arg(song.songNo);
                result.filePath = songdelete_FilesOf(root, song.songNo, song.songType).value(0);
                return result;
            }
        } else {
            result.keptRows.append(song.songNo);
        }
        hooks.report(result.done, total);
        hooks.idle();
        if (hooks.stop()) {
            result.status = DeleteResult::Stopped;
            break;
        }
    }
    return result;
}
