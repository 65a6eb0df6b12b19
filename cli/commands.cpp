// The table of zephra-hdd-cli's commands, the program's help and the entry
// point; each command lives in its own cmd_*.cpp.
#include "commands.h"
#include "clicommon.h"

#include "booksnapshot.h"
#include "version.h"

#include <atomic>
#include <cstring>

namespace {

using namespace cli;

// Set by cli_RequestStop from the SIGINT handler and read by running jobs through
// cli_StopRequested; it is atomic so that the handler and the job can both touch it.
std::atomic<bool> stopFlag{false};

// One row of the command table. name is matched exactly against the first argument, and synopsis
// and summary feed programHelp and cli_Commands. run receives the name and the arguments after it
// and returns the exit status.
struct Command {
    const char *name;
    const char *synopsis;
    const char *summary;
    int (*run)(const QString &name, const QStringList &args, CliIo &io);
};

// This order is the order of the help text and of cli_Commands. A command needs one row here plus
// its run function; if a name appeared twice, only its first row would ever be reached.
const Command kCommands[] = {
    {"prepare", "DISK", "creates the folder tree of a new disk", runPrepare},
    {"import",
     "DISK [--start N] [--country NAME] [--recursive] [--on-conflict ask|next|overwrite|skip] "
     "PATH...",
     "imports media files and folders", runImport},
    {"list",
     "DISK [--country NAME] [--title TEXT] [--singer TEXT] [--midi] [--format list|csv|json]",
     "prints the song book", runList},
    {"export", "DISK (--range A-B | --songs N,M,...) DEST", "exports songs to media files",
     runExport},
    {"delete", "DISK (--range A-B | --songs N,M,...) [--yes]", "moves songs into the disk's trash",
     runDelete},
    {"trash", "DISK [--json] | DISK --empty [--older-than DAYS]",
     "lists the songs in the disk's trash, or empties it", runTrash},
    {"restore", "DISK (ID... | --all) [--as N] | DISK --book SNAPSHOT",
     "puts songs back from the disk's trash, or a snapshot of the book", runRestore},
    {"renumber", "DISK OLD NEW", "gives a song a new number", runRenumber},
    {"edit", "DISK N [--title T] [--singer S] [--country C]",
     "changes a song's title, singer or country (header and row)", runEdit},
    {"apply", "DISK CHANGES.csv [--dry-run]",
     "checks a sheet of corrections (titles, singers, countries, numbers) and applies it",
     runApply},
    {"rebuild", "DISK", "rebuilds the book from the song files (backup kept)", runRebuild},
    {"check", "DISK [--json] [--fix]", "checks the disk's song files and book", runCheck},
    {"sync", "SOURCE TARGET... [--dry-run] [--delete] [--keep-existing] [--verify]",
     "copies the songs of a master disk or song pack to player's disks", runSync},
    {"songbook",
     "DISK [--by title|singer|number]... [--country NAME] [--paper a4|letter] [--columns N] "
     "[--heading TEXT] [--midi] [--format pdf|html] [--url URL] [--poster] OUT",
     "writes the printable song book (PDF), the page for phones (HTML) or a QR poster",
     runSongbook},
    {"duplicates",
     "DISK [--by bytes|recording|name]... [--json] [--no-midi] [--resolve "
     "[--keep lowest|highest|largest|video|cdg] [--dry-run]]",
     "finds songs stored under several numbers (same data, recording or name)", runDuplicates},
};

// Builds the whole help text. It starts with the usage line, then gives two lines per table row
// (name with synopsis, then the summary indented six spaces), then the snapshot note with
// kSnapshotsKeptDefault, and ends with the exit statuses.
QString programHelp() {
    QString text = QStringLiteral("Usage: %1 [--keep-snapshots N] COMMAND [options] ARGUMENTS\n\n"
                                  "Batch work on a karaoke player's disk (DISK is the disk's "
                                  "root folder).\n\nCommands:\n")
                       .arg(QLatin1String(kProgram));
    for (const Command &c : kCommands)
        text +=
            QStringLiteral("  %1 %2\n      %3\n")
                .arg(QLatin1String(c.name), QLatin1String(c.synopsis), QLatin1String(c.summary));
    text += QStringLiteral("\nBefore a command changes the book, the book is copied into "
                           "KARAOKE/Snapshots/ (the newest %1 are kept; '--keep-snapshots N' "
                           "before the command keeps N, 0 takes none).\n")
                .arg(kSnapshotsKeptDefault);
    text += QStringLiteral("\n'%1 COMMAND --help' describes a command; "
                           "'%1 --version' prints the version.\nExit status: %2\n")
                .arg(QLatin1String(kProgram), cli_ExitStatusText());
    return text;
}

} // namespace

