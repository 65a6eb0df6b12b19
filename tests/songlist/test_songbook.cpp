// The song book's plain library on a real encrypted book: the paging of the
// four navigation buttons and the page counters, the filters (quotes, LIKE
// wildcards, the hidden MIDI range, countries), the metadata update and the
// taken-number check.
#include "bookfixture.h"
#include "db_store.h"
#include "songbook.h"
#include "songchange.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using bookfixture::Row;
using bookfixture::song;

namespace {

// Turns a page's song numbers, which are held as text, into integers in list order, so pages can
// be compared as number sequences.
QVector<qint64> pageNumbers(const songbook::Page &page) {
    QVector<qint64> out;
    for (const songbook::SongRow &row : page.rows)
        out << row.songNo.toLongLong();
    return out;
}

} // namespace

class TestSongbook : public QObject {
    Q_OBJECT
    QTemporaryDir disk;
    // One book is opened in initTestCase and shared by every test. Each test that fills it first
    // deletes all ORV_SongData rows, so rows from an earlier test or data row do not carry over.
    sqlite3 *db = nullptr;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void navigation_data();
    void navigation();
    void pageLabels_data();
    void pageLabels();
    void pagesWalkTheBook();
    void filters_data();
    void filters();
    void hiddenRangeNeverListed();
    void storedCodesAsRead();
    void unpreparedStatements();
    void countryTables();
    void rowEditBindsEveryValue_data();
    void rowEditBindsEveryValue();
    void renumberNeverReplacesAnotherSong();
    void numberTaken_data();
    void numberTaken();
};

void TestSongbook::initTestCase() {
    QVERIFY(disk.isValid());
    db = bookfixture::openBook(disk.path());
    QVERIFY(db);
}

void TestSongbook::cleanupTestCase() {
    db_Close(db);
}

void TestSongbook::navigation_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("expected");
    // A page holds 100 songs. ">>" moves one page forward only when a next page exists. With 250
    // songs, offset 100 goes to 200, but offset 200 stays because 200 to 249 is the last page.
    // With exactly 300 songs, offset 200 is also the last page.
    QTest::newRow(">> 250 from 0") << ">>" << 0LL << 250LL << 100LL;
    QTest::newRow(">> 250 from 100") << ">>" << 100LL << 250LL << 200LL;
    QTest::newRow(">> 250 on the last page") << ">>" << 200LL << 250LL << 200LL;
    QTest::newRow(">> 300 on the last page") << ">>" << 200LL << 300LL << 200LL;
    QTest::newRow(">> none") << ">>" << 0LL << 0LL << 0LL;
    // ">>>" jumps 1000 songs but stops at the last page's offset. With 250 songs, offset 0 gives
    // 200 and not 1000. With 1500 songs, offset 1000 gives 1400. With exactly 2000 songs, offset
    // 1000 gives 1900.
    QTest::newRow(">>> 250") << ">>>" << 0LL << 250LL << 200LL;
    QTest::newRow(">>> exactly 300") << ">>>" << 0LL << 300LL << 200LL;
    QTest::newRow(">>> 1500 from 0") << ">>>" << 0LL << 1500LL << 1000LL;
    QTest::newRow(">>> 1500 from 1000") << ">>>" << 1000LL << 1500LL << 1400LL;
    QTest::newRow(">>> exactly 2000 from 1000") << ">>>" << 1000LL << 2000LL << 1900LL;
    QTest::newRow(">>> 2500 from 1000") << ">>>" << 1000LL << 2500LL << 2000LL;
    // With no songs the last page's offset comes out as -100, which pageLabels shows as page 0 of
    // 0 and loadPage reads as 0.
    QTest::newRow(">>> no song") << ">>>" << 0LL << 0LL << -100LL;
    // "<<" steps back 100 but never below 0. Offset 200 gives 100, while 50, less than a page in,
    // stays at 50.
    QTest::newRow("<< first page") << "<<" << 0LL << 0LL << 0LL;
    QTest::newRow("<< 50") << "<<" << 50LL << 0LL << 50LL;
    QTest::newRow("<< 200") << "<<" << 200LL << 0LL << 100LL;
    // "<<<" steps back 1000 and is clamped at 0. Offset 1400 gives 400, and offsets 300 and -100
    // give 0.
    QTest::newRow("<<< 300") << "<<<" << 300LL << 0LL << 0LL;
    QTest::newRow("<<< 1400") << "<<<" << 1400LL << 0LL << 400LL;
    QTest::newRow("<<< -100") << "<<<" << -100LL << 0LL << 0LL;
}

