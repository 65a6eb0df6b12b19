// The import's folder listing on real folders: which names qualify, how CDG
// files find their MP3 partners, and where the walk through sub-folders says
// each file lies.
#include "folderlisting.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

// Collects the names in the listing's own order, so a caller that compares the result without
// sorting also checks the order in which the listing put them.
QStringList namesOf(const FolderListing &listing) {
    QStringList out;
    for (const ListedFile &f : listing.files)
        out << f.name;
    return out;
}

} // namespace

// Each slot builds its folders in a fresh QTemporaryDir and calls listMediaFiles, subFolderNames
// or listedFilePath on them; the slots share no state.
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
    void onlyRegularFilesAreListed_data();
    void onlyRegularFilesAreListed();
    void namesThatAreNotTextAreReported();
};

// Each row gives the names to create, the names expected in the listing (compared after sorting)
// and the exact log lines expected, in order.
void TestImportListing::qualifyingNames_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("log");
    const QStringList none;
    // An extension counts only when all of it is lower case or all of it is upper case: "Clip.MP4"
    // and "b.WEBM" are listed, while "clip.Mp4" and "a.mKv" are not.
    QTest::newRow("extension in upper or lower case only")
        << QStringList{"Clip.MP4", "clip.mp4", "clip.Mp4", "a.mKv", "b.WEBM", "c.webm"}
        << QStringList{"Clip.MP4", "clip.mp4", "b.WEBM", "c.webm"} << none;
    // Any stem qualifies, with or without a dash; "notes.txt", "x.mp3" and the bare name "mp4" (no
    // dot) are not listed.
    QTest::newRow("every video extension, any name")
        << QStringList{"NoDash.avi", "x.divx", "x.rmvb",    "x.m2ts", "x.3g2", "x.TRP",
                       "x.wmv",      "x.ts",   "notes.txt", "x.mp3",  "mp4"}
        << QStringList{"NoDash.avi", "x.divx", "x.rmvb", "x.m2ts",
                       "x.3g2",      "x.TRP",  "x.wmv",  "x.ts"}
        << none;
    // The pair shows up once, under the CDG's stem with a lower-case ".cdg"; the MP3 is not listed
    // on its own.
    QTest::newRow("CDG with MP3 partner, shown as .cdg")
        << QStringList{"Song - Singer.CDG", "Song - Singer.mp3"} << QStringList{"Song - Singer.cdg"}
        << none;
    QTest::newRow("CDG with upper-case MP3 partner")
        << QStringList{"Song - Singer.cdg", "Song - Singer.MP3"} << QStringList{"Song - Singer.cdg"}
        << none;
    // A partner ending in ".Mp3" is not found, so the CDG is dropped and the log line names the
    // CDG.
    QTest::newRow("CDG with mixed-case partner only: logged")
        << QStringList{"Song - Singer.cdg", "Song - Singer.Mp3"} << none
        << QStringList{"Song - Singer.cdg Can't find a matching mp3 file"};
    // A dash without spaces, as in "A-B", is enough to be looked at, and the log line uses ".cdg"
    // even though the file on disk ends in ".CDG".
    QTest::newRow("CDG without partner: logged with .cdg")
        << QStringList{"A-B.CDG", "A-B.wav"} << none
        << QStringList{"A-B.cdg Can't find a matching mp3 file"};
    // Without a dash, a CDG is neither listed nor logged, even when its partner exists.
    QTest::newRow("CDG without dash: skipped silently")
        << QStringList{"SongSinger.cdg", "SongSinger.mp3"} << none << none;
    // The partner's stem must match the CDG's stem exactly, case and spaces included, so "song -
    // singer.mp3" and "Song - Singer .mp3" both fail.
    QTest::newRow("partner name must match exactly")
        << QStringList{"Song - Singer.cdg", "song - singer.mp3", "Song - Singer .mp3"} << none
        << QStringList{"Song - Singer.cdg Can't find a matching mp3 file"};
}

// Lists without sub-folders, so the extra "sub/inner.mp4" must not appear and no sub-folder may be
// recorded.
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
    // Both lists are sorted because a flat listing follows the folder's order, not the order of
    // names.
    got.sort();
    listed.sort();
    QCOMPARE(got, listed);
    QCOMPARE(listing.logLines, log);
    QVERIFY(listing.subDirs.isEmpty());
    // Without a walk, every file carries kInListedFolder, which marks a file lying in the listed
    // folder itself.
    for (const ListedFile &f : listing.files)
        QCOMPARE(f.subDirIndex, kInListedFolder);
}

