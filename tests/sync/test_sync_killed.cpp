// The sync killed (SIGKILL, by a preloaded library) just before each of its
// writes, renames, removals and flushes of a target's copy log: the next
// changing open settles every target (the check finds nothing and no record
// waits), a sync after the kill completes the targets, and a second sync
// killed in its turn after a killed first leaves the same.
#include "clidisk.h"
#include "clikilled.h"
#include "clirun.h"
#include "syncdisks.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

const char kRows[] = "SELECT * FROM ORV_SongData ORDER BY songNo;"
                     "SELECT * FROM ORV_Extension WHERE songNo IN (SELECT songNo FROM "
                     "ORV_SongData) ORDER BY songNo;";

// Empty when `target` holds the master's song files with the same bytes and
// nothing else, and the master's rows; otherwise what differs.
QString differsFromMaster(const SyncDisks &disks, const QString &target) {
    const QStringList files = disks.songFiles(QStringLiteral("master"));
    if (disks.songFiles(target) != files)
        return target + QStringLiteral(" holds ") + disks.songFiles(target).join(' ');
    for (const QString &file : files)
        if (readFile(disks.root(QStringLiteral("master/")) + file) !=
            readFile(disks.root(target + QLatin1Char('/')) + file))
            return target + QStringLiteral(": other bytes in ") + file;
    static const QStringList masterRows = shellRows(disks.root(QStringLiteral("master")), kRows);
    const QStringList rows = shellRows(disks.root(target), kRows);
    if (rows != masterRows)
        return target + QStringLiteral(" rows: ") + rows.join('\n');
    return QString();
}

// The kill points of a run among its calls on the copy logs; at most
// `most`, spread evenly over them (each costs a few runs of the tool).
QVector<int> logPoints(const QStringList &arguments, int most) {
    const QVector<int> all =
        cliKillPoints(cliTracedCalls(arguments), QStringLiteral("/KARAOKE/Changes/copies.chg"));
    if (all.size() <= most)
        return all;
    QVector<int> some;
    for (int i = 0; i < most; ++i)
        some << all[i * (all.size() - 1) / (most - 1)];
    return some;
}

} // namespace

class TestSyncKilled : public QObject {
    Q_OBJECT
private slots:
    void copyLogKilledAtEachCall();
};

void TestSyncKilled::copyLogKilledAtEachCall() {
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/sqlcipher")), "sqlcipher shell missing");
    SyncDisks disks;
    // The master; "partial" holds song 5 as the master does, another song 7
    // (other bytes and size) and an extra song 20 that --delete removes.
    QVERIFY2(disks.makeDisk(QStringLiteral("master"), SyncDisks::masterSongs()) &&
                 disks.makeDisk(QStringLiteral("partial"), {{20, 2, 12000}}) &&
                 disks.makeDisk(QStringLiteral("other"), {{7, 2, 25000}}) &&
                 disks.copySong(QStringLiteral("master"), QStringLiteral("partial"), 5) &&
                 disks.copySong(QStringLiteral("other"), QStringLiteral("partial"), 7),
             qPrintable(disks.error()));
    // The targets of one run, made anew under their own names.
    auto targets = [&](const QString &tag, QStringList *args) {
        const QString fresh = QStringLiteral("fresh") + tag;
        const QString partial = QStringLiteral("partial") + tag;
        if (!QDir().mkpath(disks.root(fresh)) ||
            !disks.copyDisk(QStringLiteral("partial"), partial))
            return QStringList();
        *args = QStringList{QStringLiteral("sync"), disks.root(QStringLiteral("master")),
                            disks.root(fresh), disks.root(partial), QStringLiteral("--delete")};
        return QStringList{fresh, partial};
    };

    QStringList args;
    QVERIFY(!targets(QStringLiteral("-traced"), &args).isEmpty());
    const QVector<int> points = logPoints(args, 14);
    QVERIFY2(points.size() > 8, qPrintable(QString::number(points.size())));
    int kills = 0, secondKills = 0;
    for (int i = 0; i < points.size(); ++i) {
        const QString tag = QString::number(points[i]);
        const QStringList names = targets(tag, &args);
        QVERIFY(!names.isEmpty());
        if (!cliKilledAt(args, points[i]))
            continue; // the copies' threads called in another order; the run ended
        ++kills;
        const QString where = QStringLiteral("first sync killed at call %1").arg(points[i]);
        if (i % 2) {
            // A second sync, killed at one of its own calls on the logs
            // (traced on copies of the targets as the first kill left them).
            QStringList traceArgs = args;
            for (const QString &name : names) {
                const QString copy = name + QStringLiteral("-t");
                QVERIFY(copyTree(disks.root(name), disks.root(copy)));
                traceArgs[traceArgs.indexOf(disks.root(name))] = disks.root(copy);
            }
            const QVector<int> second = logPoints(traceArgs, 7);
            if (!second.isEmpty() && cliKilledAt(args, second[(i / 2) % second.size()]))
                ++secondKills;
        }
        for (const QString &name : names) {
            if (!QFile::exists(disks.root(name) + QStringLiteral("/KARAOKE/ZephraDevice.db")))
                continue; // killed before its book was made
            const QString wrong = cliSettledWrong(disks.root(name));
            QVERIFY2(wrong.isEmpty(), qPrintable(where + QStringLiteral(", ") + name +
                                                 QStringLiteral(": ") + wrong));
        }
        const CliRun rerun = runCli(args);
        QVERIFY2(rerun.status == 0,
                 qPrintable(where + QStringLiteral(": ") + QString::fromUtf8(rerun.err)));
        for (const QString &name : names) {
            const QString wrong = differsFromMaster(disks, name);
            QVERIFY2(wrong.isEmpty(), qPrintable(where + QStringLiteral(": ") + wrong));
            QVERIFY2(QDir(disks.root(name)).removeRecursively(), qPrintable(name));
            QDir(disks.root(name + QStringLiteral("-t"))).removeRecursively();
        }
    }
    qInfo("%d kill points, %d second syncs killed", kills, secondKills);
    QVERIFY(kills > 8);
    QVERIFY(secondKills > 2);
}

QTEST_GUILESS_MAIN(TestSyncKilled)
#include "test_sync_killed.moc"