void TestSongbook::navigation() {
    QFETCH(QString, button);
    QFETCH(qint64, offset);
    QFETCH(qint64, count);
    QFETCH(qint64, expected);
    qint64 next = 0;
    // Only the forward moves take the song count, which they need to find the last page.
    if (button == "<<")
        next = songbook::offsetBack(offset);
    else if (button == "<<<")
        next = songbook::offsetBackBig(offset);
    else if (button == ">>")
        next = songbook::offsetForward(offset, count);
    else
        next = songbook::offsetForwardBig(offset, count);
    QCOMPARE(next, expected);
}

void TestSongbook::pageLabels_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("small");
    QTest::addColumn<QString>("big");
    // Labels read page/pages(page size). Offset 0 of 250 songs is page 1 of 3 at 100 songs per
    // page, and page 1 of 1 at 1000 songs per page.
    QTest::newRow("first of 250") << 0LL << 250LL << "1/3(100)"
                                  << "1/1(1000)";
    QTest::newRow("last of 250") << 200LL << 250LL << "3/3(100)"
                                 << "1/1(1000)";
    QTest::newRow("page 3 of 12") << 200LL << 1200LL << "3/12(100)"
                                  << "1/2(1000)";
    QTest::newRow("1400 of 1500") << 1400LL << 1500LL << "15/15(100)"
                                  << "2/2(1000)";
    QTest::newRow("exactly 300") << 200LL << 300LL << "3/3(100)"
                                 << "1/1(1000)";
    // Nothing matching has no page 1.
    QTest::newRow("no song, offset -100") << -100LL << 0LL << "0/0(100)"
                                          << "0/0(1000)";
    QTest::newRow("no song, offset 0") << 0LL << 0LL << "0/0(100)"
                                       << "0/0(1000)";
    // For offset 150000 of 200000 songs: 150000/100+1 = 1501 of 2000 small pages, and
    // 150000/1000+1 = 151 of 200 big pages.
    QTest::newRow("200000 songs") << 150000LL << 200000LL << "1501/2000(100)"
                                  << "151/200(1000)";
}

void TestSongbook::pageLabels() {
    QFETCH(qint64, offset);
    QFETCH(qint64, count);
    QFETCH(QString, small);
    QFETCH(QString, big);
    QCOMPARE(songbook::pageLabel(offset, count), small);
    QCOMPARE(songbook::bigPageLabel(offset, count), big);
}

// The page statement on a book of 250 songs (with gaps in the numbering):
// pages in song number order, a short last page, a negative offset read as 0.
void TestSongbook::pagesWalkTheBook() {
    QVERIFY(bookfixture::exec(db, "DELETE FROM ORV_SongData"));
    // The 250 songs get consecutive numbers from 1000, as the checks below read them: 1000 to 1099
    // on page one and 1249 last overall.
    QVERIFY(bookfixture::insertNumbered(db, 1000, 250));
    const songbook::Filter all;
    QCOMPARE(songbook::countSongs(db, all), QStringLiteral("250"));

    // prepared reports whether the page statement could be prepared, so it tells a failure apart
    // from an empty result.
    const songbook::Page first = songbook::loadPage(db, all, 0);
    QVERIFY(first.prepared);
    QCOMPARE(first.rows.size(), 100);
    QCOMPARE(first.rows.first().songNo, QStringLiteral("1000"));
    QCOMPARE(first.rows.first().title, QStringLiteral("Song 1000"));
    QCOMPARE(first.rows.first().singer, QStringLiteral("Singer 1000"));
    QCOMPARE(first.rows.last().songNo, QStringLiteral("1099"));

    const songbook::Page last = songbook::loadPage(db, all, 200);
    QCOMPARE(last.rows.size(), 50);
    QCOMPARE(last.rows.last().songNo, QStringLiteral("1249"));

    QCOMPARE(pageNumbers(songbook::loadPage(db, all, -100)), pageNumbers(first));
    // An offset equal to the song count gives a prepared but empty page rather than a failure.
    const songbook::Page beyond = songbook::loadPage(db, all, 250);
    QVERIFY(beyond.prepared);
    QVERIFY(beyond.rows.isEmpty());
}

