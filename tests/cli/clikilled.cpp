#include "clikilled.h"

#include "clirun.h"
#include "device.h"
#include "diskcheck.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

QProcessEnvironment shimEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KILLSHIM_PATH));
    // A sanitized build checks that its runtime comes first; here it cannot.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                   QStringLiteral(":verify_asan_link_order=0"));
    return env;
}

} // namespace

QStringList cliListed(const QString &root) {
    const CliRun run = runCli({"list", root});
    QStringList lines = QString::fromUtf8(run.out).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (run.status != 0)
        lines << QStringLiteral("<status %1: %2>").arg(run.status).arg(QString::fromUtf8(run.err));
    return lines;
}

bool cliKilledAt(const QStringList &arguments, int n, QByteArray *err) {
    QProcess process;
    QProcessEnvironment env = shimEnvironment();
    env.insert(QStringLiteral("KILLSHIM_AT"), QString::number(n));
    process.setProcessEnvironment(env);
    process.start(cliPath(), arguments);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    if (err)
        *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::CrashExit;
}

QStringList cliTracedCalls(const QStringList &arguments) {
    QTemporaryDir dir;
    const QString traceFile = dir.path() + QStringLiteral("/trace");
    QProcess process;
    QProcessEnvironment env = shimEnvironment();
    env.insert(QStringLiteral("KILLSHIM_TRACE"), traceFile);
    process.setProcessEnvironment(env);
    process.start(cliPath(), arguments);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return QString::fromUtf8(readFile(traceFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QVector<int> cliKillPoints(const QStringList &calls, const QString &only) {
    QVector<int> points;
    QString lastWrite;
    for (const QString &line : calls) {
        const int kindAt = line.indexOf(QLatin1Char(' '));
        const int pathAt = line.indexOf(QLatin1Char(' '), kindAt + 1);
        if (kindAt < 0 || pathAt < 0)
            continue;
        const int n = line.left(kindAt).toInt();
        const QString kind = line.mid(kindAt + 1, pathAt - kindAt - 1);
        QString path = line.mid(pathAt + 1);
        if (!only.isEmpty() && !path.contains(only))
            continue;
        // The lock (taken before anything changes) and what the tool prints.
        if (path.contains(QLatin1String("/KARAOKE/ZephraDevice.lock")) ||
            path.contains(QLatin1String(".zephra-log-probe")) ||
            path.startsWith(QLatin1String("pipe:")) || path.startsWith(QLatin1String("/dev/")))
            continue;
        // The book commits through its own rollback journal: its writes and
        // flushes count as one run, ended by the journal's removal (the
        // commit). A kill inside the run leaves the same book as one at its
        // start.
        const bool book = path.contains(QLatin1String("/KARAOKE/ZephraDevice.db")) ||
                          path.endsWith(QLatin1String("/KARAOKE"));
        if (book && !(kind == QLatin1String("unlink")))
            path = QStringLiteral("book");
        if (kind == QLatin1String("write") || path == QLatin1String("book")) {
            if (path == lastWrite)
                continue; // the same file cut at another length
            lastWrite = path;
        } else {
            lastWrite.clear();
        }
        if (points.isEmpty() || points.last() != n)
            points << n;
    }
    return points;
}

bool copyTree(const QString &from, const QString &to) {
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

namespace {

// The book's rows: number, title, singer, national code and type, one line
// a row.
QStringList bookRows(sqlite3 *db) {
    QStringList rows;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT songNo, Index_Title, Index_Singer, National_Code, SongType "
                           "FROM ORV_SongData ORDER BY songNo",
                           -1, &stmt, nullptr) != SQLITE_OK)
        return {QStringLiteral("<book not read>")};
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList cells;
        for (int i = 0; i < 5; ++i)
            cells << QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
        rows << cells.join(QLatin1Char('|'));
    }
    sqlite3_finalize(stmt);
    return rows;
}

// The check's findings, one line each; *onlyTemps tells whether every one is
// a leftover temporary.
QStringList findings(sqlite3 *db, const QString &root, bool fix, bool *onlyTemps) {
    CheckOptions options;
    options.fix = fix;
    const CheckReport report = diskcheck_Run(db, root, options);
    QStringList lines;
    *onlyTemps = !report.findings.isEmpty();
    for (const Finding &finding : report.findings) {
        lines << diskcheck_FindingLine(finding);
        if (finding.kind != FindingKind::LeftoverTemp)
            *onlyTemps = false;
    }
    return lines;
}

} // namespace

QString cliSettledWrong(const QString &root, QStringList *rows) {
    // The changing open, as every command that changes the disk opens it.
    DeviceSession device;
    QString message;
    if (device.open(root, true, &message, DeviceSession::Change) != kCliOk)
        return QStringLiteral("the changing open failed: ") + message;
    if (device.recovery().failed)
        return QStringLiteral("the recovery failed: ") + device.recovery().lines.join('\n');
    bool onlyTemps = false;
    QStringList problems = findings(device.db(), device.root(), false, &onlyTemps);
    // A kill while a change wrote its temporaries, before its record, leaves
    // them: no song is touched, the check names them and its repair moves
    // them aside.
    if (onlyTemps) {
        findings(device.db(), device.root(), true, &onlyTemps);
        problems = findings(device.db(), device.root(), false, &onlyTemps);
    }
    if (rows)
        *rows = bookRows(device.db());
    device.close();
    if (!problems.isEmpty())
        return QStringLiteral("check: ") + problems.join('\n');
    const QStringList records =
        QDir(root + QStringLiteral("/KARAOKE/Changes"))
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    if (!records.isEmpty())
        return QStringLiteral("KARAOKE/Changes holds ") + records.join(' ');
    // The repair moves temporaries aside; nothing else may be there.
    QDirIterator aside(root + QStringLiteral("/KARAOKE/Quarantine"), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (aside.hasNext()) {
        const QString path = aside.next();
        if (!path.endsWith(QLatin1String(".tmp")))
            return QStringLiteral("set aside: ") + path;
    }
    return QString();
}

QStringList cliBookRows(const QString &root) {
    DeviceSession device;
    QString message;
    if (device.open(root, true, &message, DeviceSession::ReadOnly) != kCliOk)
        return {QStringLiteral("<not opened: %1>").arg(message)};
    return bookRows(device.db());
}
