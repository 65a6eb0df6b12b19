// The changes of songs through the command-line tool, each killed (SIGKILL,
// by a preloaded library) just before each of its writes, renames, removals
// and flushes: after the next changing open every number holds one whole
// song whose row matches it, or none, no record waits or was set aside, and
// the song list is the one before the change or the one after it. A song
// that went to the trash, or was on its way back from it, comes back whole
// with a restore of everything the trash holds.
#include "clidisk.h"
#include "clikilled.h"
#include "clirun.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What a kill left, once the next changing open has settled it: empty when
// the check finds nothing, no record waits or was set aside, and the song
// list is the one before the change or the one after it (with `partial`, any
// list between the two: a deletion or a restore of several songs may stop
// between them).
QString settledWrong(const QString &root, const QStringList &before, const QStringList &after,
                     bool partial) {
    QStringList now;
    const QString wrong = cliSettledWrong(root, &now);
    if (!wrong.isEmpty())
        return wrong;
    if (now == before || now == after)
        return QString();
    if (partial) {
        const QSet<QString> nowSet(now.begin(), now.end());
        const QSet<QString> beforeSet(before.begin(), before.end());
        const QSet<QString> afterSet(after.begin(), after.end());
        // Songs going (a deletion) or coming back (a restore).
        if ((beforeSet.contains(nowSet) && nowSet.contains(afterSet)) ||
            (nowSet.contains(beforeSet) && afterSet.contains(nowSet)))
            return QString();
    }
    return QStringLiteral("the list is neither before nor after:\n") + now.join('\n');
}

// Every file of the disk outside KARAOKE (the song folders), with its bytes.
QMap<QString, QByteArray> songFiles(const QString &root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        if (!rel.startsWith(QLatin1String("KARAOKE/")))
            out.insert(rel, readFile(it.filePath()));
    }
    return out;
}

// Once settled: whatever the trash holds is put back by `restore --all`, and
// then the disk's song files and rows are the original ones; empty when so.
QString restoredWrong(const QString &root, const QStringList &rows,
                      const QMap<QString, QByteArray> &files) {
    if (!QDir(root + QStringLiteral("/KARAOKE/Trash"))
             .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
             .isEmpty()) {
        const CliRun run = runCli({QStringLiteral("restore"), root, QStringLiteral("--all")});
        if (run.status != 0)
            return QStringLiteral("restore --all: ") + QString::fromUtf8(run.err);
    }
    if (!QDir(root + QStringLiteral("/KARAOKE/Trash"))
             .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
             .isEmpty())
        return QStringLiteral("the trash is not empty after restore --all");
    const QStringList now = cliBookRows(root);
    if (now != rows)
        return QStringLiteral("rows after restore --all:\n") + now.join('\n');
    const QMap<QString, QByteArray> back = songFiles(root);
    if (back.keys() != files.keys())
        return QStringLiteral("files after restore --all: ") + back.keys().join(' ');
    for (auto it = files.begin(); it != files.end(); ++it)
        if (back.value(it.key()) != it.value())
            return QStringLiteral("%1 differs after restore --all").arg(it.key());
    return QString();
}

// The numbers of the songs the trash lists, as the tool lists them.
QList<int> trashedNumbers(const QString &root) {
    QList<int> out;
    const CliRun run = runCli({"trash", root, "--json"});
    for (const QJsonValue &v : QJsonDocument::fromJson(run.out).array())
        out << v.toObject().value("number").toInt();
    return out;
}

// The song list without the row of song n.
QStringList without(const QStringList &rows, int n) {
    QStringList out;
    for (const QString &row : rows)
        if (!row.startsWith(QString::number(n) + QLatin1Char('|')))
            out << row;
    return out;
}

} // namespace

class TestCliChangesKilled : public QObject {
    Q_OBJECT
private slots:
    void songChangeSettles_data();
    void songChangeSettles();
};

// Each change of songs that writes one record (and the import, whose copy
// writes one per song), killed at each of its calls on a fresh copy of a
// disk holding song 5 (CDG) and song 7 (video). `prepare`, when given, is
// run on that disk first; with `restorable`, what the trash holds after the
// kill goes back with restore --all and gives the disk as made.
void TestCliChangesKilled::songChangeSettles_data() {
    QTest::addColumn<QStringList>("arguments"); // DISK and SOURCES stand for the folders
    QTest::addColumn<bool>("partial");
    // The song an Overwrite moves into the trash (0: none). A kill may leave
    // it whole in the trash with its number free: restored, the disk is the
    // one before.
    QTest::addColumn<int>("trashedNo");
    QTest::addColumn<QStringList>("prepare");
    QTest::addColumn<bool>("restorable");
    QTest::newRow("renumber CDG") << QStringList{"renumber", "DISK", "5", "6"} << false << 0
                                  << QStringList() << false;
    QTest::newRow("renumber video")
        << QStringList{"renumber", "DISK", "7", "8"} << false << 0 << QStringList() << false;
    QTest::newRow("edit video") << QStringList{"edit", "DISK",     "7",    "--title",
                                               "New",  "--singer", "Other"}
                                << false << 0 << QStringList() << false;
    QTest::newRow("delete video") << QStringList{"delete", "DISK", "--songs", "7", "--yes"} << false
                                  << 0 << QStringList() << true;
    QTest::newRow("delete range") << QStringList{"delete", "DISK", "--range", "5-7", "--yes"}
                                  << true << 0 << QStringList() << true;
    QTest::newRow("restore --all of two songs")
        << QStringList{"restore", "DISK", "--all"} << true << 0
        << QStringList{"delete", "DISK", "--range", "5-7", "--yes"} << true;
    QTest::newRow("restore --all of one song")
        << QStringList{"restore", "DISK", "--all"} << false << 0
        << QStringList{"delete", "DISK", "--songs", "7", "--yes"} << true;
    QTest::newRow("import onto a free number")
        << QStringList{"import",  "DISK", "--on-invalid",         "import",
                       "--start", "9",    "SOURCES/New-Voice.mp4"}
        << false << 0 << QStringList() << false;
    QTest::newRow("import over a video") << QStringList{"import",
                                                        "DISK",
                                                        "--on-invalid",
                                                        "import",
                                                        "--on-conflict",
                                                        "overwrite",
                                                        "--start",
                                                        "7",
                                                        "SOURCES/New-Voice.mp4"}
                                         << false << 7 << QStringList() << false;
    QTest::newRow("catalog import over a CDG song")
        << QStringList{"import",        "DISK",      "--on-invalid",
                       "import",        "--catalog", "SOURCES/catalog.csv",
                       "--on-conflict", "overwrite"}
        << false << 5 << QStringList() << false;
}