// Each file holds its own relative name as content; "C/x.txt" is not media but lies beside
// "C/a.mp4".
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
    // subDirs holds relative paths sorted by name; "C" is kept because a.mp4 lies in it.
    QCOMPARE(deep.subDirs, (QStringList{"A", "A/Inner", "C"}));
    QCOMPARE(namesOf(deep),
             (QStringList{"E - F.cdg", "a.mp4", "b.mp4", "c.mp4", "d.mp4", "z.mp4"}));
    // Traced against the sorted names: "E - F.cdg" and "c.mp4" lie in "A/Inner" (index 1), "a.mp4"
    // in "C" (index 2), "z.mp4" in "A" (index 0), and "b.mp4" and "d.mp4" in the listed folder
    // itself.
    const QList<int> indexes{1, 2, kInListedFolder, 1, kInListedFolder, 0};
    for (int i = 0; i < deep.files.size(); ++i) {
        const ListedFile &f = deep.files.at(i);
        QCOMPARE(f.subDirIndex, indexes.at(i));
        // listedFilePath rebuilds the path on disk from the root, the entry at subDirIndex and the
        // name.
        QString onDisk = listedFilePath(dir.path(), deep.subDirs, f.subDirIndex, f.name);
        // The CDG is listed as ".cdg" but was written as ".CDG", so the last three characters are
        // swapped back before checking that the file exists.
        if (f.name.endsWith("cdg"))
            onDisk.chop(3), onDisk += "CDG";
        QVERIFY2(QFile::exists(onDisk), qPrintable(onDisk));
    }
}

// "A/toRoot" points at the root and "A/toSelf" at "A"; both lead back into the chain of folders
// being walked, so following them would loop.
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
    // The links under "A" are left out, while "B/toA" is walked like a folder, so "a.mp4" is
    // listed twice: once from "A" and once from "B/toA".
    QCOMPARE(listing.subDirs, (QStringList{"A", "B", "B/toA"}));
    QCOMPARE(namesOf(listing), (QStringList{"a.mp4", "a.mp4", "b.mp4", "top.mp4"}));
}

void TestImportListing::walkReportsAndStops_data() {
    QTest::addColumn<int>("stopAtFolders"); // 0: never
    QTest::newRow("whole walk") << 0;
    QTest::newRow("stopped after 6 folders") << 6;
    QTest::newRow("stopped before the first file") << 1;
}

// The walk covers the root, F00 to F19, and the chain "Zero", "Deep", "Deeper". The hooks record
// the last counts reported, count the keepResponsive calls and ask for a stop once a limit is
// reached.
void TestImportListing::walkReportsAndStops() {
    QFETCH(int, stopAtFolders);
    QTemporaryDir dir;
    // Twenty folders with one video and one other file each, and a chain of
    // folders without media.
    for (int i = 0; i < 20; ++i) {
        // The zero padding keeps the sorted order equal to the numeric order: i = 3 gives
        // "F03/s03.mp4".
        QVERIFY(
            writeFile(dir.filePath(QStringLiteral("F%1/s%1.mp4").arg(i, 2, 10, QChar('0'))), "x"));
        QVERIFY(
            writeFile(dir.filePath(QStringLiteral("F%1/n.txt").arg(i, 2, 10, QChar('0'))), "x"));
    }
    // These three nested folders hold no files, so they add to foldersSeen but never appear in
    // subDirs.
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
    // The stop is decided from lastFolders, the folder count last passed to progress; a row with 0
    // never asks for a stop.
    hooks.stopRequested = [&] { return stopAtFolders > 0 && lastFolders >= stopAtFolders; };
    const FolderListing listing = listMediaFiles(dir.path(), true, hooks);

    QVERIFY(monotonic);
    // keepResponsive must run at least once for each folder entered.
    QVERIFY(looks >= listing.foldersSeen);
    QCOMPARE(lastFolders, listing.foldersSeen);
    QCOMPARE(lastFiles, listing.filesSeen);
    QCOMPARE(listing.stopped, stopAtFolders > 0);
    if (stopAtFolders == 0) {
        // 24 folders are the root, the twenty F folders and the three empty ones; 40 files are the
        // two files in each F folder; only the 20 videos are listed.
        QCOMPARE(listing.foldersSeen, 24);
        QCOMPARE(listing.filesSeen, qint64(40));
        QCOMPARE(listing.files.size(), 20);
    } else {
        // qMax(0, stopAtFolders - 2) leaves out the root, which holds no video, and the last
        // folder entered. A stop at 6 gives 4 files; a stop at 1 gives -1, which qMax raises to 0.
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
    // Every kept folder index must still lead to an existing file after a stop.
    for (const ListedFile &f : listing.files)
        QVERIFY(QFile::exists(listedFilePath(dir.path(), listing.subDirs, f.subDirIndex, f.name)));
}

void TestImportListing::unreadableAndMissingFoldersListNothing() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("ok.mp4"), "x"));
    QVERIFY(writeFile(dir.filePath("Locked/hidden.mp4"), "x"));
    // Empty permissions make "Locked" unreadable to its owner.
    QVERIFY(QFile::setPermissions(dir.filePath("Locked"), QFileDevice::Permissions()));
    const FolderListing listing = listMediaFiles(dir.path(), true);
    // Permissions come back right after listing and before any check, because a failing check
    // leaves the slot early and QTemporaryDir could not remove the folder otherwise.
    QFile::setPermissions(dir.filePath("Locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A process with effective user id 0 can read the folder despite its permissions, so the exact
    // result is checked only for other users.
    if (geteuid() != 0)
        QCOMPARE(namesOf(listing), QStringList{"ok.mp4"});

    // The tree's "Source" item names a relative folder that does not exist.
    QVERIFY(listMediaFiles(QStringLiteral("Source"), true).files.isEmpty());
    // A folder that does not exist yields no sub-folder names.
    QVERIFY(subFolderNames(dir.filePath("missing")).isEmpty());
}

// Names beginning with a dot or ending with a dot are left out, as is the file; "Alpha" comes
// before "beta".
void TestImportListing::treeChildren() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("beta"));
    QVERIFY(QDir(dir.path()).mkpath("Alpha"));
    QVERIFY(QDir(dir.path()).mkpath(".hidden"));
    QVERIFY(QDir(dir.path()).mkpath("ends."));
    QVERIFY(writeFile(dir.filePath("file.mp4"), "x"));
    QCOMPARE(subFolderNames(dir.path()), (QStringList{"Alpha", "beta"}));
}

