// The rebuild without a window: row mapping, 8-bit texts, the video format
// of the stored data, the walk, grouped inserts, stopping, and the backup and
// reopen of the database, on temporary folders standing in for the disk and
// read back with the sqlcipher shell.
#include "rebuild.h"
#include "songfile_ops.h"

#include "core_api.h"
#include "db_store.h"
#include "modebits.h"
#include "pf_file.h"
#include "rebuildfixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <dirent.h>
#include <sqlite3.h>

namespace {

// A disk with a KARAOKE folder whose database is opened (created) by the
// rebuild's own reopen, closed at the end.
struct Disk {
    // Removed with its contents when the Disk goes away, which happens after the destructor body
    // has closed the database.
    QTemporaryDir dir;
    // Ends in a slash, the form the rebuild calls take. orvFile adds its own slash, so it is given
    // dir.path() instead.
    QString root;
    // Null until open() succeeds, and null again after rows() or after a failed reopen.
    sqlite3 *db = nullptr;
    Disk() {
        root = dir.path() + "/";
        // The database lives in KARAOKE, so the folder must exist before open().
        QDir().mkpath(root + "KARAOKE");
    }
    // Closes and detaches, so the next test never finds this connection attached to the core.
    ~Disk() {
        if (db)
            ORV_Karaoke_CloseDB(db);
        ORV_Karaoke_AttachDB(nullptr);
    }
    bool add(int n, const QByteArray &header, const QString &suffix = ".ORV") {
        return writeFile(orvFile(dir.path(), n, suffix), header);
    }
    // True only when the reopen reports Opened. db then holds the new connection.
    bool open() { return rebuild_ReopenDatabase(root, db).status == ReopenStatus::Opened; }
    // Walks the root with the given hooks on whatever connection db holds, and returns only the
    // walk's result.
    RebuildResult run(const RunHooks &hooks = {}) { return rebuild_Run(db, {root}, hooks); }
    // Backup, reopen and walk in one call. The outcome carries both the reopen result and the run
    // result.
    RebuildOutcome rebuild() { return rebuild_Book(db, {root}, {}); }
    // Runs one statement on the open book.
    bool exec(const char *sql) {
        // False when no connection is open, as well as on any SQL error.
        return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Closes the connection so that the shell reads everything written.
    QStringList rows(const QString &sql) {
        if (db)
            ORV_Karaoke_CloseDB(db);
        db = nullptr;
        // Also detached, so the core keeps no pointer to the closed connection.
        ORV_Karaoke_AttachDB(nullptr);
        // The shell reads the database file at the path that the rebuild itself derives from root.
        return shellRows(rebuild_DatabasePath(root), sql);
    }
};

// In the shell's list mode with separator |, each row comes back as one line "a|b|c". Empty text
// and NULL both print as nothing.
const char kRowSql[] = "SELECT songNo, Index_Title, Index_Singer, National_Code, SongType, "
                       "Volume_Code, Banjugi_Key, Gender_Code, Gender_Change, Use_YN, "
                       "VCD_Melody_YN, VCD_Volume, Device FROM ORV_SongData ORDER BY songNo;";

// "kind number path" of each problem, in the order reported.
QStringList problemsOf(const RebuildResult &r) {
    QStringList lines;
    // The path is the one the result holds, which the expectations show relative to the root.
    for (const RebuildProblem &p : r.problems)
        lines << QStringLiteral("%1 %2 %3").arg(p.kind).arg(p.songNo).arg(p.path);
    return lines;
}

// Whether a folder really is out of reach (root reads any folder unless its
// capabilities were given up).
bool unreadable(const QString &folder) {
    // A null result from opendir, whatever the errno, counts as unreadable.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir)
        ::closedir(dir);
    return dir == nullptr;
}

// 20000 pattern bytes by default, with head written over the start. A size of 100 gives a file
// shorter than the shuffled head.
QByteArray withHead(const QByteArray &head, int size = 20000) {
    QByteArray video = patternBytes(size, 7);
    video.replace(0, head.size(), head);
    return video;
}

} // namespace

class TestRebuild : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void mapRow_bySongKind_data();
    void mapRow_bySongKind();
    void decode_windows1252();
    void songInfo_sameAsTheCoreReadsIt_data();
    void songInfo_sameAsTheCoreReadsIt();

    void videoExtension_fromStoredData_data();
    void videoExtension_fromStoredData();

    void run_noSongFiles_completesWithNoRows();
    void run_writesRowsReadByShell();
    void run_videoSongGetsSniffedExtension();
    void run_ruleZeroEnglishCdgUsesHangulRuleAndUtf16();
    void run_takesHeadersOnlyAtTheirOwnPath();
    void run_reportsUnreadableFolderAndGoesOn();
    void run_skipsShortFilesAndTemporaries();
    void run_manyFilesKeepTheOrderOfTheWalk();
    void run_stopKeepsRowsEnteredSoFar();
    void run_reportsRowsTheDatabaseRefused();

    void reopen_backsUpWithoutReplacingEarlierBackup();
    void reopen_failureLeavesNoConnection();
    void book_secondRebuildKeepsBothBackupsAndLongTexts();
    void book_keptRowsKeepEachValueAndItsType();
    void book_readOnlyDiskIsRefused();
};

void TestRebuild::initTestCase() {
    // Every database check reads back through the shell, so its absence fails the whole run up
    // front.
    QVERIFY2(QFile::exists("/usr/bin/sqlcipher"), "sqlcipher shell missing");
}

