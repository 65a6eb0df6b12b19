// Runs the built zephra-hdd-cli and collects what it printed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct CliRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The built executable.
QString cliPath();

// Runs the executable with `arguments` (stdin closed), waiting up to
// timeoutMs. status -1 when it did not end normally.
CliRun runCli(const QStringList &arguments, int timeoutMs = 120000);
