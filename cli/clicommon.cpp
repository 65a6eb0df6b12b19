// Pieces every command of zephra-hdd-cli shares: printing, the one-line
// failure message, the error log, argument parsing, opening the disk, song
// selections and the book's rows.
#include "clicommon.h"
#include "songnumber.h"

#include "booksnapshot.h"
#include "db_statement.h"

#include "catalog.h"
#include "errorlog.h"
#include "progress.h"
#include "progressbar.h"
#include "songbook.h"
#include "songtext.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <sqlite3.h>

namespace cli {

void print(std::FILE *stream, const QString &text) {
    // Writes the UTF-8 bytes as they are, with no newline added, so callers end their own lines
    // with "\n".
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

int fail(CliIo &io, const QString &command, const QString &message, int status) {
    // Flushing out before writing on err keeps what was already printed on out ahead of the
    // failure message when both reach the same terminal.
    std::fflush(io.out);
    // For example "zephra-hdd-cli check: <message>", or the program name alone when no command is
    // given.
    const QString who = command.isEmpty() ? QLatin1String(kProgram)
                                          : QLatin1String(kProgram) + QLatin1Char(' ') + command;
    print(io.err, QStringLiteral("%1: %2\n").arg(who, message));
    return status;
}

void logLine(CliIo &io, const QString &text) {
    // Shared by every call for the life of the process, so only the first failure to write the log
    // is told.
    static bool told = false;
    QString error;
    // The log is tried for every line; only the warning is limited by `told`, which is checked
    // after the append.
    if (!ErrorLog_Append(text, &error) && !told) {
        told = true;
        print(io.err, QStringLiteral("%1: the error log log.txt cannot be written (%2)\n")
                          .arg(QLatin1String(kProgram), error));
    }
}

int parseArguments(QCommandLineParser &parser, const QString &command, const QStringList &args,
                   int minPositional, int maxPositional, CliIo &io) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    parser.addOption(help);
    // With this mode "-help" is read as "--help", not as the short options h, e, l and p.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // QCommandLineParser::parse takes the first element as the program name, so the program is put
    // in front of the command's own arguments.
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
    // A negative maxPositional sets no upper limit. With min 1 and max 1, two arguments give "too
    // many arguments".
    if (n < minPositional || (maxPositional >= 0 && n > maxPositional))
        return fail(
            io, command,
            QStringLiteral("%1 arguments; see '%2 %3 --help'")
                .arg(n < minPositional ? QStringLiteral("missing") : QStringLiteral("too many"),
                     QLatin1String(kProgram), command),
            kCliUsage);
    // Callers take any value >= 0 as the exit status to return, and -1 as "go on".
    return -1;
}

static const QString kDiskHelp = QStringLiteral("Root folder of the player's disk.");

void describe(QCommandLineParser &parser, const QString &description) {
    parser.setApplicationDescription(description);
    // Added first, so it is the positional argument that openDisk reads at index 0.
    parser.addPositionalArgument(QStringLiteral("DISK"), kDiskHelp);
}

int openDisk(DeviceSession &device, const QCommandLineParser &parser, const QString &name,
             CliIo &io, DeviceSession::Access access) {
    QString message;
    // Index 0 exists because parseArguments has already required at least one positional argument.
    const int rc = device.open(parser.positionalArguments().at(0), true, &message, access);
    // Logged whether or not the open succeeded.
    if (!device.failureLogLine().isEmpty())
        logLine(io, device.failureLogLine());
    // What the open finished, undid or set aside is said, not only logged.
    for (const QString &line : device.recovery().lines) {
        logLine(io, line);
        print(io.err, QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, line));
    }
    for (const QString &line : device.waiting())
        print(io.err, QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, line));
    return rc == kCliOk ? kCliOk : fail(io, name, message, rc);
}

void snapshotBook(DeviceSession &device, CliIo &io, const QString &name) {
    // A negative io.snapshotsKept means the default. With 0 the snapshot call is still made, but a
    // missing snapshot is not reported.
    const int keep = io.snapshotsKept >= 0 ? io.snapshotsKept : kSnapshotsKeptDefault;
    const BookSnapshot snapshot = booksnapshot_Take(device.db(), device.root(), keep);
    if (keep > 0 && !snapshot.taken) {
        const QString line =
            QStringLiteral("No snapshot of the book was made before the change: %1")
                .arg(snapshot.error);
        logLine(io, line);
        print(io.err, QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, line));
    }
}

int parseAndOpenDisk(QCommandLineParser &parser, const QString &command, const QStringList &args,
                     int positional, CliIo &io, DeviceSession &device,
                     DeviceSession::Access access) {
    // Minimum and maximum are the same, so exactly `positional` arguments are accepted.
    const int parsed = parseArguments(parser, command, args, positional, positional, io);
    if (parsed >= 0)
        return parsed;
    const int rc = openDisk(device, parser, command, io, access);
    // Success from openDisk becomes -1, the same "go on" value that parseArguments returns.
    return rc != kCliOk ? rc : -1;
}

RunHooks barHooks(ProgressBar &bar, bool copyShare) {
    RunHooks hooks;
    hooks.stopRequested = cli_StopRequested;
    // Captures `bar` by reference, so the bar must outlive every use of these hooks; -1 is passed
    // when there is no copy share to draw.
    hooks.progress = [&bar, copyShare](std::int64_t done, std::int64_t total) {
        bar.update(done, total, copyShare ? copyPercent.load() : -1);
    };
    return hooks;
}

bool parseSongNo(const QString &text, int *songNo) {
    return songtext_ParseNumber(text, songNo);
}

