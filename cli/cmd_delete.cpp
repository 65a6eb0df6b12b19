// The delete command: songs' files, then their rows.
#include "clicommon.h"

#include "progressbar.h"
#include "songdelete.h"

#include <sqlite3.h>

namespace cli {

namespace {

// What the book said when it refused a change, with the statement refused.
QString bookError(sqlite3 *db, const QString &statement) {
    // sqlite3_errcode gives the code of the handle's latest call. SQLITE_OK means there is no
    // message to add, so errmsg is read only after a failure.
    const int code = sqlite3_errcode(db);
    const QString said = code == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
    // Four cases: no message and no statement give the fixed text; a message alone is returned as
    // is; a statement alone is returned as is; both give "message: statement".
    if (statement.isEmpty())
        return said.isEmpty() ? QStringLiteral("its change record could not be written") : said;
    return said.isEmpty() ? statement : QStringLiteral("%1: %2").arg(said, statement);
}

} // namespace

// Order: parse the selection, require --yes without a terminal, open the disk, count or look up
// the songs, ask, snapshot, delete with progress, report refusals and files not removed, then map
// the result status to a message and an exit status.
int runDelete(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral(
                 "Deletes songs: their files move into the disk's trash (KARAOKE/Trash) with their "
                 "rows, then the rows go from the book; 'restore' puts them back. A song keeps its "
                 "row when one of its files could not be moved. Asks first on a terminal unless "
                 "--yes."));
    const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("Deletes without asking."));
    Selection selection;
    // The selection is either a range from first to last or a list of song numbers; --yes is
    // passed in as an extra option of the same parser.
    if (const int rc = parseSelectionArguments(parser, name, args, 1, {yes}, io, &selection);
        rc >= 0)
        return rc;
    // Without --yes the confirmation needs a terminal, so this is checked before the disk is
    // opened.
    if (!parser.isSet(yes) && !io.interactive)
        return fail(io, name, QStringLiteral("deleting without a terminal to ask on needs --yes"),
                    kCliUsage);

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    int count = 0;
    QVector<PickedSong> picked;
    int missing = 0;
    if (selection.range) {
        // A range is counted in the book without being listed; a negative count means the book
        // could not be read.
        count = songlist_CountInRange(device.db(), selection.first, selection.last);
        if (count < 0)
            return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
    } else {
        QVector<int> seen; // a number given twice is one song
        // Each number is looked up once. A row found is picked with its song type. A read failure
        // ends the run. A number without a row is reported and counted, and the loop goes on. For
        // example, "5 5 9" with no song 9 picks only 5 and counts one missing.
        for (const int n : selection.songs) {
            if (seen.contains(n))
                continue;
            seen.push_back(n);
            BookSong song;
            bool failed = false;
            if (readBookSong(device.db(), n, &song, &failed)) {
                picked.push_back({n, song.songType});
            } else if (failed) {
                return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
            } else {
                print(io.err, QStringLiteral("%1 %2: no song %3 in the book\n")
                                  .arg(QLatin1String(kProgram), name)
                                  .arg(n));
                ++missing;
            }
        }
        count = picked.size();
    }
    // With nothing to delete, the run still exits with kCliProblems when some given number was not
    // in the book.
    if (count == 0) {
        print(io.out, QStringLiteral("no song to delete\n"));
        return missing > 0 ? kCliProblems : kCliOk;
    }
    // The question names the count and the disk root; answering no changes nothing and exits with
    // kCliProblems.
    if (!parser.isSet(yes) &&
        !confirm(io, QStringLiteral("Delete %1 songs from %2?").arg(count).arg(device.root())))
        return fail(io, name, QStringLiteral("nothing deleted"), kCliProblems);
    // The snapshot comes after the answer and before any file is moved.
    snapshotBook(device, io, name);

    ProgressBar bar(io.err, QStringLiteral("delete"), io.progress);
    const RunHooks hooks = barHooks(bar);
    // A range deletion gets the count found above along with its bounds; a picked deletion gets
    // each number with its song type.
    const DeleteResult result =
        selection.range
            ? songdelete_Range(device.db(), {device.root(), selection.first, selection.last, count},
                               hooks)
            : songdelete_Picked(device.db(), {device.root(), picked}, hooks);
    bar.finish();
    // Songs refused by the deletion are each reported on stderr.
    for (const int songNo : result.refused)
        print(io.err, QStringLiteral("%1 %2: %3\n")
                          .arg(QLatin1String(kProgram), name, songdelete_RefusedText(songNo)));
    // Every file that could not be moved is written to the log and reported on stderr.
    for (const FileNotRemoved &file : result.notRemoved) {
        logLine(io, songdelete_NotRemovedLogLine(file));
        print(io.err,
              QStringLiteral("%1 %2: %3 could not be removed (%4); its song keeps its row\n")
                  .arg(QLatin1String(kProgram), name, file.path, file.reason));
    }
    const bool rowsDeleted =
        result.status == DeleteResult::Finished || result.status == DeleteResult::Stopped;
    // After a row that failed in a run of picked songs, the songs before it
    // are deleted whole.
    if (rowsDeleted || !selection.range) {
        print(io.out, QStringLiteral("%1 songs deleted\n").arg(result.summary.stored));
        print(io.out, trashSizeLine(device.root()));
    }
    switch (result.status) {
    case DeleteResult::Finished:
        break;
    case DeleteResult::RecordNotWritten:
        // For this status the statement field already holds the text to report.
        return fail(io, name, result.statement, kCliProblems);
    case DeleteResult::Stopped:
        return fail(io, name,
                    QStringLiteral("stopped after song %1; the songs before it are deleted")
                        .arg(result.lastHandled),
                    kCliProblems);
    case DeleteResult::DeletePrepareFailed:
    case DeleteResult::DeleteStepFailed:
        // A picked song whose row delete could not even be prepared (the
        // book locked by another program, a read-only disk) kept its files.
        if (!selection.range && result.status == DeleteResult::DeletePrepareFailed)
            return fail(io, name,
                        QStringLiteral("song %1 was not deleted: the book cannot be changed "
                                       "(%2); its files and its row are kept, the songs after "
                                       "it were not touched")
                            .arg(result.lastHandled)
                            .arg(bookError(device.db(), result.statement)),
                        kCliProblems);
        // For picked songs, a step failure leaves the song's files removed but its row in the
        // book.
        if (!selection.range)
            return fail(io, name,
                        QStringLiteral("the row of song %1 could not be deleted (%2); its files "
                                       "are removed, the songs after it were not touched; run "
                                       "'zephra-hdd-cli check' on the disk")
                            .arg(result.lastHandled)
                            .arg(bookError(device.db(), result.statement)),
                        kCliProblems);
        // For a range, the songs whose files are gone but whose rows were not deleted number
        // summary.done minus keptRows. For example, 10 done with 2 rows kept reports the files of
        // 8 songs.
        return fail(io, name,
                    QStringLiteral("the files of %1 songs are removed but their rows could not "
                                   "all be deleted (%2); run 'zephra-hdd-cli check' on the disk")
                        .arg(result.summary.done - result.keptRows.size())
                        .arg(result.statement),
                    kCliProblems);
    // Every other status is reported with the statement the book refused.
    default:
        return fail(io, name,
                    QStringLiteral("the book could not be changed (%1); run 'zephra-hdd-cli "
                                   "check' on the disk")
                        .arg(result.statement),
                    kCliProblems);
    }
    // A finished run still exits with kCliProblems if any song kept its row, any file stayed, or
    // any given number was missing.
    return result.keptRows.isEmpty() && result.notRemoved.isEmpty() && missing == 0 ? kCliOk
                                                                                    : kCliProblems;
}

} // namespace cli
