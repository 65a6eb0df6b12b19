#include "sync.h"

#include "db_statement.h"
#include "db_store.h"
#include "headerreads.h"
#include "songdelete.h"
#include "songfile_ops.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <cstring>
#include <memory>

namespace {

constexpr int kHeaderBytes = 2048;

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

QString numberPath(const QString &root, const char *top, int levels, int songNo,
                   const char *extension) {
    char path[kSongPathSize];
    std::snprintf(path, sizeof path, "%s", top);
    path_NumberFolders(songNo, levels, path, sizeof path);
    return QStringLiteral("%1/%2/%3.%4")
        .arg(root, QString::fromUtf8(path), QLatin1String(num_Digits(songNo, 6)),
             QLatin1String(extension));
}

struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f)
            pf_fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Files that look the same: both missing, or both readable with the same
// size and the same first bytes.
bool looksSame(const HeaderRead &a, const HeaderRead &b) {
    return a.exists == b.exists &&
           (!a.exists || (a.readable && b.readable && a.size == b.size && a.head == b.head));
}

// True when both files hold the same bytes, every one of them.
bool sameContent(const QString &a, const QString &b) {
    File fa(pf_fopen(wide(a), "rb")), fb(pf_fopen(wide(b), "rb"));
    if (!fa || !fb)
        return false;
    QByteArray ba(kSyncBufferSize / 2, '\0'), bb(kSyncBufferSize / 2, '\0');
    for (;;) {
        const std::size_t na = pf_fread(ba.data(), 1, std::size_t(ba.size()), fa.get());
        const std::size_t nb = pf_fread(bb.data(), 1, std::size_t(bb.size()), fb.get());
        if (na != nb || std::memcmp(ba.constData(), bb.constData(), na) != 0)
            return false;
        if (na < std::size_t(ba.size()))
            return std::ferror(fa.get()) == 0 && std::ferror(fb.get()) == 0;
    }
}

QByteArray fileHash(const QString &path, bool *ok) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    File f(pf_fopen(wide(path), "rb"));
    *ok = f != nullptr;
    if (!f)
        return QByteArray();
    QByteArray buffer(kSyncBufferSize / 4, '\0');
    std::size_t n;
    while ((n = pf_fread(buffer.data(), 1, std::size_t(buffer.size()), f.get())) > 0)
        hash.addData(buffer.constData(), int(n));
    *ok = std::ferror(f.get()) == 0;
    return hash.result();
}

