// The rebuild command: the book made again from the song files.
#include "clicommon.h"

#include "progressbar.h"
#include "rebuild.h"

namespace cli {

int runRebuild(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral("Rebuilds the song book from the song files: the database is moved "
                            "aside as KARAOKE/ZephraDevice.db.Bak (an earlier backup is never "
                            "replaced: then the book is rebuilt in place) and every container "
                            "header below SONG gives one row."));
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    const ReopenResult reopened = rebuild_ReopenDatabase(device.root(), device.dbHandle());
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

    ProgressBar bar(io.err, QStringLiteral("rebuild"), io.progress);
    RebuildHooks hooks;
    hooks.progress = [&bar](std::int64_t done, std::int64_t total) { bar.update(done, total); };
    hooks.stopRequested = cli_StopRequested;
    const RebuildResult result = rebuild_Run(device.db(), device.root(), hooks);
    bar.finish();

    print(io.out,
          QStringLiteral("%1 rows from %2 of %3 song files; %4 unreadable headers, %5 rows not "
                         "taken; %6\n")
              .arg(result.rows)
              .arg(result.done)
              .arg(result.total)
              .arg(result.unreadable)
              .arg(result.failedRows)
              .arg(reopened.backedUp
                       ? QStringLiteral("the old book is kept as KARAOKE/ZephraDevice.db.Bak")
                       : QStringLiteral("a backup was there already: rebuilt in place")));
    if (result.stopped)
        return fail(io, name,
                    QStringLiteral("stopped after %1 of %2 files; the rows entered stay, run it "
                                   "again to finish")
                        .arg(result.done)
                        .arg(result.total),
                    kCliProblems);
    if (result.failedRows > 0)
        logLine(io, QStringLiteral("%1 of %2 songs could not be entered in the database.")
                        .arg(result.failedRows)
                        .arg(result.total));
    return result.unreadable > 0 || result.failedRows > 0 ? kCliProblems : kCliOk;
}

} // namespace cli
