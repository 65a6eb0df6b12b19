// The rebuild command: the book made again from the song files.
#include "clicommon.h"

#include "progressbar.h"
#include "rebuild.h"

#include <QDir>

namespace cli {

// The disk's state is decided before it is opened. The book is then snapshotted and rebuilt by
// rebuild_Book with progress on io.err. It returns kCliUsage when the book could not be backed up,
// closed or reopened, and kCliProblems when the rebuild stopped early or reported problems or rows
// that failed to enter.
int runRebuild(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral("Rebuilds the song book from the song files: the book is kept as "
                            "KARAOKE/ZephraDevice.db.Bak (when that name is taken, as "
                            "ZephraDevice.db.Bak2, .Bak3, ...: no backup is ever replaced) and "
                            "every container header below SONG that lies at its own path gives "
                            "one row; a row of the old book that describes the same song is "
                            "taken over with its longer texts and other columns. Headers not "
                            "taken and folders that cannot be read are listed. A book that "
                            "cannot be kept (a read-only disk) is not rebuilt."));
    // The disk is the only positional argument.
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    // A disk without a book gets an empty one at the opening: that one is no
    // earlier book and is not kept as a backup.
    QString root, message;
    // hadBook is decided before openDisk, which would create an empty book. A disk that does not
    // resolve counts as having a book; the openDisk below then reports why it cannot be opened.
    const bool hadBook = DeviceSession::resolveDisk(parser.positionalArguments().at(0), true, &root,
                                                    &message) != kCliOk ||
                         !QDir(QDir(root).filePath(QStringLiteral("KARAOKE")))
                              .entryList({QStringLiteral("ZephraDevice.db")}, QDir::Files)
                              .isEmpty();
    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    // A snapshot is taken only of a book that really existed.
    if (hadBook)
        snapshotBook(device, io, name);
    // Progress goes to io.err so that the report on io.out stays clean. finish() is called once
    // rebuild_Book returns.
    ProgressBar bar(io.err, QStringLiteral("rebuild"), io.progress);
    const RebuildOutcome outcome =
        rebuild_Book(device.dbHandle(), {device.root(), hadBook}, barHooks(bar));
    bar.finish();
    const ReopenResult &reopened = outcome.reopen;
    if (reopened.status == ReopenStatus::BackupFailed)
        return fail(io, name,
                    QStringLiteral("the song database %1 could not be kept as a backup (%2); "
                                   "nothing was rebuilt")
                        .arg(device.databasePath(), reopened.error),
                    kCliUsage);
    // Every status other than Opened and BackupFailed lands here. The log line tells a failed
    // close from a failed open.
    if (reopened.status != ReopenStatus::Opened) {
        logLine(io, reopened.status == ReopenStatus::CloseFailed
                        ? QStringLiteral("DB Close is fail")
                        : QStringLiteral("DB Open is fail"));
        return fail(io, name,
                    QStringLiteral("the song database %1 could not be %2 (status 0x%3); "
                                   "nothing was rebuilt")
                        .arg(device.databasePath(), reopened.status == ReopenStatus::CloseFailed
                                                        ? QStringLiteral("closed")
                                                        : QStringLiteral("opened"))
                        .arg(reopened.code, 0, 16),
                    kCliUsage);
    }

    const RebuildResult &result = outcome.run;
    for (const RebuildProblem &p : result.problems)
        print(io.out, diskproblem_Line(p.kind, p.songNo, p.path, p.detail) + QLatin1Char('\n'));
    // The backup path is shown relative to the disk root, e.g. "KARAOKE/ZephraDevice.db.Bak".
    const QString backup = reopened.backedUp
                               ? QStringLiteral("the old book is kept as %1")
                                     .arg(QDir(device.root()).relativeFilePath(reopened.backupPath))
                               : QStringLiteral("there was no book to keep");
    print(io.out,
          QStringLiteral("%1 rows from %2 of %3 song files; %4 unreadable headers, %5 headers "
                         "not at their own path, %6 rows not taken; %7 rows keep the old book's "
                         "texts; %8\n")
              .arg(result.summary.stored)
              .arg(result.summary.done)
              .arg(result.total)
              .arg(result.unreadable)
              .arg(result.notTaken)
              .arg(result.failedRows)
              .arg(result.keptRows)
              .arg(backup));
    if (result.unreadableFolders > 0)
        logLine(io, QStringLiteral("%1 folders could not be read: their song files are not in "
                                   "the book.")
                        .arg(result.unreadableFolders));
    // A stopped run returns here, before failed rows are logged. Its rows stay, so running the
    // command again continues the work.
    if (result.summary.stopped)
        return fail(io, name,
                    QStringLiteral("stopped after %1 of %2 files; the rows entered stay, run it "
                                   "again to finish")
                        .arg(result.summary.done)
                        .arg(result.total),
                    kCliProblems);
    if (result.failedRows > 0)
        logLine(io, QStringLiteral("%1 of %2 songs could not be entered in the database.")
                        .arg(result.failedRows)
                        .arg(result.total));
    // kCliOk only when there were no problems and no failed rows; kCliProblems otherwise.
    return result.problems.isEmpty() && result.failedRows == 0 ? kCliOk : kCliProblems;
}

} // namespace cli
