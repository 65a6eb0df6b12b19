// Commands of the command-line tool killed at each of their writes, renames,
// removals and flushes (a preloaded library kills the process just before
// its Nth such call): the rebuild leaves the next open a whole book, the old
// one or the new one, which commands that only read show without renaming or
// writing anything; the export never leaves a cut file under a song's name.
#include "clidisk.h"
#include "clikilled.h"
#include "clirun.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The book's files in the KARAOKE folder other than its backups.
QStringList bookFiles(const QString &root) {
    QStringList names = QDir(root + QStringLiteral("/KARAOKE"))
                            .entryList({QStringLiteral("ZephraDevice.db*")}, QDir::Files);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &n) { return n.contains(QLatin1String(".Bak")); }),
                names.end());
    return names;
}

// Every file below the root (hidden ones too) with its bytes, and every
// folder: a command that only reads leaves this exactly as it was.
QMap<QString, QByteArray> diskTree(const QString &root) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            tree.insert(rel + QLatin1Char('/'), QByteArray());
            continue;
        }
        QFile file(path);
        tree.insert(rel,
                    file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return tree;
}

} // namespace

class TestCliKilled : public QObject {
    Q_OBJECT
private slots:
    void rebuildLeavesAWholeBook();
    void exportLeavesNoCutFile();
};

void TestCliKilled::rebuildLeavesAWholeBook() {
    QVERIFY(QFile::exists(QStringLiteral(KILLSHIM_PATH)));
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // A row without song files: the old book lists it, a rebuilt one not.
    QVERIFY2(disk.exec("INSERT INTO ORV_SongData (songNo, Index_Title, SongType) VALUES (9, "
                       "'Ghost', '0012')"),
             qPrintable(disk.error()));
    disk.close();
    const QStringList oldList = cliListed(disk.root());
    QStringList rebuilt = oldList;
    QVERIFY2(oldList.size() == 4 && rebuilt.removeAll(QStringLiteral("9|Ghost|||CDG")) == 1,
             qPrintable(oldList.join('\n')));

    QStringList newList;
    int kills = 0;
    for (int n = 1; n < 2000; ++n) {
        const bool killed = cliKilledAt({QStringLiteral("rebuild"), disk.root()}, n);
        const QStringList now = cliListed(disk.root());
        if (!killed) {
            newList = now;
            break;
        }
        ++kills;
        // The old book until the new one is whole; after that the new one.
        QVERIFY2(now == oldList || now == rebuilt,
                 qPrintable(QStringLiteral("killed at call %1: %2").arg(n).arg(now.join('\n'))));
        // Commands that only read settle nothing: the tree stays byte for
        // byte, and the check lists an unsettled swap as waiting.
        const QMap<QString, QByteArray> before = diskTree(disk.root());
        const bool swapWaits = bookFiles(disk.root()) != QStringList{"ZephraDevice.db"};
        const CliRun check = runCli({"check", disk.root()});
        QCOMPARE(cliListed(disk.root()), now);
        QVERIFY2(diskTree(disk.root()) == before,
                 qPrintable(QStringLiteral("killed at call %1: a reading command changed the "
                                           "disk")
                                .arg(n)));
        QVERIFY2(
            check.out.contains("interrupted rebuild") == swapWaits,
            qPrintable(
                QStringLiteral("killed at call %1: %2").arg(n).arg(QString::fromUtf8(check.out))));
        // The next changing open settles it and says so; the book it then
        // holds is the one the readers showed.
        const CliRun fix = runCli({"check", "--fix", disk.root()});
        QVERIFY2(
            fix.err.contains("interrupted rebuild") == swapWaits,
            qPrintable(
                QStringLiteral("killed at call %1: %2").arg(n).arg(QString::fromUtf8(fix.err))));
        QCOMPARE(bookFiles(disk.root()), QStringList{"ZephraDevice.db"});
        QCOMPARE(cliListed(disk.root()), now);
        // Back to the old book for the next kill point.
        if (now != oldList) {
            QDir karaoke(disk.path("KARAOKE"));
            for (const QString &name : karaoke.entryList(QDir::Files))
                if (name != QLatin1String("ZephraDevice.db.Bak") &&
                    name.startsWith(QLatin1String("ZephraDevice.db.Bak")))
                    QVERIFY(karaoke.remove(name));
            QVERIFY(karaoke.remove(QStringLiteral("ZephraDevice.db")));
            QVERIFY(karaoke.rename(QStringLiteral("ZephraDevice.db.Bak"),
                                   QStringLiteral("ZephraDevice.db")));
        }
    }
    qInfo("%d kill points", kills);
    QVERIFY(kills > 10);
    QCOMPARE(newList, rebuilt);
}

// Songs 5 (CDG: an MP3 and a CDG file) and 7 (a video) exported, the tool
// killed at each call: in the folder, every file under a song's name holds
// that song's whole bytes; only a ".part" file can be cut short.
void TestCliKilled::exportLeavesNoCutFile() {
    QVERIFY(QFile::exists(QStringLiteral(KILLSHIM_PATH)));
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    disk.close();
    const QSet<QByteArray> whole{disk.mp3, disk.cdg, disk.video};
    QTemporaryDir out;
    int kills = 0;
    for (int n = 1; n < 2000; ++n) {
        const QString dest = out.path() + QStringLiteral("/%1").arg(n);
        QVERIFY(QDir().mkpath(dest));
        QByteArray err;
        const bool killed = cliKilledAt({QStringLiteral("export"), disk.root(),
                                         QStringLiteral("--songs"), QStringLiteral("5,7"), dest},
                                        n, &err);
        QStringList names = QDir(dest).entryList(QDir::Files);
        for (const QString &name : names)
            if (!name.endsWith(QLatin1String(".part")))
                QVERIFY2(
                    whole.contains(readFile(dest + QLatin1Char('/') + name)),
                    qPrintable(QStringLiteral("killed at call %1: %2 is cut").arg(n).arg(name)));
        if (!killed) {
            names.sort();
            QVERIFY2(names.size() == 3, err.constData());
            QCOMPARE(names,
                     (QStringList{"Title-Singer.cdg", "Title-Singer.mp3", "Title-Singer.mp4"}));
            break;
        }
        ++kills;
    }
    qInfo("%d kill points", kills);
    QVERIFY(kills > 3);
}

QTEST_GUILESS_MAIN(TestCliKilled)
#include "test_cli_killed.moc"