void TestCliChangesKilled::songChangeSettles() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, partial);
    QFETCH(int, trashedNo);
    QFETCH(QStringList, prepare);
    QFETCH(bool, restorable);
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    // The bytes of the song an Overwrite replaces, as they lie before.
    QMap<QString, QByteArray> oldFiles;
    if (trashedNo > 0)
        for (const QString &rel : {CliDisk::songFile(trashedNo), CliDisk::dataFile(trashedNo)})
            if (QFile::exists(disk.path(rel)))
                oldFiles.insert(rel, readFile(disk.path(rel)));
    QTemporaryDir work;
    const QString sources = work.path() + QStringLiteral("/sources");
    QVERIFY(writeFile(sources + QStringLiteral("/New-Voice.mp4"), mp4Bytes(20000, 9)));
    QVERIFY(writeFile(sources + QStringLiteral("/Cat-Band.cdg"), patternBytes(2400, 11)));
    QVERIFY(writeFile(sources + QStringLiteral("/Cat-Band.mp3"), patternBytes(4000, 12)));
    QVERIFY(writeFile(sources + QStringLiteral("/catalog.csv"),
                      "number,title,singer,file\n5,Catalogued,Band,Cat-Band.cdg\n"));
    const QStringList made = cliBookRows(disk.root());
    const QMap<QString, QByteArray> madeFiles = songFiles(disk.root());
    if (!prepare.isEmpty()) {
        for (QString &a : prepare)
            a.replace(QLatin1String("DISK"), disk.root());
        const CliRun run = runCli(prepare);
        QVERIFY2(run.status == 0, run.err.constData());
    }
    const QStringList before = cliBookRows(disk.root());
    // A fresh copy of the disk as `name`, and the arguments for it.
    auto fresh = [&](const QString &name, QStringList *args) {
        const QString root = work.path() + QLatin1Char('/') + name;
        if (!copyTree(disk.root(), root))
            return QString();
        *args = arguments;
        for (QString &a : *args)
            a.replace(QLatin1String("DISK"), root).replace(QLatin1String("SOURCES"), sources);
        return root;
    };

    QStringList args;
    const QString whole = fresh(QStringLiteral("whole"), &args);
    QVERIFY(!whole.isEmpty());
    const CliRun run = runCli(args);
    QVERIFY2(run.status == 0, run.err.constData());
    const QStringList after = cliBookRows(whole);
    QVERIFY2(after != before, qPrintable(after.join('\n')));

    const QString traced = fresh(QStringLiteral("traced"), &args);
    QVERIFY(!traced.isEmpty());
    const QVector<int> points = cliKillPoints(cliTracedCalls(args));
    QVERIFY(points.size() > 5);
    int kills = 0, between = 0;
    for (int n : points) {
        const QString root = fresh(QStringLiteral("at%1").arg(n), &args);
        QVERIFY(!root.isEmpty());
        if (!cliKilledAt(args, n))
            continue; // the threads' calls came in another order; the run ended
        ++kills;
        const QString at = QStringLiteral("killed at call %1 of %2").arg(n).arg(points.last());
        QStringList now;
        if (trashedNo > 0 && cliSettledWrong(root, &now).isEmpty() &&
            now == without(before, trashedNo)) {
            // Between the two: the old song lies whole in the trash and comes
            // back byte for byte with its row.
            QCOMPARE(trashedNumbers(root), QList<int>{trashedNo});
            const CliRun restored = runCli({"restore", root, "--all"});
            QVERIFY2(restored.status == 0, qPrintable(at + ": " + restored.err));
            for (auto file = oldFiles.cbegin(); file != oldFiles.cend(); ++file)
                QVERIFY2(readFile(root + QLatin1Char('/') + file.key()) == file.value(),
                         qPrintable(at + ": " + file.key()));
            ++between;
        }
        const QString wrong = settledWrong(root, before, after, partial);
        QVERIFY2(wrong.isEmpty(), qPrintable(at + ": " + wrong));
        // The old song is in the trash exactly when the new one took its place.
        if (trashedNo > 0)
            QVERIFY2(trashedNumbers(root) ==
                         (cliBookRows(root) == after ? QList<int>{trashedNo} : QList<int>{}),
                     qPrintable(at));
        if (restorable) {
            const QString back = restoredWrong(root, made, madeFiles);
            QVERIFY2(back.isEmpty(), qPrintable(at + ": " + back));
        }
        QDir(root).removeRecursively();
    }
    qInfo("%d kill points, %d between the trash and the copy", kills, between);
    QVERIFY(kills > 5);
    QVERIFY(trashedNo == 0 || between > 0);
}

QTEST_GUILESS_MAIN(TestCliChangesKilled)
#include "test_cli_changes_killed.moc"