void TestSongbook::filters_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QVector<qint64>>("expected");
    // These are the numbers of all nine songs that filters() inserts. "%" alone matches every
    // title.
    const QVector<qint64> everyTitle{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Code 99 means no country filter, the same code that codeOfCountryName gives for "All".
    QTest::newRow("apostrophe") << 99 << "'"
                                << "" << QVector<qint64>{1};
    QTest::newRow("double quote") << 99 << "\""
                                  << "" << QVector<qint64>{2};
    // The filter texts are matched only as title text, so this one finds no song. The row count
    // check in filters() shows the table still holds all nine songs.
    QTest::newRow("statement text cannot break out") << 99 << "x' OR '1'='1"
                                                     << "" << QVector<qint64>{};
    QTest::newRow("percent keeps its LIKE meaning") << 99 << "%"
                                                    << "" << everyTitle;
    // The title filter keeps the LIKE wildcards. "100%" finds "100% Pure", and "_" matches any one
    // character, so "A_B" finds both "A_B" and "AxB".
    QTest::newRow("percent inside") << 99 << "100%"
                                    << "" << QVector<qint64>{3};
    QTest::newRow("underscore matches any one character") << 99 << "A_B"
                                                          << "" << QVector<qint64>{4, 5};
    // Letter case is ignored, so "don" finds "Don't Stop".
    QTest::newRow("letter case of ASCII ignored") << 99 << "don"
                                                  << "" << QVector<qint64>{1};
    // The two non-ASCII rows show that case folding also covers letters beyond ASCII: "đi" and "ĐI
    // HỌC" both find "Đi học".
    QTest::newRow("letter case beyond ASCII ignored, lower")
        << 99 << QString::fromUtf8("đi") << "" << QVector<qint64>{9};
    QTest::newRow("letter case beyond ASCII ignored, upper")
        << 99 << QString::fromUtf8("ĐI HỌC") << "" << QVector<qint64>{9};
    QTest::newRow("singer beyond ASCII")
        << 99 << "" << QString::fromUtf8("MỸ") << QVector<qint64>{9};
    QTest::newRow("singer") << 99 << ""
                            << "adele" << QVector<qint64>{6, 7};
    QTest::newRow("title and singer") << 99 << "hello"
                                      << "adele" << QVector<qint64>{6};
    // The country filter compares the stored code. Code 1 finds only song 7, stored as "0001", and
    // code 0 finds only song 8, stored as "0000".
    QTest::newRow("country") << 1 << ""
                             << "" << QVector<qint64>{7};
    QTest::newRow("Korea is code 0") << 0 << ""
                                     << "" << QVector<qint64>{8};
    // Filters combine: code 12 together with "hello" keeps only song 6.
    QTest::newRow("country and title") << 12 << "hello"
                                       << "" << QVector<qint64>{6};
    QTest::newRow("nothing matches") << 19 << ""
                                     << "" << QVector<qint64>{};
}

void TestSongbook::filters() {
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, singer);
    QFETCH(QVector<qint64>, expected);
    QVERIFY(bookfixture::exec(db, "DELETE FROM ORV_SongData"));
    // Each data row refills the same nine songs, so every filter runs against the same book.
    QVERIFY(bookfixture::insert(
        db, {song(1, "Don't Stop"), song(2, "Say \"Hi\""), song(3, "100% Pure"), song(4, "A_B"),
             song(5, "AxB"), song(6, "Hello", "Adele"), song(7, "Xin chao", "Adele", "0001"),
             song(8, "Arirang", "Kim", "0000"),
             song(9, QString::fromUtf8("Đi học"), QString::fromUtf8("Mỹ Tâm"))}));
    songbook::Filter filter;
    filter.nationalCode = code;
    filter.title = title;
    filter.singer = singer;
    const songbook::Page page = songbook::loadPage(db, filter, 0);
    QVERIFY(page.prepared);
    QCOMPARE(pageNumbers(page), expected);
    // countSongs must agree with the page, and it returns its count as text.
    QCOMPARE(songbook::countSongs(db, filter), QString::number(expected.size()));
    // All nine rows are still there after the query, so no filter text altered the table.
    QCOMPARE(bookfixture::numbers(db).size(), 9);
}

