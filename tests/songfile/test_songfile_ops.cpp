// Song file operations: paths of a song number, file helpers and renumbering,
// on real files in a temporary folder standing in for the player's disk.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

#include "containerbytes.h"
#include "filesizelimit.h"
#include "messagecapture.h"
#include "songdata.h"
#include "songfile_keys.h"
#include "songfile_ops.h"
#include "testfiles.h"
#include "transfer.h"

namespace {

// Converts to the UTF-16 form that the pf_char path functions take; the std::u16string must
// outlive any c_str() handed on.
std::u16string wide(const QString &s) {
    return s.toStdU16String();
}

// Takes a length in bytes, as stored in the header's length bytes, and reads bytes / 2 code units;
// e.g. 24 bytes give 12 characters.
QString utf16Text(const QByteArray &field, int bytes) {
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(field.constData()), bytes / 2);
}

// Builds an edit request from scratch. The zero initialisation together with strncpy of size - 1
// keeps title and singer NUL-terminated and cuts longer text to fit.
SongEditRequest editRequest(int oldNo, int newNo, int type, int national, const char *title,
                            const char *singer) {
    // Value-initialised so every field not set below, and the tail of both text arrays, is zero.
    SongEditRequest r{};
    r.oldSongNo = oldNo;
    r.newSongNo = newNo;
    r.songType = type;
    r.nationalCode = national;
    std::strncpy(r.title, title, sizeof r.title - 1);
    std::strncpy(r.singer, singer, sizeof r.singer - 1);
    return r;
}

} // namespace

// Each test runs on real files under a fresh temporary folder that init() makes the device root,
// so the path functions build their folders there.
class TestSongFileOps : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any test. writeCdgContainer depends on songdata_MakeKey, which is called
    // after this seeding.
    void initTestCase() { songdata_InitKeySeed(); }
    void init();

    void numDigits_data();
    void numDigits();
    void numDigitsFromTwoThreads();
    void songPaths_data();
    void songPaths();
    void numberFoldersAppend();
    void ensureDir();
    void makeDirsFailure();
    void fileSize_data();
    void fileSize();
    void fileSizeAbove4GiB();
    void uniqueName_data();
    void uniqueName();
    void utf8ToUtf16_data();
    void utf8ToUtf16();
    void pathToUtf16_data();
    void pathToUtf16();
    void safeNamePart_data();
    void safeNamePart();
    void fileExtension_data();
    void fileExtension();
    void copyLeftover_data();
    void copyLeftover();

    void renumberCdg_data();
    void renumberCdg();
    void renumberCdgFailureKeepsOldContainer_data();
    void renumberCdgFailureKeepsOldContainer();
    void renumberVideo();
    void renumberVideoWithoutHeader();
    void renumberVideoHeaderInOtherCase();
    void renumberVideoFailureKeepsSong_data();
    void renumberVideoFailureKeepsSong();
    void renumberRejectsBadRequests_data();
    void renumberRejectsBadRequests();
    void renumberOntoTakenNumberChangesNothing_data();
    void renumberOntoTakenNumberChangesNothing();
    void renumberCdgNeverTruncatesAnotherContainer();

private:
    // Path of the current test's temporary folder. It is valid only after init() has run for that
    // test.
    QString root() const { return m_dir->path(); }
    // Builds the song-file path for a number through path_SongFile. As songPaths shows, that call
    // also creates the folders for the path.
    QString orvPath(int n) const;
    QString bmvPath(int n) const;
    // Writes a complete CDG container at the number's song path: header, MP3 part stored as given,
    // then the CDG part scrambled. Returns every byte written.
    QByteArray writeCdgContainer(int number, const QByteArray &mp3, const QByteArray &cdg,
                                 int initialsRule);
    // Writes the header file and the separate video data file for a number; returns only the
    // header bytes.
    QByteArray writeVideoSong(int number, const QByteArray &video);

    // Every file below the device root with its bytes.
    QMap<QString, QByteArray> deviceFiles() const;

    // Replaced for each test in init(). The old QTemporaryDir is destroyed then and by default
    // removes its folder.
    QScopedPointer<QTemporaryDir> m_dir;
};

