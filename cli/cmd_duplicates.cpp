// The duplicates command: songs stored under several numbers, by their media
// data, their recording and their names. It only reads the disk.
#include "clicommon.h"

#include "dupfind.h"
#include "dupnames.h"
#include "progressbar.h"
#include "songdelete.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

// Parses the tiers and the --resolve options, opens the disk, read-only unless songs will be
// removed, and runs dup_Find. It prints the groups as JSON or text, then, with --resolve, prints
// the removal plan and moves the planned songs to the trash through the same deletion used by the
// delete command.
int runDuplicates(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    // The help text takes its seconds, its percentage and its tag list from the same constants and
    // list dup_Find uses, so it matches what is compared; 0.9 similarity would print as 90 %.
    describe(
        parser,
        QStringLiteral("Finds songs stored under several numbers. 'bytes': the same media data; "
                       "'recording': the same audio (fingerprints of the first %1 s, alike in at "
                       "least %2 % of their bits); 'name': the same title and singer once case, "
                       "accents, width, spaces, punctuation, singer order and the tags %3 are set "
                       "aside. Without --by all three. Hashes and fingerprints are kept in a cache "
                       "outside the disk, so a second run reads no song data.")
            .arg(kDupFingerprintSeconds)
            .arg(int(kDupMinSimilarity * 100))
            .arg(dup_RemovedTags().join(QStringLiteral(", "))));
    const QCommandLineOption by(QStringLiteral("by"),
                                QStringLiteral("bytes, recording or name (may be repeated)."),
                                QStringLiteral("TIER"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Prints the groups as JSON: an array of objects "
                                                 "with 'by' and 'songs' (the numbers)."));
    const QCommandLineOption midi(QStringLiteral("no-midi"),
                                  QStringLiteral("Leaves out the songs numbered from 800000 up."));
    const QCommandLineOption resolve(
        QStringLiteral("resolve"),
        QStringLiteral("Keeps one song of each group (--keep) and moves the others into the "
                       "disk's trash, from where 'restore' brings them back. The plan is "
                       "printed first."));
    const QCommandLineOption keep(QStringLiteral("keep"),
                                  QStringLiteral("Which song of a group stays: lowest (number; "
                                                 "the default), highest, largest, video or cdg "
                                                 "(ties: the lowest number)."),
                                  QStringLiteral("RULE"), QStringLiteral("lowest"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("With --resolve: prints the plan only."));
    parser.addOptions({by, json, midi, resolve, keep, dryRun});
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    DupOptions options;
    // When --by is given, every tier is first turned off and only the named ones are turned on
    // again; repeating a tier is harmless, and any unknown name is a usage error.
    if (parser.isSet(by)) {
        options.bytes = options.recording = options.name = false;
        for (const QString &tier : parser.values(by)) {
            if (tier == QLatin1String(DupBy::Bytes))
                options.bytes = true;
            else if (tier == QLatin1String(DupBy::Recording))
                options.recording = true;
            else if (tier == QLatin1String(DupBy::Name))
                options.name = true;
            else
                return fail(
                    io, name,
                    QStringLiteral("unknown --by '%1'; use bytes, recording or name").arg(tier),
                    kCliUsage);
        }
    }
    // The option is --no-midi, so the midi setting is the opposite of whether it was given.
    options.midi = !parser.isSet(midi);
    DupKeep rule = DupKeep::Lowest;
    // --keep has the default "lowest", so a value is always there to parse even when the option is
    // absent.
    if (!dup_ParseKeep(parser.value(keep), &rule))
        return fail(io, name,
                    QStringLiteral("unknown --keep '%1'; use lowest, highest, largest, video or "
                                   "cdg")
                        .arg(parser.value(keep)),
                    kCliUsage);
    // isSet is true only for a --keep given on the command line, so the default alone does not
    // trip this check.
    if ((parser.isSet(keep) || parser.isSet(dryRun)) && !parser.isSet(resolve))
        return fail(io, name, QStringLiteral("--keep and --dry-run go with --resolve"), kCliUsage);
    // Only --resolve without --dry-run removes songs, and that alone decides whether the disk is
    // opened for changes.
    const bool changes = parser.isSet(resolve) && !parser.isSet(dryRun);

    // Only a resolve that removes songs changes the disk: it takes the lock
    // and settles interrupted changes first.
    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io,
                                changes ? DeviceSession::Change : DeviceSession::ReadOnly))
        return rc;
    ProgressBar bar(io.err, QStringLiteral("duplicates"), io.progress);
    const DupReport report = dup_Find(device.db(), device.root(), options, barHooks(bar));
    bar.finish();
    // A book that could not be read ends the run before any output; files that could not be read
    // are reported on stderr and do not stop it.
    if (report.bookError)
        return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
    for (const QString &line : report.unreadable)
        print(io.err, QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, line));
    if (!report.cacheError.isEmpty())
        print(io.err, QStringLiteral("%1 %2: the cache was not written: %3\n")
                          .arg(QLatin1String(kProgram), name, report.cacheError));

    // Each group gives its numbers under "songs" and the full rows under "details". Sizes are
    // stored as doubles because JSON numbers are doubles.
    if (parser.isSet(json)) {
        QJsonArray groups;
        for (const DupGroup &g : report.groups) {
            QJsonArray numbers, songs;
            for (const DupSong &s : g.songs) {
                numbers.append(s.songNo);
                songs.append(QJsonObject{{QStringLiteral("songNo"), s.songNo},
                                         {QStringLiteral("title"), s.title},
                                         {QStringLiteral("singer"), s.singer},
                                         {QStringLiteral("kind"), s.kind},
                                         {QStringLiteral("size"), double(s.size)}});
            }
            groups.append(QJsonObject{{QStringLiteral("by"), g.by},
                                      {QStringLiteral("songs"), numbers},
                                      {QStringLiteral("details"), songs},
                                      {QStringLiteral("why"), g.why}});
        }
        print(io.out, QString::fromUtf8(QJsonDocument(groups).toJson(QJsonDocument::Indented)));
    } else {
        for (const DupGroup &g : report.groups) {
            print(io.out, QStringLiteral("%1: %2\n").arg(g.by, g.why));
            for (const DupSong &s : g.songs)
                print(io.out, QStringLiteral("  %1  %2 | %3 | %4 | %5\n")
                                  .arg(s.songNo, 6, 10, QLatin1Char('0'))
                                  .arg(s.title, s.singer, s.kind,
                                       s.size < 0 ? QStringLiteral("files missing")
                                                  : QStringLiteral("%1 bytes").arg(s.size)));
        }
        print(io.out, QStringLiteral("%1 groups; %2 songs looked at, %3 files read, %4 from the "
                                     "cache%5\n")
                          .arg(report.groups.size())
                          .arg(report.songs)
                          .arg(report.read)
                          .arg(report.fromCache)
                          .arg(report.stopped ? QStringLiteral("; stopped") : QString()));
    }
    // Without --resolve, or after a stopped search even with it, nothing is planned or removed; a
    // stopped search exits with kCliProblems.
    if (!parser.isSet(resolve) || report.stopped)
        return report.stopped ? kCliProblems : kCliOk;

    // dup_Plan applies the --keep rule to each group. The types map lets each song to remove carry
    // its song type into songdelete_Picked, as the delete command's picked songs do.
    const QVector<DupRemoval> plan = dup_Plan(report.groups, rule);
    QVector<PickedSong> picked;
    QHash<int, int> types;
    for (const DupGroup &g : report.groups)
        for (const DupSong &s : g.songs)
            types.insert(s.songNo, s.songType);
    for (const DupRemoval &r : plan) {
        print(io.out, QStringLiteral("remove %1 (keep %2, same %3)\n")
                          .arg(r.songNo, 6, 10, QLatin1Char('0'))
                          .arg(r.keptNo, 6, 10, QLatin1Char('0'))
                          .arg(r.by));
        picked.push_back({r.songNo, types.value(r.songNo)});
    }
    // The dry run prints the plan and the count and returns before any snapshot or change.
    if (!changes) {
        print(io.out,
              QStringLiteral("%1 songs would go to the trash (dry run)\n").arg(plan.size()));
        return kCliOk;
    }
    // The snapshot is taken only when at least one song is to be removed.
    if (!picked.isEmpty())
        snapshotBook(device, io, name);
    ProgressBar removeBar(io.err, QStringLiteral("resolve"), io.progress);
    const DeleteResult result =
        songdelete_Picked(device.db(), {device.root(), picked}, barHooks(removeBar));
    removeBar.finish();
    // Files that could not be moved are written only to the log here; the summary line counts the
    // songs that failed.
    for (const FileNotRemoved &file : result.notRemoved)
        logLine(io, songdelete_NotRemovedLogLine(file));
    print(io.out, QStringLiteral("%1 songs moved to the trash, %2 failed\n")
                      .arg(result.summary.stored)
                      .arg(result.summary.failed));
    print(io.out, trashSizeLine(device.root()));
    // Any failed song or any status other than Finished gives kCliProblems.
    return result.summary.failed > 0 || result.status != DeleteResult::Finished ? kCliProblems
                                                                                : kCliOk;
}

} // namespace cli
