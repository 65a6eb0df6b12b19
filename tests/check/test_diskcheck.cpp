// The disk check on a healthy disk made through the core, with one problem
// planted at a time.
#include "clidisk.h"
#include "diskcheck.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <functional>

namespace {

using Plant = std::function<bool(CliDisk &)>;

// Overwrites `bytes` at `offset` of a file.
bool patch(const QString &path, qint64 offset, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size();
}

bool resize(const QString &path, qint64 size) {
    return QFile::resize(path, size);
}

QString findingsText(const CheckReport &report) {
    QStringList lines;
    for (const Finding &f : report.findings)
        lines << diskcheck_FindingLine(f);
    return lines.join(QLatin1Char('\n'));
}

// (kind, number) pairs of a report, sorted.
QStringList kindsOf(const CheckReport &report) {
    QStringList kinds;
    for (const Finding &f : report.findings)
        kinds
            << QStringLiteral("%1 %2").arg(QLatin1String(diskcheck_KindName(f.kind))).arg(f.songNo);
    kinds.sort();
    return kinds;
}

} // namespace

Q_DECLARE_METATYPE(Plant)

class TestDiskCheck : public QObject {
    Q_OBJECT
private slots:
    void healthyDiskHasNoFinding();
    void plantedProblemIsFound_data();
    void plantedProblemIsFound();
    void jsonCarriesTheSameFindings();
    void fixRepairsOnlyWhatLosesNothing();
    void withoutBookTheFilesAreStillChecked();
};

void TestDiskCheck::healthyDiskHasNoFinding() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    const CheckReport report = diskcheck_Run(disk.db(), disk.root(), {});
    QVERIFY2(report.findings.isEmpty(), qPrintable(findingsText(report)));
    QCOMPARE(report.songs, qint64(2));
    QCOMPARE(report.dataFiles, qint64(1));
    QCOMPARE(report.rows, qint64(2));
    QVERIFY(diskcheck_SummaryLine(report).startsWith(
        QStringLiteral("2 songs, 1 data files, 2 rows: no problems, ")));
}