// Used as a before/after snapshot. Equal maps mean no file appeared, vanished, moved or changed a
// byte.
QMap<QString, QByteArray> TestSongFileOps::deviceFiles() const {
    QMap<QString, QByteArray> files;
    QDirIterator it(root(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are paths relative to the root, starting with "/", so snapshots from different
        // calls compare equal.
        files.insert(path.mid(root().size()), readFile(path));
    }
    return files;
}

// Each test gets its own empty device. Nothing one test writes can be seen by the next.
void TestSongFileOps::init() {
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Must come before any path_* call. The path functions build their paths below this root, as
    // the expected strings in songPaths show.
    songfile_SetDeviceRoot(root().toUtf8().constData());
}

QString TestSongFileOps::orvPath(int n) const {
    char out[kSongPathSize];
    // Return status is ignored; a failing call would surface as a wrong path in a later
    // comparison.
    path_SongFile(n, out, sizeof out);
    return QString::fromUtf8(out);
}

QString TestSongFileOps::bmvPath(int n) const {
    char video[kSongPathSize], header[kSongPathSize];
    // The header path that path_VideoFiles also fills is discarded; orvPath gives the same path.
    path_VideoFiles(n, video, sizeof video, header, sizeof header);
    return QString::fromUtf8(video);
}

// A CDG container as the CDG copy builds it; returns its bytes.
QByteArray TestSongFileOps::writeCdgContainer(int number, const QByteArray &mp3,
                                              const QByteArray &cdg, int initialsRule) {
    // "Old title" is 9 characters, so titleLength is 18 bytes. The new title in renumberCdg is
    // longer, so clearing of the old tail is observable.
    const QString title = QStringLiteral("Old title"), singer = QStringLiteral("Old singer");
    SongFileContext ctx{};
    ctx.songNumber = number;
    ctx.nationalCode = 1;
    ctx.songKind = kSongKindCdg;
    ctx.title = reinterpret_cast<const pf_char *>(title.utf16());
    ctx.titleLength = title.size() * 2;
    ctx.singer = reinterpret_cast<const pf_char *>(singer.utf16());
    ctx.singerLength = singer.size() * 2;
    ctx.part1Size = quint32(mp3.size());
    ctx.part2Size = quint32(cdg.size());
    // The key is made before the header is filled and before the CDG part is scrambled with it.
    // renumberCdg later undoes the scrambling with xorWithKeyOf for the new number.
    songdata_MakeKey(&ctx);
    songdata_FillHeader(&ctx);
    // Set after songdata_FillHeader so the chosen value overrides whatever FillHeader put there;
    // renumberCdg checks it survives renumbering.
    ctx.header.initialsRule = quint8(initialsRule);
    // A nonzero byte in the area from offset 140 lets the header comparison in renumberCdg tell a
    // kept byte from a zeroed one.
    ctx.header.reserved140[0] = 0x5C;
    // The header is kSongHeaderSize bytes; the tests treat this as 2048 when they check offsets
    // and sizes.
    QByteArray header(kSongHeaderSize, 0);
    songdata_WriteHeader(&ctx, reinterpret_cast<unsigned char *>(header.data()));
    QByteArray part2 = cdg;
    // Only the CDG part is scrambled; the MP3 part is stored as given, which renumberCdg compares
    // directly.
    songdata_Scramble(&ctx, part2.data(), std::size_t(part2.size()));
    const QByteArray bytes = header + mp3 + part2;
    writeFile(orvPath(number), bytes);
    return bytes;
}

// A video song as the video copy stores it; returns the header bytes.
QByteArray TestSongFileOps::writeVideoSong(int number, const QByteArray &video) {
    // No singer and no key are set here. A video song's header holds no scrambled data of its own.
    const QString title = QStringLiteral("Clip");
    SongFileContext ctx{};
    ctx.songNumber = number;
    ctx.nationalCode = 2;
    ctx.songKind = kSongKindVideo;
    ctx.title = reinterpret_cast<const pf_char *>(title.utf16());
    ctx.titleLength = title.size() * 2;
    songdata_FillHeader(&ctx);
    // Value 4 is checked after renumbering to show the initials rule is carried over.
    ctx.header.initialsRule = 4;
    QByteArray header(kSongHeaderSize, 0);
    songdata_WriteHeader(&ctx, reinterpret_cast<unsigned char *>(header.data()));
    writeFile(orvPath(number), header);
    // Video data goes to the BMV path, apart from the header at the ORV path; both folder trees
    // are created by the path calls.
    writeFile(bmvPath(number), video);
    return header;
}

// num_Digits gives exactly width digits: zero-padded on the left, and for wider values only the
// low digits. E.g. 1234567 at width 6 gives "234567".
void TestSongFileOps::numDigits_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::newRow("padded") << qint64(5) << 6 << "000005";
    QTest::newRow("exact") << qint64(123456) << 6 << "123456";
    QTest::newRow("low digits kept") << qint64(1234567) << 6 << "234567";
    QTest::newRow("zero") << qint64(0) << 4 << "0000";
    QTest::newRow("four digits") << qint64(9000) << 4 << "9000";
    QTest::newRow("five digits") << qint64(90000) << 5 << "90000";
}

void TestSongFileOps::numDigits() {
    QFETCH(qint64, value);
    QFETCH(int, width);
    QFETCH(QString, text);
    // num_Digits returns a C string read immediately, before any other call could change it.
    QCOMPARE(QString::fromLatin1(num_Digits(value, width)), text);
}

// The worker and the user interface build paths at the same time; neither may
// see the other's digits.
void TestSongFileOps::numDigitsFromTwoThreads() {
    // Counts mismatches from both threads; atomic because both increment it concurrently.
    std::atomic<int> wrong{0};
    auto run = [&wrong](int first) {
        char expected[16];
        // Thread a covers 0..199999 and thread b covers 500000..699999. The ranges never overlap,
        // so a result carrying the other thread's digits cannot match the expected text.
        for (int i = 0; i < 200000; ++i) {
            const int v = first + i;
            // Reference text made independently of num_Digits: six zero-padded digits of v modulo
            // 1000000.
            std::snprintf(expected, sizeof expected, "%06d", v % 1000000);
            const char *text = num_Digits(v, 6);
            if (std::strcmp(text, expected) != 0)
                ++wrong;
        }
    };
    // Both threads start right away and run their loops at the same time.
    std::thread a(run, 0), b(run, 500000);
    a.join();
    b.join();
    QCOMPARE(wrong.load(), 0);
}

// Expected layout, traced for 123456: SONG, then 100000, 20000, 3000, then the six-digit name. The
// MTV tree starts with MTV1 and skips the first folder level.
void TestSongFileOps::songPaths_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("orv");
    QTest::addColumn<QString>("bmv");
    // For numbers below 1000 the last folder is 0001; number 1000 gets folder 1000.
    QTest::newRow("5") << 5 << "SONG/000000/00000/0001/000005.ORV"
                       << "MTV0/00000/0001/000005.BMV";
    QTest::newRow("1000") << 1000 << "SONG/000000/00000/1000/001000.ORV"
                          << "MTV0/00000/1000/001000.BMV";
    QTest::newRow("99999") << 99999 << "SONG/000000/90000/9000/099999.ORV"
                           << "MTV0/90000/9000/099999.BMV";
    QTest::newRow("100000") << 100000 << "SONG/100000/00000/0001/100000.ORV"
                            << "MTV1/00000/0001/100000.BMV";
    QTest::newRow("123456") << 123456 << "SONG/100000/20000/3000/123456.ORV"
                            << "MTV1/20000/3000/123456.BMV";
    // A seven-digit number keeps only its low six digits in the name and SONG folders, while the
    // MTV folder becomes MTV12.
    QTest::newRow("1234567") << 1234567 << "SONG/200000/30000/4000/234567.ORV"
                             << "MTV12/30000/4000/234567.BMV";
}