// Reads --range or --songs (exactly one of them). An empty text on success.
QString parseSelection(const QCommandLineParser &parser, const SelectionOptions &options,
                       Selection *selection) {
    const QCommandLineOption &range = options.range;
    const QCommandLineOption &songs = options.songs;
    // Giving both options or neither is rejected with the same message.
    if (parser.isSet(range) == parser.isSet(songs))
        return QStringLiteral("give either --range A-B or --songs N,M,...");
    if (parser.isSet(range)) {
        // "5-10" splits into two ends; "5" or "1-2-3" fail the size test below. `range` is set
        // before validation, so it stays true even on an error.
        const QStringList ends = parser.value(range).split(QLatin1Char('-'));
        selection->range = true;
        // Reversed ends such as "10-5" are rejected as well.
        if (ends.size() != 2 || !parseSongNo(ends[0], &selection->first) ||
            !parseSongNo(ends[1], &selection->last) || selection->first > selection->last)
            return QStringLiteral("--range takes two song numbers A-B with 1 <= A <= B <= 999999");
        return QString();
    }
    // Duplicates are kept ("3,3" adds 3 twice), and numbers read before a bad piece stay in the
    // selection.
    for (const QString &text : parser.value(songs).split(QLatin1Char(','))) {
        int n = 0;
        if (!parseSongNo(text, &n))
            return QStringLiteral("--songs takes song numbers 1..999999 separated by commas, "
                                  "not '%1'")
                .arg(text);
        selection->songs.push_back(n);
    }
    return QString();
}

int parseSelectionArguments(QCommandLineParser &parser, const QString &command,
                            const QStringList &args, int positional,
                            const QList<QCommandLineOption> &more, CliIo &io,
                            Selection *selection) {
    const SelectionOptions options;
    // Added before parsing so the parser knows them and they appear in --help; parseSelection then
    // reads the same option objects.
    parser.addOptions(QList<QCommandLineOption>{options.range, options.songs} + more);
    const int parsed = parseArguments(parser, command, args, positional, positional, io);
    if (parsed >= 0)
        return parsed;
    const QString wrong = parseSelection(parser, options, selection);
    return wrong.isEmpty() ? -1 : fail(io, command, wrong, kCliUsage);
}

bool readBookSong(sqlite3 *db, int songNo, BookSong *song, bool *failed) {
    DbStatement row(db, "SELECT SongType, National_Code, Index_Title, Index_Singer FROM "
                        "ORV_SongData WHERE songNo = ?");
    row.bind(1, songNo);
    // Only the first matching row is read.
    const DbStep step = row.next();
    // *failed is true only on a read error; a missing row returns false with *failed false.
    if (failed)
        *failed = step == DbStep::Error;
    if (step != DbStep::Row)
        return false;
    // Column indexes follow the order of the SELECT list.
    song->songType = sqlite3_column_int(row.get(), 0);
    song->nationalCode = sqlite3_column_int(row.get(), 1);
    song->title = row.text(2);
    song->singer = row.text(3);
    return true;
}

// Asks a yes/no question on the terminal.
bool confirm(CliIo &io, const QString &question) {
    print(io.err, question + QStringLiteral(" [y/N] "));
    std::fflush(io.err);
    // With no answer reader the answer is empty, so the default is no; " Yes " is accepted after
    // trimming and lowering.
    const QString answer = io.readAnswer ? io.readAnswer().trimmed().toLower() : QString();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// A country name of the book's table (or "All" where allowed) as its code;
// -1 for any other name.
int countryCode(const QString &name, bool allowAll) {
    // Any letter case, as a sheet's country column.
    const QString folded = name.trimmed().toCaseFolded();
    // "ALL" or "all" is accepted only when allowAll; otherwise it is looked up like any other
    // name.
    if (allowAll && folded == QLatin1String("all"))
        return songbook::kAllCountries;
    // Compared case-folded against every known name in turn; the first match gives the code.
    for (const QString &known : songbook::countryNames())
        if (known.toCaseFolded() == folded)
            return songbook::codeOfCountryName(known);
    return -1;
}

QString countryList() {
    return songbook::countryNames().join(QStringLiteral(", "));
}

// Prints a sheet's problems on err, each with the sheet's name and its line.
int reportProblems(CliIo &io, const QString &command, const QString &sheetName,
                   const QVector<catalog::Problem> &problems, const QString &nothingDone) {
    // Every problem is printed, non-errors included, but only errors make the command stop.
    for (const catalog::Problem &problem : problems)
        print(io.err, QStringLiteral("%1: %2\n").arg(sheetName, catalog::problemText(problem)));
    const int errors = catalog::errorCount(problems);
    // -1 lets the command go on even after warnings were printed.
    if (errors == 0)
        return -1;
    // For example, two errors in songs.csv give "2 errors in songs.csv; " followed by
    // `nothingDone`.
    return fail(io, command,
                QStringLiteral("%1 %2 in %3; %4")
                    .arg(errors)
                    .arg(errors == 1 ? QStringLiteral("error") : QStringLiteral("errors"),
                         sheetName, nothingDone),
                kCliProblems);
}

// Reads a sheet named on the command line; false after the message.
bool readSheetFile(CliIo &io, const QString &command, const QString &path, QByteArray *bytes,
                   int *status) {
    QFile file(path);
    // A folder and a missing or unopenable path all give the same usage-status message; after a
    // successful open the whole file is read without any further check.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        *status = fail(io, command, QStringLiteral("%1 cannot be read").arg(path), kCliUsage);
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace cli
