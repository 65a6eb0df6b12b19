// The folder tree of a new disk, built on temporary folders standing in for
// the disk: the exact set of folders, folders and files already there, and
// folders that cannot be made.
#include "devicetree.h"

#include "songfile_ops.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every folder below root, as paths relative to it with "/" between levels.
QSet<QString> foldersBelow(const QString &root) {
    QSet<QString> out;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    return out;
}

QString level(int digit, int width) {
    QString name = QString::number(digit) + QString(width - 1, '0');
    return name == "0000" ? QStringLiteral("0001") : name;
}

// The folders of a prepared disk, listed level by level.
QSet<QString> expectedTree() {
    QSet<QString> out{"KARAOKE", "SONG", "USER", "USER/PHOTO", "USER/UBGV", "USER/BLUE"};
    for (int a = 0; a < 10; ++a) {
        const QString s6 = "SONG/" + level(a, 6);
        const QString u5 = "USER/" + level(a, 5);
        out << s6 << u5;
        for (int b = 0; b < 10; ++b) {
            const QString s5 = s6 + "/" + level(b, 5);
            out << s5 << u5 + "/" + level(b, 4);
            for (int c = 0; c < 10; ++c)
                out << s5 + "/" + level(c, 4);
        }
    }
    return out;
}

bool makeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestDeviceTree : public QObject {
    Q_OBJECT
private slots:
    void emptyDrive_getsExactTree_data();
    void emptyDrive_getsExactTree();
    void existingFoldersAndFilesKept();
    void uncreatableFolder_reportedOnce_data();
    void uncreatableFolder_reportedOnce();
    void emptyRoot_createsNothing();
};

void TestDeviceTree::emptyDrive_getsExactTree_data() {
    QTest::addColumn<QString>("separatorAfterRoot");
    QTest::newRow("root ending in a separator (E:/)") << "/";
    QTest::newRow("root without separator") << "";
}

void TestDeviceTree::emptyDrive_getsExactTree() {
    QFETCH(QString, separatorAfterRoot);
    QTemporaryDir disk;
    const FolderTreeReport report = buildFolderTree(disk.path() + separatorAfterRoot);
    QVERIFY2(report.failed.isEmpty(), qPrintable(report.failed.join(", ")));
    QCOMPARE(report.created, kDeviceTreeFolderCount);

    const QSet<QString> found = foldersBelow(disk.path());
    QCOMPARE(found.size(), 1226);
    QCOMPARE(found, expectedTree());
    QVERIFY(found.contains("SONG/000000/00000/0001"));
    QVERIFY(found.contains("SONG/900000/90000/9000"));
    // Only folders, nothing named with a backslash, no 0000 level.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 0);
    for (const QString &path : found) {
        QVERIFY2(!path.contains('\\'), qPrintable(path));
        QVERIFY2(!path.endsWith("/0000"), qPrintable(path));
    }

    // The leaf folder of every song number is the one the song files use.
    for (int n : {1, 5, 999, 1000, 99999, 100000, 123456, 999999}) {
        char chain[kSongPathSize] = {0};
        QCOMPARE(path_NumberFolders(n, 6, chain, sizeof chain), 0);
        QVERIFY2(found.contains("SONG" + QString::fromUtf8(chain)), chain);
    }
}

void TestDeviceTree::existingFoldersAndFilesKept() {
    QTemporaryDir disk;
    const QString root = disk.path() + "/";
    QVERIFY(makeFile(root + "SONG/100000/20000/keep.txt", "song notes"));
    QVERIFY(makeFile(root + "USER/PHOTO/pic.jpg", "picture"));
    QVERIFY(makeFile(root + "KARAOKE/ZephraDevice.db", "database"));

    const FolderTreeReport report = buildFolderTree(root);
    QVERIFY(report.failed.isEmpty());
    // SONG, SONG/100000, SONG/100000/20000, USER, USER/PHOTO and KARAOKE were there.
    QCOMPARE(report.created, 1226 - 6);
    QCOMPARE(foldersBelow(disk.path()), expectedTree());
    QCOMPARE(QFile(root + "SONG/100000/20000/keep.txt").size(), qint64(10));
    QFile pic(root + "USER/PHOTO/pic.jpg");
    QVERIFY(pic.open(QIODevice::ReadOnly));
    QCOMPARE(pic.readAll(), QByteArray("picture"));
    QCOMPARE(QFile(root + "KARAOKE/ZephraDevice.db").size(), qint64(8));
}

void TestDeviceTree::uncreatableFolder_reportedOnce_data() {
    QTest::addColumn<QString>("blocked"); // a file stands where this folder belongs
    QTest::addColumn<int>("created");
    // All but the blocked folder with everything below it and the parents of
    // the file, which are there before the build.
    QTest::newRow("top level SONG") << "SONG" << 1226 - 1111;
    QTest::newRow("SONG/300000") << "SONG/300000" << 1226 - 111 - 1;
    QTest::newRow("a leaf") << "SONG/000000/00000/0001" << 1226 - 1 - 3;
    QTest::newRow("USER/BLUE") << "USER/BLUE" << 1226 - 1 - 1;
}

void TestDeviceTree::uncreatableFolder_reportedOnce() {
    QFETCH(QString, blocked);
    QTemporaryDir disk;
    const QString root = disk.path() + "/";
    QVERIFY(makeFile(root + blocked, "in the way"));
    const FolderTreeReport report = buildFolderTree(root);
    QCOMPARE(report.failed, QStringList{root + blocked});
    QTEST(report.created, "created");
    QVERIFY(QFileInfo(root + blocked).isFile()); // left alone
    QVERIFY(QFileInfo(root + "KARAOKE").isDir());
}

void TestDeviceTree::emptyRoot_createsNothing() {
    QTemporaryDir work;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(work.path());
    const FolderTreeReport report = buildFolderTree(QString());
    QDir::setCurrent(saved);
    QCOMPARE(report.created, 0);
    QVERIFY(report.failed.isEmpty());
    QVERIFY(QDir(work.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestDeviceTree)
#include "test_devicetree.moc"
