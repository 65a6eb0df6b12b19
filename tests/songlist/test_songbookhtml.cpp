// The song book page's writer on a real encrypted book, where the browser
// tests do not reach: a book that cannot be read, a path that cannot be
// created and a stop each leave the file that was there before as it was,
// and a written page's size is the file's.
#include "songbookhtml.h"
#include "songdisk.h"

#include <QtTest>

class TestSongBookHtml : public QObject {
    Q_OBJECT
private slots:
    void failuresKeepTheFileThatWasThere_data();
    void failuresKeepTheFileThatWasThere();
    void writtenPageSizeIsTheFiles();
};

void TestSongBookHtml::failuresKeepTheFileThatWasThere_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("status");
    QTest::newRow("book unreadable") << "unreadable" << int(SongBookHtmlResult::QueryFailed);
    QTest::newRow("folder missing") << "folder" << int(SongBookHtmlResult::OpenFailed);
    QTest::newRow("stopped") << "stop" << int(SongBookHtmlResult::Stopped);
}

void TestSongBookHtml::failuresKeepTheFileThatWasThere() {
    QFETCH(QString, failure);
    QFETCH(int, status);
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addRow(11, "0012", QStringLiteral("Song"), QStringLiteral("Singer")));
    QTemporaryDir out;
    QString path = out.filePath(QStringLiteral("book.html"));
    QVERIFY(writeFile(path, "the page of yesterday"));
    RunHooks hooks;
    if (failure == QLatin1String("unreadable"))
        QVERIFY(sqlite3_exec(disk.db(), "DROP TABLE ORV_SongData;", nullptr, nullptr, nullptr) ==
                SQLITE_OK);
    if (failure == QLatin1String("folder"))
        path = out.filePath(QStringLiteral("missing/book.html"));
    if (failure == QLatin1String("stop"))
        hooks.stopRequested = [] { return true; };
    const SongBookHtmlResult result = songbookhtml_Write(disk.db(), path, SongBookOptions(), hooks);
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.summary.stored, std::int64_t(0));
    QCOMPARE(result.summary.failed, std::int64_t(failure == QLatin1String("folder") ? 1 : 0));
    QCOMPARE(result.summary.stopped, failure == QLatin1String("stop"));
    QCOMPARE(readFile(out.filePath(QStringLiteral("book.html"))),
             QByteArray("the page of yesterday"));
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("book.html")});
}

void TestSongBookHtml::writtenPageSizeIsTheFiles() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addRow(11, "0012", QStringLiteral("Song"), QStringLiteral("Singer")));
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("book.html"));
    QVERIFY(writeFile(path, "the page of yesterday"));
    const SongBookHtmlResult result = songbookhtml_Write(disk.db(), path, SongBookOptions());
    QCOMPARE(int(result.status), int(SongBookHtmlResult::Written));
    QCOMPARE(result.songs, qint64(1));
    QCOMPARE(result.summary.done, std::int64_t(1));
    QCOMPARE(result.summary.stored, std::int64_t(1));
    QCOMPARE(result.summary.failed, std::int64_t(0));
    QCOMPARE(result.bytes, QFileInfo(path).size());
    QVERIFY(readFile(path).startsWith("<!DOCTYPE html>"));
}

QTEST_GUILESS_MAIN(TestSongBookHtml)
#include "test_songbookhtml.moc"
