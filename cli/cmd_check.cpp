// The check command: reads every header and data file and the book, prints the findings.
#include "clicommon.h"

#include "diskcheck.h"
#include "progressbar.h"
#include "songchange.h"

namespace cli {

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
                       "are moved to KARAOKE/Quarantine/ with their paths kept. Never deletes "
                       "a file or a row."));
    parser.addOption(json);
    parser.addOption(fix);
    DeviceSession device;
    // Without --fix the check only reads; with it, the open settles the
    // interrupted changes (once) before the check looks at the disk.
    if (const int parsed = parseArguments(parser, name, args, 1, 1, io); parsed >= 0)
        return parsed;
    if (const int rc =
            openDisk(device, parser, name, io,
                     parser.isSet(fix) ? DeviceSession::Change : DeviceSession::ReadOnly))
        return rc;

    ProgressBar bar(io.err, QStringLiteral("check"), io.progress);
    CheckOptions options;
    options.fix = parser.isSet(fix);
    const CheckReport report = diskcheck_Run(device.db(), device.root(), options, barHooks(bar));
    bar.finish();

    if (parser.isSet(json)) {
        print(io.out, QString::fromUtf8(diskcheck_Json(report, device.root())));
    } else {
        for (const Finding &finding : report.findings)
            print(io.out, diskcheck_FindingLine(finding) + QLatin1Char('\n'));
        print(io.out, diskcheck_SummaryLine(report) + QLatin1Char('\n'));
    }
    return report.openCount() > 0 || report.summary.stopped ? kCliProblems : kCliOk;
}

} // namespace cli