QString cli_VersionText() {
    return QStringLiteral("%1 %2").arg(QLatin1String(kProgram), QLatin1String(kZephraVersion));
}

// Copies the table into owned QStrings in table order, so callers see the same rows, in the same
// order, as the help.
QVector<CliCommandInfo> cli_Commands() {
    QVector<CliCommandInfo> commands;
    for (const Command &c : kCommands)
        commands.push_back(
            {QLatin1String(c.name), QLatin1String(c.synopsis), QLatin1String(c.summary)});
    return commands;
}

QString cli_ExitStatusText() {
    return QStringLiteral("0 success; 1 some songs failed or the check found problems; "
                          "2 wrong usage, a missing disk or an unreadable database.");
}

void cli_RequestStop() {
    stopFlag.store(true);
}

bool cli_StopRequested() {
    return stopFlag.load();
}

int cli_Main(const QStringList &arguments, CliIo &io) {
    // Cleared first, so that a stop requested during an earlier cli_Main in the same process does
    // not end this run.
    stopFlag.store(false);
    if (arguments.isEmpty())
        return fail(io, QString(),
                    QStringLiteral("no command given; run '%1 --help' for the commands")
                        .arg(QLatin1String(kProgram)),
                    kCliUsage);
    // --keep-snapshots N (or =N) before the command: how many snapshots of
    // the book a changing command keeps.
    QStringList rest = arguments;
    // Each leading --keep-snapshots is consumed before the command; when it is given more than
    // once, the last value wins. For example, '--keep-snapshots=3 list D' and '--keep-snapshots 3
    // list D' both leave rest as 'list D' with snapshotsKept 3.
    while (!rest.isEmpty() && rest.first().startsWith(QLatin1String("--keep-snapshots"))) {
        // What follows the option's 16 characters: empty for the spaced form, '=N' for the joined
        // form, or anything else for a misspelling such as '--keep-snapshotsX'.
        QString value = rest.first().mid(int(std::strlen("--keep-snapshots")));
        rest.removeFirst();
        // The spaced form takes the next argument as the count. An option with nothing after it,
        // or with a suffix that does not start with '=', becomes '?', which fails the check below
        // with a usage status.
        if (value.isEmpty() && !rest.isEmpty())
            value = rest.takeFirst();
        else if (value.startsWith(QLatin1Char('=')))
            value = value.mid(1);
        else
            value = QStringLiteral("?");
        bool ok = false;
        const int kept = value.toInt(&ok);
        // Counts outside 0..kSnapshotsKeptMax are refused; 0 passes and means no snapshot is
        // taken.
        if (!ok || kept < 0 || kept > kSnapshotsKeptMax)
            return fail(io, QString(),
                        QStringLiteral("--keep-snapshots takes a count 0..%1, not '%2'")
                            .arg(kSnapshotsKeptMax)
                            .arg(value),
                        kCliUsage);
        io.snapshotsKept = kept;
    }
    // Reached when only options were given, such as '--keep-snapshots 2' alone.
    if (rest.isEmpty())
        return fail(io, QString(),
                    QStringLiteral("no command given; run '%1 --help' for the commands")
                        .arg(QLatin1String(kProgram)),
                    kCliUsage);
    const QString command = rest.first();
    // Help and version are recognised only in the first place after the options; a command's own
    // --help is left to that command.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        print(io.out, programHelp());
        return kCliOk;
    }
    if (command == QLatin1String("--version")) {
        print(io.out, cli_VersionText() + QLatin1Char('\n'));
        return kCliOk;
    }
    // The command gets its arguments without its own name, and its return value becomes the exit
    // status unchanged.
    for (const Command &c : kCommands)
        if (command == QLatin1String(c.name))
            return c.run(command, rest.mid(1), io);
    return fail(io, QString(),
                QStringLiteral("unknown command '%1'; run '%2 --help' for the commands")
                    .arg(command, QLatin1String(kProgram)),
                kCliUsage);
}
