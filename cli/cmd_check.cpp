// The check command: reads every header and data file and the book, prints the findings.
#include "clicommon.h"

#include "diskcheck.h"
#include "mediacache.h"
#include "mediafindings.h"
#include "progressbar.h"
#include "rebuild.h"
#include "songchange.h"

#include <QDir>
#include <QElapsedTimer>

namespace cli {

// Parses the options, opens the disk for reading only or, with --fix, for changes, reads an
// optional player profile, and runs the disk check. With any media option it then runs the media
// check on the containers the disk check saw. It prints either JSON or text lines and exits with
// kCliProblems when findings stay open or the run stopped.
int runCheck(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral("Checks a player's disk: every container header below SONG, the data "
                            "files below the MTV folders and the whole song book, each row "
                            "against its header and a video's extension row against its data. "
                            "Prints one line per problem (kind, song number, path, what is "
                            "wrong) and a summary. Exit status 1 when a problem stays."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Prints the report as one JSON document."));
    const QCommandLineOption fix(
        QStringLiteral("fix"),
        QStringLiteral("Repairs what can be repaired without losing anything, always towards "
                       "the song files: rows for songs missing from the book, rows that differ "
                       "from their headers, extension rows; files that belong to no song "
                       "(leftover temporaries, orphan data, truncated or misplaced containers) "
                       "are moved to KARAOKE/Quarantine/ with their paths kept; a damaged book "
                       "(book-damaged) is rebuilt from the song files, the damaged one kept as "
                       "a backup. Never deletes a file or a row."));
    const QCommandLineOption media(
        QStringLiteral("media"),
        QStringLiteral("Also checks that every song will play: its media are read through "
                       "libavformat (container, streams, duration, index, whole file; a CDG "
                       "song's packets and its MP3) and each song that will not play is a "
                       "problem of kind unplayable with its reason. Never repaired by --fix. "
                       "The verdicts are kept in KARAOKE/MediaCheck.cache (the only file this "
                       "option writes), so that a second check reads only changed songs."));
    const QCommandLineOption deep(
        QStringLiteral("deep"),
        QStringLiteral("Checks the book with the engine's integrity_check (every page, "
                       "every index against its table) instead of its quick_check; with "
                       "--media also decodes every packet of every song (slow) and reports "
                       "decode errors."));
    const QCommandLineOption profile(
        QStringLiteral("profile"),
        QStringLiteral("With --media: the player profile (allowed codecs, largest frame size "
                       "and rate); a song outside it is unplayable with the reason profile."),
        QStringLiteral("FILE"));
    parser.addOption(json);
    parser.addOption(fix);
    parser.addOption(media);
    parser.addOption(deep);
    parser.addOption(profile);
    DeviceSession device;
    // Without --fix the check only reads; with it, the open settles the
    // interrupted changes (once) before the check looks at the disk.
    if (const int parsed = parseArguments(parser, name, args, 1, 1, io); parsed >= 0)
        return parsed;
    // The open mode follows --fix alone; --media, --deep and --profile still open the disk
    // read-only.
    if (const int rc =
            openDisk(device, parser, name, io,
                     parser.isSet(fix) ? DeviceSession::Change : DeviceSession::ReadOnly))
        return rc;

    // Any one of the three options turns on the media check, so --deep alone both deepens the book
    // check and runs the media check.
    const bool withMedia = parser.isSet(media) || parser.isSet(deep) || parser.isSet(profile);
    MediaOptions mediaOptions;
    mediaOptions.deep = parser.isSet(deep);
    if (parser.isSet(profile)) {
        QString error;
        // The profile is read after the disk is opened but before any check runs, so a bad profile
        // ends the run with a usage status and nothing checked.
        if (!media_ReadProfile(parser.value(profile), &mediaOptions.profile, &error))
            return fail(io, name, QStringLiteral("the profile cannot be used: %1").arg(error),
                        kCliUsage);
    }

    ProgressBar bar(io.err, QStringLiteral("check"), io.progress);
    CheckOptions options;
    QVector<StoredSong> songs;
    // The callback is installed only when the media check will run. For each container the disk
    // check visits, it records the number, kind, relative and absolute path and a hash of the
    // header bytes; media_CheckSongs later reads that list, which is why it is filled before that
    // call.
    if (withMedia)
        options.containerSeen = [&songs](std::int32_t n, int kind, const QString &rel,
                                         const QString &abs, const QByteArray &header) {
            songs.push_back({n, kind, rel, abs,
                             media_HeaderHash(header.constData(), std::size_t(header.size()))});
        };
    options.fix = parser.isSet(fix);
    options.deepBook = parser.isSet(deep);
    if (options.fix) {
        // The book is snapshotted before diskcheck_Run can repair anything.
        snapshotBook(device, io, name);
        // A damaged book is rebuilt from the song files as the rebuild
        // command does it; the damaged one stays as a backup.
        options.rebuildBook = [&device](QString *backup, QString *error) -> sqlite3 * {
            const RebuildOutcome outcome =
                rebuild_Book(device.dbHandle(), {device.root(), true}, RunHooks());
            if (outcome.reopen.status != ReopenStatus::Opened) {
                *error = outcome.reopen.error.isEmpty()
                             ? QStringLiteral("the new book could not be opened (status 0x%1)")
                                   .arg(outcome.reopen.code, 0, 16)
                             : outcome.reopen.error;
                return nullptr;
            }
            if (outcome.reopen.backedUp)
                *backup = QDir(device.root()).relativeFilePath(outcome.reopen.backupPath);
            return device.db();
        };
    }
    QString mediaLine;
    // diskcheck_Run reports progress through the first bar, which is finished before the media bar
    // starts, so the two never draw at once.
    CheckReport report = diskcheck_Run(device.db(), device.root(), options, barHooks(bar));
    bar.finish();
    // A stopped disk check skips the media check. The clock measures only the media pass, and
    // nsecsElapsed divided by 1e9 gives seconds for diskcheck_AddMediaFindings.
    if (withMedia && !report.summary.stopped) {
        QElapsedTimer clock;
        clock.start();
        ProgressBar mediaBar(io.err, QStringLiteral("media"), io.progress);
        const MediaDiskReport verdicts =
            media_CheckSongs(device.root(), songs, mediaOptions, barHooks(mediaBar));
        mediaBar.finish();
        // A failure to write the media cache is only a warning on stderr; the verdicts are still
        // added to the report.
        if (!verdicts.cacheError.isEmpty())
            print(io.err, QStringLiteral("%1 %2: the media cache was not written: %3\n")
                              .arg(QLatin1String(kProgram), name, verdicts.cacheError));
        diskcheck_AddMediaFindings(report, verdicts, double(clock.nsecsElapsed()) / 1e9);
        // Example: 120 songs read, 300 from the cache and 2 unplayable give "media: 120 songs
        // read, 300 verdicts from the cache, 2 will not play".
        mediaLine = QStringLiteral("media: %1 songs read, %2 verdicts from the cache, %3 will "
                                   "not play\n")
                        .arg(verdicts.judged)
                        .arg(verdicts.fromCache)
                        .arg(verdicts.unplayable.size());
    }

    // The JSON document replaces the finding lines, the summary line and the media line, which is
    // printed only in text mode.
    if (parser.isSet(json)) {
        print(io.out, QString::fromUtf8(diskcheck_Json(report, device.root())));
    } else {
        for (const Finding &finding : report.findings)
            print(io.out, diskcheck_FindingLine(finding) + QLatin1Char('\n'));
        print(io.out, diskcheck_SummaryLine(report) + QLatin1Char('\n'));
        print(io.out, mediaLine);
    }
    // The exit status is kCliProblems when the report still counts open findings or either pass
    // stopped.
    return report.openCount() > 0 || report.summary.stopped ? kCliProblems : kCliOk;
}

} // namespace cli
