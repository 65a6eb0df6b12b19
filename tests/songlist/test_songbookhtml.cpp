// The song book page's writer on a real encrypted book, where the browser
// tests do not reach: a book that cannot be read, a path that cannot be
// created and a stop each leave the file that was there before as it was,
// and a written page's size is the file's; in the columns a character that
// no text uses stands for "<".
#include "songbookhtml.h"
#include "songdisk.h"

#include <QtTest>

class TestSongBookHtml : public QObject {
    Q_OBJECT
private slots:
    void failuresKeepTheFileThatWasThere_data();
    void failuresKeepTheFileThatWasThere();
    void writtenPageSizeIsTheFiles();
    void markupHasAStandInNoTextUses_data();
    void markupHasAStandInNoTextUses();
};

void TestSongBookHtml::failuresKeepTheFileThatWasThere_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("status");
    // Dropping the song table makes the query fail, a path inside a missing folder cannot be
    // opened, and a stop hook that always returns true stops the write.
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
    // This earlier content must survive every failure, as the check after the write confirms.
    QVERIFY(writeFile(path, "the page of yesterday"));
    // The hooks stay default unless the stop case sets stopRequested.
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
    // Only the missing-folder case counts one failure, and stored stays 0 in all three cases.
    QCOMPARE(result.summary.failed, std::int64_t(failure == QLatin1String("folder") ? 1 : 0));
    QCOMPARE(result.summary.stopped, failure == QLatin1String("stop"));
    QCOMPARE(readFile(out.filePath(QStringLiteral("book.html"))),
             QByteArray("the page of yesterday"));
    // The output folder holds only book.html, so a failed write leaves no other file beside it.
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
    // One song is written, and done and stored both count it. bytes must equal the size of the
    // file on disk.
    QCOMPARE(result.songs, qint64(1));
    QCOMPARE(result.summary.done, std::int64_t(1));
    QCOMPARE(result.summary.stored, std::int64_t(1));
    QCOMPARE(result.summary.failed, std::int64_t(0));
    QCOMPARE(result.bytes, QFileInfo(path).size());
    // The earlier content is replaced entirely, so the file now starts with the doctype.
    QVERIFY(readFile(path).startsWith("<!DOCTYPE html>"));
}

void TestSongBookHtml::markupHasAStandInNoTextUses_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("standIn"); // empty: none needed
    QTest::newRow("no markup") << "Song"
                               << "Singer"
                               << "";
    // A "<" in a title needs a replacement character, and with no text using one, the first in the
    // sequence is U+E000.
    QTest::newRow("markup") << "</script>"
                            << "Singer"
                            << "\ue000";
    // When a singer already uses U+E000, U+E001 is chosen. When the title uses both, U+E002 is
    // chosen, so the choice is the first character in the sequence that no text contains.
    QTest::newRow("first stand-in used by a singer") << "a<b"
                                                     << "\ue000 Band"
                                                     << "\ue001";
    QTest::newRow("two used") << "\ue001<\ue000"
                              << "Singer"
                              << "\ue002";
}

void TestSongBookHtml::markupHasAStandInNoTextUses() {
    QFETCH(QString, title);
    QFETCH(QString, singer);
    QFETCH(QString, standIn);
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addRow(11, "0012", title, singer));
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("book.html"));
    QCOMPARE(int(songbookhtml_Write(disk.db(), path, SongBookOptions()).status),
             int(SongBookHtmlResult::Written));
    const QString page = QString::fromUtf8(readFile(path));
    // The page publishes the replacement character under "lt". In the no-markup case the value is
    // empty.
    QVERIFY(page.contains(QStringLiteral("\"lt\":\"%1\"").arg(standIn)));
    // The title column is a plain-text script block. The pattern allows no "<" inside it, so a
    // match shows that every "<" in the title was replaced.
    const QRegularExpressionMatch column =
        QRegularExpression(
            QStringLiteral("<script type=\"text/plain\" data-column=\"t\">([^<]*)</script>"))
            .match(page);
    QVERIFY(column.hasMatch());
    QString shown = column.captured(1);
    // Putting "<" back for the replacement character must give exactly the title that was stored.
    if (!standIn.isEmpty())
        shown.replace(standIn, QStringLiteral("<"));
    QCOMPARE(shown, title);
}

QTEST_GUILESS_MAIN(TestSongBookHtml)
#include "test_songbookhtml.moc"