void TestRebuild::mapRow_bySongKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("national");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("nationText");
    QTest::addColumn<bool>("eightBit");
    QTest::addColumn<QString>(
        "fixed"); // Banjugi_Key|Gender_Code|Gender_Change|VCD_Melody_YN|VCD_Volume

    // The five fixed columns of a kind 0 song. Every other kind leaves all five empty.
    const QString midi = "C|0001|-5+5|N|0.0";
    const QString none = "||||";
    // In these rows eightBit is true only for national 12 together with kind 0 or kind 7. National
    // 12 with kind 5 or 12 stays UTF-16.
    QTest::newRow("kind 0, English: MIDI, 8-bit") << 0 << 12 << "0001"
                                                  << "0012" << true << midi;
    QTest::newRow("kind 0, Korea: MIDI, UTF-16") << 0 << 0 << "0001"
                                                 << "0000" << false << midi;
    // Kinds 5 and 6 map to type 0002, kind 12 to 0012, kinds 7 and 200 to 0003, and kind 0 to
    // 0001.
    QTest::newRow("kind 5: video") << 5 << 12 << "0002"
                                   << "0012" << false << none;
    QTest::newRow("kind 6: video") << 6 << 1 << "0002"
                                   << "0001" << false << none;
    QTest::newRow("kind 12: CDG") << 12 << 12 << "0012"
                                  << "0012" << false << none;
    QTest::newRow("kind 7, English: chorus, 8-bit") << 7 << 12 << "0003"
                                                    << "0012" << true << none;
    QTest::newRow("kind 200, Thai: chorus") << 200 << 9 << "0003"
                                            << "0009" << false << none;
    // Byte 200 read as a signed char is 200 - 256 = -56. The text keeps four characters, the sign
    // included: -056.
    QTest::newRow("national byte 200 reads -56") << 12 << -56 << "0012"
                                                 << "-056" << false << none;
}

void TestRebuild::mapRow_bySongKind() {
    QFETCH(int, kind);
    QFETCH(int, national);
    // Zero-initialised, so only the three fields set here feed the mapping.
    SongInfo info{};
    info.songNo = 42;
    info.songKind = kind;
    info.nationalCode = national;
    const SongRowValues row = songheader_RowValues(info);
    QTEST(QString(row.songTypeText), "type");
    QTEST(QString(row.nationalCode), "nationText");
    QTEST(row.eightBitTexts, "eightBit");
    // Joined with |, so each empty column shows as an empty field between bars.
    const QString fixed =
        QStringList{row.banjugiKey, row.genderCode, row.genderChange, row.vcdMelody, row.vcdVolume}
            .join('|');
    QTEST(fixed, "fixed");
    QVERIFY(!row.banjugiKey.isNull()); // empty texts, never NULL
}

void TestRebuild::decode_windows1252() {
    QCOMPARE(songheader_DecodeWindows1252("Caf\xE9", 1024), QString::fromUtf8("Café"));
    // Bytes 0x80..0x9F are where Windows-1252 differs from Latin-1; 0xFF is ÿ in both.
    QCOMPARE(songheader_DecodeWindows1252("\x80 \x9F \x8A \xFF", 1024),
             QString::fromUtf8("€ Ÿ Š ÿ"));
    // Decoding stops at the first zero byte, even inside the limit.
    QCOMPARE(songheader_DecodeWindows1252("ab\0cd", 1024), QString("ab"));
    // The second argument caps the bytes read: 2 bytes of abcd give ab.
    QCOMPARE(songheader_DecodeWindows1252("abcd", 2), QString("ab"));
    // Read as UTF-16LE pairs: A, then 00 AC as U+AC00 (가), then a zero pair that ends the text
    // before B.
    QCOMPARE(songheader_DecodeUtf16("A\0\x00\xAC\0\0B\0", 8), QString::fromUtf8("A가"));
}

// The rebuild maps the header bytes its readers bring as the core's header
// read maps a file: every field, texts, initials and alphabet, alike.
void TestRebuild::songInfo_sameAsTheCoreReadsIt_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("English 8-bit, rule byte 0")
        << headerBytes(5, 12, 0, "Caf\xE9 M\xFCller", "Jos\xE9");
    QTest::newRow("Vietnamese UTF-16, rule 14")
        << headerBytes(1000, 1, 12, utf16le("Đi về nhà"), utf16le("Ca sĩ"), 14);
    QTest::newRow("Korean video, Hangul rule")
        << headerBytes(7, 0, 5, utf16le(QString::fromUtf8("사랑 LOVE")), utf16le("Band"));
    QTest::newRow("national byte 200, kind 9")
        << headerBytes(800001, 200, 9, utf16le("It's"), utf16le("O'Neil"));
    QByteArray overlong = headerBytes(12, 12, 12, utf16le("Long"), utf16le("Singer"));
    overlong[10] = char(255); // the title read on into the singer's field and beyond
    QTest::newRow("length byte 255") << overlong;
}

