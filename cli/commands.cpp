#include "commands.h"

#include "device.h"
#include "devicetree.h"
#include "diskcheck.h"
#include "progressbar.h"
#include "rebuild.h"

#include <QCommandLineParser>
#include <atomic>

namespace {

std::atomic<bool> stopFlag{false};

constexpr char kProgram[] = "zephra-hdd-cli";

void print(std::FILE *stream, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

// The one-line message of a failed command; returns the status.
int fail(CliIo &io, const QString &command, const QString &message, int status) {
    std::fflush(io.out);
    const QString who = command.isEmpty() ? QLatin1String(kProgram)
                                          : QLatin1String(kProgram) + QLatin1Char(' ') + command;
    print(io.err, QStringLiteral("%1: %2\n").arg(who, message));
    return status;
}

struct Command {
    const char *name;
    const char *synopsis;
    const char *summary;
    int (*run)(const QString &name, const QStringList &args, CliIo &io);
};

// Parses a command's arguments. Returns -1 when the command goes on, else
// the exit status (help printed, or a usage error reported).
int parseArguments(QCommandLineParser &parser, const QString &command, const QStringList &args,
                   int minPositional, int maxPositional, CliIo &io) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    parser.addOption(help);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QStringList{QLatin1String(kProgram)} + args))
        return fail(io, command,
                    QStringLiteral("%1; see '%2 %3 --help'")
                        .arg(parser.errorText(), QLatin1String(kProgram), command),
                    kCliUsage);
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The first line names the program only; name the command too.
        const int lineEnd = text.indexOf(QLatin1Char('\n'));
        const int options = text.indexOf(QLatin1String("[options]"));
        if (options >= 0 && options < lineEnd)
            text = QStringLiteral("Usage: %1 %2 ").arg(QLatin1String(kProgram), command) +
                   text.mid(options);
        print(io.out, text);
        return kCliOk;
    }
    const int n = parser.positionalArguments().size();
    if (n < minPositional || (maxPositional >= 0 && n > maxPositional))
        return fail(
            io, command,
            QStringLiteral("%1 arguments; see '%2 %3 --help'")
                .arg(n < minPositional ? QStringLiteral("missing") : QStringLiteral("too many"),
                     QLatin1String(kProgram), command),
            kCliUsage);
    return -1;
}

const QString kDiskHelp = QStringLiteral("Root folder of the player's disk.");

// ---- check -------------------------------------------------------------------

int runCheck(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Checks a player's disk: every container header below SONG, the data "
                       "files below the MTV folders and the whole song book. Prints one line "
                       "per problem (kind, song number, path, what is wrong) and a summary. "
                       "Exit status 1 when a problem stays."));
    parser.addPositionalArgument(QStringLiteral("DISK"), kDiskHelp);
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
    QString message;
    if (const int rc = device.open(parser.positionalArguments().at(0), true, &message))
        return fail(io, name, message, rc);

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

// ---- prepare -----------------------------------------------------------------

int runPrepare(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Creates the folder tree of a new player's disk: KARAOKE, the numbered "
                       "SONG folders and the USER folders. Folders that exist already stay "
                       "as they are, with their content."));
    parser.addPositionalArgument(QStringLiteral("DISK"), kDiskHelp);
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    QString root, message;
    if (const int rc =
            DeviceSession::resolveDisk(parser.positionalArguments().at(0), false, &root, &message))
        return fail(io, name, message, rc);
    const FolderTreeReport tree = buildFolderTree(root);
    for (const QString &folder : tree.failed)
        print(io.err, QStringLiteral("%1 %2: folder %3 could not be created\n")
                          .arg(QLatin1String(kProgram), name, folder));
    print(io.out,
          QStringLiteral("%1: %2 folders created, %3 there already%4\n")
              .arg(root)
              .arg(tree.created)
              .arg(kDeviceTreeFolderCount - tree.created - tree.failed.size())
              .arg(tree.failed.isEmpty() ? QString()
                                         : QStringLiteral(", %1 failed").arg(tree.failed.size())));
    return tree.failed.isEmpty() ? kCliOk : kCliProblems;
}

// ---- rebuild -----------------------------------------------------------------

int runRebuild(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Rebuilds the song book from the song files: the database is moved "
                       "aside as KARAOKE/ZephraDevice.db.Bak (an earlier backup is never "
                       "replaced: then the book is rebuilt in place) and every container "
                       "header below SONG gives one row."));
    parser.addPositionalArgument(QStringLiteral("DISK"), kDiskHelp);
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    DeviceSession device;
    QString message;
    if (const int rc = device.open(parser.positionalArguments().at(0), true, &message))
        return fail(io, name, message, rc);

    const ReopenResult reopened = rebuild_ReopenDatabase(device.root(), device.dbHandle());
    if (reopened.status != ReopenStatus::Opened)
        return fail(io, name,
                    QStringLiteral("the song database %1 could not be %2 (status 0x%3); "
                                   "nothing was rebuilt")
                        .arg(device.databasePath(), reopened.status == ReopenStatus::CloseFailed
                                                        ? QStringLiteral("closed")
                                                        : QStringLiteral("opened"))
                        .arg(reopened.code, 0, 16),
                    kCliUsage);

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
    return result.unreadable > 0 || result.failedRows > 0 ? kCliProblems : kCliOk;
}

const Command kCommands[] = {
    {"prepare", "DISK", "creates the folder tree of a new disk", runPrepare},
    {"rebuild", "DISK", "rebuilds the book from the song files (backup kept)", runRebuild},
    {"check", "DISK [--json] [--fix]", "checks the disk's song files and book", runCheck},
};

QString programHelp() {
    QString text = QStringLiteral("Usage: %1 COMMAND [options] ARGUMENTS\n\n"
                                  "Batch work on a karaoke player's disk (DISK is the disk's "
                                  "root folder).\n\nCommands:\n")
                       .arg(QLatin1String(kProgram));
    for (const Command &c : kCommands)
        text +=
            QStringLiteral("  %1 %2\n      %3\n")
                .arg(QLatin1String(c.name), QLatin1String(c.synopsis), QLatin1String(c.summary));
    text +=
        QStringLiteral("\n'%1 COMMAND --help' describes a command.\n"
                       "Exit status: 0 success; 1 some songs failed or the check found problems; "
                       "2 wrong usage, a missing disk or an unreadable database.\n")
            .arg(QLatin1String(kProgram));
    return text;
}

} // namespace

void cli_RequestStop() {
    stopFlag.store(true);
}

bool cli_StopRequested() {
    return stopFlag.load();
}

int cli_Main(const QStringList &arguments, CliIo &io) {
    stopFlag.store(false);
    if (arguments.isEmpty())
        return fail(io, QString(),
                    QStringLiteral("no command given; run '%1 --help' for the commands")
                        .arg(QLatin1String(kProgram)),
                    kCliUsage);
    const QString command = arguments.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        print(io.out, programHelp());
        return kCliOk;
    }
    for (const Command &c : kCommands)
        if (command == QLatin1String(c.name))
            return c.run(command, arguments.mid(1), io);
    return fail(io, QString(),
                QStringLiteral("unknown command '%1'; run '%2 --help' for the commands")
                    .arg(command, QLatin1String(kProgram)),
                kCliUsage);
}