// Paths and the folders made for them.
void TestSongFileOps::songPaths() {
    QFETCH(int, number);
    QFETCH(QString, orv);
    QFETCH(QString, bmv);

    char song[kSongPathSize];
    // 0 is the success status; the same call must also have created the parent folder, checked
    // below.
    QCOMPARE(path_SongFile(number, song, sizeof song), 0);
    QCOMPARE(QString::fromUtf8(song), root() + "/" + orv);
    QVERIFY(QFileInfo(QFileInfo(root() + "/" + orv).path()).isDir());

    // Clears all folders made by path_SongFile so the next check proves path_VideoFiles creates
    // both folder trees itself.
    QVERIFY(QDir(root()).removeRecursively() && QDir().mkpath(root()));
    char video[kSongPathSize], header[kSongPathSize];
    // path_VideoFiles fills two buffers: the BMV data path and the ORV header path, which equals
    // path_SongFile's path.
    QCOMPARE(path_VideoFiles(number, video, sizeof video, header, sizeof header), 0);
    QCOMPARE(QString::fromUtf8(video), root() + "/" + bmv);
    QCOMPARE(QString::fromUtf8(header), root() + "/" + orv);
    QVERIFY(QFileInfo(QFileInfo(root() + "/" + bmv).path()).isDir());
    QVERIFY(QFileInfo(QFileInfo(root() + "/" + orv).path()).isDir());

    // A buffer too small for the path is refused, not overrun.
    char small[20];
    // Pre-filled with 'x' so any write past the buffer's end would change its last byte.
    std::memset(small, 'x', sizeof small);
    // Every path here is longer than 19 characters, so 20 bytes are too few; the test expects
    // status 11 and an untouched last byte.
    QCOMPARE(path_SongFile(number, small, sizeof small), 11);
    QCOMPARE(small[sizeof small - 1], 'x');
}

void TestSongFileOps::numberFoldersAppend() {
    // path_NumberFolders appends to text already in the buffer rather than replacing it.
    char out[64] = "R/SONG";
    // Width 6 yields three folder levels, as under SONG.
    QCOMPARE(path_NumberFolders(5, 6, out, sizeof out), 0);
    QCOMPARE(QString(out), QString("R/SONG/000000/00000/0001"));
    char mtv[64] = "R/MTV1";
    // Width 5 yields two levels, as under MTV1; for 123456 these are 20000 and 3000.
    QCOMPARE(path_NumberFolders(123456, 5, mtv, sizeof mtv), 0);
    QCOMPARE(QString(mtv), QString("R/MTV1/20000/3000"));
}

void TestSongFileOps::ensureDir() {
    // The SONG folder already exists before the call.
    QVERIFY(QDir(root()).mkdir("SONG"));
    const QByteArray song = (root() + "/SONG").toUtf8();
    // An existing folder gives 5, and the call must not create anything inside it.
    QCOMPARE(file_EnsureDir(song.constData()), 5);
    QCOMPARE(QDir(root() + "/SONG").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);

    const QByteArray deep = (root() + "/SONG/000000/00000/0001").toUtf8();
    // A missing chain of folders is created whole and gives 0. Asking again for the now-existing
    // folder gives 5.
    QCOMPARE(file_EnsureDir(deep.constData()), 0);
    QVERIFY(QFileInfo(QString::fromUtf8(deep)).isDir());
    QCOMPARE(file_EnsureDir(deep.constData()), 5);
}

void TestSongFileOps::makeDirsFailure() {
    // A regular file where a folder is needed makes every path below it impossible to create.
    QVERIFY(writeFile(root() + "/plain", "x"));
    const QByteArray under = (root() + "/plain/a/b").toUtf8();
    // Both a path under a regular file and an empty path give 11 from file_MakeDirs.
    QCOMPARE(file_MakeDirs(under.constData()), 11);
    QCOMPARE(file_MakeDirs(""), 11);
    // file_EnsureDir reports 0 here although nothing is created; only the check below shows the
    // folder is missing.
    QCOMPARE(file_EnsureDir(under.constData()), 0); // the failure shows later
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(under)));
}

// 20481 bytes is one byte past 20480, a size above a multiple of 4096.
void TestSongFileOps::fileSize_data() {
    QTest::addColumn<int>("size"); // -1: no file
    QTest::addColumn<int>("lines");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("5 bytes") << 5 << 0;
    QTest::newRow("20481 bytes") << 20481 << 0;
    QTest::newRow("missing") << -1 << 1;
}

void TestSongFileOps::fileSize() {
    QFETCH(int, size);
    QFETCH(int, lines);
    const QString path = root() + "/f.bin";
    if (size >= 0)
        QVERIFY(writeFile(path, patternBytes(size)));
    // Collects messages logged during the call so the error lines can be counted and inspected.
    MessageCapture capture;
    // A missing file gives size 0, the same as an empty one; only the single critical line tells
    // them apart.
    QCOMPARE(int_GetFileSize(wide(path).c_str()), qint64(qMax(size, 0)));
    QCOMPARE(capture.critical().size(), lines);
    // The logged line starts with the level and function name, then a '|' separator and the text.
    if (lines)
        QVERIFY(capture.critical().first().startsWith("E/int_GetFileSize|"));
    if (lines)
        QVERIFY(capture.critical().first().contains("|Failed to open file("));
}

// Sizes are 64-bit: a (sparse) file above 4 GiB is measured exactly.
void TestSongFileOps::fileSizeAbove4GiB() {
    const QString path = root() + "/big.mp4";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4294967313 bytes: 2^32 plus 17, so a 32-bit size would wrap to 17.
    const qint64 size = 0x100000000ll + 17;
    // resize makes a sparse file where the file system allows it; where it fails the test is
    // skipped, not failed.
    if (!f.resize(size))
        QSKIP("the temporary folder cannot hold a sparse file of 4 GiB");
    f.close();
    // Compared as qint64, so the full 64-bit value must come back.
    QCOMPARE(int_GetFileSize(wide(path).c_str()), size);
}