void TestRebuild::songInfo_sameAsTheCoreReadsIt() {
    QFETCH(QByteArray, header);
    QTemporaryDir dir;
    // The file name does not follow the header's number; both readers take the same 2048 bytes.
    const QString path = dir.filePath("000001.ORV");
    QVERIFY(writeFile(path, header));
    SongInfo core, mapped;
    QCOMPARE(ORV_Karaoke_ReadSongHeader(path.toUtf8().constData(), &core), 0);
    // Maps the same bytes from memory and fills mapped as well as returning the row.
    const SongRowValues row =
        songheader_Row(reinterpret_cast<const unsigned char *>(header.constData()), &mapped);
    // The row of the header's bytes is the row of the info the core reads.
    const SongRowValues fromCore = songheader_RowValues(core);
    QCOMPARE(row.title, fromCore.title);
    QCOMPARE(row.singer, fromCore.singer);
    QCOMPARE(row.titleInitials, fromCore.titleInitials);
    QCOMPARE(row.nationalCode, fromCore.nationalCode);
    QCOMPARE(row.songTypeText, fromCore.songTypeText);
    QCOMPARE(mapped.songNo, core.songNo);
    QCOMPARE(mapped.songKind, core.songKind);
    QCOMPARE(mapped.nationalCode, core.nationalCode);
    // Compares 1024 bytes of each field, the terminator and what follows it included, so both
    // readers must leave the same bytes after the text.
    const auto field = [](const char *text) { return QByteArray(text, 1024); };
    QCOMPARE(field(mapped.title), field(core.title));
    QCOMPARE(field(mapped.singer), field(core.singer));
    QCOMPARE(field(mapped.titleInitials), field(core.titleInitials));
    QCOMPARE(field(mapped.singerInitials), field(core.singerInitials));
    QCOMPARE(field(mapped.titleAlphabet), field(core.titleAlphabet));
    QCOMPARE(field(mapped.singerAlphabet), field(core.singerAlphabet));
}

void TestRebuild::videoExtension_fromStoredData_data() {
    QTest::addColumn<QByteArray>("video"); // the original video file (empty: no .BMV file)
    QTest::addColumn<QString>("extension");

    const QByteArray asfGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                             16);
    // Puts 0x47 at 40 packet starts: every 188 bytes from offset 0 in ts, and every 192 bytes from
    // offset 4 in m2ts.
    QByteArray ts = patternBytes(20000, 3), m2ts = patternBytes(20000, 4);
    for (int i = 0; i < 40; ++i) {
        ts[i * 188] = 0x47;
        m2ts[4 + i * 192] = 0x47;
    }
    ts[0] = m2ts[4] = 0x47;
    // With byte 0 zeroed, m2ts has no 0x47 at offset 0, so only the 192-byte spacing from offset 4
    // matches.
    m2ts[0] = 0;
    // The literal is split after \x18 because a hex escape would also swallow the f that follows.
    // The explicit length keeps the leading zero bytes.
    QTest::newRow("MP4") << withHead(QByteArray("\0\0\0\x18"
                                                "ftypisom",
                                                12))
                         << "mp4";
    QTest::newRow("MOV by brand") << withHead(QByteArray("\0\0\0\x14"
                                                         "ftypqt  ",
                                                         12))
                                  << "mov";
    // There is no ftyp box at all, and a leading box named wide still counts as MOV.
    QTest::newRow("MOV without ftyp") << withHead(QByteArray("\0\0\0\x08"
                                                             "wide",
                                                             8))
                                      << "mov";
    QTest::newRow("3GP") << withHead(QByteArray("\0\0\0\x14"
                                                "ftyp3gp4",
                                                12))
                         << "3gp";
    QTest::newRow("3G2") << withHead(QByteArray("\0\0\0\x14"
                                                "ftyp3g2a",
                                                12))
                         << "3g2";
    QTest::newRow("M4V") << withHead(QByteArray("\0\0\0\x1C"
                                                "ftypM4V ",
                                                12))
                         << "m4v";
    QTest::newRow("AVI") << withHead(QByteArray("RIFF\x10\0\0\0"
                                                "AVI LIST",
                                                16))
                         << "avi";
    QTest::newRow("Matroska")
        << withHead(QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska", 20))
        << "mkv";
    QTest::newRow("WebM") << withHead(QByteArray(
                                 "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm", 16))
                          << "webm";
    QTest::newRow("MPEG-TS") << ts << "ts";
    QTest::newRow("M2TS") << m2ts << "m2ts";
    QTest::newRow("MPEG-PS") << withHead(QByteArray("\0\0\x01\xBA\x44\0\x04", 7)) << "mpg";
    QTest::newRow("FLV") << withHead(QByteArray("FLV\x01\x05\0\0\0\x09", 9)) << "flv";
    QTest::newRow("ASF") << withHead(asfGuid) << "wmv";
    QTest::newRow("RealMedia") << withHead(QByteArray(".RMF\0\0\0\x12", 8)) << "rm";
    // Only 100 bytes, shorter than the shuffled head, yet the format is still found in the stored
    // copy.
    QTest::newRow("short MP4 (100 bytes)") << withHead(QByteArray("\0\0\0\x18"
                                                                  "ftypmp42",
                                                                  12),
                                                       100)
                                           << "mp4";
    // Unknown data and a missing data file both fall back to avi.
    QTest::newRow("unknown data") << withHead("just some bytes") << "avi";
    QTest::newRow("no data file") << QByteArray() << "avi";
}

void TestRebuild::videoExtension_fromStoredData() {
    QFETCH(QByteArray, video);
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    const int n = 123456;
    // Worked case: 123456 goes to MTV1/20000/3000/123456.BMV.
    QCOMPARE(songpath_Data(root, n), root + "MTV1/20000/3000/123456.BMV");
    // An empty video column means no .BMV file is written at all.
    if (!video.isEmpty())
        QVERIFY(writeFile(songpath_Data(root, n), storedVideo(video)));
    QTEST(QString(videoformat_Extension(root, n)), "extension");
}

void TestRebuild::run_noSongFiles_completesWithNoRows() {
    Disk disk;
    // The song folders exist but hold no files.
    QDir().mkpath(disk.root + "SONG/000000/00000/0001");
    QVERIFY(disk.open());
    int reports = 0;
    RunHooks hooks;
    hooks.progress = [&](std::int64_t, std::int64_t) { ++reports; };
    const RebuildResult r = disk.run(hooks);
    QVERIFY(!r.summary.stopped);
    QCOMPARE(r.total, std::int64_t(0));
    QCOMPARE(r.summary.done, std::int64_t(0));
    // With no files there is not even the report before the first file.
    QCOMPARE(reports, 0);
    QCOMPARE(disk.rows("SELECT count(*) FROM ORV_SongData;"), QStringList{"0"});
}

