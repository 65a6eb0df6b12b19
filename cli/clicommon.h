// Pieces every command of zephra-hdd-cli shares: printing, the one-line
// failure message, the error log, argument parsing, opening the disk, song
// selections and the book's rows. Each command lives in its own cmd_*.cpp
// and is listed in commands.cpp.
#pragma once

#include "commands.h"
#include "device.h"
#include "runcontrol.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdio>

struct sqlite3;

namespace catalog {
struct Problem;
}

class ProgressBar;

namespace cli {

constexpr char kProgram[] = "zephra-hdd-cli";

void print(std::FILE *stream, const QString &text);

// The one-line message of a failed command; returns the status.
int fail(CliIo &io, const QString &command, const QString &message, int status);

// Appends a line to the error log (log.txt), in the words the dialogs use; a
// log that cannot be written is told once.
void logLine(CliIo &io, const QString &text);

// Parses a command's arguments. Returns -1 when the command goes on, else
// the exit status (help printed, or a usage error reported).
int parseArguments(QCommandLineParser &parser, const QString &command, const QStringList &args,
                   int minPositional, int maxPositional, CliIo &io);

// A command's description and its first argument, the disk.
void describe(QCommandLineParser &parser, const QString &description);

// Opens the disk named by the first argument with its book. 0, or the exit
// status after the message.
// A read-only open prints the interrupted changes that wait on the disk.
int openDisk(DeviceSession &device, const QCommandLineParser &parser, const QString &name,
             CliIo &io, DeviceSession::Access access = DeviceSession::Change);

// Before a command changes the book: copies the open book into
// KARAOKE/Snapshots/ and keeps the newest io.snapshotsKept (default 5). A
// snapshot that cannot be made is told on err and in the log; the command
// goes on.
void snapshotBook(DeviceSession &device, CliIo &io, const QString &name);

// parseArguments with `positional` arguments (the disk and the command's
// own), then openDisk. -1 when the command goes on with the disk open, else
// the exit status.
int parseAndOpenDisk(QCommandLineParser &parser, const QString &command, const QStringList &args,
                     int positional, CliIo &io, DeviceSession &device,
                     DeviceSession::Access access = DeviceSession::Change);

// The hooks of a run on the command line: its progress drawn on `bar` (with
// the running copy's share when copyShare), Ctrl-C as its stop request.
RunHooks barHooks(ProgressBar &bar, bool copyShare = false);

// A song selection: --range A-B or --songs N,M,...
struct Selection {
    bool range = false;
    int first = 0, last = 0;
    QVector<int> songs;
};

// A song number 1..999999 in digits (surrounding spaces allowed), as a sheet's.
bool parseSongNo(const QString &text, int *songNo);

struct SelectionOptions {
    QCommandLineOption range{QStringLiteral("range"), QStringLiteral("Every song numbered A to B."),
                             QStringLiteral("A-B")};
    QCommandLineOption songs{QStringLiteral("songs"), QStringLiteral("The songs of these numbers."),
                             QStringLiteral("N,M,...")};
};

// Reads --range or --songs (exactly one of them). An empty text on success.
QString parseSelection(const QCommandLineParser &parser, const SelectionOptions &options,
                       Selection *selection);

// parseArguments for a command that works on a song selection: --range and
// --songs, then the command's `more` options, and `positional` arguments.
// -1 when the command goes on with *selection read, else the exit status.
int parseSelectionArguments(QCommandLineParser &parser, const QString &command,
                            const QStringList &args, int positional,
                            const QList<QCommandLineOption> &more, CliIo &io, Selection *selection);

// The row of one song: its type code and texts.
struct BookSong {
    int songType = 0;
    int nationalCode = 12;
    QString title, singer;
};

// False when the book has no such row (or cannot be read: then *failed, when
// given, is set true).
bool readBookSong(sqlite3 *db, int songNo, BookSong *song, bool *failed = nullptr);

// Asks a yes/no question on the terminal.
bool confirm(CliIo &io, const QString &question);

// A country name of the book's table (or "All" where allowed), in any letter
// case, as its code;
// -1 for any other name.
int countryCode(const QString &name, bool allowAll);
QString countryList();

// The commands, each in its own file.
int runCheck(const QString &name, const QStringList &args, CliIo &io);
int runPrepare(const QString &name, const QStringList &args, CliIo &io);
int runRebuild(const QString &name, const QStringList &args, CliIo &io);
int runList(const QString &name, const QStringList &args, CliIo &io);
int runRenumber(const QString &name, const QStringList &args, CliIo &io);
int runEdit(const QString &name, const QStringList &args, CliIo &io);
int runDelete(const QString &name, const QStringList &args, CliIo &io);
int runExport(const QString &name, const QStringList &args, CliIo &io);
int runImport(const QString &name, const QStringList &args, CliIo &io);
int runSync(const QString &name, const QStringList &args, CliIo &io);
int runSongbook(const QString &name, const QStringList &args, CliIo &io);
int runApply(const QString &name, const QStringList &args, CliIo &io);
int runDuplicates(const QString &name, const QStringList &args, CliIo &io);
// restore DISK --book SNAPSHOT (cmd_restorebook.cpp): the part of `restore`
// that puts a snapshot of the book back.
int restoreBook(const QString &name, const QString &disk, const QString &snapshot, CliIo &io);

// The trash (cmd_trash.cpp, cmd_restore.cpp), and the line every command
// that removes songs prints after them: how much the trash holds.
int runTrash(const QString &name, const QStringList &args, CliIo &io);
int runRestore(const QString &name, const QStringList &args, CliIo &io);
QString trashSizeLine(const QString &root);

// Sheets of the catalog commands: the file's bytes (false after the message,
// *status the exit status), and its problems printed on err with its name:
// -1 when none is an error, else the exit status after a line saying how
// many errors there are and that `nothingDone`.
bool readSheetFile(CliIo &io, const QString &command, const QString &path, QByteArray *bytes,
                   int *status);
int reportProblems(CliIo &io, const QString &command, const QString &sheetName,
                   const QVector<catalog::Problem> &problems, const QString &nothingDone);

} // namespace cli
