#include "importrun.h"

#include "dupfind.h"

#include "durable.h"
#include "mediaprobe.h"
#include "progress.h"
#include "songchange.h"
#include "songfile_ops.h"
#include "songimport.h"
#include "songnumber.h"
#include "songtext.h"
#include "songtrash.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <sqlite3.h>
#include <tuple>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

void notify(const ImportHooks &hooks, ImportEvent event) {
    if (hooks.notify)
        hooks.notify(event);
}

} // namespace

namespace {

// A group commits its rows after this many songs, or once it is this old.
constexpr int kGroupSongs = 256;
constexpr qint64 kGroupMs = 500;

// A song whose row waits in the open group for its commit.
struct PendingRow {
    ImportFile file;
    ImportedSong song;
    QString statement;
};

struct GroupOfRows {
    bool inGroup = false; // a transaction is open
    QElapsedTimer clock;
    QVector<PendingRow> pending;
};

// A text with every "'" doubled, as the messages show a row's texts.
QString quotesDoubled(QString text) {
    return text.replace(QLatin1Char('\''), QLatin1String("''"));
}

// Why the song text rule refuses the title or singer the file brings (from
// its name, or its own); empty when it does not.
QString refusedText(const ImportFile &file) {
    const SongName song = splitSongName(file.name);
    const QString title = file.hasTexts ? file.title : song.title;
    const QString singer = file.hasTexts ? file.singer : song.singer;
    if (!file.hasTexts && !song.hasExtension)
        return QString(); // told as a name without an extension
    for (const auto &[text, field, what] :
         {std::make_tuple(title, SongTextField::Title, "title"),
          std::make_tuple(singer, SongTextField::Singer, "singer")})
        if (const QString fault = songtext_Fault(text, field); !fault.isEmpty())
            return QStringLiteral("the %1 %2").arg(QLatin1String(what), fault);
    return QString();
}

} // namespace

QString importEventLogLine(const ImportEvent &event) {
    switch (event.kind) {
    case ImportEvent::ConflictQueryFailed:
        return QStringLiteral("fail:") + event.statement;
    case ImportEvent::FreeNumberQueryFailed:
        return QStringLiteral("select songNo from ORV_SongData; fail");
    case ImportEvent::FreeNumberNotInteger:
        return QStringLiteral("Count data No. fail");
    case ImportEvent::NoExtension:
        return QStringLiteral("Not found file extension : ") + event.name;
    case ImportEvent::RequestFailed:
    case ImportEvent::CopyFailed:
        return QStringLiteral("ORV_Karaoke_SongCopy fail:") + event.path;
    case ImportEvent::InsertFailed:
        return QStringLiteral("insert into ORV_SongData fail:") + event.statement;
    case ImportEvent::TextRefused:
        return QStringLiteral("Song text refused: %1: %2").arg(event.name, event.reason);
    case ImportEvent::Unplayable:
        return QStringLiteral("Skipped, will not play (%1): %2").arg(event.reason, event.path);
    case ImportEvent::Duplicate:
        return QStringLiteral("Skipped, %1: %2").arg(event.sentence, event.path);
    case ImportEvent::Trashed:
        return QStringLiteral("Moved to the trash: %1, replaced by %2")
            .arg(event.sentence, event.path);
    case ImportEvent::TrashEmptied:
        return QStringLiteral("The disk is short of room: removed from the trash for good: %1")
            .arg(event.sentence);
    case ImportEvent::NotTrashed:
        return QStringLiteral("Not imported, song No. %1 could not be moved to the trash (%2): %3")
            .arg(event.songNo)
            .arg(event.reason, event.path);
    }
    return QString();
}

qint64 importNeededBytes(const QVector<ImportFile> &files) {
    qint64 needed = 1 << 20;
    for (const ImportFile &file : files) {
        needed += QFileInfo(file.sourcePath).size();
        if (file.sourcePath.endsWith(QLatin1String(".cdg"), Qt::CaseInsensitive))
            needed +=
                QFileInfo(file.sourcePath.left(file.sourcePath.size() - 4) + QStringLiteral(".mp3"))
                    .size();
    }
    return needed;
}