namespace {
// What a test name stands for on the disk.
enum Entry { RegularFile, LinkToFile, LinkToDevice, Fifo, BrokenLink, LinkToFolder };
} // namespace
// Lets the enum serve as a QTest data column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(Entry)

void TestImportListing::onlyRegularFilesAreListed_data() {
    QTest::addColumn<QString>("name"); // made as `entry` beside a regular "ok.mp4"
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("logged"); // the name in the log line, or empty
    const QStringList ok{"ok.mp4"};
    // Listed in sorted order, since the slot sorts only the names it gets: "S" sorts before "o" in
    // QString comparison.
    const QStringList okAndCdg{"Song - X.cdg", "ok.mp4"};
    // A link to a regular file is listed under the link's own name, with no log line.
    QTest::newRow("link to a file")
        << "Clip - A.mp4" << LinkToFile << QStringList{"Clip - A.mp4", "ok.mp4"} << "";
    QTest::newRow("link to /dev/zero")
        << "Zero - Dev.mp4" << LinkToDevice << ok << "Zero - Dev.mp4";
    QTest::newRow("FIFO") << "Pipe - Line.mkv" << Fifo << ok << "Pipe - Line.mkv";
    QTest::newRow("broken link") << "Gone - Away.avi" << BrokenLink << ok << "Gone - Away.avi";
    // A link to a folder is neither listed nor logged; its target holds only "target.bin".
    QTest::newRow("link to a folder") << "Folder - Link.mp4" << LinkToFolder << ok << "";
    // The CDG file "Song - X.CDG" is regular; its MP3 partner is the entry.
    QTest::newRow("cdg: mp3 regular") << "Song - X.mp3" << RegularFile << okAndCdg << "";
    QTest::newRow("cdg: mp3 a link to a file") << "Song - X.mp3" << LinkToFile << okAndCdg << "";
    // When the partner is not a regular file, the CDG is dropped and the log line names the
    // partner instead of the CDG.
    QTest::newRow("cdg: mp3 a link to /dev/urandom")
        << "Song - X.mp3" << LinkToDevice << ok << "Song - X.mp3";
    QTest::newRow("cdg: mp3 a FIFO") << "Song - X.MP3" << Fifo << ok << "Song - X.MP3";
}

