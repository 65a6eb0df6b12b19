// The import's folder listing on real folders: which names qualify, how CDG
// files find their MP3 partners, and where the walk through sub-folders says
// each file lies.
#include "folderlisting.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

QStringList namesOf(const FolderListing &listing) {
    QStringList out;
    for (const ListedFile &f : listing.files)
        out << f.name;
    return out;
}

} // namespace

class TestImportListing : public QObject {
    Q_OBJECT
private slots:
    void qualifyingNames_data();
    void qualifyingNames();
    void subFolderWalk();
    void folderLinksBackAreNotFollowed();
    void walkReportsAndStops_data();
    void walkReportsAndStops();
    void unreadableAndMissingFoldersListNothing();
    void treeChildren();
};

void TestImportListing::qualifyingNames_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("log");
    const QStringList none;
    QTest::newRow("extension in upper or lower case only")
        << QStringList{"Clip.MP4", "clip.mp4", "clip.Mp4", "a.mKv", "b.WEBM", "c.webm"}
        << QStringList{"Clip.MP4", "clip.mp4", "b.WEBM", "c.webm"} << none;
    QTest::newRow("every video extension, any name")
        << QStringList{"NoDash.avi", "x.divx", "x.rmvb",    "x.m2ts", "x.3g2", "x.TRP",
                       "x.wmv",      "x.ts",   "notes.txt", "x.mp3",  "mp4"}
        << QStringList{"NoDash.avi", "x.divx", "x.rmvb", "x.m2ts",
                       "x.3g2",      "x.TRP",  "x.wmv",  "x.ts"}
        << none;
    QTest::newRow("CDG with MP3 partner, shown as .cdg")
        << QStringList{"Song - Singer.CDG", "Song - Singer.mp3"} << QStringList{"Song - Singer.cdg"}
        << none;
    QTest::newRow("CDG with upper-case MP3 partner")
        << QStringList{"Song - Singer.cdg", "Song - Singer.MP3"} << QStringList{"Song - Singer.cdg"}
        << none;
    QTest::newRow("CDG with mixed-case partner only: logged")
        << QStringList{"Song - Singer.cdg", "Song - Singer.Mp3"} << none
        << QStringList{"Song - Singer.cdg Can't find a matching mp3 file"};
    QTest::newRow("CDG without partner: logged with .cdg")
        << QStringList{"A-B.CDG", "A-B.wav"} << none
        << QStringList{"A-B.cdg Can't find a matching mp3 file"};
    QTest::newRow("CDG without dash: skipped silently")
        << QStringList{"SongSinger.cdg", "SongSinger.mp3"} << none << none;
    QTest::newRow("partner name must match exactly")
        << QStringList{"Song - Singer.cdg", "song - singer.mp3", "Song - Singer .mp3"} << none
        << QStringList{"Song - Singer.cdg Can't find a matching mp3 file"};
}

void TestImportListing::qualifyingNames() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, log);
    QTemporaryDir dir;
    for (const QString &name : files)
        QVERIFY(writeFile(dir.filePath(name), "x"));
    QVERIFY(writeFile(dir.filePath("sub/inner.mp4"), "x")); // ignored without sub-folders

    const FolderListing listing = listMediaFiles(dir.path(), false);
    QStringList got = namesOf(listing);
    got.sort();
    listed.sort();
    QCOMPARE(got, listed);
    QCOMPARE(listing.logLines, log);
    QVERIFY(listing.subDirs.isEmpty());
    for (const ListedFile &f : listing.files)
        QCOMPARE(f.subDirIndex, kInListedFolder);
}

void TestImportListing::subFolderWalk() {
    QTemporaryDir dir;
    const QStringList files{
        "b.mp4",   "A/z.mp4", "A/Inner/c.mp4", "A/Inner/E - F.CDG", "A/Inner/E - F.mp3",
        "C/a.mp4", "d.mp4",   "C/x.txt"};
    for (const QString &name : files)
        QVERIFY(writeFile(dir.filePath(name), name.toUtf8()));

    // Without sub-folders: only the folder's own files, in folder order.
    const FolderListing flat = listMediaFiles(dir.path(), false);
    QCOMPARE(namesOf(flat), (QStringList{"b.mp4", "d.mp4"}));

    // With them: every level, sorted by name; each folder index leads to the
    // file, also for the folder's own files and those after a sub-folder.
    const FolderListing deep = listMediaFiles(dir.path(), true);
    QCOMPARE(deep.subDirs, (QStringList{"A", "A/Inner", "C"}));
    QCOMPARE(namesOf(deep),
             (QStringList{"E - F.cdg", "a.mp4", "b.mp4", "c.mp4", "d.mp4", "z.mp4"}));
    const QList<int> indexes{1, 2, kInListedFolder, 1, kInListedFolder, 0};
    for (int i = 0; i < deep.files.size(); ++i) {
        const ListedFile &f = deep.files.at(i);
        QCOMPARE(f.subDirIndex, indexes.at(i));
        QString onDisk = listedFilePath(dir.path(), deep.subDirs, f.subDirIndex, f.name);
        if (f.name.endsWith("cdg"))
            onDisk.chop(3), onDisk += "CDG";
        QVERIFY2(QFile::exists(onDisk), qPrintable(onDisk));
    }
}