void TestRebuild::run_writesRowsReadByShell() {
    Disk disk;
    // Kind 0 with rule byte 0 and 8-bit texts. The next two use UTF-16 texts with rule 14 and
    // national byte 200.
    disk.add(5, headerBytes(5, 12, 0, "Caf\xE9 M\xFCller", "Jos\xE9"));
    disk.add(1000, headerBytes(1000, 1, 12, utf16le("Đi về nhà"), utf16le("Ca sĩ"), 14));
    disk.add(800001, headerBytes(800001, 200, 9, utf16le("It's"), utf16le("O'Neil")));
    QVERIFY(disk.open());
    QList<std::int64_t> progress;
    RunHooks hooks;
    // Packs each report as done * 100 + total: 0 of 3 is 3 and 3 of 3 is 303. Sorted order means
    // the done count never goes back.
    hooks.progress = [&](std::int64_t k, std::int64_t n) { progress << k * 100 + n; };
    const RebuildResult r = disk.run(hooks);
    QCOMPARE(r.total, std::int64_t(3));
    QCOMPARE(r.summary.stored, std::int64_t(3));
    // Told by time: 0 of 3 before the first file, and always the end.
    QCOMPARE(progress.first(), std::int64_t(3));
    QCOMPARE(progress.last(), std::int64_t(303));
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));

    const QStringList rows = disk.rows(kRowSql);
    // Only the kind 0 song gets C, 0001, -5+5, N and 0.0. Every row gets Use_YN Y and Device 0001.
    QCOMPARE(
        rows,
        (QStringList{
            QString::fromUtf8("5|Café Müller|José|0012|0001|%1|C|0001|-5+5|Y|N|0.0|0001")
                .arg(kVolumeCode),
            QString::fromUtf8("1000|Đi về nhà|Ca sĩ|0001|0012|%1||||Y|||0001").arg(kVolumeCode),
            QString::fromUtf8("800001|It's|O'Neil|-056|0003|%1||||Y|||0001").arg(kVolumeCode)}));
    // Initials and alphabet drop the diacritics: Đi về nhà gives DVN and DI VE NHA, and Ca sĩ
    // gives CS.
    QCOMPARE(disk.rows("SELECT Title_Inisial, Singer_Inisial, Title_Alphabet FROM ORV_SongData "
                       "WHERE songNo = 1000;"),
             QStringList{"DVN|CS|DI VE NHA"});
    // There is no video song, so ORV_Extension stays empty.
    QCOMPARE(disk.rows("SELECT count(*) FROM ORV_Extension;"), QStringList{"0"});
}

void TestRebuild::run_videoSongGetsSniffedExtension() {
    Disk disk;
    disk.add(7, headerBytes(7, 12, 5, utf16le("Clip"), utf16le("Band")));
    disk.add(8, headerBytes(8, 12, 6, utf16le("Other"), utf16le("Band")));
    // Song 7's data is Matroska; song 8's data matches no format, so its row gets avi.
    QVERIFY(writeFile(songpath_Data(disk.root, 7),
                      storedVideo(withHead(QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01"
                                                      "\x42\x82\x88matroska",
                                                      20)))));
    QVERIFY(writeFile(songpath_Data(disk.root, 8), storedVideo(withHead("no format"))));
    QVERIFY(disk.open());
    QCOMPARE(disk.run().summary.stored, std::int64_t(2));
    QCOMPARE(disk.rows("SELECT songNo, Extension FROM ORV_Extension ORDER BY songNo;"),
             (QStringList{"7|mkv", "8|avi"}));
    // Both video rows get type 0002 and an empty key text, not NULL.
    QCOMPARE(disk.rows("SELECT SongType, Banjugi_Key IS NULL FROM ORV_SongData;"),
             (QStringList{"0002|0", "0002|0"}));
}

void TestRebuild::run_ruleZeroEnglishCdgUsesHangulRuleAndUtf16() {
    Disk disk;
    // Rule byte 0 on an English song: the Hangul and Latin initials rule.
    disk.add(12, headerBytes(12, 12, 12, utf16le(QString::fromUtf8("LOVE 가나")),
                             utf16le("Big Band"), 0));
    QVERIFY(disk.open());
    disk.run();
    // LOVE gives L, 가 and 나 give ㄱ and ㄴ, and Big Band gives BB.
    QCOMPARE(disk.rows("SELECT Index_Title, Title_Inisial, Singer_Inisial FROM ORV_SongData;"),
             QStringList{QString::fromUtf8("LOVE 가나|Lㄱㄴ|BB")});
}