void TestSongFileOps::uniqueName_data() {
    QTest::addColumn<QString>("name");
    // Each entry is "path=size" for a file of that many bytes. An entry ending in '/' is made as a
    // folder.
    QTest::addColumn<QStringList>("existing"); // "name=size"
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("status");

    QTest::newRow("free name") << "out/Song-Singer.mp3" << QStringList() << "out/Song-Singer.mp3"
                               << 0;
    // An existing empty file does not count as taken, so the name is kept and that file would be
    // overwritten.
    QTest::newRow("empty file is overwritten")
        << "out/Song-Singer.mp3" << QStringList{"out/Song-Singer.mp3=0"} << "out/Song-Singer.mp3"
        << 0;
    QTest::newRow("taken") << "out/Song-Singer.mp3" << QStringList{"out/Song-Singer.mp3=3"}
                           << "out/Song-Singer(1).mp3" << 0;
    QTest::newRow("taken twice") << "out/Song-Singer.mp3"
                                 << QStringList{"out/Song-Singer.mp3=3", "out/Song-Singer(1).mp3=1"}
                                 << "out/Song-Singer(2).mp3" << 0;
    // The search stops at the first counter name that is free or empty: here (1), although it
    // exists.
    QTest::newRow("counter name empty")
        << "out/Song-Singer.mp3" << QStringList{"out/Song-Singer.mp3=3", "out/Song-Singer(1).mp3=0"}
        << "out/Song-Singer(1).mp3" << 0;
    // The counter goes before the last dot of the file name; the dot in "Mr." is kept as part of
    // the base.
    QTest::newRow("split at last dot")
        << "out/Mr. Big-Band.cdg" << QStringList{"out/Mr. Big-Band.cdg=3"}
        << "out/Mr. Big-Band(1).cdg" << 0;
    QTest::newRow("no dot") << "out/name" << QStringList{"out/name=2"} << "out/name(1)" << 0;
    // A dot only in a folder name is not an extension, so the counter goes at the end of the name.
    QTest::newRow("dot only in the folder name")
        << "my.dir/name" << QStringList{"my.dir/name=2"} << "my.dir/name(1)" << 0;
    // A folder with the name also makes it taken.
    QTest::newRow("folder of that name")
        << "out/clip" << QStringList{"out/clip/"} << "out/clip(1)" << 0;
}

void TestSongFileOps::uniqueName() {
    QFETCH(QString, name);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QFETCH(int, status);
    // Creates the listed files or folders below the root before the call.
    for (const QString &e : existing) {
        if (e.endsWith('/')) {
            QVERIFY(QDir().mkpath(root() + "/" + e));
            continue;
        }
        const QStringList parts = e.split('=');
        QVERIFY(writeFile(root() + "/" + parts[0], QByteArray(parts[1].toInt(), 'x')));
    }
    // Zero-filled so the copied UTF-16 path is terminated without writing a terminator.
    pf_char path[kSongPathSize] = {0};
    const std::u16string in = wide(root() + "/" + name);
    std::copy(in.begin(), in.end(), path);
    // file_UniqueName rewrites the path in place, within kSongPathSize code units.
    QCOMPARE(file_UniqueName(path, kSongPathSize), status);
    QCOMPARE(QString::fromUtf16(path), root() + "/" + expected);
}

void TestSongFileOps::utf8ToUtf16_data() {
    QTest::addColumn<QByteArray>("utf8");
    // Expected UTF-16 code units up to the first zero.
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("ascii") << QByteArray("A") << QVector<int>{0x41};
    QTest::newRow("two-byte") << QByteArray("\xC3\xA9") << QVector<int>{0xE9};
    QTest::newRow("three-byte") << QByteArray("\xE4\xB8\xAD") << QVector<int>{0x4E2D};
    // A character outside the 16-bit range becomes the single unit 0xFFFF and conversion goes on
    // after it.
    QTest::newRow("U+1F600 becomes U+FFFF")
        << QByteArray("a\xF0\x9F\x98\x80z") << QVector<int>{0x61, 0xFFFF, 0x7A};
    // A sequence cut by the end of the text is dropped, along with any units it would have given.
    QTest::newRow("cut two-byte sequence") << QByteArray("ab\xC3") << QVector<int>{0x61, 0x62};
    QTest::newRow("cut three-byte sequence") << QByteArray("a\xE4\xB8") << QVector<int>{0x61};
    QTest::newRow("cut four-byte sequence") << QByteArray("a\xF0\x9F\x98") << QVector<int>{0x61};
    // A continuation byte at the start is not skipped: the test expects the single unit 0x01 for
    // the two bytes.
    QTest::newRow("lone continuation byte as a lead")
        << QByteArray("\x80\x41") << QVector<int>{0x01};
    QTest::newRow("empty") << QByteArray("") << QVector<int>{};
}

void TestSongFileOps::utf8ToUtf16() {
    QFETCH(QByteArray, utf8);
    QFETCH(QVector<int>, expected);
    pf_char out[32];
    // Zero-filled so the read loop below ends even if the function writes no terminator.
    std::fill(std::begin(out), std::end(out), pf_char(0));
    // The return value is the number of UTF-8 bytes read, here the whole input.
    QCOMPARE(str_Utf8ToUtf16(utf8.constData(), out, 32), utf8.size());
    QVector<int> got;
    // Collects units up to the first zero, the terminator.
    for (int i = 0; out[i]; ++i)
        got.append(out[i]);
    QCOMPARE(got, expected);

    // The output's last code unit stays free for the terminator.
    pf_char small[3] = {0, 0, 0};
    // With room for 3 units, only 2 characters fit before the terminator; "abcdef" becomes "ab".
    str_Utf8ToUtf16("abcdef", small, 3);
    QCOMPARE(QString::fromUtf16(small), QString("ab"));
}

void TestSongFileOps::pathToUtf16_data() {
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("ascii and accents")
        << QByteArray("a\xC3\xA9\xE4\xB8\xAD") << QVector<int>{0x61, 0xE9, 0x4E2D};
    // Unlike str_Utf8ToUtf16, characters above 0xFFFF become surrogate pairs, so a path keeps
    // them.
    QTest::newRow("emoji as a surrogate pair")
        << QByteArray("a\xF0\x9F\x98\x80z") << QVector<int>{0x61, 0xD83D, 0xDE00, 0x7A};
    // The highest code point gives the highest pair, DBFF DFFF.
    QTest::newRow("last plane") << QByteArray("\xF4\x8F\xBF\xBF") << QVector<int>{0xDBFF, 0xDFFF};
    // Each byte of an invalid or cut sequence gives one 0xFFFD: three bytes here, three
    // replacement units.
    QTest::newRow("cut sequence") << QByteArray("a\xF0\x9F\x98")
                                  << QVector<int>{0x61, 0xFFFD, 0xFFFD, 0xFFFD};
    QTest::newRow("lone continuation byte") << QByteArray("\x80\x41") << QVector<int>{0xFFFD, 0x41};
    QTest::newRow("overlong form") << QByteArray("\xC0\xAF") << QVector<int>{0xFFFD, 0xFFFD};
    // A surrogate written out in UTF-8 is not taken as a character; each of its three bytes
    // becomes 0xFFFD.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << QVector<int>{0xFFFD, 0xFFFD, 0xFFFD};
}

