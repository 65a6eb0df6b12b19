// The platform file calls where Linux must keep what Windows guarantees: a
// rename never replaces a file, and a file to be read is found whatever the
// letter case of its name.
#include "pf_file.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

namespace {

// Converts to the UTF-16 string that the pf_ calls take. The temporary lives until the end of the
// full expression, so passing its c_str() straight into a call is valid.
std::u16string wide(const QString &s) {
    return s.toStdU16String();
}

// Reads a file through pf_fopen ("<none>" when it cannot be opened).
QByteArray readThrough(const QString &path, const char *mode = "rb") {
    // Opens through pf_fopen rather than QFile, so the letter-case lookup being tested takes part
    // in the read.
    std::FILE *f = pf_fopen(wide(path).c_str(), mode);
    if (!f)
        return "<none>";
    QByteArray out;
    char buffer[256];
    std::size_t got;
    // Reads in 256-byte chunks until pf_fread returns 0, which happens at end of file and on a
    // read error alike.
    while ((got = pf_fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, int(got));
    pf_fclose(f);
    return out;
}

} // namespace

// Each slot is a Qt Test case, and a slot with a _data partner runs once for each row added there.
class TestPfFile : public QObject {
    Q_OBJECT
private slots:
    void renameNeverReplaces_data();
    void renameNeverReplaces();
    void readFindsOtherLetterCase_data();
    void readFindsOtherLetterCase();
    void writeUsesExactName_data();
    void writeUsesExactName();
    void existsAnyCase();
    void nativePathKeepsSurrogatePairs();
};

void TestPfFile::renameNeverReplaces_data() {
    QTest::addColumn<bool>("byLink"); // the fallback of file systems without RENAME_NOREPLACE
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("targetEmpty");
    // Each of the three cases runs once through pf_rename and once through the link-based
    // fallback, six rows in all.
    for (bool byLink : {false, true}) {
        const char *how = byLink ? "by link, " : "";
        QTest::addRow("%sfree name: moved", how) << byLink << false << false;
        QTest::addRow("%sanother file there: refused", how) << byLink << true << false;
        // A zero-byte target is still a file, so it must be refused just like one with content.
        QTest::addRow("%san empty file there: refused too", how) << byLink << true << true;
    }
}

void TestPfFile::renameNeverReplaces() {
    QFETCH(bool, byLink);
    QFETCH(bool, targetExists);
    QFETCH(bool, targetEmpty);
    QTemporaryDir dir;
    const QString from = dir.filePath("000012.BMV"), to = dir.filePath("000034.BMV");
    const QByteArray moving = patternBytes(5000, 1);
    const QByteArray other = targetEmpty ? QByteArray() : patternBytes(3000, 2);
    QVERIFY(writeFile(from, moving));
    if (targetExists)
        QVERIFY(writeFile(to, other));

    // Cleared first, so that the EEXIST check reads the value this rename set.
    errno = 0;
    const int rc = byLink ? pf_renameByLink(wide(from).c_str(), wide(to).c_str())
                          : pf_rename(wide(from).c_str(), wide(to).c_str());
    if (targetExists) {
        QCOMPARE(rc, -1);
        QCOMPARE(errno, EEXIST);
        // On refusal neither file may change: the source keeps its 5000 bytes and the target keeps
        // its own content.
        QCOMPARE(readFile(from), moving);
        QCOMPARE(readFile(to), other);
    } else {
        QCOMPARE(rc, 0);
        QVERIFY(!QFile::exists(from));
        QCOMPARE(readFile(to), moving);
    }
    // One file left after a move shows that the by-link path also removed the source name. Two
    // files after a refusal show that nothing was added or lost.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), targetExists ? 2 : 1);
}

void TestPfFile::readFindsOtherLetterCase_data() {
    QTest::addColumn<QStringList>("files"); // each file holds its own name
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("exact name") << QStringList{"Song.MP3"} << "Song.MP3" << QByteArray("Song.MP3");
    QTest::newRow("extension in upper case")
        << QStringList{"Song - Singer.MP3"} << "Song - Singer.mp3"
        << QByteArray("Song - Singer.MP3");
    QTest::newRow("whole name in another case")
        << QStringList{"SONG - SINGER.CDG"} << "song - singer.cdg"
        << QByteArray("SONG - SINGER.CDG");
    // Letter case is matched beyond ASCII here: É is in the name on disk and é in the name asked.
    QTest::newRow("accented letters")
        << QStringList{QString::fromUtf8("ÉTÉ.MP3")} << QString::fromUtf8("été.mp3")
        << QString::fromUtf8("ÉTÉ.MP3").toUtf8();
    // When one candidate matches exactly, that one is opened and not its case variant.
    QTest::newRow("two names differ only in case, exact one asked")
        << QStringList{"a.MP3", "a.mp3"} << "a.mp3" << QByteArray("a.mp3");
    // Both names match A.mp3 only by case and neither matches exactly, so the open fails rather
    // than pick one.
    QTest::newRow("two names differ only in case, neither asked")
        << QStringList{"a.MP3", "a.mp3"} << "A.mp3" << QByteArray("<none>");
    QTest::newRow("no such file in any case")
        << QStringList{"b.mp3"} << "c.mp3" << QByteArray("<none>");
    // Only the last part of the path is looked up by case, so the folder Sub asked as sub is not
    // found.
    QTest::newRow("folder name is not looked up")
        << QStringList{"Sub/x.mp3"} << "sub/x.mp3" << QByteArray("<none>");
}

void TestPfFile::readFindsOtherLetterCase() {
    QFETCH(QStringList, files);
    QFETCH(QString, asked);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    for (const QString &name : files)
        QVERIFY(writeFile(dir.filePath(name), name.toUtf8()));
    QCOMPARE(readThrough(dir.filePath(asked)), expected);
    // Text mode "r" must find the same file as "rb" does.
    QCOMPARE(readThrough(dir.filePath(asked), "r"), expected);
    // A failed lookup leaves errno at ENOENT, as a plain open of a missing file would.
    if (expected == "<none>")
        QCOMPARE(errno, ENOENT);
}

void TestPfFile::writeUsesExactName_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("write") << "wb";
    QTest::newRow("append") << "ab";
    QTest::newRow("read and write") << "r+b";
    QTest::newRow("exclusive create") << "wbx";
}