SyncCell readCell(sqlite3_stmt *stmt, int column) {
    SyncCell cell;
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

bool bindCell(sqlite3_stmt *stmt, int index, const SyncCell &cell) {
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

QString columnList() {
    QStringList names;
    for (int i = 0; i < kSongDataTable.columnCount; ++i)
        names << QString::fromLatin1(kSongDataTable.columns[i].name);
    return names.join(QStringLiteral(", "));
}

// Enters the song's row and extension row (or removes a stale extension row)
// in one transaction.
bool writeRows(sqlite3 *db, const SyncSong &song, QString *error) {
    auto engineError = [&](const char *what) {
        *error = QStringLiteral("%1 of song %2 failed: %3")
                     .arg(QLatin1String(what))
                     .arg(song.songNo)
                     .arg(QString::fromUtf8(sqlite3_errmsg(db)));
        DbStatement rollback(db, "ROLLBACK");
        rollback.step();
        return false;
    };
    DbStatement begin(db, "BEGIN IMMEDIATE");
    if (!begin.prepared() || begin.step() != SQLITE_DONE)
        return engineError("the row");
    QStringList marks;
    for (int i = 0; i < kSongDataTable.columnCount; ++i)
        marks << QStringLiteral("?");
    DbStatement insert(db, QStringLiteral("INSERT INTO ORV_SongData (%1) VALUES (%2)")
                               .arg(columnList(), marks.join(QStringLiteral(", "))));
    if (!insert.prepared())
        return engineError("the row");
    for (int i = 0; i < song.row.size(); ++i)
        if (!bindCell(insert.get(), i + 1, song.row[i]))
            return engineError("the row");
    if (insert.step() != SQLITE_DONE)
        return engineError("the row");
    DbStatement extension;
    if (song.hasExtension) {
        extension.prepare(db, "INSERT INTO ORV_Extension (songNo, Extension) VALUES (?, ?)");
        if (!extension.prepared() || !extension.bind(1, song.songNo) ||
            !bindCell(extension.get(), 2, song.extension))
            return engineError("the extension row");
    } else {
        extension.prepare(db, "DELETE FROM ORV_Extension WHERE songNo = ?");
        if (!extension.prepared() || !extension.bind(1, song.songNo))
            return engineError("the extension row");
    }
    if (extension.step() != SQLITE_DONE)
        return engineError("the extension row");
    DbStatement commit(db, "COMMIT");
    if (!commit.prepared() || commit.step() != SQLITE_DONE)
        return engineError("the row");
    return true;
}

// The two files of a song in the order they are moved into place.
QStringList songPaths(const QString &root, int songNo) {
    return {sync_DataPath(root, songNo), sync_HeaderPath(root, songNo)};
}

// A target while the run writes to it.
struct TargetRun {
    const SyncDisk *disk = nullptr;
    SyncTargetReport *report = nullptr;
    QSet<int> copy, replace, rowOnly;
    int done = 0, total = 0;
    bool ended = false; // failed or stopped
    // Per song: the temporaries written so far.
    QStringList temps;
};

void removeTemps(TargetRun &t) {
    for (const QString &temp : t.temps)
        pf_remove(wide(temp));
    t.temps.clear();
}

void failTarget(TargetRun &t, const QString &why) {
    removeTemps(t);
    t.ended = true;
    t.report->status = SyncTargetReport::Failed;
    t.report->failure = why;
}

QString systemText() {
    return QString::fromStdString(pf_lastErrorText());
}

// Copies one file of the source to the temporaries of every target in
// `writers` (each file's final path beside it). Reads the source once. A
// target whose temporary cannot be written fails as a whole.
void copyFile(const QString &sourcePath, QVector<TargetRun *> &writers, const QStringList &finals,
              bool verify, QByteArray &buffer, const std::function<bool()> &stop, bool *stopped,
              QString *sourceError) {
    File in(pf_fopen(wide(sourcePath), "rb"));
    if (!in) {
        *sourceError = QStringLiteral("%1 cannot be read: %2").arg(sourcePath, systemText());
        return;
    }
    std::vector<File> outs(std::size_t(writers.size()));
    QStringList temps;
    for (int i = 0; i < writers.size(); ++i) {
        const QString temp = finals[i] + QLatin1String(kCopyTempSuffix);
        temps << temp;
        const int slash = temp.lastIndexOf(QLatin1Char('/'));
        file_MakeDirs(temp.left(slash).toUtf8().constData());
        outs[std::size_t(i)].reset(pf_fopen(wide(temp), "wb"));
        if (!outs[std::size_t(i)]) {
            failTarget(*writers[i],
                       QStringLiteral("%1 cannot be created: %2").arg(temp, systemText()));
            continue;
        }
        writers[i]->temps << temp;
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    std::size_t n;
    while ((n = pf_fread(buffer.data(), 1, std::size_t(buffer.size()), in.get())) > 0) {
        // A stop inside a long file ends the copy here; the caller removes
        // the temporaries once they are closed.
        if (stop && stop()) {
            *stopped = true;
            return;
        }
        if (verify)
            hash.addData(buffer.constData(), int(n));
        for (int i = 0; i < writers.size(); ++i) {
            File &out = outs[std::size_t(i)];
            if (!out || writers[i]->ended)
                continue;
            if (pf_fwrite(buffer.constData(), 1, n, out.get()) != n) {
                const QString why =
                    QStringLiteral("%1 cannot be written: %2").arg(temps[i], systemText());
                out.reset();
                failTarget(*writers[i], why);
            }
        }
    }
    if (std::ferror(in.get())) {
        *sourceError = QStringLiteral("%1 cannot be read: %2").arg(sourcePath, systemText());
        return;
    }
    const QByteArray sum = hash.result();
    for (int i = 0; i < writers.size(); ++i) {
        File &out = outs[std::size_t(i)];
        if (!out || writers[i]->ended)
            continue;
        if (pf_fclose(out.release()) != 0) {
            failTarget(*writers[i],
                       QStringLiteral("%1 cannot be written: %2").arg(temps[i], systemText()));
            continue;
        }
        bool ok = true;
        if (verify && fileHash(temps[i], &ok) != sum)
            failTarget(*writers[i], QStringLiteral("%1 reads back other bytes than %2 holds")
                                        .arg(temps[i], sourcePath));
    }
}

// Moves the temporaries of one song into place on one target: data first,
// header last; a replaced song's files are replaced, any other move never
// replaces. A file of the old song that the new one lacks is removed last.
bool moveIntoPlace(TargetRun &t, const SyncSong &song, const QStringList &sourceHas,
                   QString *problem) {
    const QStringList finals = songPaths(t.disk->root, song.songNo);
    const bool replacing = t.replace.contains(song.songNo);
    for (const QString &final : finals) {
        const QString temp = final + QLatin1String(kCopyTempSuffix);
        if (!t.temps.contains(temp))
            continue;
        const int rc =
            replacing ? pf_replace(wide(temp), wide(final)) : pf_rename(wide(temp), wide(final));
        if (rc != 0) {
            *problem = QStringLiteral("song %1: %2 could not be moved into place: %3")
                           .arg(song.songNo)
                           .arg(final, systemText());
            removeTemps(t);
            return false;
        }
        t.temps.removeAll(temp);
    }
    if (replacing)
        for (int i = 0; i < finals.size(); ++i)
            if (!sourceHas.contains(finals[i].mid(finals[i].lastIndexOf(QLatin1Char('.')))) &&
                pf_exists(wide(finals[i])) && pf_remove(wide(finals[i])) != 0)
                *problem = QStringLiteral("song %1: %2 of the old song could not be removed: %3")
                               .arg(song.songNo)
                               .arg(finals[i], systemText());
    return true;
}

void reportProgress(const SyncHooks &hooks, const QVector<TargetRun> &runs, int index) {
    if (hooks.progress)
        hooks.progress(index, runs[index].done, runs[index].total);
}

} // namespace

QString sync_HeaderPath(const QString &root, int songNo) {
    return numberPath(root, "SONG", 6, songNo, "ORV");
}

QString sync_DataPath(const QString &root, int songNo) {
    char top[16];
    std::snprintf(top, sizeof top, "MTV%d", songNo / 100000);
    return numberPath(root, top, 5, songNo, "BMV");
}

QString SyncPlan::line() const {
    return QStringLiteral("%1 added, %2 replaced, %3 kept, %4 deleted, %5 same")
        .arg(added.size())
        .arg(replaced.size())
        .arg(kept.size())
        .arg(deleted.size())
        .arg(same.size());
}

bool sync_ReadBook(sqlite3 *db, QVector<SyncSong> *songs, QString *error) {
    songs->clear();
    QHash<int, SyncCell> extensions;
    DbStatement ext(db, "SELECT songNo, Extension FROM ORV_Extension");
    if (!ext.prepared()) {
        *error = QStringLiteral("the extension rows cannot be read: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(db)));
        return false;
    }
    int rc;
    while ((rc = ext.step()) == SQLITE_ROW)
        extensions.insert(sqlite3_column_int(ext.get(), 0), readCell(ext.get(), 1));
    DbStatement rows(
        db, QStringLiteral("SELECT %1 FROM ORV_SongData ORDER BY songNo").arg(columnList()));
    if (rc != SQLITE_DONE || !rows.prepared()) {
        *error = QStringLiteral("the song book cannot be read: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(db)));
        return false;
    }
    while ((rc = rows.step()) == SQLITE_ROW) {
        SyncSong song;
        song.songNo = sqlite3_column_int(rows.get(), 0);
        song.row.reserve(kSongDataTable.columnCount);
        for (int i = 0; i < kSongDataTable.columnCount; ++i)
            song.row.push_back(readCell(rows.get(), i));
        for (int i = 0; i < kSongDataTable.columnCount; ++i)
            if (std::strcmp(kSongDataTable.columns[i].name, "SongType") == 0)
                song.songType = song.row[i].bytes.trimmed().toInt();
        const auto found = extensions.constFind(song.songNo);
        song.hasExtension = found != extensions.constEnd();
        if (song.hasExtension)
            song.extension = *found;
        if (song.songNo > 0)
            songs->push_back(std::move(song));
    }
    if (rc != SQLITE_DONE) {
        *error = QStringLiteral("the song book cannot be read: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(db)));
        return false;
    }
    return true;
}

bool sync_Plan(const SyncDisk &source, const QVector<SyncSong> &sourceSongs, const SyncDisk &target,
               const SyncOptions &options, SyncPlan *plan, QString *error) {
    *plan = SyncPlan();
    QVector<SyncSong> targetSongs;
    if (target.db && !sync_ReadBook(target.db, &targetSongs, error))
        return false;
    QHash<int, const SyncSong *> targetRows;
    for (const SyncSong &song : targetSongs)
        targetRows.insert(song.songNo, &song);
    QSet<int> sourceNumbers;
    // The headers of a batch of songs, source and target, are read with
    // several requests in flight; the songs are then judged in order.
    constexpr int kBatch = 512;
    QVector<HeaderRead> heads;
    for (int index = 0; index < sourceSongs.size(); ++index) {
        const SyncSong &song = sourceSongs[index];
        const int inBatch = index % kBatch;
        if (inBatch == 0) {
            QVector<QString> paths;
            for (int k = index; k < std::min(index + kBatch, int(sourceSongs.size())); ++k)
                paths += (songPaths(source.root, sourceSongs[k].songNo) +
                          songPaths(target.root, sourceSongs[k].songNo))
                             .toVector();
            heads = headers_Read(paths, kHeaderBytes);
        }
        sourceNumbers.insert(song.songNo);
        const QStringList from = songPaths(source.root, song.songNo);
        const QStringList to = songPaths(target.root, song.songNo);
        bool sourceHasFiles = false, targetHasFiles = false, filesSame = true;
        for (int i = 0; i < from.size(); ++i) {
            const HeaderRead &a = heads[inBatch * 4 + i];
            const HeaderRead &b = heads[inBatch * 4 + 2 + i];
            if (a.exists && !a.readable) {
                *error = QStringLiteral("%1 cannot be read").arg(from[i]);
                return false;
            }
            sourceHasFiles = sourceHasFiles || a.exists;
            targetHasFiles = targetHasFiles || b.exists;
            if (!looksSame(a, b) || (options.verify && a.exists && !sameContent(from[i], to[i])))
                filesSame = false;
        }
        if (!sourceHasFiles) {
            plan->missingAtSource.push_back(song.songNo);
            continue;
        }
        const SyncSong *row = targetRows.value(song.songNo);
        if (!row && !targetHasFiles) {
            plan->added.push_back(song.songNo);
            continue;
        }
        const bool rowSame = row && row->row == song.row &&
                             row->hasExtension == song.hasExtension &&
                             (!song.hasExtension || row->extension == song.extension);
        if (filesSame && rowSame) {
            plan->same.push_back(song.songNo);
        } else if (options.keepExisting) {
            plan->kept.push_back(song.songNo);
        } else {
            plan->replaced.push_back(song.songNo);
            if (filesSame)
                plan->rowOnly.push_back(song.songNo);
        }
    }
    if (options.deleteExtra)
        for (const SyncSong &song : targetSongs)
            if (!sourceNumbers.contains(song.songNo))
                plan->deleted.push_back(song.songNo);
    return true;
}

QVector<SyncTargetReport> sync_Run(const SyncDisk &source, const QVector<SyncDisk> &targets,
                                   const SyncOptions &options, bool dryRun,
                                   const SyncHooks &hooks) {
    QVector<SyncTargetReport> reports(targets.size());
    QVector<SyncSong> songs;
    QString error;
    if (!sync_ReadBook(source.db, &songs, &error)) {
        for (SyncTargetReport &r : reports) {
            r.status = SyncTargetReport::Failed;
            r.failure = QStringLiteral("the source: %1").arg(error);
        }
        return reports;
    }
    QVector<TargetRun> runs(targets.size());
    for (int i = 0; i < targets.size(); ++i) {
        TargetRun &t = runs[i];
        t.disk = &targets[i];
        t.report = &reports[i];
        if (!sync_Plan(source, songs, targets[i], options, &reports[i].plan, &error)) {
            failTarget(t, error);
            continue;
        }
        const SyncPlan &plan = reports[i].plan;
        for (int n : plan.added)
            t.copy.insert(n);
        for (int n : plan.replaced) {
            t.copy.insert(n);
            t.replace.insert(n);
        }
        for (int n : plan.rowOnly)
            t.rowOnly.insert(n);
        t.total = plan.toCopy() + plan.deleted.size();
        reportProgress(hooks, runs, i);
    }
    if (dryRun)
        return reports;

    auto stopped = [&] {
        if (!hooks.stopRequested || !hooks.stopRequested())
            return false;
        for (TargetRun &t : runs)
            if (!t.ended) {
                t.ended = true;
                t.report->status = SyncTargetReport::Stopped;
            }
        return true;
    };

    QByteArray buffer(kSyncBufferSize, '\0');
    for (const SyncSong &song : songs) {
        QVector<TargetRun *> writers;
        for (TargetRun &t : runs)
            if (!t.ended && t.copy.contains(song.songNo))
                writers.push_back(&t);
        if (writers.isEmpty())
            continue;
        if (hooks.keepResponsive)
            hooks.keepResponsive();
        if (stopped())
            break;
        // Files: each file of the source read once for every target that
        // needs its bytes.
        const QStringList from = songPaths(source.root, song.songNo);
        QStringList sourceHas;
        QString sourceError;
        bool stoppedInFile = false;
        for (int f = 0; f < from.size() && sourceError.isEmpty() && !stoppedInFile; ++f) {
            if (!headers_ReadOne(from[f], 0).exists)
                continue;
            sourceHas << from[f].mid(from[f].lastIndexOf(QLatin1Char('.')));
            QVector<TargetRun *> fileWriters;
            QStringList finals;
            for (TargetRun *t : writers)
                if (!t->ended && !t->rowOnly.contains(song.songNo)) {
                    fileWriters << t;
                    finals << songPaths(t->disk->root, song.songNo)[f];
                }
            if (!fileWriters.isEmpty())
                copyFile(from[f], fileWriters, finals, options.verify, buffer, hooks.stopRequested,
                         &stoppedInFile, &sourceError);
        }
        if (stoppedInFile) {
            for (TargetRun *t : writers)
                removeTemps(*t);
            stopped();
            break;
        }
        for (TargetRun *t : writers) {
            if (t->ended)
                continue;
            if (!sourceError.isEmpty()) {
                removeTemps(*t);
                t->report->problems
                    << QStringLiteral("song %1: %2").arg(song.songNo).arg(sourceError);
                ++t->done;
                continue;
            }
            QString problem;
            const bool placed =
                t->rowOnly.contains(song.songNo) || moveIntoPlace(*t, song, sourceHas, &problem);
            if (!problem.isEmpty())
                t->report->problems << problem;
            if (placed) {
                if (!writeRows(t->disk->db, song, &error)) {
                    failTarget(*t, error);
                    continue;
                }
                if (t->replace.contains(song.songNo))
                    ++t->report->replaced;
                else
                    ++t->report->added;
            }
            ++t->done;
            reportProgress(hooks, runs, int(t - runs.data()));
        }
    }

    // Songs the source lacks, deleted as the song list deletes them.
    for (int i = 0; i < runs.size(); ++i) {
        TargetRun &t = runs[i];
        if (t.ended || t.report->plan.deleted.isEmpty())
            continue;
        QVector<SyncSong> targetSongs;
        if (!sync_ReadBook(t.disk->db, &targetSongs, &error)) {
            failTarget(t, error);
            continue;
        }
        QVector<PickedSong> picked;
        QSet<int> wanted;
        for (int n : t.report->plan.deleted)
            wanted.insert(n);
        for (const SyncSong &s : targetSongs)
            if (wanted.contains(s.songNo))
                picked.push_back({s.songNo, s.songType});
        RunHooks runHooks;
        runHooks.keepResponsive = hooks.keepResponsive;
        runHooks.stopRequested = hooks.stopRequested;
        const int base = t.done;
        runHooks.progress = [&, base, i](int done, int) {
            runs[i].done = base + done;
            reportProgress(hooks, runs, i);
        };
        const DeleteResult deleted = songdelete_Picked(t.disk->db, t.disk->root, picked, runHooks);
        t.report->deleted = int(deleted.summary.stored);
        for (const FileNotRemoved &kept : deleted.notRemoved)
            t.report->problems << songdelete_NotRemovedLogLine(kept);
        if (deleted.status == DeleteResult::Stopped) {
            t.ended = true;
            t.report->status = SyncTargetReport::Stopped;
        } else if (deleted.status != DeleteResult::Finished) {
            failTarget(t, QStringLiteral("the rows of deleted songs could not be removed (%1)")
                              .arg(deleted.statement));
        }
    }
    return reports;
}
