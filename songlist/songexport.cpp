#include "songexport.h"
#include "songnumber.h"

#include "core_api.h"
#include "db_statement.h"
#include "jobwait.h"
#include "progress.h"
#include "songfile_ops.h"

#include <cstring>

namespace {

const char kRangeSql[] = "select songNo, Index_Title, Index_singer, National_Code, SongType from "
                         "ORV_SongData where songNo between ?1 and ?2 order by songNo;";
const char kSongSql[] = "select songNo, Index_Title, Index_singer, National_Code, SongType from "
                        "ORV_SongData where songNo = ?1;";

// Copies UTF-8 text into a request field, cut at a character boundary so that
// it fits with its terminating zero.
void putText(char *field, std::size_t size, const char *text) {
    std::size_t n = std::strlen(text);
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, text, n);
    field[n] = '\0';
}

int columnInt(const char *text) {
    return QByteArray(text).trimmed().toInt();
}

bool exportable(int songType) {
    return songType == kSongTypeCdg || songType == kSongTypeVideo;
}

// Queues the export of the song in the current row of `song` and waits for
// its job. True when the job ended (done or failed); false when a stop
// cancelled it (or crossed its end).
bool exportOne(const DbStatement &song, const QByteArray &folder, ExportResult *result,
               const ExportHooks &hooks, RunPacer &pacer) {
    RunSummary &summary = result->summary;
    SongCopyRequest request;
    std::memset(&request, 0, sizeof request);
    request.songNo = columnInt(song.utf8(0));
    request.songType = columnInt(song.utf8(4));
    request.nationalCode = columnInt(song.utf8(3));
    putText(request.title, sizeof request.title, song.utf8(1));
    putText(request.singer, sizeof request.singer, song.utf8(2));
    putText(request.path, sizeof request.path, folder.constData());

    if (!songno_Valid(request.songNo)) {
        // Six-digit file names cannot hold the number: the files found under
        // its low digits would be another song's.
        result->refused.append(request.songNo);
        ++summary.done;
        ++summary.skipped;
        pacer.step(summary.done);
        return true;
    }
    copyPercent = 0;
    if (ORV_Karaoke_SongExport(&request) != 0) {
        // Refused (a number outside the core's range): nothing was queued, so
        // there is no job to wait for; the song counts as failed.
        ++summary.done;
        ++summary.failed;
        if (hooks.songFailed)
            hooks.songFailed(request.songNo);
        pacer.step(summary.done);
        return true;
    }
    const JobWaitResult job =
        core_WaitForJob([&] { pacer.step(summary.done); }, [&] { return pacer.stop(); },
                        // A stop ends the run; the song in
                        // progress is still written out.
                        OnStop::LetFinish);
    ++summary.done;
    if (job.outcome == JobOutcome::Failed) {
        ++summary.failed;
        if (hooks.songFailed)
            hooks.songFailed(request.songNo);
    } else if (job.outcome == JobOutcome::Stored) {
        ++summary.stored;
    }
    pacer.step(summary.done);
    return !job.stopRequested;
}

ExportResult stopped(ExportResult *result, RunPacer &pacer) {
    result->status = ExportResult::Stopped;
    result->summary.stopped = true;
    pacer.finish(result->summary.done);
    return *result;
}

} // namespace

QString songexport_FailureText(int songNo) {
    return QString::asprintf("Export Song No. %d is fail", songNo);
}

QString songexport_RefusedText(int songNo) {
    return QStringLiteral("Song No. %1 lies outside 1..999999 and names no song files; it is not "
                          "exported")
        .arg(songNo);
}

QString songexport_SongStatement(int songNo) {
    DbStatement song(nullptr, kSongSql);
    song.bind(1, songNo);
    return song.expandedSql();
}

ExportResult songexport_Range(sqlite3 *db, const ExportRangeOptions &options,
                              const ExportHooks &hooks) {
    const QString &folder = options.folder;
    const int first = options.first;
    const int last = options.last;
    ExportResult result;
    result.total = last - first + 1;
    RunPacer pacer(hooks, result.total);
    DbStatement songs(db, kRangeSql);
    songs.bind(1, first);
    songs.bind(2, last);
    if (!songs.prepared()) {
        result.status = ExportResult::QueryFailed;
        result.statement = songs.expandedSql();
        return result;
    }
    const QByteArray target = folder.toUtf8();
    DbStep step;
    while ((step = songs.next()) == DbStep::Row) {
        pacer.step(result.summary.done);
        if (pacer.stop())
            return stopped(&result, pacer);
        if (!exportable(columnInt(songs.utf8(4))))
            continue;
        const bool ended = exportOne(songs, target, &result, hooks, pacer);
        if (pacer.stop())
            return stopped(&result, pacer);
        if (ended && result.summary.done >= result.total)
            break;
    }
    if (step == DbStep::Error) {
        result.status = ExportResult::QueryFailed;
        result.statement = songs.expandedSql();
    }
    pacer.finish(result.summary.done);
    return result;
}

ExportResult songexport_Numbers(sqlite3 *db, const ExportNumbersOptions &options,
                                const ExportHooks &hooks) {
    const QString &folder = options.folder;
    const QVector<int> &numbers = options.numbers;
    ExportResult result;
    result.total = numbers.size();
    RunPacer pacer(hooks, result.total);
    const QByteArray target = folder.toUtf8();
    for (int songNo : numbers) {
        pacer.step(result.summary.done);
        if (pacer.stop())
            return stopped(&result, pacer);
        DbStatement song(db, kSongSql);
        song.bind(1, songNo);
        if (!song.prepared()) {
            result.status = ExportResult::QueryFailed;
            result.statement = song.expandedSql();
            pacer.finish(result.summary.done);
            return result;
        }
        const DbStep step = song.next();
        if (step == DbStep::Error) {
            // A busy or broken book is not "no such song".
            result.status = ExportResult::QueryFailed;
            result.statement = song.expandedSql();
            pacer.finish(result.summary.done);
            return result;
        }
        if (step == DbStep::Done || !exportable(columnInt(song.utf8(4))))
            continue; // no such song, or a type that is not exported
        exportOne(song, target, &result, hooks, pacer);
        if (pacer.stop())
            return stopped(&result, pacer);
        if (result.summary.done >= result.total) {
            // Every entry's job has ended: the bar starts again at 0.
            pacer.finish(0);
            return result;
        }
    }
    pacer.finish(result.summary.done);
    return result;
}