// An impostor (a copy of song 4's header given number 5, placed as song 52)
// must not replace song 5's row; headers in another number's folder, with
// a number outside 1..999999 or a second one of a number in another letter
// case get no row either, and each is reported.
void TestRebuild::run_takesHeadersOnlyAtTheirOwnPath() {
    Disk disk;
    disk.add(4, headerBytes(4, 12, 12, utf16le("Karaoke Hit")));
    disk.add(5, headerBytes(5, 12, 5, utf16le("Real Video")));
    // Song 52's path holds a header that says song 5.
    disk.add(52, headerBytes(5, 12, 12, utf16le("Karaoke Hit")));
    // Song 9's path holds a header whose number, 1234567, is out of range.
    disk.add(9, headerBytes(1234567, 12, 12, utf16le("Too Big")));
    disk.add(12, headerBytes(12, 12, 12, utf16le("First")));
    // A second file for song 12 that differs only in letter case.
    disk.add(12, headerBytes(12, 12, 12, utf16le("Second")), ".orv");
    // Song 30 placed under SONG/100000, although orvFile would put it under
    // SONG/000000/00000/0001.
    QVERIFY(writeFile(disk.root + "SONG/100000/00000/0001/000030.ORV",
                      headerBytes(30, 12, 12, utf16le("Elsewhere"))));
    // A name without the six-digit form is reported with number 0.
    QVERIFY(writeFile(disk.root + "SONG/000000/00000/0001/copy of 000004.ORV",
                      headerBytes(4, 12, 12, utf16le("Copy"))));
    QVERIFY(disk.open());
    const RebuildResult r = disk.run();
    // The expected order is the byte order of names within each folder, with folder 000000 before
    // 100000. .ORV sorts before .orv, so 12's upper-case file is the one taken.
    QCOMPARE(problemsOf(r), (QStringList{"number-mismatch 9 SONG/000000/00000/0001/000009.ORV",
                                         "duplicate-number 12 SONG/000000/00000/0001/000012.orv",
                                         "number-mismatch 52 SONG/000000/00000/0001/000052.ORV",
                                         "stray-file 0 SONG/000000/00000/0001/copy of 000004.ORV",
                                         "misplaced-file 30 SONG/100000/00000/0001/000030.ORV"}));
    QCOMPARE(r.problems.at(2).detail, QStringLiteral("the header says song 5"));
    // All eight files count in the total, taken or not.
    QCOMPARE(r.total, std::int64_t(8));
    // Each of the five reported files is not taken, which leaves songs 4, 5 and 12 as the three
    // stored.
    QCOMPARE(r.notTaken, std::int64_t(5));
    QCOMPARE(r.summary.stored, std::int64_t(3));
    QCOMPARE(disk.rows("SELECT songNo, Index_Title, SongType FROM ORV_SongData ORDER BY songNo;"),
             (QStringList{"4|Karaoke Hit|0012", "5|Real Video|0002", "12|First|0012"}));
}

void TestRebuild::run_reportsUnreadableFolderAndGoesOn() {
    Disk disk;
    disk.add(1, headerBytes(1, 12, 12, utf16le("One")));
    disk.add(123456, headerBytes(123456, 12, 12, utf16le("Locked")));
    disk.add(900000, headerBytes(900000, 12, 12, utf16le("Last")));
    // Song 123456 is the only song under SONG/100000; 900000 lies under SONG/900000, so the walk
    // can go on past the locked folder.
    const QString locked = disk.root + "SONG/100000";
    QVERIFY(disk.open());
    // No permission bits at all on the folder.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    RebuildResult r;
    bool shut = false;
    {
        ModeBitsObeyed obeyed;
        shut = unreadable(locked);
        // The check and the run happen in the same scope, under the same ModeBitsObeyed object.
        if (shut)
            r = disk.run();
    }
    // Permissions are restored before QSKIP or any check, so the temporary folder can be removed.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!shut)
        QSKIP("this system lets the tests read any folder");
    // The folder is reported once, with number 0 and its path relative to the root.
    QCOMPARE(problemsOf(r), QStringList{"unreadable-folder 0 SONG/100000"});
    QVERIFY(r.problems.at(0).detail.startsWith("the folder cannot be read ("));
    QCOMPARE(r.unreadableFolders, std::int64_t(1));
    QCOMPARE(r.summary.stored, std::int64_t(2));
    QCOMPARE(disk.rows("SELECT songNo FROM ORV_SongData ORDER BY songNo;"),
             (QStringList{"1", "900000"}));
}

void TestRebuild::run_skipsShortFilesAndTemporaries() {
    Disk disk;
    disk.add(1, headerBytes(1, 12, 12, utf16le("Whole")));
    // 2047 bytes, one short of a whole header.
    disk.add(2, headerBytes(2, 12, 12, utf16le("Short")).left(2047));
    // Neither the .ORV.tmp file nor notes.txt counts toward the total.
    disk.add(3, headerBytes(3, 12, 12, utf16le("Temporary")), ".ORV.tmp");
    disk.add(4, headerBytes(4, 12, 12, utf16le("Lower case")), ".orv");
    QVERIFY(writeFile(disk.root + "SONG/notes.txt", "not a song"));
    QVERIFY(disk.open());
    const RebuildResult r = disk.run();
    QCOMPARE(r.total, std::int64_t(3)); // the short file counts as processed
    QCOMPARE(r.summary.done, std::int64_t(3));
    // The short file is counted as unreadable.
    QCOMPARE(r.unreadable, std::int64_t(1));
    QCOMPARE(r.summary.stored, std::int64_t(2));
    // A lower-case .orv with no upper-case twin is taken like any other.
    QCOMPARE(disk.rows("SELECT songNo FROM ORV_SongData ORDER BY songNo;"),
             (QStringList{"1", "4"}));
}

