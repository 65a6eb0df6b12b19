// The built zephra-hdd-cli run under a preloaded library that kills it with
// SIGKILL just before its Nth write, rename, removal or flush, and what the
// disk holds once the next changing open has settled what the kill left.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The song list as `list` prints it (one line a song; a failed run adds a
// line with its status and error output).
QStringList cliListed(const QString &root);

// The tool killed just before its Nth call; false when it ended by itself.
// *err receives what it printed to its error output.
bool cliKilledAt(const QStringList &arguments, int n, QByteArray *err = nullptr);

// The calls of one whole run of `arguments` (without a kill), as the library
// traces them: "N KIND PATH" a line.
QStringList cliTracedCalls(const QStringList &arguments);

// The kill points worth a run among a whole run's calls: every rename,
// removal and flush, and the first of each run of writes to one file (a kill
// at a later write of the run leaves the same file cut at another length; the
// book's writes and flushes count as one run up to its journal's removal).
// The lock's calls (made before anything changes) and the tool's printing are
// left out. With
// `only`, just the calls whose path contains it.
QVector<int> cliKillPoints(const QStringList &calls, const QString &only = QString());

// A copy of the folder `from` as `to` (every file, the same bytes).
bool copyTree(const QString &from, const QString &to);

// Opens the disk for a change, as every command that changes it does (the
// open settles what a kill left), and checks what is left: empty when the
// check finds nothing (or only temporaries that a kill before a change's
// record left, and its repair moves them aside) and no record waits in
// KARAOKE/Changes or was set aside in KARAOKE/Quarantine; otherwise what is
// wrong. *rows receives the book's rows then (see cliBookRows).
QString cliSettledWrong(const QString &root, QStringList *rows = nullptr);

// The book's rows, "number|title|singer|national code|type" a line, read
// without changing the disk.
QStringList cliBookRows(const QString &root);