// Paths convert without loss: the result names the same file as the UTF-8
// text (what QString makes of it) and converts back to the same bytes.
void TestSongFileOps::pathToUtf16() {
    QFETCH(QByteArray, utf8);
    QFETCH(QVector<int>, expected);
    pf_char out[32];
    // Filled with 0x5A5A instead of zero so a missing terminator would show up as extra units.
    std::fill(std::begin(out), std::end(out), pf_char(0x5A5A));
    QCOMPARE(str_PathToUtf16(utf8.constData(), out, 32), utf8.size());
    QVector<int> got;
    for (int i = 0; out[i]; ++i)
        got.append(out[i]);
    QCOMPARE(got, expected);
    // The round-trip checks apply only to clean input; replacement units cannot convert back to
    // the original bytes.
    if (!expected.contains(0xFFFD)) {
        QCOMPARE(QString::fromUtf16(out), QString::fromUtf8(utf8));
        // pf_toNative must give back exactly the UTF-8 bytes converted above.
        QCOMPARE(QByteArray::fromStdString(pf_toNative(out)), utf8);
    }

    // A pair that does not fit before the terminator is left out whole.
    pf_char small[3] = {0x5A5A, 0x5A5A, 0x5A5A};
    // After "a" one unit remains before the terminator, while the emoji needs two. The whole pair
    // is dropped rather than half of it written.
    str_PathToUtf16("a\xF0\x9F\x98\x80", small, 3);
    QCOMPARE(QString::fromUtf16(small), QString("a"));
}

void TestSongFileOps::fileExtension_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("last dot") << "C:/media/song.Final.MP4"
                              << "MP4";
    // With no dot in the last path part, the output buffer keeps its earlier text.
    QTest::newRow("no dot leaves output") << "C:/media/song"
                                          << "unchanged";
    QTest::newRow("dot only in a folder") << "C:/my.dir/song"
                                          << "unchanged";
    // A dot at the very end yields an empty extension rather than leaving the output unchanged.
    QTest::newRow("trailing dot") << "C:/media/song."
                                  << "";
}

void TestSongFileOps::fileExtension() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // Pre-filled with "unchanged" so rows where nothing is written can be recognised.
    char out[32] = "unchanged";
    QCOMPARE(str_FileExtension(path.toUtf8().constData(), out, sizeof out), 0);
    QCOMPARE(QString(out), expected);

    // Three bytes hold two characters and the NUL, so "mpeg" is cut to "mp".
    char tiny[3] = "zz";
    str_FileExtension("a.mpeg", tiny, sizeof tiny);
    QCOMPARE(QString(tiny), QString("mp"));
}

void TestSongFileOps::renumberCdg_data() {
    QTest::addColumn<int>("mp3Size");
    QTest::addColumn<int>("cdgSize");
    // The second row's parts are larger than 20480 bytes each, so copying them takes more than one
    // pass of a copy loop that works in smaller pieces.
    QTest::newRow("1000 + 96") << 1000 << 96;
    QTest::newRow("parts over several chunks") << 25000 << 41003;
    QTest::newRow("empty mp3") << 0 << 10;
    QTest::newRow("empty cdg") << 10 << 0;
}

// Renumbering CDG song 12 to 34: read the new container back byte by byte.
void TestSongFileOps::renumberCdg() {
    QFETCH(int, mp3Size);
    QFETCH(int, cdgSize);
    const QByteArray mp3 = patternBytes(mp3Size, 1), cdg = patternBytes(cdgSize, 2);
    // Initials rule 3 is checked after the edit to show it is kept.
    const QByteArray old = writeCdgContainer(12, mp3, cdg, 3);

    // "Nuevo título" is 12 UTF-16 units, so the title length byte must read 24.
    const SongEditRequest req = editRequest(12, 34, kSongTypeCdg, 6, "Nuevo título", "Cantante");
    // mtv_Edit picks the old and new paths from the numbers itself, unlike cdg_Edit, which takes
    // them from the caller.
    QCOMPARE(mtv_Edit(&req), 0);

    QVERIFY(!QFileInfo::exists(orvPath(12)));
    QCOMPARE(orvPath(34), root() + "/SONG/000000/00000/0001/000034.ORV");
    const QByteArray now = readFile(orvPath(34));
    // Header plus both parts, unchanged in size; e.g. the first row gives 2048 + 1000 + 96 = 3144
    // bytes.
    QCOMPARE(now.size(), 2048 + mp3Size + cdgSize);
    // Offsets traced from the checks: song number big-endian at 0, national code at 4, title
    // length at 10, singer length at 11, title from 12 and singer from 76, each 64 bytes.
    QCOMPARE(getBE32(now, 0), 34u);
    QCOMPARE(int(now[4]), 6);
    QCOMPARE(int(now[10]), 24);
    QCOMPARE(utf16Text(now.mid(12, 64), now[10]), QString::fromUtf8("Nuevo título"));
    // The 40 bytes after the new 24-byte title must be zero, not left over from the old title.
    QCOMPARE(now.mid(12 + 24, 64 - 24), QByteArray(40, 0)); // old title cleared
    QCOMPARE(utf16Text(now.mid(76, 64), now[11]), QString("Cantante"));
    // Every other header byte is the old one.
    QByteArray oldRest = old.left(2048), newRest = now.left(2048);
    // Masks the fields the edit is allowed to change: bytes 0-4 and 10-139. Bytes 5-9 and
    // everything from 140 must then match the old header.
    for (QByteArray *h : {&oldRest, &newRest}) {
        h->replace(0, 5, QByteArray(5, 0));
        h->replace(10, 130, QByteArray(130, 0));
    }
    // Compared as hex so a failure prints the differing bytes readably.
    QCOMPARE(newRest.toHex(), oldRest.toHex());
    QCOMPARE(int(now[8]), 3);

    // The MP3 part is moved as stored, with no rescrambling.
    QCOMPARE(now.mid(2048, mp3Size), mp3);
    // The CDG part is rescrambled for the new number: undoing it with number 34's key gives the
    // original data.
    QCOMPARE(xorWithKeyOf(now.mid(2048 + mp3Size), 34), cdg);
}