// More song files than the header readers keep in hand at once, problems
// among them, and video songs whose data alternate between formats (one
// without data): every problem comes in the order of the walk, and every
// video song gets the extension of its own data.
void TestRebuild::run_manyFilesKeepTheOrderOfTheWalk() {
    Disk disk;
    const QByteArray mkv("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska", 20);
    const QByteArray mp4("\0\0\0\x18"
                         "ftypisom",
                         12);
    QStringList extensions;
    for (int n = 1; n <= 700; ++n) {
        // Every 25th song is a kind 5 video, 28 in all.
        const bool video = n % 25 == 0;
        QByteArray header = headerBytes(n, 12, video ? 5 : 12, utf16le(QString("Song %1").arg(n)));
        // 2000 bytes is short of the 2048-byte header, so these two give unreadable-header.
        if (n == 100 || n == 699)
            header = header.left(2000);
        // Song 350's path holds a header that says 351.
        if (n == 350)
            header = headerBytes(351, 12, 12, utf16le("Impostor"));
        QVERIFY(disk.add(n, header));
        // Song 600 is a video song with no data file.
        if (!video || n == 600)
            continue;
        // Multiples of 50 get Matroska data, and the other multiples of 25 get MP4 data.
        QVERIFY(
            writeFile(songpath_Data(disk.root, n), storedVideo(withHead(n % 50 == 0 ? mkv : mp4))));
    }
    // 28 video songs minus 100 and 350 leave 26 extension rows. 600 gets avi, having no data.
    for (int n = 25; n <= 700; n += 25)
        if (n != 100 && n != 350) // the short header and the impostor give no row
            extensions << QString("%1|%2").arg(n).arg(n == 600      ? "avi"
                                                      : n % 50 == 0 ? "mkv"
                                                                    : "mp4");
    QVERIFY(disk.open());
    const RebuildResult r = disk.run();
    QCOMPARE(problemsOf(r),
             (QStringList{"unreadable-header 100 SONG/000000/00000/0001/000100.ORV",
                          "number-mismatch 350 SONG/000000/00000/0001/000350.ORV",
                          "unreadable-header 699 SONG/000000/00000/0001/000699.ORV"}));
    // 697 = 700 files minus the two short headers and the impostor.
    QCOMPARE(r.summary.stored, std::int64_t(697));
    QCOMPARE(disk.rows("SELECT songNo, Extension FROM ORV_Extension ORDER BY songNo;"), extensions);
}

// Past a group commit and into the next group: everything entered before the
// stop is in the database, nothing after it.
void TestRebuild::run_stopKeepsRowsEnteredSoFar() {
    Disk disk;
    // The stop falls 50 rows into the second group.
    const int files = kRebuildBatchRows + 100;
    const int stopAfter = kRebuildBatchRows + 50;
    for (int n = 1; n <= files; ++n)
        QVERIFY(disk.add(n, headerBytes(n, 12, 12, utf16le("Song"))));
    QVERIFY(disk.open());
    // The first report comes before the first file; from then on the stop
    // request is looked at once before each file.
    bool walked = false;
    int looks = 0;
    RunHooks hooks;
    hooks.progress = [&](std::int64_t, std::int64_t) { walked = true; };
    // Looks are counted only after the first report. The look numbered stopAfter + 1 returns true,
    // so exactly stopAfter files are done.
    hooks.stopRequested = [&]() { return walked && ++looks > stopAfter; };
    const RebuildResult r = disk.run(hooks);
    QVERIFY(r.summary.stopped);
    // The total still counts every file found, although the run stopped.
    QCOMPARE(r.total, std::int64_t(files));
    QCOMPARE(r.summary.done, std::int64_t(stopAfter));
    // Count and maximum are equal, so the rows are exactly songs 1..stopAfter.
    QCOMPARE(disk.rows("SELECT count(*), max(songNo) FROM ORV_SongData;"),
             QStringList{QString("%1|%1").arg(stopAfter)});
}

void TestRebuild::run_reportsRowsTheDatabaseRefused() {
    QTemporaryDir dir;
    // Header with empty title and singer for song 9.
    QVERIFY(writeFile(orvFile(dir.path(), 9, ".ORV"), headerBytes(9, 12, 12)));
    sqlite3 *bare = nullptr; // no song tables: every insert fails
    QCOMPARE(sqlite3_open(":memory:", &bare), SQLITE_OK);
    // Walks the folder on a bare in-memory connection.
    const RebuildResult r = rebuild_Run(bare, {dir.path()}, {});
    sqlite3_close(bare);
    QCOMPARE(r.summary.done, std::int64_t(1));
    // The file counts as done, but its row is counted as failed, not stored.
    QCOMPARE(r.failedRows, std::int64_t(1));
    QCOMPARE(r.summary.stored, std::int64_t(0));
}

void TestRebuild::reopen_backsUpWithoutReplacingEarlierBackup() {
    Disk disk;
    disk.add(1, headerBytes(1, 12, 12, utf16le("One")));
    QVERIFY(disk.open());
    disk.run();
    const QString dbPath = rebuild_DatabasePath(disk.root);
    const QString bakPath = rebuild_BackupPath(disk.root);
    // The first backup name is the database name plus .Bak, and the n-th adds n.
    QCOMPARE(bakPath, disk.root + "KARAOKE/ZephraDevice.db.Bak");
    QCOMPARE(rebuild_BackupPath(disk.root, 2), disk.root + "KARAOKE/ZephraDevice.db.Bak2");

    // First reopen: the database with song 1 becomes the backup.
    ReopenResult r = rebuild_ReopenDatabase(disk.root, disk.db);
    QCOMPARE(int(r.status), int(ReopenStatus::Opened));
    QVERIFY(r.backedUp);
    QCOMPARE(r.backupPath, bakPath);
    QVERIFY(disk.db);
    QCOMPARE(core_AttachedDB(), disk.db);
    // The new book starts empty; song 1 now lives only in the backup.
    QCOMPARE(songRows(disk.db), 0);
    const QByteArray firstBackup = readFile(bakPath);
    QVERIFY(!firstBackup.isEmpty());

    // Second reopen with a backup present: the book goes to the next free
    // name, the first backup stays, and the new book starts empty.
    disk.add(2, headerBytes(2, 12, 12, utf16le("Two")));
    // Row 77 exists only in the book, not on the disk, so it can be found only in the second
    // backup.
    QVERIFY(disk.exec("INSERT INTO ORV_SongData (songNo) VALUES (77);"));
    r = rebuild_ReopenDatabase(disk.root, disk.db);
    QCOMPARE(int(r.status), int(ReopenStatus::Opened));
    QVERIFY(r.backedUp);
    // .Bak is taken, so the book goes to .Bak2.
    QCOMPARE(r.backupPath, rebuild_BackupPath(disk.root, 2));
    disk.run();
    QCOMPARE(readFile(bakPath), firstBackup);
    // The new book holds only what the disk gives, songs 1 and 2.
    QCOMPARE(disk.rows("SELECT songNo FROM ORV_SongData ORDER BY songNo;"),
             (QStringList{"1", "2"}));
    QCOMPARE(shellRows(bakPath, "SELECT songNo FROM ORV_SongData;"), QStringList{"1"});
    QCOMPARE(shellRows(r.backupPath, "SELECT songNo FROM ORV_SongData;"), QStringList{"77"});
    // The database itself stays at its usual path.
    QVERIFY(QFile::exists(dbPath));
}

