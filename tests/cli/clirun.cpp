/*
 * Runs the executable fixed at build time with stdin closed and keeps its outputs and exit code;
 * one that overruns the wait is killed and keeps status -1.
 */
#include "clirun.h"

#include <QProcess>

QString cliPath() {
    return QStringLiteral(ZEPHRA_CLI_PATH);
}

CliRun runCli(const QStringList &arguments, int timeoutMs) {
    CliRun run;
    QProcess process;
    process.start(cliPath(), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    return run;
}