void TestSongFileOps::renumberCdgFailureKeepsOldContainer_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("line");
    QTest::newRow("new folder is a regular file") << "unwritable"
                                                  << "|Failed to _wfopen(";
    QTest::newRow("disk full while writing") << "full"
                                             << "|Failed to fwrite(";
    QTest::newRow("old container cut short") << "truncated"
                                             << "|file read error";
    QTest::newRow("old header cut short") << "short header"
                                          << "|file read error";
}

// Whatever fails, the old container stays as it was and no part of a new one
// is left behind.
void TestSongFileOps::renumberCdgFailureKeepsOldContainer() {
    QFETCH(QString, failure);
    QFETCH(QString, line);
    // 30000-byte parts give a container of 62048 bytes.
    QByteArray old = writeCdgContainer(12, patternBytes(30000, 1), patternBytes(30000, 2), 0);
    if (failure == "truncated")
        old.truncate(2048 + 10000);
    else if (failure == "short header")
        old.truncate(2047);
    QVERIFY(writeFile(orvPath(12), old));

    // cdg_Edit takes the new path from the caller, so a folder outside the usual tree can be used.
    QString newPath = root() + "/elsewhere/000034.ORV";
    QVERIFY(QDir().mkpath(root() + "/elsewhere"));
    if (failure == "unwritable") {
        QVERIFY(writeFile(root() + "/blocker", "x"));
        // The new file's folder is a regular file, so creating it must fail.
        newPath = root() + "/blocker/000034.ORV";
    }
    const SongEditRequest req = editRequest(12, 34, kSongTypeCdg, 6, "T", "S");
    const QByteArray oldPath = orvPath(12).toUtf8(), target = newPath.toUtf8();

    MessageCapture capture;
    int status;
    if (failure == "full") {
        // The limit exists only inside this block, so its effect covers the edit call and not the
        // file checks that follow.
        FileSizeLimit limit(20000);
        status = cdg_Edit(&req, oldPath.constData(), target.constData());
    } else {
        // The same call without the limit, for the other failure rows.
        status = cdg_Edit(&req, oldPath.constData(), target.constData());
    }
    QCOMPARE(status, 11);
    // The old container must be byte for byte as written, including any deliberately cut one.
    QCOMPARE(readFile(orvPath(12)), old);
    // No partial new container may remain after the failure.
    QVERIFY(!QFileInfo::exists(newPath));
    // The capture is printed on failure to show which messages were logged instead.
    QVERIFY2(!capture.critical().filter(line).isEmpty(), qPrintable(capture.critical().join('\n')));
    // For the short header the first line may come from another function, so only the other rows
    // check its prefix.
    if (failure != "short header")
        QVERIFY(capture.critical().first().startsWith("E/cdg_Edit|"));
}

// Renumbering a video song moves its data and its header: a rebuild from the
// headers finds it under the new number.
void TestSongFileOps::renumberVideo() {
    const QByteArray video = patternBytes(30000, 4);
    // The old header is kept to compare its bytes from offset 140 with the new one.
    const QByteArray oldHeader = writeVideoSong(12, video);

    const SongEditRequest req = editRequest(12, 34, kSongTypeVideo, 9, "Nueva", "Banda");
    QCOMPARE(mtv_Edit(&req), 0);

    // Both the old data file and the old header file must be gone; the song exists only under 34.
    QVERIFY(!QFileInfo::exists(bmvPath(12)));
    QVERIFY(!QFileInfo::exists(orvPath(12)));
    QCOMPARE(readFile(bmvPath(34)), video);
    const QByteArray header = readFile(orvPath(34));
    QCOMPARE(header.size(), 2048);
    QCOMPARE(getBE32(header, 0), 34u);
    QCOMPARE(int(header[4]), 9);
    QCOMPARE(utf16Text(header.mid(12, 64), header[10]), QString("Nueva"));
    QCOMPARE(utf16Text(header.mid(76, 64), header[11]), QString("Banda"));
    QCOMPARE(int(header[8]), 4);                   // initials rule kept
    QCOMPARE(int(header[9]), kSongKindVideo);      // kind kept
    // Everything from offset 140 must be copied unchanged, not rebuilt.
    QCOMPARE(header.mid(140), oldHeader.mid(140)); // offsets, sizes, markers kept
}

// A video song whose header file is missing gets a fresh header.
void TestSongFileOps::renumberVideoWithoutHeader() {
    writeVideoSong(12, patternBytes(100, 4));
    // Only the video data file is left for number 12.
    QVERIFY(QFile::remove(orvPath(12)));
    const SongEditRequest req = editRequest(12, 34, kSongTypeVideo, 1, "T", "S");
    // Still a success: a header is made for the song instead of failing.
    QCOMPARE(mtv_Edit(&req), 0);
    const QByteArray header = readFile(orvPath(34));
    QCOMPARE(header.size(), 2048);
    QCOMPARE(getBE32(header, 0), 34u);
    QCOMPARE(int(header[9]), kSongKindVideo);
    // A fresh header must carry 2048 at both these offsets; the test checks no other fields of the
    // new header.
    QCOMPARE(getBE32(header, 388), 2048u);
    QCOMPARE(getBE32(header, 2036), 2048u);
    QCOMPARE(readFile(bmvPath(34)).size(), 100);
}

// A header stored under another letter case (000012.orv) is read for the
// new number; the song must not then keep a header under its old number
// without its video: either both numbers end up right or nothing changes.
void TestSongFileOps::renumberVideoHeaderInOtherCase() {
    const QByteArray video = patternBytes(300, 4);
    writeVideoSong(12, video);
    // Same path with the extension in lower case; on a case-sensitive file system this is a
    // different name from the .ORV path.
    const QString lower = orvPath(12).left(orvPath(12).size() - 4) + QStringLiteral(".orv");
    QVERIFY(QFile::rename(orvPath(12), lower));
    const QMap<QString, QByteArray> before = deviceFiles();

    const SongEditRequest req = editRequest(12, 34, kSongTypeVideo, 1, "T", "S");
    // Either outcome passes, but each has its own condition below.
    const int result = mtv_Edit(&req);
    if (result == 0) {
        // On success no header may stay under the old number, in either letter case.
        QVERIFY(!QFileInfo::exists(lower));
        QCOMPARE(readFile(bmvPath(34)), video);
    } else {
        // On failure every file under the root must be exactly as before.
        QCOMPARE(deviceFiles(), before);
    }
}