void TestRebuild::reopen_failureLeavesNoConnection() {
    Disk disk;
    QVERIFY(disk.open());
    QVERIFY(disk.db);
    // The KARAOKE folder is gone (e.g. the disk was pulled): the open fails.
    QVERIFY(QDir(disk.root + "KARAOKE").removeRecursively());
    const ReopenResult r = rebuild_ReopenDatabase(disk.root, disk.db);
    QCOMPARE(int(r.status), int(ReopenStatus::OpenFailed));
    QVERIFY(r.code != 0);
    // Null, so no one is left holding the closed connection.
    QCOMPARE(disk.db, static_cast<sqlite3 *>(nullptr));
    QCOMPARE(core_AttachedDB(), static_cast<sqlite3 *>(nullptr));

    // A later reopen (the folder back) works from a null connection.
    QDir().mkpath(disk.root + "KARAOKE");
    // A reopen works from a null connection.
    QCOMPARE(int(rebuild_ReopenDatabase(disk.root, disk.db).status), int(ReopenStatus::Opened));
    QVERIFY(disk.db);
}

// The book a second rebuild replaces is kept under a new name, and rows that
// describe the same song as their header keep what the header cannot hold.
void TestRebuild::book_secondRebuildKeepsBothBackupsAndLongTexts() {
    Disk disk;
    const QString title = QStringLiteral("Nothing Compares To The Way You ");  // fills 32
    const QString singer = QStringLiteral("The Extraordinarily Long Band Na"); // fills 32
    QCOMPARE(title.size(), 32);
    QCOMPARE(singer.size(), 32);
    // Title and singer start at bytes 12 and 76; 64 bytes hold 32 UTF-16 characters, which these
    // texts fill.
    disk.add(1, headerBytes(1, 12, 12, utf16le(title), utf16le(singer)));
    disk.add(2, headerBytes(2, 12, 12, utf16le("Short"), utf16le("Band")));
    disk.add(3, headerBytes(3, 12, 12, utf16le(title), utf16le("Band")));
    disk.add(4, headerBytes(4, 12, 5, utf16le("Clip"), utf16le("Band")));
    QVERIFY(writeFile(songpath_Data(disk.root, 4), storedVideo(withHead("unknown"))));
    QVERIFY(disk.open());
    QVERIFY(disk.exec("INSERT INTO ORV_SongData (songNo) VALUES (99);")); // the first book

    RebuildOutcome first = disk.rebuild();
    QCOMPARE(int(first.reopen.status), int(ReopenStatus::Opened));
    // The first backup holds the book with row 99.
    QCOMPARE(first.reopen.backupPath, rebuild_BackupPath(disk.root));
    QCOMPARE(first.run.summary.stored, std::int64_t(4));
    const QByteArray firstBackup = readFile(rebuild_BackupPath(disk.root));

    // The operator's edits and columns the headers do not hold: song 1's
    // whole texts, song 2 retitled in the book only, song 3 given another
    // kind in the book, song 4's extension.
    QVERIFY(disk.exec(("UPDATE ORV_SongData SET Index_Title = '" + title +
                       "Tonight (Live)', Index_Singer = '" + singer +
                       "me Here', Genre_Code = 'G7', Title_Inisial = 'NCTTWYTL' "
                       "WHERE songNo = 1;")
                          .toUtf8()
                          .constData()));
    QVERIFY(disk.exec("UPDATE ORV_SongData SET Index_Title = 'Short Edited', Genre_Code = 'G2' "
                      "WHERE songNo = 2;"));
    QVERIFY(disk.exec("UPDATE ORV_SongData SET SongType = '0002', Genre_Code = 'G3', "
                      "Index_Title = Index_Title || ' More' WHERE songNo = 3;"));
    QVERIFY(disk.exec("UPDATE ORV_Extension SET Extension = 'vob' WHERE songNo = 4;"));
    QVERIFY(disk.exec("UPDATE ORV_SongData SET Genre_Code = 'G4' WHERE songNo = 4;"));

    const RebuildOutcome second = disk.rebuild();
    QCOMPARE(int(second.reopen.status), int(ReopenStatus::Opened));
    QVERIFY(second.reopen.backedUp);
    QCOMPARE(second.reopen.backupPath, rebuild_BackupPath(disk.root, 2));
    QCOMPARE(second.run.summary.stored, std::int64_t(4));
    // Songs 1 and 4 are kept. Songs 2 and 3 no longer agree with their headers, so they get fresh
    // rows.
    QCOMPARE(second.run.keptRows, std::int64_t(2));
    // The first backup is left byte for byte as it was.
    QCOMPARE(readFile(rebuild_BackupPath(disk.root)), firstBackup);
    // .Bak2 holds the edited book, with all four genre codes.
    QCOMPARE(shellRows(rebuild_BackupPath(disk.root, 2),
                       "SELECT count(*) FROM ORV_SongData WHERE Genre_Code LIKE 'G%';"),
             QStringList{"4"});
    // Song 1 keeps its longer texts, genre and initials; song 4 keeps G4. Songs 2 and 3 are back
    // to the header's texts and lose their genre.
    QCOMPARE(disk.rows("SELECT songNo, Index_Title, Index_Singer, Genre_Code, Title_Inisial, "
                       "SongType FROM ORV_SongData ORDER BY songNo;"),
             (QStringList{
                 QStringLiteral("1|%1Tonight (Live)|%2me Here|G7|NCTTWYTL|0012").arg(title, singer),
                 "2|Short|Band||S|0012", QStringLiteral("3|%1|Band||%2|0012").arg(title, "NCTTWY"),
                 "4|Clip|Band|G4|C|0002"}));
    // Song 4 keeps vob rather than the avi its unknown data would give.
    QCOMPARE(disk.rows("SELECT songNo, Extension FROM ORV_Extension;"), QStringList{"4|vob"});
}