void TestSongbook::hiddenRangeNeverListed() {
    QVERIFY(bookfixture::exec(db, "DELETE FROM ORV_SongData"));
    // Numbers 800000, 800001 and 999999 are not listed, with or without a title filter, while
    // 799999 just below them is.
    QVERIFY(bookfixture::insert(db, {song(799999, "Love"), song(800000, "Love"),
                                     song(800001, "Love"), song(999999, "Love")}));
    songbook::Filter filter;
    // The empty title checks the unfiltered listing, and "Love" checks that the title filter keeps
    // the same exclusion.
    for (const QString &title : {QString(), QStringLiteral("Love")}) {
        filter.title = title;
        QCOMPARE(pageNumbers(songbook::loadPage(db, filter, 0)), QVector<qint64>{799999});
        QCOMPARE(songbook::countSongs(db, filter), QStringLiteral("1"));
    }
}

// Codes are read from their stored texts; a missing or unreadable text is
// no country (not Korea, whose code is 0).
void TestSongbook::storedCodesAsRead() {
    QVERIFY(bookfixture::exec(db, "DELETE FROM ORV_SongData"));
    // song() takes the number, title, singer, stored country code and stored type code, in that
    // order.
    QVERIFY(bookfixture::insert(
        db, {song(1, "a", "s", "0019", "0002"), song(2, "b", "s", "0000", "0003"),
             song(3, "c", "s", "0077", "0005"), song(4, "d", "s", QString(), "0011"),
             song(5, "e", "s", "xx", "0001")}));
    const songbook::Page page = songbook::loadPage(db, songbook::Filter(), 0);
    QCOMPARE(page.rows.size(), 5);
    // Expected values per row: "0019" reads as 19, "0000" as 0 and "0077" as 77, while a missing
    // text and "xx" read as -1. The types are named from their stored codes, and "0005" has no
    // name.
    const int codes[] = {19, 0, 77, -1, -1};
    const char *types[] = {"MTV", "CHORUS", "", "TRAINNING", "MIDI"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(page.rows[i].nationalCode, codes[i]);
        QCOMPARE(songbook::typeName(page.rows[i].songType), QString::fromLatin1(types[i]));
    }
    // 77 is a readable code but no listed country, so, like -1, it has no index. 0 is Korea, at
    // index 5 of countryNames.
    QCOMPARE(songbook::countryIndexOfCode(77), -1);
    QCOMPARE(songbook::countryIndexOfCode(-1), -1);
    QCOMPARE(songbook::countryIndexOfCode(0), 5);
}

void TestSongbook::unpreparedStatements() {
    // A new database file with no tables, so no song statement can be prepared against it.
    QTemporaryDir other;
    sqlite3 *bare = nullptr;
    QCOMPARE(sqlite3_open(other.filePath("bare.db").toUtf8().constData(), &bare), SQLITE_OK);
    // countSongs gives an empty text rather than "0", which lets a caller tell an unreadable book
    // from an empty one.
    const songbook::Page page = songbook::loadPage(bare, songbook::Filter(), 0);
    QVERIFY(!page.prepared);
    QVERIFY(page.rows.isEmpty());
    QVERIFY(songbook::countSongs(bare, songbook::Filter()).isEmpty());
    // The change functions report the book as not read instead of acting on it.
    QCOMPARE(songchange_RewriteHeader(bare, 1, "t", "s", 12), HeaderEditResult::BookNotRead);
    QCOMPARE(songchange_Renumber(bare, 1, 2), RenumberResult::BookNotRead);
    QCOMPARE(songchange_NumberUse(bare, other.path(), 1), NumberUse::NotRead);
    sqlite3_close(bare);
    // A null handle also gives an unprepared page.
    QVERIFY(!songbook::loadPage(nullptr, songbook::Filter(), 0).prepared);
}