void TestSongFileOps::renumberVideoFailureKeepsSong_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("line");
    // The 1000-byte limit is below the 2048-byte header, so writing the new header fails.
    QTest::newRow("disk full while writing the header") << "full"
                                                        << "|Failed to fwrite(";
    // Without its data file, moving the video fails after the header step has been reached.
    QTest::newRow("video data missing") << "no data"
                                        << "|Failed to _wrename(";
}

void TestSongFileOps::renumberVideoFailureKeepsSong() {
    QFETCH(QString, failure);
    QFETCH(QString, line);
    const QByteArray video = patternBytes(5000, 4);
    const QByteArray header = writeVideoSong(12, video);
    // Removed so the data move has nothing to move.
    if (failure == "no data")
        QVERIFY(QFile::remove(bmvPath(12)));
    const QString newHeader = orvPath(34), newVideo = bmvPath(34);

    const SongEditRequest req = editRequest(12, 34, kSongTypeVideo, 9, "T", "S");
    MessageCapture capture;
    int status;
    if (failure == "full") {
        // Active only during this mtv_Edit call.
        FileSizeLimit limit(1000);
        status = mtv_Edit(&req);
    } else {
        status = mtv_Edit(&req);
    }
    QCOMPARE(status, 11);
    // The old header must be intact after either failure.
    QCOMPARE(readFile(orvPath(12)), header);
    // In the "no data" row no video file exists at 12, so only the "full" row checks it.
    if (failure == "full")
        QCOMPARE(readFile(bmvPath(12)), video);
    // Neither new file may be left behind after a failed edit.
    QVERIFY(!QFileInfo::exists(newHeader));
    QVERIFY(!QFileInfo::exists(newVideo));
    QVERIFY2(!capture.critical().filter(line).isEmpty(), qPrintable(capture.critical().join('\n')));
    QVERIFY(capture.critical().first().startsWith("E/"));
}

void TestSongFileOps::renumberRejectsBadRequests_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("newNumber");
    QTest::addColumn<int>("status");
    // Numbers 0 and 1000000 fall outside the six-digit range, and the song's own number is no
    // move; each is refused with status 1.
    QTest::newRow("cdg to number 0") << kSongTypeCdg << 0 << 1;
    QTest::newRow("cdg to 1000000") << kSongTypeCdg << 1000000 << 1;
    QTest::newRow("cdg to its own number") << kSongTypeCdg << 12 << 1;
    QTest::newRow("video to its own number") << kSongTypeVideo << 12 << 1;
    // A song type that is neither CDG nor video gives 0 yet changes no file, as the checks below
    // show.
    QTest::newRow("other type") << 1 << 34 << 0;
}

// Nothing is lost or moved for a request that cannot be carried out.
void TestSongFileOps::renumberRejectsBadRequests() {
    QFETCH(int, type);
    QFETCH(int, newNumber);
    QFETCH(int, status);
    const QByteArray cdg = writeCdgContainer(12, patternBytes(500, 1), patternBytes(500, 2), 0);
    const QByteArray video = patternBytes(700, 3);
    // A BMV under the same number shows that no request touches either kind of file.
    QVERIFY(writeFile(bmvPath(12), video));

    const SongEditRequest req = editRequest(12, newNumber, type, 1, "T", "S");
    QCOMPARE(mtv_Edit(&req), status);
    QCOMPARE(readFile(orvPath(12)), cdg);
    QCOMPARE(readFile(bmvPath(12)), video);
    // A null request is refused with 1.
    QCOMPARE(mtv_Edit(nullptr), 1);
    const QByteArray p = orvPath(12).toUtf8();
    // cdg_Edit refuses an old and new path that are the same, and the container stays intact.
    QCOMPARE(cdg_Edit(&req, p.constData(), p.constData()), 1);
    QCOMPARE(readFile(orvPath(12)), cdg);
}

void TestSongFileOps::renumberOntoTakenNumberChangesNothing_data() {
    QTest::addColumn<int>("movingType");
    // "bmv only" is video data without a header; "orv lower case" is a header whose extension is
    // in lower case.
    QTest::addColumn<QString>("occupant"); // what lies under the new number
    QTest::newRow("cdg onto cdg") << kSongTypeCdg << "cdg";
    QTest::newRow("cdg onto video") << kSongTypeCdg << "video";
    QTest::newRow("video onto cdg") << kSongTypeVideo << "cdg";
    QTest::newRow("video onto video") << kSongTypeVideo << "video";
    QTest::newRow("cdg onto video data without header") << kSongTypeCdg << "bmv only";
    QTest::newRow("video onto video data without header") << kSongTypeVideo << "bmv only";
    QTest::newRow("video onto a header in lower case") << kSongTypeVideo << "orv lower case";
}

// A renumbering onto the number of another song is refused; both songs keep
// every byte and no file appears, moves or goes away.
void TestSongFileOps::renumberOntoTakenNumberChangesNothing() {
    QFETCH(int, movingType);
    QFETCH(QString, occupant);
    if (movingType == kSongTypeCdg)
        writeCdgContainer(12, patternBytes(3000, 1), patternBytes(2500, 2), 0);
    else
        writeVideoSong(12, patternBytes(30000, 3));
    if (occupant == "cdg") {
        writeCdgContainer(34, patternBytes(4000, 4), patternBytes(900, 5), 0);
    } else if (occupant == "video") {
        writeVideoSong(34, patternBytes(25000, 6));
    } else if (occupant == "bmv only") {
        QVERIFY(writeFile(bmvPath(34), patternBytes(7000, 7)));
    } else {
        const QString upper = orvPath(34);
        // Writes the header under ".orv" so a check that looks only for ".ORV" would miss it.
        QVERIFY(writeFile(upper.left(upper.size() - 3) + "orv", patternBytes(2048, 8)));
    }
    const QMap<QString, QByteArray> before = deviceFiles();

    const SongEditRequest req = editRequest(12, 34, movingType, 9, "T", "S");
    MessageCapture capture;
    // Every combination must be refused with kSongNumberInUse before any file is touched.
    QCOMPARE(mtv_Edit(&req), kSongNumberInUse);
    // Keys are compared first so a failure names the files that appeared or vanished; the full map
    // then checks the bytes.
    QCOMPARE(deviceFiles().keys(), before.keys());
    QVERIFY(deviceFiles() == before);
}