void TestDiskCheck::plantedProblemIsFound_data() {
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<QStringList>("expected"); // "kind number", sorted

    const int cdg = CliDisk::kCdgSong, video = CliDisk::kVideoSong;
    const QString cdgFile = CliDisk::songFile(cdg), videoFile = CliDisk::songFile(video);
    // Header 2048 + MP3 5000 + CDG 2400.
    const qint64 cdgSize = 2048 + 5000 + 2400;

    QTest::newRow("short header") << Plant([=](CliDisk &d) {
        return resize(d.path(cdgFile), 1000);
    }) << QStringList{"unreadable-header 5"};
    QTest::newRow("marker") << Plant([=](CliDisk &d) {
        return patch(d.path(cdgFile), 1192, QByteArray(4, '\0'));
    }) << QStringList{"damaged-header 5"};
    QTest::newRow("unknown kind") << Plant([=](CliDisk &d) {
        return patch(d.path(cdgFile), 9, QByteArray(1, char(42)));
    }) << QStringList{"damaged-header 5"};
    QTest::newRow("longer than its parts")
        << Plant([=](CliDisk &d) { return resize(d.path(cdgFile), cdgSize + 7); })
        << QStringList{"damaged-header 5"};
    QTest::newRow("video header with parts") << Plant([=](CliDisk &d) {
        return patch(d.path(videoFile), 788, QByteArray("\x00\x00\x01\x00", 4));
    }) << QStringList{"damaged-header 7"};
    QTest::newRow("truncated CDG")
        << Plant([=](CliDisk &d) { return resize(d.path(cdgFile), cdgSize - 10); })
        << QStringList{"truncated-cdg 5"};
    QTest::newRow("number differs from name") << Plant([=](CliDisk &d) {
        return patch(d.path(cdgFile), 0, QByteArray("\x00\x00\x00\x09", 4));
    }) << QStringList{"number-mismatch 5"};
    QTest::newRow("video header without data")
        << Plant([=](CliDisk &d) { return QFile::remove(d.path(CliDisk::dataFile(video))); })
        << QStringList{"missing-data 7"};
    QTest::newRow("data without header")
        << Plant([=](CliDisk &d) { return QFile::remove(d.path(videoFile)); })
        << QStringList{"orphan-data 7"};
    QTest::newRow("row without files") << Plant([](CliDisk &d) {
        return d.exec(
            QStringLiteral("INSERT INTO ORV_SongData (songNo, SongType) VALUES (9, '0012')"));
    }) << QStringList{"row-without-files 9"};
    QTest::newRow("song without row") << Plant([](CliDisk &d) {
        return d.exec(QStringLiteral("DELETE FROM ORV_SongData WHERE songNo = 5"));
    }) << QStringList{"missing-row 5"};
    QTest::newRow("video without extension row") << Plant([](CliDisk &d) {
        return d.exec(QStringLiteral("DELETE FROM ORV_Extension WHERE songNo = 7"));
    }) << QStringList{"missing-extension 7"};
    QTest::newRow("two containers, one number") << Plant([=](CliDisk &d) {
        return QFile::copy(d.path(cdgFile),
                           d.path(cdgFile).replace(QLatin1String(".ORV"), QLatin1String(".orv")));
    }) << QStringList{"duplicate-number 5"};
    QTest::newRow("header claims another song's number") << Plant([=](CliDisk &d) {
        const QString copy = d.path(CliDisk::songFile(6));
        return QFile::copy(d.path(cdgFile), copy) &&
               d.exec(QStringLiteral(
                   "INSERT INTO ORV_SongData (songNo, SongType) VALUES (6, '0012')"));
    }) << QStringList{"duplicate-number 5", "number-mismatch 6"};
    QTest::newRow("leftovers of a copy") << Plant([=](CliDisk &d) {
        return writeFile(d.path(CliDisk::songFile(8) + ".tmp"), "partial") &&
               writeFile(d.path(CliDisk::dataFile(8) + ".tmp"), "partial");
    }) << QStringList{"leftover-temp 8", "leftover-temp 8"};
    QTest::newRow("stray files") << Plant([=](CliDisk &d) {
        return writeFile(d.path(QStringLiteral("SONG/000000/00000/0001/notes.txt")), "x") &&
               writeFile(d.path(QStringLiteral("MTV0/00000/0001/000011-copy.mp4")), "x");
    }) << QStringList{"stray-file 0", "stray-file 11"};
    QTest::newRow("container in another number's folder") << Plant([=](CliDisk &d) {
        return QDir().mkpath(d.path(QStringLiteral("SONG/100000/00000/0001"))) &&
               QFile::rename(d.path(cdgFile),
                             d.path(QStringLiteral("SONG/100000/00000/0001/000005.ORV")));
    }) << QStringList{"misplaced-file 5", "row-without-files 5"};
}

void TestDiskCheck::plantedProblemIsFound() {
    QFETCH(Plant, plant);
    QFETCH(QStringList, expected);
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    QVERIFY2(plant(disk), qPrintable(disk.error()));
    const CheckReport report = diskcheck_Run(disk.db(), disk.root(), {});
    QCOMPARE(kindsOf(report), expected);
    QCOMPARE(report.openCount(), expected.size());
    for (const Finding &f : report.findings) {
        QVERIFY(!f.path.isEmpty());
        QVERIFY(!f.detail.isEmpty());
    }
}

void TestDiskCheck::jsonCarriesTheSameFindings() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    QVERIFY(disk.exec(QStringLiteral("DELETE FROM ORV_SongData WHERE songNo = 5")));
    QVERIFY(QFile::remove(disk.path(CliDisk::dataFile(7))));
    const CheckReport report = diskcheck_Run(disk.db(), disk.root(), {});
    const QJsonObject doc = QJsonDocument::fromJson(diskcheck_Json(report, disk.root())).object();
    QCOMPARE(doc.value("songs").toInt(), 2);
    QCOMPARE(doc.value("counts").toObject().value("missing-row").toInt(), 1);
    QCOMPARE(doc.value("counts").toObject().value("missing-data").toInt(), 1);
    const QJsonArray problems = doc.value("problems").toArray();
    QCOMPARE(problems.size(), 2);
    const QJsonObject first = problems.at(0).toObject();
    QCOMPARE(first.value("kind").toString(), QStringLiteral("missing-data"));
    QCOMPARE(first.value("songNo").toInt(), 7);
    QCOMPARE(first.value("path").toString(), CliDisk::songFile(7));
    QCOMPARE(first.value("fixed").toBool(), false);
}