void TestSongbook::countryTables() {
    const QStringList names = songbook::countryNames();
    QCOMPARE(names, (QStringList{"English", "Vietnam", "China", "Spain", "Thai", "Korea", "Japan",
                                 "Philippine", "Kids"}));
    // The codes are in countryNames order, and the loop checks each lookup in both directions.
    const int codes[] = {12, 1, 2, 6, 9, 0, 11, 15, 19};
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(songbook::codeOfCountryName(names[i]), codes[i]);
        QCOMPARE(songbook::codeOfCountryIndex(i), codes[i]);
        // Filter indexes are one higher than country indexes because index 0 is "All", as the
        // first entry of filterCountryNames shows.
        QCOMPARE(songbook::codeOfFilterIndex(i + 1), codes[i]);
        QCOMPARE(songbook::countryIndexOfCode(codes[i]), i);
    }
    QCOMPARE(songbook::codeOfCountryName("All"), 99);
    // The name lookup is case-sensitive. "korea" and "" are unknown and fall back to 12, English,
    // while only "All" gives 99.
    QCOMPARE(songbook::codeOfCountryName("korea"), 12);
    QCOMPARE(songbook::codeOfCountryName(""), 12);
    QCOMPARE(songbook::codeOfFilterIndex(0), 99);
    // Filter indexes outside 1 to 9 give 99, which means no country filter.
    QCOMPARE(songbook::codeOfFilterIndex(10), 99);
    QCOMPARE(songbook::codeOfFilterIndex(-1), 99);
    QCOMPARE(songbook::filterCountryNames().first(), QStringLiteral("All"));
}

void TestSongbook::rowEditBindsEveryValue_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("titleInitial");
    QTest::addColumn<QString>("singerInitial");
    // Texts that look like a column name or a statement fragment must be stored exactly as typed.
    // Each initial is the text's first character.
    QTest::newRow("column name") << "Device"
                                 << "Index_Title"
                                 << "D"
                                 << "I";
    QTest::newRow("apostrophes") << "Don't"
                                 << "O'Brien'); DROP TABLE ORV_SongData;--"
                                 << "D"
                                 << "O";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Đi về nhà") << QString::fromUtf8("가수")
                               << QString::fromUtf8("Đ") << QString::fromUtf8("가");
    // A character outside the Basic Multilingual Plane takes two UTF-16 units, and the initial
    // must keep both of them.
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x8E\xA4 Mic") << "x"
                                    << QString::fromUtf8("\xF0\x9F\x8E\xA4") << "x";
}

// An edit of a song's texts in the song table (the change owner's header
// rewrite; a song that is neither CDG nor video has no header, only its row
// changes): the row takes the texts as typed, the code as four digits and the
// first characters as initials; the columns the edit does not own stay.
void TestSongbook::rowEditBindsEveryValue() {
    QFETCH(QString, title);
    QFETCH(QString, singer);
    QFETCH(QString, titleInitial);
    QFETCH(QString, singerInitial);
    QVERIFY(bookfixture::exec(db, "DELETE FROM ORV_SongData"));
    // The row starts with other values, so the test can tell which columns the edit rewrote. Code
    // and initials change, while type "0003" and titleAlphaInitial "OS" must stay.
    Row before = song(123, "Old", "Old singer", "0012", "0003");
    before.titleAlphaInitial = "OS";
    QVERIFY(bookfixture::insert(db, {before, song(124, "Other")}));

    // The last argument is the country code, and 0 is stored below as "0000".
    QCOMPARE(songchange_RewriteHeader(db, 123, title, singer, 0), HeaderEditResult::Done);

    const Row after = bookfixture::read(db, 123);
    QVERIFY(after.found);
    QCOMPARE(after.title, title);
    QCOMPARE(after.singer, singer);
    QCOMPARE(after.nationalCode, QStringLiteral("0000"));
    QCOMPARE(after.titleInitial, titleInitial);
    QCOMPARE(after.singerInitial, singerInitial);
    QCOMPARE(after.songType, QStringLiteral("0003"));
    QCOMPARE(after.titleAlphaInitial, QStringLiteral("OS"));
    // Song 124 is unchanged, and no row was added or lost.
    QCOMPARE(bookfixture::read(db, 124).title, QStringLiteral("Other"));
    QCOMPARE(bookfixture::numbers(db), (QVector<qint64>{123, 124}));
}