// Also when the number's container appears only after the check (another
// program, or a caller that names the paths itself), the exclusive creation
// keeps it whole.
void TestSongFileOps::renumberCdgNeverTruncatesAnotherContainer() {
    const QByteArray mine = writeCdgContainer(12, patternBytes(3000, 1), patternBytes(500, 2), 0);
    const QByteArray other = writeCdgContainer(34, patternBytes(800, 3), patternBytes(90, 4), 0);
    const SongEditRequest req = editRequest(12, 34, kSongTypeCdg, 9, "T", "S");
    const QByteArray oldPath = orvPath(12).toUtf8(), newPath = orvPath(34).toUtf8();
    MessageCapture capture;
    // cdg_Edit is called directly with both paths, so the new file already exists when it is
    // created. The call must fail with kSongNumberInUse instead of overwriting it.
    QCOMPARE(cdg_Edit(&req, oldPath.constData(), newPath.constData()), kSongNumberInUse);
    QCOMPARE(readFile(orvPath(12)), mine);
    // The other song's container keeps every byte.
    QCOMPARE(readFile(orvPath(34)), other);
}

void TestSongFileOps::copyLeftover_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("leftover");
    // A leftover is a six-digit name with .ORV or .BMV followed by .tmp, in any letter case, as
    // the last part of the path.
    QTest::newRow("container temporary") << "D:/SONG/000000/00000/0001/000005.ORV.tmp" << true;
    QTest::newRow("video data temporary") << "D:/MTV1/20000/3000/123456.BMV.tmp" << true;
    QTest::newRow("bare name, other case") << "000005.orv.TMP" << true;
    // Backslashes separate path parts as well as slashes.
    QTest::newRow("backslash path") << "D:\\SONG\\000005.BMV.tmp" << true;
    QTest::newRow("the song itself") << "D:/SONG/000000/00000/0001/000005.ORV" << false;
    QTest::newRow("five digits") << "00005.ORV.tmp" << false;
    QTest::newRow("letters for digits") << "00000x.ORV.tmp" << false;
    QTest::newRow("other extension") << "000005.MP4.tmp" << false;
    QTest::newRow("other temporary") << "notes.tmp" << false;
    // Only the last path part counts: a folder with a leftover's name does not make its contents
    // one.
    QTest::newRow("folder named like one") << "D:/000005.ORV.tmp/000005.ORV" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSongFileOps::copyLeftover() {
    QFETCH(QString, path);
    QFETCH(bool, leftover);
    QCOMPARE(file_IsCopyLeftover(path.toUtf8().constData()), leftover);
}

void TestSongFileOps::safeNamePart_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("outSize");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QByteArray("Song") << 64 << QByteArray("Song");
    // Path separators and reserved characters each become one '_'.
    QTest::newRow("separators and reserved characters")
        << QByteArray("a/b\\c:d|e\"f?g*h<i>") << 64 << QByteArray("a_b_c_d_e_f_g_h_i_");
    QTest::newRow("control characters") << QByteArray("a\tb\nc\x7f") << 64 << QByteArray("a_b_c_");
    // A run of two or more dots becomes one '_' per dot; a single dot is kept.
    QTest::newRow("dot runs, single dots kept")
        << QByteArray("..a.b...c.") << 64 << QByteArray("__a.b___c.");
    QTest::newRow("UTF-8 kept whole")
        << QByteArray("Vi\xe1\xbb\x87t") << 64 << QByteArray("Vi\xe1\xbb\x87t");
    QTest::newRow("fits exactly") << QByteArray("abc") << 4 << QByteArray("abc");
    QTest::newRow("ASCII cut") << QByteArray("abcdef") << 4 << QByteArray("abc");
    // outSize 4 leaves 3 bytes before the NUL: "ab" fits, but the 2-byte é would need a fourth, so
    // it is dropped.
    QTest::newRow("room for 1 of 2 bytes") << QByteArray("ab\xc3\xa9") << 4 << QByteArray("ab");
    // 4 bytes of room: "Vi" takes 2, and the 3-byte character would need 5, so it and the
    // following "t" are left out.
    QTest::newRow("room for 2 of 3 bytes")
        << QByteArray("Vi\xe1\xbb\x87t") << 5 << QByteArray("Vi");
    QTest::newRow("room for all 3 bytes") << QByteArray("a\xea\xb0\x80"
                                                        "b")
                                          << 5 << QByteArray("a\xea\xb0\x80");
    // Only 3 bytes of room, so the 4-byte character is dropped and the result is empty.
    QTest::newRow("room for 3 of 4 bytes") << QByteArray("\xf0\x9f\x8e\xa4") << 4 << QByteArray();
    QTest::newRow("room for all 4 bytes")
        << QByteArray("\xf0\x9f\x8e\xa4!") << 5 << QByteArray("\xf0\x9f\x8e\xa4");
    // With outSize 1 only the NUL fits.
    QTest::newRow("room for the NUL only") << QByteArray("abc") << 1 << QByteArray();
    // A lead byte with no continuation is not replaced; it is copied as it is.
    QTest::newRow("lone lead byte kept as it is") << QByteArray("\xc3"
                                                                "A")
                                                  << 8
                                                  << QByteArray("\xc3"
                                                                "A");
}

// A part made safe stays valid UTF-8 whatever the room: a character that does
// not fit is left out whole, never cut.
void TestSongFileOps::safeNamePart() {
    QFETCH(QByteArray, text);
    QFETCH(int, outSize);
    QFETCH(QByteArray, expected);
    // outSize bytes for the function plus 8 guard bytes of '#'; the text is also cut at the NUL
    // the function writes.
    QByteArray out(outSize + 8, '#'); // what follows outSize bytes must stay
    transfer_SafeNamePart(text.constData(), out.data(), outSize);
    QCOMPARE(QByteArray(out.constData()), expected);
    // Nothing may be written at or past outSize bytes.
    QCOMPARE(out.mid(outSize), QByteArray(8, '#'));
}

QTEST_GUILESS_MAIN(TestSongFileOps)
#include "test_songfile_ops.moc"
