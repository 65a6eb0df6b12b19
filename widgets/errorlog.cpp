#include "errorlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutex>
#include <QTextStream>
#include <unistd.h>

namespace {

QMutex pathLock;
QString logPath = QStringLiteral("log.txt");

// The working folder takes the log when a file can be created in it: the
// check creates and removes a probe, since permission bits alone miss
// read-only mounts.
bool workingFolderWritable() {
    const QString probe = QStringLiteral(".zephra-log-probe-%1").arg(::getpid());
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    file.remove();
    return true;
}

} // namespace

void ErrorLog_SetPath(const QString &path) {
    QMutexLocker locker(&pathLock);
    logPath = path;
}

QString ErrorLog_Path() {
    QMutexLocker locker(&pathLock);
    return logPath;
}

QString ErrorLog_ChoosePath(bool startedFromTerminal) {
    const QString inWorkingFolder = QStringLiteral("log.txt");
    const QFileInfo existing(inWorkingFolder);
    if (startedFromTerminal &&
        (existing.exists() ? existing.isFile() && existing.isWritable() : workingFolderWritable()))
        return inWorkingFolder;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = QDir::cleanPath(state + QStringLiteral("/zephra-hdd-manager"));
    // A folder that cannot be made shows when the first line is written.
    QDir().mkpath(folder);
    return folder + QStringLiteral("/log.txt");
}

bool ErrorLog_StartedFromTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool ErrorLog_Append(const QString &text, QString *error) {
    QFile file(ErrorLog_Path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    out << QDateTime::currentDateTime().toString(QStringLiteral("[yyyy-MM-dd][HH:mm:ss]")) << "=>"
        << text << '\n';
    out.flush();
    file.close();
    return true;
}

void ErrorLog(const QString &text) {
    QString error;
    if (!ErrorLog_Append(text, &error))
        QMessageBox::information(nullptr, QStringLiteral("error"), error);
}
