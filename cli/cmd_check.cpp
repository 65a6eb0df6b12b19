// The check command: reads every header and data file and the book, prints the findings.
#include "clicommon.h"

#include "diskcheck.h"
#include "progressbar.h"

namespace cli {

int runCheck(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral("Checks a player's disk: every container header below SONG, the data "
                            "files below the MTV folders and the whole song book. Prints one line "
                            "per problem (kind, song number, path, what is wrong) and a summary. "
                            "Exit status 1 when a problem stays."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Prints the report as one JSON document."));
    const QCommandLineOption fix(
        QStringLiteral("fix"),
        QStringLiteral("Repairs what can be repaired without losing anything: rows for songs "
                       "missing from the book, extension rows, leftover temporary files. "
                       "Never removes a song file or a row."));
    parser.addOption(json);
    parser.addOption(fix);
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    ProgressBar bar(io.err, QStringLiteral("check"), io.progress);
    CheckOptions options;
    options.fix = parser.isSet(fix);
    options.progress = [&bar](std::int64_t done, std::int64_t total) { bar.update(done, total); };
    options.stopRequested = cli_StopRequested;
    const CheckReport report = diskcheck_Run(device.db(), device.root(), options);
    bar.finish();

    if (parser.isSet(json)) {
        print(io.out, QString::fromUtf8(diskcheck_Json(report, device.root())));
    } else {
        for (const Finding &finding : report.findings)
            print(io.out, diskcheck_FindingLine(finding) + QLatin1Char('\n'));
        print(io.out, diskcheck_SummaryLine(report) + QLatin1Char('\n'));
    }
    return report.openCount() > 0 || report.stopped ? kCliProblems : kCliOk;
}

} // namespace cli