void TestDiskCheck::fixRepairsOnlyWhatLosesNothing() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    // Song 6: a copy of song 5's container whose header still says 5. It
    // has no row, and must not get one (the row would describe song 5).
    QVERIFY(QFile::copy(disk.path(CliDisk::songFile(5)), disk.path(CliDisk::songFile(6))));
    const QString leftover = disk.path(CliDisk::songFile(8) + ".tmp");
    const QString stray = disk.path(QStringLiteral("SONG/000000/00000/0001/notes.txt"));
    QVERIFY(writeFile(leftover, "partial"));
    QVERIFY(writeFile(stray, "keep me"));
    QVERIFY(disk.exec(
        QStringLiteral("INSERT INTO ORV_SongData (songNo, SongType) VALUES (9, '0012')")));
    QVERIFY(disk.exec(QStringLiteral("DELETE FROM ORV_SongData WHERE songNo IN (5, 7)")));
    QVERIFY(disk.exec(QStringLiteral("DELETE FROM ORV_Extension")));
    const QByteArray songBefore = readFile(disk.path(CliDisk::songFile(5)));

    CheckOptions fix;
    fix.fix = true;
    const CheckReport first = diskcheck_Run(disk.db(), disk.root(), fix);
    QCOMPARE(kindsOf(first),
             (QStringList{"duplicate-number 5", "leftover-temp 8", "missing-extension 7",
                          "missing-row 5", "missing-row 6", "missing-row 7", "number-mismatch 6",
                          "row-without-files 9", "stray-file 0"}));
    QStringList fixed;
    for (const Finding &f : first.findings)
        if (f.fixed)
            fixed << QStringLiteral("%1 %2")
                         .arg(QLatin1String(diskcheck_KindName(f.kind)))
                         .arg(f.songNo);
    fixed.sort();
    QCOMPARE(fixed, (QStringList{"leftover-temp 8", "missing-extension 7", "missing-row 5",
                                 "missing-row 7"}));

    // The rows are the rebuild's, taken from the headers; the extension is
    // read from the video data.
    QVERIFY(!QFile::exists(leftover));
    QCOMPARE(readFile(stray), QByteArray("keep me"));
    QCOMPARE(readFile(disk.path(CliDisk::songFile(5))), songBefore);
    QCOMPARE(disk.queryText(QStringLiteral("SELECT Index_Title || '|' || Index_Singer || '|' || "
                                           "SongType FROM ORV_SongData WHERE songNo = 5")),
             QStringLiteral("Title|Singer|0012"));
    QCOMPARE(disk.queryText(QStringLiteral("SELECT SongType FROM ORV_SongData WHERE songNo = 7")),
             QStringLiteral("0002"));
    QCOMPARE(disk.queryText(QStringLiteral("SELECT Extension FROM ORV_Extension WHERE songNo = 7")),
             QStringLiteral("mp4"));
    QVERIFY(disk.queryText(QStringLiteral("SELECT songNo FROM ORV_SongData WHERE songNo = 6"))
                .isNull());
    QCOMPARE(disk.queryText(QStringLiteral("SELECT songNo FROM ORV_SongData WHERE songNo = 9")),
             QStringLiteral("9"));

    const CheckReport second = diskcheck_Run(disk.db(), disk.root(), {});
    QCOMPARE(kindsOf(second),
             (QStringList{"duplicate-number 5", "missing-row 6", "number-mismatch 6",
                          "row-without-files 9", "stray-file 0"}));
}

void TestDiskCheck::withoutBookTheFilesAreStillChecked() {
    CliDisk disk;
    QVERIFY2(disk.make(), qPrintable(disk.error()));
    QVERIFY(resize(disk.path(CliDisk::songFile(5)), 100));
    const CheckReport report = diskcheck_Run(nullptr, disk.root(), {});
    QCOMPARE(kindsOf(report), (QStringList{"book-unreadable 0", "unreadable-header 5"}));
}

QTEST_GUILESS_MAIN(TestDiskCheck)
#include "test_diskcheck.moc"