// A file opened for writing is never another file that differs in case.
void TestPfFile::writeUsesExactName() {
    QFETCH(QString, mode);
    QTemporaryDir dir;
    const QByteArray kept = patternBytes(100, 3);
    QVERIFY(writeFile(dir.filePath("Song.MP3"), kept));
    // Asks for song.mp3 while only Song.MP3 exists, once in each write mode.
    std::FILE *f = pf_fopen(wide(dir.filePath("song.mp3")).c_str(), mode.toLatin1().constData());
    if (f) {
        QCOMPARE(pf_fwrite("new", 1, 3, f), std::size_t(3));
        QCOMPARE(pf_fclose(f), 0);
    }
    // Only r+b fails, because it needs the exact file to exist. The other modes, wbx included,
    // create a new song.mp3 beside Song.MP3.
    QCOMPARE(f == nullptr, mode == "r+b");
    // Whatever the mode, Song.MP3 keeps its 100 bytes.
    QCOMPARE(readFile(dir.filePath("Song.MP3")), kept);
}

void TestPfFile::existsAnyCase() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("000034.orv"), "x"));
    QVERIFY(pf_existsAnyCase(wide(dir.filePath("000034.orv")).c_str()));
    QVERIFY(pf_existsAnyCase(wide(dir.filePath("000034.ORV")).c_str()));
    // pf_exists matches the exact name only, unlike pf_existsAnyCase.
    QVERIFY(!pf_exists(wide(dir.filePath("000034.ORV")).c_str()));
    QVERIFY(!pf_existsAnyCase(wide(dir.filePath("000035.ORV")).c_str()));
    // A missing folder makes even the any-case lookup fail.
    QVERIFY(!pf_existsAnyCase(wide(dir.filePath("none/000034.ORV")).c_str()));
}

void TestPfFile::nativePathKeepsSurrogatePairs() {
    // U+1F3A4 lies above U+FFFF, so UTF-16 holds it as a surrogate pair, which pf_toNative must
    // join into one UTF-8 sequence.
    const QString name = QString::fromUtf8("clip \xF0\x9F\x8E\xA4 \xC3\xA9.mp4"); // U+1F3A4
    // The native form must equal Qt's own UTF-8 encoding of the name, byte for byte.
    QCOMPARE(QByteArray::fromStdString(pf_toNative(wide(name).c_str())), name.toUtf8());
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(name), "emoji"));
    QCOMPARE(readThrough(dir.filePath(name)), QByteArray("emoji"));
}

// No widgets are used here, so a core application is enough.
QTEST_GUILESS_MAIN(TestPfFile)
#include "test_pf_file.moc"