// The song number column replaces on conflict; a renumber onto a taken
// number must not drop the other song's row, nor move one that cannot move.
void TestSongbook::renumberNeverReplacesAnotherSong() {
    QVERIFY(bookfixture::exec(db, "DELETE FROM ORV_SongData"));
    // Song 124 has type "0001", which typeName calls MIDI, and it is the song refused as not
    // movable.
    QVERIFY(bookfixture::insert(
        db, {song(123, "Mine"), song(456, "Theirs"), song(124, "Karaoke", "S", "0012", "0001")}));
    // The refusals are checked in turn: a taken target, a song that may not move, a source number
    // with no song, and a renumber onto its own number.
    QCOMPARE(songchange_Renumber(db, 123, 456), RenumberResult::Taken);
    QCOMPARE(songchange_Renumber(db, 124, 789), RenumberResult::NotMovable);
    QCOMPARE(songchange_Renumber(db, 125, 789), RenumberResult::NoSong);
    QCOMPARE(songchange_Renumber(db, 123, 123), RenumberResult::Invalid);
    QCOMPARE(bookfixture::read(db, 123).title, QStringLiteral("Mine"));
    QCOMPARE(bookfixture::read(db, 456).title, QStringLiteral("Theirs"));
    // After all four refusals, 123, 124 and 456 are still where they were.
    QCOMPARE(bookfixture::numbers(db), (QVector<qint64>{123, 124, 456}));
}

void TestSongbook::numberTaken_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("use");
    // A row in the table takes the number even in the range that the song book never lists.
    QTest::newRow("listed") << 5 << int(NumberUse::Listed);
    QTest::newRow("listed in the hidden range") << 800005 << int(NumberUse::Listed);
    QTest::newRow("free") << 6 << int(NumberUse::Free);
    // Song 7 has no row, only the .orv file created in numberTaken, and that file alone takes the
    // number.
    QTest::newRow("header file in another letter case, no row") << 7 << int(NumberUse::FilesOnly);
    // 123456 has only the .BMV file under MTV1.
    QTest::newRow("video data only, no row") << 123456 << int(NumberUse::FilesOnly);
    // 1000007 is free even though its last six digits match song 7's file, so the check uses the
    // whole number.
    QTest::newRow("seven digits whose low six name song 7") << 1000007 << int(NumberUse::Free);
}

// A number is taken by its row or by its files, whichever the disk has.
void TestSongbook::numberTaken() {
    QFETCH(int, number);
    QFETCH(int, use);
    QVERIFY(bookfixture::exec(db, "DELETE FROM ORV_SongData"));
    QVERIFY(bookfixture::insert(db, {song(5, "a"), song(800005, "b")}));
    const QString root = disk.path();
    // These steps repeat for each data row. mkpath succeeds when the folder already exists, and a
    // WriteOnly open empties the file again. The files stay under the same root as the shared
    // book.
    QVERIFY(QDir().mkpath(root + "/SONG/000000/00000/0001"));
    QVERIFY(QFile(root + "/SONG/000000/00000/0001/000007.orv").open(QIODevice::WriteOnly));
    QVERIFY(QDir().mkpath(root + "/MTV1/20000/3000"));
    QVERIFY(QFile(root + "/MTV1/20000/3000/123456.BMV").open(QIODevice::WriteOnly));
    // The result is compared as an int because the data column holds the enum as an int.
    QCOMPARE(int(songchange_NumberUse(db, root, number)), use);
}

QTEST_GUILESS_MAIN(TestSongbook)
#include "test_songbook.moc"