// Builds "ok.mp4", a link target in "elsewhere", then the row's entry, and checks the listing with
// and without sub-folders.
void TestImportListing::onlyRegularFilesAreListed() {
    QFETCH(QString, name);
    QFETCH(Entry, entry);
    QFETCH(QStringList, listed);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("ok.mp4"), "x"));
    QVERIFY(writeFile(dir.filePath("elsewhere/target.bin"), "x"));
    // The CDG rows share the stem "Song - X", so their regular CDG file is written beside the
    // entry.
    if (name.startsWith("Song - X"))
        QVERIFY(writeFile(dir.filePath("Song - X.CDG"), "x"));
    const QString path = dir.filePath(name);
    switch (entry) {
    case RegularFile:
        QVERIFY(writeFile(path, "x"));
        break;
    case LinkToFile:
        QVERIFY(QFile::link(dir.filePath("elsewhere/target.bin"), path));
        break;
    case LinkToDevice:
        // The MP3 rows link to /dev/urandom, the video rows to /dev/zero.
        QVERIFY(QFile::link(name.endsWith("mp3") ? "/dev/urandom" : "/dev/zero", path));
        break;
    case Fifo:
        QVERIFY(makeFifo(path));
        break;
    case BrokenLink:
        QVERIFY(QFile::link(dir.filePath("missing.bin"), path));
        break;
    case LinkToFolder:
        QVERIFY(QFile::link(dir.filePath("elsewhere"), path));
        break;
    }

    // Both modes must give the same names and the same single refusal line.
    for (bool includeSubDirs : {false, true}) {
        const FolderListing listing = listMediaFiles(dir.path(), includeSubDirs);
        QStringList got = namesOf(listing);
        got.sort();
        QCOMPARE(got, listed);
        const QStringList lines =
            logged.isEmpty()
                ? QStringList()
                : QStringList{logged + " is not a regular file (a device, pipe, socket, folder "
                                       "or broken link): not listed"};
        QCOMPARE(listing.logLines, lines);
        // Every log line in these rows is a refusal, so refusedLines must equal logLines.
        QCOMPARE(listing.refusedLines, lines);
    }
}

void TestImportListing::namesThatAreNotTextAreReported() {
    // Latin-1 names, as copied from an old disk ("Café - Singer.mp4", a text
    // file, "Müsik - A.mp4" and the folder "Livé" in "Pop"), beside a name
    // that is valid UTF-8.
    QTemporaryDir dir;
    // QTemporaryDir cannot remove the names Qt cannot read: they go here.
    auto removeAll = qScopeGuard(
        [&] { std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString()); });
    // This name is valid UTF-8, so it goes through QString and writeFile.
    QVERIFY(writeFile(dir.filePath(QString::fromUtf8("Ok - Caf\xc3\xa9.mp4")), "x"));
    QVERIFY(writeRawNamedFile(dir.path(), "Caf\xe9 - Singer.mp4", "x"));
    QVERIFY(writeRawNamedFile(dir.path(), "notes\xe9.txt", "x"));
    QVERIFY(writeRawNamedFile(dir.path() + "/Pop", "M\xfcsik - A.mp4", "x"));
    QVERIFY(writeFile(dir.filePath("Pop/Live/b.mp4"), "x"));
    // The folder is made through Qt and then renamed at the byte level with rename(2), so it and
    // its b.mp4 exist under a name given as raw bytes.
    QVERIFY(::rename(QFile::encodeName(dir.filePath("Pop/Live")).constData(),
                     (QFile::encodeName(dir.filePath("Pop")) + "/Liv\xe9").constData()) == 0);
    const QString okName = QString::fromUtf8("Ok - Caf\xc3\xa9.mp4");
    const QString notText = " has a name that is not valid text (UTF-8): not listed; rename it "
                            "to import it";

    const FolderListing flat = listMediaFiles(dir.path(), false);
    const FolderListing deep = listMediaFiles(dir.path(), true);
    // Whatever the system's encoding, no media name is left out in silence.
    QCOMPARE(flat.files.size() + flat.refusedLines.size(), 2);
    QCOMPARE(deep.files.size() + deep.refusedLines.size(), 4); // "Livé" holds one
    // In the flat listing, every log line is a refusal.
    QCOMPARE(flat.refusedLines, flat.logLines);
    if (QTextCodec::codecForLocale()->mibEnum() != 106)
        QSKIP("the exact lines need a UTF-8 system");
    QCOMPARE(namesOf(flat), QStringList{okName});
    // The byte that is not text shows as "?" in the log line.
    QCOMPARE(flat.logLines, QStringList{"Caf? - Singer.mp4" + notText});
    QCOMPARE(namesOf(deep), QStringList{okName});
    QCOMPARE(deep.subDirs, QStringList()); // "Pop" holds no file that is listed
    // The expected order puts the two lines from inside "Pop" before the root's own refused file;
    // the folder is reported once, not its b.mp4.
    QCOMPARE(deep.logLines, (QStringList{"Liv?" + notText, "M?sik - A.mp4" + notText,
                                         "Caf? - Singer.mp4" + notText}));
}

QTEST_GUILESS_MAIN(TestImportListing)
#include "test_import_listing.moc"