void TestImportListing::folderLinksBackAreNotFollowed() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("top.mp4"), "x"));
    QVERIFY(writeFile(dir.filePath("A/a.mp4"), "x"));
    QVERIFY(writeFile(dir.filePath("B/b.mp4"), "x"));
    QVERIFY(QFile::link(dir.path(), dir.filePath("A/toRoot")));
    QVERIFY(QFile::link(dir.filePath("A"), dir.filePath("A/toSelf")));
    // A link to a folder outside the current chain is an ordinary folder.
    QVERIFY(QFile::link(dir.filePath("A"), dir.filePath("B/toA")));

    const FolderListing listing = listMediaFiles(dir.path(), true);
    QCOMPARE(listing.subDirs, (QStringList{"A", "B", "B/toA"}));
    QCOMPARE(namesOf(listing), (QStringList{"a.mp4", "a.mp4", "b.mp4", "top.mp4"}));
}

void TestImportListing::walkReportsAndStops_data() {
    QTest::addColumn<int>("stopAtFolders"); // 0: never
    QTest::newRow("whole walk") << 0;
    QTest::newRow("stopped after 6 folders") << 6;
    QTest::newRow("stopped before the first file") << 1;
}

void TestImportListing::walkReportsAndStops() {
    QFETCH(int, stopAtFolders);
    QTemporaryDir dir;
    // Twenty folders with one video and one other file each, and a chain of
    // folders without media.
    for (int i = 0; i < 20; ++i) {
        QVERIFY(
            writeFile(dir.filePath(QStringLiteral("F%1/s%1.mp4").arg(i, 2, 10, QChar('0'))), "x"));
        QVERIFY(
            writeFile(dir.filePath(QStringLiteral("F%1/n.txt").arg(i, 2, 10, QChar('0'))), "x"));
    }
    QVERIFY(QDir(dir.path()).mkpath("Zero/Deep/Deeper"));

    int lastFolders = 0, looks = 0;
    qint64 lastFiles = 0;
    bool monotonic = true;
    ListingHooks hooks;
    hooks.progress = [&](int folders, qint64 files) {
        monotonic = monotonic && folders >= lastFolders && files >= lastFiles;
        lastFolders = folders;
        lastFiles = files;
    };
    hooks.keepResponsive = [&] { ++looks; };
    hooks.stopRequested = [&] { return stopAtFolders > 0 && lastFolders >= stopAtFolders; };
    const FolderListing listing = listMediaFiles(dir.path(), true, hooks);

    QVERIFY(monotonic);
    QVERIFY(looks >= listing.foldersSeen);
    QCOMPARE(lastFolders, listing.foldersSeen);
    QCOMPARE(lastFiles, listing.filesSeen);
    QCOMPARE(listing.stopped, stopAtFolders > 0);
    if (stopAtFolders == 0) {
        QCOMPARE(listing.foldersSeen, 24);
        QCOMPARE(listing.filesSeen, qint64(40));
        QCOMPARE(listing.files.size(), 20);
    } else {
        QCOMPARE(listing.foldersSeen, stopAtFolders);
        // Each folder entered before the stop was read whole but the last.
        QCOMPARE(listing.files.size(), qMax(0, stopAtFolders - 2));
    }
    // Only folders that hold a listed file are kept, each file's path leads
    // to it, and the partial list is sorted too.
    QCOMPARE(listing.subDirs.size(), listing.files.size());
    QStringList names = namesOf(listing);
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(names, sorted);
    for (const ListedFile &f : listing.files)
        QVERIFY(QFile::exists(listedFilePath(dir.path(), listing.subDirs, f.subDirIndex, f.name)));
}

void TestImportListing::unreadableAndMissingFoldersListNothing() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("ok.mp4"), "x"));
    QVERIFY(writeFile(dir.filePath("Locked/hidden.mp4"), "x"));
    QVERIFY(QFile::setPermissions(dir.filePath("Locked"), QFileDevice::Permissions()));
    const FolderListing listing = listMediaFiles(dir.path(), true);
    QFile::setPermissions(dir.filePath("Locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (geteuid() != 0)
        QCOMPARE(namesOf(listing), QStringList{"ok.mp4"});

    // The tree's "Source" item names a relative folder that does not exist.
    QVERIFY(listMediaFiles(QStringLiteral("Source"), true).files.isEmpty());
    QVERIFY(subFolderNames(dir.filePath("missing")).isEmpty());
}

void TestImportListing::treeChildren() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("beta"));
    QVERIFY(QDir(dir.path()).mkpath("Alpha"));
    QVERIFY(QDir(dir.path()).mkpath(".hidden"));
    QVERIFY(QDir(dir.path()).mkpath("ends."));
    QVERIFY(writeFile(dir.filePath("file.mp4"), "x"));
    QCOMPARE(subFolderNames(dir.path()), (QStringList{"Alpha", "beta"}));
}

QTEST_GUILESS_MAIN(TestImportListing)
#include "test_import_listing.moc"