namespace {

// "No. 7 (Title - Singer)", or "No. 7" for a song without texts.
QString songNamed(int songNo, const QString &title, const QString &singer) {
    const QString named = QStringLiteral("No. %1").arg(songNo);
    if (title.isEmpty() && singer.isEmpty())
        return named;
    return named + QStringLiteral(" (%1 - %2)").arg(title, singer);
}

// Why the number's song could not go into the trash.
QString notTrashedReason(const OverwriteTrash &old) {
    switch (old.status) {
    case OverwriteTrash::Kept:
        if (!old.kept.isEmpty())
            return QStringLiteral("%1: %2").arg(old.kept.first().path, old.kept.first().reason);
        return QStringLiteral("a file of it could not be moved");
    case OverwriteTrash::RowKept:
        return QStringLiteral("its row could not be deleted; the next change of the disk "
                              "finishes the move");
    default:
        return QStringLiteral("the song book could not be read or the change record not "
                              "written");
    }
}

} // namespace

ImportResult runImport(sqlite3 *db, const ImportOptions &options, const ImportHooks &hooks) {
    ImportResult result;
    const QString root = QString::fromStdString(songfile_DeviceRoot());
    // A disk short of room for the files lets go of its oldest trashed songs
    // first; the operator is told which.
    if (!root.isEmpty() && !options.files.isEmpty()) {
        for (const TrashEntry &e :
             songtrash_MakeRoom(root, importNeededBytes(options.files), options.freeBytes)) {
            ImportEvent event{ImportEvent::TrashEmptied, QString(), QString(), {}, {}, {}};
            event.songNo = e.songNo;
            event.sentence = songNamed(e.songNo, e.title, e.singer) +
                             QStringLiteral(", trashed %1").arg(e.when.toString(Qt::ISODate));
            notify(hooks, event);
            ++result.emptied;
        }
    }
    RunSummary &summary = result.summary;
    int &nextSongNo = result.nextSongNo;
    nextSongNo = options.firstSongNo;
    RunPacer pacer(hooks, options.files.size());
    const auto poll = [&pacer]() { pacer.poll(); };
    // The file's handling ended: skipped, failed or stored.
    const auto handled = [&](std::int64_t *count) {
        ++*count;
        ++summary.done;
        pacer.step(summary.done);
    };
    const auto failed = [&](const ImportEvent &event) {
        notify(hooks, event);
        handled(&summary.failed);
    };
    // An answer given "for all": it holds for every later conflict.
    bool answeredForAll = false;
    RunAnswer standing = RunAnswer::Overwrite;
    bool skipAllUnplayable = false;
    bool skipAllDuplicates = false;
    MediaOptions judging;
    judging.stopRequested = [&pacer] { return pacer.stop(); };

#ifdef __linux__
    // The transfer pauses 100 microseconds after each chunk in this thread;
    // the default timer slack of 50 microseconds would stretch each pause
    // by half (the worker's thread sets the same).
    const int oldSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    struct SlackBack {
        int slack;
        ~SlackBack() {
            if (slack > 0)
                prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
        }
    } slackBack{oldSlack};
#endif

    // The copies' records go to the disk's copy log; the rows of a group of
    // songs share one transaction, committed once the data of its files is
    // on the disk.
    SongCopyLog log(QString::fromStdString(songfile_DeviceRoot()));
    GroupOfRows group;
    // A group's rows could not be kept: each song keeps a record of its own
    // (the next open enters its row) and counts as failed.
    const auto rowsLost = [&](const QString &why) {
        for (const PendingRow &p : group.pending) {
            songchange_KeepImportRecord(log.root(), p.song);
            notify(hooks, {ImportEvent::InsertFailed, p.file.name, p.file.sourcePath,
                           p.statement + QStringLiteral(" (") + why + QLatin1Char(')'),
                           quotesDoubled(p.song.title), quotesDoubled(p.song.singer)});
            --summary.stored;
            ++summary.failed;
        }
        group.pending.clear();
        log.end();
    };
    const auto commitGroup = [&] {
        if (!group.inGroup) {
            // No row waits: every copy the log names was dropped, or its row
            // entered alone.
            group.pending.clear();
            log.end();
            return;
        }
        group.inGroup = false;
        // The files first: their bytes reach the disk before the rows that
        // list them.
        durable_FlushDisk(log.root());
        QString why;
        if (!songchange_CommitCopyRows(log, db, &why))
            rowsLost(why);
        group.pending.clear();
    };
    // Enters a stored song's row into the open group (begun when none is). A
    // book that will not begin one (another connection holds it) gets the row
    // alone, with the song's record in a file of its own until it is in.
    const auto enterRow = [&](const ImportedSong &song, QString *statement) {
        if (!group.inGroup && songchange_BeginCopyRows(db)) {
            group.inGroup = true;
            group.clock.start();
        }
        if (!group.inGroup) {
            songchange_KeepImportRecord(log.root(), song);
            const bool entered =
                sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                songchange_EnterImportRow(db, song, statement) &&
                sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!entered) {
                sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
                return false;
            }
            songchange_DropImportRecord(log.root(), song.songNo);
            return true;
        }
        if (songchange_EnterImportRow(db, song, statement))
            return true;
        // The row was refused: the song's record outlives the log. An error
        // that rolled the whole transaction back took the group's rows too.
        songchange_KeepImportRecord(log.root(), song);
        if (sqlite3_get_autocommit(db)) {
            group.inGroup = false;
            rowsLost(QString::fromUtf8(sqlite3_errmsg(db)));
        }
        return false;
    };
    // The copy's progress (0..100) for the front end, which draws it between
    // files; a stop request is asked after each chunk.
    const std::function<void(int)> copyProgress = [&](int value) {
        copyPercent.store(value);
        pacer.step(summary.done);
    };
    const std::function<bool()> stopAsked = [&pacer] { return pacer.stop(); };

    for (const ImportFile &file : options.files) {
        pacer.step(summary.done);
        if (pacer.stop()) {
            summary.stopped = true;
            result.outcome = ImportOutcome::Stopped;
            break;
        }
        // A file that will not play takes no number unless the operator
        // wants it all the same.
        if (hooks.unplayable) {
            const MediaVerdict verdict = media_JudgeFile(file.sourcePath, judging);
            if (verdict.reason() == QLatin1String(MediaReason::Stopped)) {
                summary.stopped = true;
                result.outcome = ImportOutcome::Stopped;
                break;
            }
            if (!verdict.playable()) {
                ImportEvent event{
                    ImportEvent::Unplayable, file.name,         file.sourcePath, {}, {}, {},
                    verdict.reason(),        verdict.sentence()};
                const UnplayableAnswer answer =
                    skipAllUnplayable ? UnplayableAnswer::Skip : hooks.unplayable(event);
                skipAllUnplayable = skipAllUnplayable || answer == UnplayableAnswer::SkipAll;
                if (answer != UnplayableAnswer::Import) {
                    notify(hooks, event);
                    ++result.unplayable;
                    handled(&summary.skipped);
                    continue;
                }
            }
        }
        // A file already on the disk (its bytes, or its recording when asked)
        // takes no number unless the operator wants it all the same.
        if (hooks.duplicate && options.duplicates) {
            QString by = QLatin1String(DupBy::Bytes);
            QVector<int> same = options.duplicates->sameData(file.sourcePath);
            if (same.isEmpty() && options.compareRecordings) {
                by = QLatin1String(DupBy::Recording);
                same = options.duplicates->sameRecording(file.sourcePath);
            }
            if (!same.isEmpty()) {
                QStringList numbers;
                for (int no : same)
                    numbers << QString::number(no);
                ImportEvent event{ImportEvent::Duplicate,
                                  file.name,
                                  file.sourcePath,
                                  {},
                                  {},
                                  {},
                                  by,
                                  QStringLiteral("already on the disk as No. %1")
                                      .arg(numbers.join(QStringLiteral(", ")))};
                const DuplicateAnswer answer =
                    skipAllDuplicates ? DuplicateAnswer::Skip : hooks.duplicate(event);
                skipAllDuplicates = skipAllDuplicates || answer == DuplicateAnswer::SkipAll;
                if (answer != DuplicateAnswer::Import) {
                    notify(hooks, event);
                    ++result.duplicates;
                    handled(&summary.skipped);
                    continue;
                }
            }
        }
        if (file.songNo > 0)
            nextSongNo = file.songNo;
        // The texts are held to the song text rule before the number is
        // looked at; a refused file takes no number.
        if (const QString reason = refusedText(file); !reason.isEmpty()) {
            ImportEvent event{ImportEvent::TextRefused, file.name, file.sourcePath, {}, {}, {}};
            event.reason = reason;
            failed(event);
            continue;
        }

        // The number: ask on a conflict unless an answer for all applies.
        if (answeredForAll && standing == RunAnswer::Cancel) {
            result.outcome = ImportOutcome::ConflictCancelAll;
            break;
        }
        // An answer "Overwrite" (for this file or for all) moves the
        // number's song into the trash to free it; "Next No." for all looks
        // for the first free number at once.
        bool overwrite = answeredForAll && standing == RunAnswer::Overwrite;
        // The number was just found free (no row, no file in any letter case).
        bool numberFree = false;
        bool nextNo = answeredForAll && standing == RunAnswer::NextNo;
        if (!answeredForAll || standing == RunAnswer::Skip) {
            const ExistingSong existing = findSong(db, nextSongNo);
            numberFree = existing.status == ExistingSong::NotFound;
            result.endedAtCancel = false;
            if (existing.status == ExistingSong::QueryFailed) {
                failed({ImportEvent::ConflictQueryFailed,
                        file.name,
                        file.sourcePath,
                        existing.statement,
                        {},
                        {}});
                ++nextSongNo;
                result.outcome = ImportOutcome::QueryFailed;
                break;
            }
            // Files on the disk take the number as a row does: nothing replaces
            // them unless the operator answers Overwrite.
            if (existing.status == ExistingSong::Found ||
                existing.status == ExistingSong::FilesOnly) {
                RunDecision decision{RunAnswer::Skip, true};
                if (!answeredForAll)
                    decision = pacer.decide({nextSongNo, file.name, existing.title, existing.singer,
                                             existing.status == ExistingSong::FilesOnly});
                answeredForAll = decision.forAll;
                standing = decision.answer;
                switch (decision.answer) {
                case RunAnswer::Cancel:
                    // The next file is asked about the same number.
                    result.endedAtCancel = true;
                    handled(&summary.skipped);
                    continue;
                case RunAnswer::Skip:
                    // The number stays with its song; the next file tries the next one.
                    ++nextSongNo;
                    handled(&summary.skipped);
                    continue;
                case RunAnswer::NextNo:
                    nextNo = true;
                    break;
                case RunAnswer::Overwrite:
                    overwrite = true;
                    break;
                }
            }
        }

        if (nextNo) {
            overwrite = false;
            const FreeNumber free = firstFreeNumber(db, nextSongNo, poll);
            if (free.status == FreeNumber::QueryFailed) {
                failed(
                    {ImportEvent::FreeNumberQueryFailed, file.name, file.sourcePath, {}, {}, {}});
                ++nextSongNo;
                continue;
            }
            if (free.status == FreeNumber::NotInteger) {
                failed({ImportEvent::FreeNumberNotInteger, file.name, file.sourcePath, {}, {}, {}});
                continue;
            }
            nextSongNo = free.number;
            numberFree = true;
        }

        const SongName song = splitSongName(file.name);
        if (!song.hasExtension) {
            failed({ImportEvent::NoExtension, file.name, file.sourcePath, {}, {}, {}});
            continue;
        }
        const int songType = songTypeOf(song.extension);
        const QString title = file.hasTexts ? file.title : song.title;
        const QString singer = file.hasTexts ? file.singer : song.singer;
        const int nationalCode = file.nationalCode >= 0 ? file.nationalCode : options.nationalCode;

        // Overwrite: the number's song goes into the trash first (files and
        // rows, with its own record), and the copy then goes onto the free
        // number as any copy does. A song that cannot go keeps its number.
        if (overwrite) {
            // The rows entered so far are committed first: the move into the
            // trash deletes the old row in a transaction of its own.
            commitGroup();
            const OverwriteTrash old = songchange_TrashForOverwrite(db, root, nextSongNo);
            if (old.status == OverwriteTrash::Trashed) {
                ImportEvent event{ImportEvent::Trashed, file.name, file.sourcePath, {}, {}, {}};
                event.songNo = nextSongNo;
                event.sentence = songNamed(nextSongNo, old.title, old.singer);
                notify(hooks, event);
                ++result.trashed;
            } else if (old.status != OverwriteTrash::Free) {
                ImportEvent event{ImportEvent::NotTrashed, file.name, file.sourcePath, {}, {}, {}};
                event.songNo = nextSongNo;
                event.reason = notTrashedReason(old);
                failed(event);
                ++nextSongNo;
                continue;
            }
            // A stop while the old song moved ends the run before the copy:
            // the old song is whole in the trash, the number free.
            if (pacer.stop()) {
                summary.stopped = true;
                result.outcome = ImportOutcome::Stopped;
                break;
            }
            // The copy then goes onto the freed number as onto any free one.
            overwrite = false;
            numberFree = true;
        }

        // The copy's request is checked as a queued copy's is (a source path
        // that does not fit is refused before anything is written).
        SongCopyRequest request{};
        if (!songno_Valid(nextSongNo) ||
            !fillCopyRequest(request, nextSongNo, songType, nationalCode, title, singer,
                             file.sourcePath)) {
            failed({ImportEvent::RequestFailed, file.name, file.sourcePath, {}, {}, {}});
            continue;
        }
        ImportedSong imported;
        imported.songNo = nextSongNo;
        imported.songType = songType;
        imported.nationalCode = nationalCode;
        imported.title = title;
        imported.singer = singer;
        imported.source = file.sourcePath;
        imported.overwrite = overwrite;
        imported.numberFree = numberFree && !overwrite;

        copyPercent.store(0);
        const ImportCopyResult copy = songchange_ImportCopy(log, imported, copyProgress, stopAsked);
        if (copy.status == ImportCopyResult::Killed) {
            // The test seam ended the change as a kill would: nothing more is
            // written and nothing committed.
            if (group.inGroup)
                sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
            summary.stopped = true;
            result.outcome = ImportOutcome::Stopped;
            return result;
        }
        if (copy.status == ImportCopyResult::Stopped) {
            // The stop came while the bytes moved: the temporaries are gone,
            // the number keeps what it had.
            commitGroup();
            summary.stopped = true;
            result.outcome = ImportOutcome::Stopped;
            pacer.finish(summary.done);
            return result;
        }
        if (copy.status != ImportCopyResult::Stored) {
            // The number stays for the next file; no row is entered.
            failed({ImportEvent::CopyFailed, file.name, file.sourcePath, {}, {}, {}});
            if (pacer.stop()) {
                summary.stopped = true;
                result.outcome = ImportOutcome::Stopped;
                break;
            }
            continue;
        }
        // Stored: the song is on the disk and gets its row (then a stop that
        // crossed the copy's end ends the run). The front end sees the copy's
        // 100 before the row.
        pacer.step(summary.done);
        QString statement;
        if (enterRow(imported, &statement)) {
            if (options.duplicates)
                options.duplicates->stored(file.sourcePath, nextSongNo);
            if (hooks.stored)
                hooks.stored(file, nextSongNo);
            handled(&summary.stored);
            if (group.inGroup) {
                group.pending.push_back({file, imported, statement});
                if (group.pending.size() >= kGroupSongs || group.clock.elapsed() >= kGroupMs)
                    commitGroup();
            }
        } else {
            failed({ImportEvent::InsertFailed, file.name, file.sourcePath, statement,
                    quotesDoubled(title), quotesDoubled(singer)});
        }
        ++nextSongNo;
        if (copy.stopRequested) {
            summary.stopped = true;
            result.outcome = ImportOutcome::Stopped;
            break;
        }
    }
    commitGroup();
    pacer.finish(summary.done);
    return result;
}