// The kept rows are read from the old book once and entered later: every
// kind of value (numbers the text columns hold as text, text with a zero
// byte, blob, NULL) comes back as it was, for every song kept, and the
// header's national code replaces the book's.
void TestRebuild::book_keptRowsKeepEachValueAndItsType() {
    Disk disk;
    for (int n = 1; n <= 3; ++n)
        QVERIFY(disk.add(n, headerBytes(n, 12, 12, utf16le("Song"), utf16le("Band"))));
    QVERIFY(disk.open());
    QCOMPARE(disk.rebuild().run.summary.stored, std::int64_t(3));
    // Song 2 gets a number, a real, a blob, NULL, text with a zero byte, and a national code no
    // header gives.
    QVERIFY(disk.exec("UPDATE ORV_SongData SET Genre_Code = 7, Title_Alphabet = 2.5, "
                      "Singer_Alphabet = x'00ff41', Device = NULL, National_Code = 'XX', "
                      "Title_Inisial = 'A' || char(0) || 'B' WHERE songNo = 2;"));
    QVERIFY(disk.exec("UPDATE ORV_SongData SET Genre_Code = 'G3' WHERE songNo = 3;"));
    const QString columns = "songNo, typeof(Genre_Code), Genre_Code, typeof(Title_Alphabet), "
                            "Title_Alphabet, typeof(Singer_Alphabet), hex(Singer_Alphabet), "
                            "typeof(Device), hex(Title_Inisial), National_Code";
    const QStringList before =
        disk.rows("SELECT " + columns + " FROM ORV_SongData ORDER BY songNo;");

    const RebuildOutcome second = disk.rebuild();
    QCOMPARE(int(second.reopen.status), int(ReopenStatus::Opened));
    // All three rows are kept, song 2's included.
    QCOMPARE(second.run.keptRows, std::int64_t(3));
    const QStringList after =
        disk.rows("SELECT " + columns + " FROM ORV_SongData ORDER BY songNo;");
    QCOMPARE(after.size(), 3);
    // 7 and 2.5 come back as text, the blob as 00FF41, NULL as null, and 'A', zero byte, 'B' as
    // 410042. National_Code returns to the header's 0012.
    QCOMPARE(after[1], QStringLiteral("2|text|7|text|2.5|blob|00FF41|null|410042|0012"));
    QStringList expected = before;
    expected[1] = after[1];
    // Apart from song 2's national code, every row is as it was before.
    QCOMPARE(after, expected);
}

void TestRebuild::book_readOnlyDiskIsRefused() {
    Disk disk;
    disk.add(1, headerBytes(1, 12, 12, utf16le("One")));
    QVERIFY(disk.open());
    QVERIFY(disk.exec("INSERT INTO ORV_SongData (songNo, Index_Title) VALUES (1, 'Kept');"));
    const QString karaoke = disk.root + "KARAOKE";
    // The owner may only list and enter the folder, so no backup can be written there.
    QVERIFY(QFile::setPermissions(karaoke, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    RebuildOutcome outcome;
    bool readOnly = false;
    {
        ModeBitsObeyed obeyed;
        QFile probe(karaoke + "/probe");
        // Probes whether the mode bits are obeyed at all; the rebuild runs only when the folder
        // really is read-only.
        readOnly = !probe.open(QIODevice::WriteOnly);
        if (readOnly)
            outcome = disk.rebuild();
    }
    // Write permission is restored before QSKIP or any check, so the temporary folder can be
    // removed.
    QFile::setPermissions(karaoke,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!readOnly)
        QSKIP("this system lets the tests write any folder");
    // The backup step fails and the walk never starts, so no file is done.
    QCOMPARE(int(outcome.reopen.status), int(ReopenStatus::BackupFailed));
    QVERIFY(!outcome.reopen.backedUp);
    QVERIFY(!outcome.reopen.error.isEmpty());
    QCOMPARE(outcome.run.summary.done, std::int64_t(0));
    QVERIFY(disk.db); // the old book is open again, as it was
    QCOMPARE(core_AttachedDB(), disk.db);
    QVERIFY(!QFile::exists(rebuild_BackupPath(disk.root)));
    // The old book, reopened, still holds its own row, untouched.
    QCOMPARE(disk.rows("SELECT songNo, Index_Title FROM ORV_SongData;"), QStringList{"1|Kept"});
}

// No widgets are used, so a core application is enough.
QTEST_GUILESS_MAIN(TestRebuild)
#include "test_rebuild.moc"
