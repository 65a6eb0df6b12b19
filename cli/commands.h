// The commands of zephra-hdd-cli, without the process around them: main()
// hands over the arguments and the standard streams, tests may do the same.
// Each command opens the disk as the desktop program does and drives the
// same plain libraries as the dialogs.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdio>
#include <functional>

struct CliIo {
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    // Draw progress bars on err (err is a terminal).
    bool progress = false;
    // Questions may be asked (stdin and err are terminals).
    bool interactive = false;
    // Reads one answer line (without its line end); empty at end of input.
    std::function<QString()> readAnswer;
    // How many snapshots of the book a command that changes it keeps
    // (--keep-snapshots before the command); -1: the disk's default.
    int snapshotsKept = -1;
};

// Runs the command line `arguments` (without the program name). Returns the
// exit status: 0 success, 1 some songs failed or the check found problems,
// 2 wrong usage, a missing disk or an unreadable database.
int cli_Main(const QStringList &arguments, CliIo &io);

// The tool's name and version, as `--version` prints them.
QString cli_VersionText();

// The commands as the program's help lists them, in its order: for the
// manual page and the shell completion, which are made from these and from
// each command's --help so that they always agree with the tool.
struct CliCommandInfo {
    QString name;
    QString synopsis;
    QString summary;
};
QVector<CliCommandInfo> cli_Commands();

// The exit statuses, as the program's help states them.
QString cli_ExitStatusText();

// Ctrl-C: asks the running job to stop cleanly. Safe in a signal handler.
void cli_RequestStop();
bool cli_StopRequested();
