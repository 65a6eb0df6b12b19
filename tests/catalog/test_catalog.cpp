// The catalog library without the command line: CSV as spreadsheet programs
// write it, the checks of change and import sheets, the order of a sheet's
// changes (chains, swaps, cycles) on a real book with real files, and the run
// with its stop, its failures and its rerun.
#include "catalog.h"
#include "csv.h"
#include "songdisk.h"

#include <QtTest>
#include <algorithm>
#include <functional>

using namespace catalog;

// Song number -> title.
using Titles = QMap<int, QString>;

namespace {

// Drops each record's line number and keeps only its fields, so a whole document can be compared
// with a plain list of lists; the line numbers are checked on their own.
QList<QStringList> fieldsOf(const CsvDocument &doc) {
    QList<QStringList> out;
    for (const CsvRecord &r : doc.records)
        out << r.fields;
    return out;
}

// The problems as "line:error|warning", for compact comparisons.
QStringList problemKeys(const QVector<Problem> &problems) {
    QStringList keys;
    for (const Problem &p : problems)
        keys << QStringLiteral("%1:%2").arg(p.line).arg(
            p.severity == Problem::Error ? QStringLiteral("error") : QStringLiteral("warning"));
    return keys;
}

// Joins the text of every problem, one per line, so a test can look for a message fragment without
// knowing which problem holds it. With no problems the text is empty, and it still contains an
// empty fragment.
QString allText(const QVector<Problem> &problems) {
    QStringList lines;
    for (const Problem &p : problems)
        lines << problemText(p);
    return lines.join(QLatin1Char('\n'));
}

// Renumbers and rewrites on a SongDisk as the disk's own changes would: the
// row takes the number or texts, the files move. Each call is counted.
// Grouped, the run hands over groups, made change by change up to the first
// that fails.
struct FakeChanges {
    // fail is the index, counted from 0 in calls, of the one call that fails. The default -1 never
    // matches, because calls.size() - 1 is at least 0 once a call has been appended. inGroups
    // makes hooks() set applyGroup as well.
    explicit FakeChanges(SongDisk &d, int fail = -1, bool inGroups = false)
        : disk(d), failOnCall(fail), grouped(inGroups) {}

    // Held by reference, so the fake must not outlive its SongDisk; every change lands on that
    // disk's book and files.
    SongDisk &disk;
    // Each hook call appends one entry, "text N" or "move FROM TO", before it can fail, so a
    // failed call is counted too. Tests compare the size, and differences in size across reruns.
    QStringList calls;
    int failOnCall = -1; // this call (from 0) fails
    // How a renumber fails. RowNotMoved: as a commit that fails, its move
    // then finished by the next open.
    ChangeResult failWith = ChangeResult::MoveFailed;
    // Read only inside hooks(), so changing it afterwards does not alter hooks that were already
    // made.
    bool grouped = false;
    // Holds one entry per applyGroup call: the size of the group as handed over, not how many of
    // its steps were made.
    QList<int> groupSizes;
    QString repeated; // a number that a group named twice

    // Each lambda captures this, so calls, failOnCall and failWith are read when a hook runs. The
    // hooks can be taken again for a rerun, and the call count goes on from where it stopped.
    ChangeHooks hooks() {
        ChangeHooks h;
        // A text change is counted first and fails on its own when it is the chosen call, leaving
        // the row as it was.
        h.rewriteHeader = [this](int songNo, const QString &title, const QString &singer,
                                 int code) {
            calls << QStringLiteral("text %1").arg(songNo);
            if (calls.size() - 1 == failOnCall)
                return ChangeResult::Failed;
            // Writes all three texts in one update. The code is written as four zero-padded
            // digits, so 12 is stored as "0012".
            return exec("update ORV_SongData set Index_Title = ?, Index_Singer = ?, "
                        "National_Code = ? where songNo = ?",
                        {title, singer, QString::asprintf("%04d", code), songNo})
                       ? ChangeResult::Done
                       : ChangeResult::Failed;
        };
        h.renumber = [this](int from, int to) {
            calls << QStringLiteral("move %1 %2").arg(from).arg(to);
            // Whether this call fails is decided before the checks below. The chosen call
            // therefore fails even where the move would also have been refused.
            const bool fail = calls.size() - 1 == failOnCall;
            // Any failure kind other than RowNotMoved returns at once with nothing moved.
            // RowNotMoved carries on, moves the files and the row, and still reports RowNotMoved.
            if (fail && failWith != ChangeResult::RowNotMoved)
                return failWith;
            // Refuses with Taken unless the source row exists, the target row does not, and no ORV
            // file sits at the target. The ordering tests rely on this to prove that each move
            // goes to a free number.
            if (!disk.rows().contains(from) || disk.rows().contains(to) ||
                QFile::exists(disk.orv(to)))
                return ChangeResult::Taken;
            // The ORV file always moves. A BMV file moves only where the source song has one. Only
            // the row update, together with the chosen failure, decides the result.
            QFile::rename(disk.orv(from), disk.orv(to));
            if (QFile::exists(disk.bmv(from)))
                QFile::rename(disk.bmv(from), disk.bmv(to));
            return exec("update ORV_SongData set songNo = ? where songNo = ?", {to, from}) && !fail
                       ? ChangeResult::Done
                       : ChangeResult::RowNotMoved;
        };
        // Only grouped mode gives the run an applyGroup hook; otherwise the run has nothing but
        // single changes.
        if (grouped)
            h.applyGroup = [this, h](const QVector<Step> &steps) {
                groupSizes << steps.size();
                // Counts the numbers a group names, two per move and one per text change. If the
                // set ends up smaller than the count, some number was named twice. For example,
                // moves 1→2 and 2→3 give a set of 3 against a count of 4.
                QSet<int> named;
                int count = 0;
                for (const Step &s : steps) {
                    named.insert(s.songNo);
                    if (s.kind == Step::Move)
                        named.insert(s.newSongNo);
                    count += s.kind == Step::Move ? 2 : 1;
                }
                // Records the call count at the start of the group, so the message says where the
                // repeating group began.
                if (named.size() != count)
                    repeated = QStringLiteral("group from call %1").arg(calls.size());
                // done counts the steps made in order before the first result other than Done;
                // result keeps that failing result, or the last Done.
                GroupResult r;
                for (const Step &s : steps) {
                    r.result = s.kind == Step::Move
                                   ? h.renumber(s.songNo, s.newSongNo)
                                   : h.rewriteHeader(s.songNo, s.title, s.singer, s.nationalCode);
                    if (r.result != ChangeResult::Done)
                        break;
                    ++r.done;
                }
                return r;
            };
        return h;
    }

    // Binds the values in order to the placeholders. Ints are bound as integers; everything else
    // is bound as UTF-8 text with SQLITE_TRANSIENT, because the temporary QByteArray dies at the
    // end of the statement. The result is true only where a single step finishes the statement.
    bool exec(const char *sql, const QVariantList &values) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(disk.db(), sql, -1, &st, nullptr) != SQLITE_OK)
            return false;
        for (int i = 0; i < values.size(); ++i) {
            if (values[i].type() == QVariant::Int)
                sqlite3_bind_int(st, i + 1, values[i].toInt());
            else
                sqlite3_bind_text(st, i + 1, values[i].toString().toUtf8().constData(), -1,
                                  SQLITE_TRANSIENT);
        }
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return ok;
    }
};

// The title of each song of the book, by number.
QMap<int, QString> titles(SongDisk &disk) {
    // If the prepare fails, st stays null: the loop is skipped, an empty map comes back, and
    // finalizing a null statement does nothing.
    QMap<int, QString> out;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(disk.db(), "select songNo, Index_Title from ORV_SongData", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
        out.insert(sqlite3_column_int(st, 0),
                   QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))));
    sqlite3_finalize(st);
    return out;
}

// A disk with songs 1..6 titled "Song n": 1..3 CDG, 4..6 video, each with its
// files; song 7 has a row but no files; No. 9 has files but no row.
bool makeDisk(SongDisk &disk) {
    // ok is chained with &&, so the first failure skips every later row and file, and a disk that
    // is not valid gets nothing added.
    bool ok = disk.isValid();
    for (int n = 1; n <= 6; ++n)
        ok = ok && disk.addRow(n, n <= 3 ? "0012" : "0002", QStringLiteral("Song %1").arg(n)) &&
             disk.placeFiles(n, n <= 3 ? 12 : 2);
    // Song 7 gets only a row and No. 9 only files. These are the two half-present cases that the
    // plan refuses.
    ok = ok && disk.addRow(7, "0012", "Song 7") && disk.placeFiles(9, 12);
    return ok;
}

} // namespace

// Each data function feeds rows to the slot of the same name without _data, and QtTest runs that
// slot once per row.
class TestCatalog : public QObject {
    Q_OBJECT
private slots:
    void spreadsheetCsvReadsLikePlain_data();
    void spreadsheetCsvReadsLikePlain();
    void brokenCsvNamesItsLine_data();
    void brokenCsvNamesItsLine();
    void writtenFieldsReadBack();
    void textChecks_data();
    void textChecks();
    void changeSheetFaults_data();
    void changeSheetFaults();
    void planOrdersMoves_data();
    void planOrdersMoves();
    void planRefusesWhatTheDiskForbids_data();
    void planRefusesWhatTheDiskForbids();
    void stoppedRunIsFinishedByARerun_data();
    void stoppedRunIsFinishedByARerun();
    void failedChangeEndsTheRun_data();
    void failedChangeEndsTheRun();
    void journalTailIsSettledByTheBook_data();
    void journalTailIsSettledByTheBook();
    void importSheetChecks();
};

// ---- CSV --------------------------------------------------------------------------

void TestCatalog::spreadsheetCsvReadsLikePlain_data() {
    // lines holds the line on which each record starts, counted over physical lines. Blank lines
    // and line ends inside quotes still advance the count.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<QList<int>>("lines");
    const QList<QStringList> simple{{"number", "title"}, {"1", "A"}, {"2", "B"}};
    QTest::newRow("plain") << QByteArray("number,title\n1,A\n2,B\n") << simple
                           << QList<int>{1, 2, 3};
    QTest::newRow("no last line end")
        << QByteArray("number,title\n1,A\n2,B") << simple << QList<int>{1, 2, 3};
    QTest::newRow("bom, crlf, quoted, empty trailing line")
        << QByteArray("\xEF\xBB\xBFnumber,title\r\n\"1\",A\r\n2,\"B\"\r\n\r\n") << simple
        << QList<int>{1, 2, 3};
    QTest::newRow("blank line between records")
        << QByteArray("number,title\n1,A\n\n2,B\n") << simple << QList<int>{1, 2, 4};
    const QList<QStringList> rich{{"number", "title", "singer"},
                                  {"1", "Hello, World", "The \"Best\""},
                                  {"2", "Two\nlines", ""},
                                  {"3", "", " spaced "}};
    QTest::newRow("plain quoting")
        << QByteArray("number,title,singer\n1,\"Hello, World\",\"The \"\"Best\"\"\"\n"
                      "2,\"Two\nlines\",\n3,,\" spaced \"\n")
        << rich << QList<int>{1, 2, 3, 5};
    // These are the same records as a spreadsheet program writes them: a BOM, quoted header
    // fields, CRLF even inside quotes, "" for an empty field and a trailing blank line. The CRLF
    // inside the quotes must read as the single \n of rich.
    QTest::newRow("spreadsheet quoting")
        << QByteArray("\xEF\xBB\xBF\"number\",\"title\",\"singer\"\r\n1,\"Hello, World\",\"The "
                      "\"\"Best\"\"\"\r\n2,\"Two\r\nlines\",\"\"\r\n3,,\" spaced \"\r\n\r\n")
        << rich << QList<int>{1, 2, 3, 5};
    QTest::newRow("utf-8 texts") << QByteArray("t\nC\xC3\xA1nh \xE2\x99\xAA\n")
                                 << QList<QStringList>{{"t"}, {QString::fromUtf8("Cánh ♪")}}
                                 << QList<int>{1, 2};
}

// readCsv must succeed on every row; where it fails, its error text is shown.
void TestCatalog::spreadsheetCsvReadsLikePlain() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, records);
    QFETCH(QList<int>, lines);
    const CsvDocument doc = readCsv(bytes);
    QVERIFY2(doc.ok, qPrintable(doc.error));
    QCOMPARE(fieldsOf(doc), records);
    QList<int> starts;
    for (const CsvRecord &r : doc.records)
        starts << r.line;
    QCOMPARE(starts, lines);
}

void TestCatalog::brokenCsvNamesItsLine_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");
    QTest::newRow("quote never closed")
        << QByteArray("a,b\n1,2\n3,\"open\n4,5\n") << 3 << "never closed";
    QTest::newRow("text after closing quote")
        << QByteArray("a,b\n1,\"x\"y\n") << 2 << "after the closing quote";
    QTest::newRow("not utf-8 (windows-1252)")
        << QByteArray("a,b\n1,2\n3,Caf\xE9\n") << 3 << "not UTF-8";
    // Lines end at CR LF, LF or a lone CR, inside quotes too.
    QTest::newRow("not utf-8 after lone CRs")
        << QByteArray("a,b\r1,2\r3,Caf\xE9\r") << 3 << "not UTF-8";
    QTest::newRow("not utf-8 after a CR in quotes")
        << QByteArray("a,b\r1,\"x\ry\"\r3,Caf\xE9\r") << 4 << "not UTF-8";
    QTest::newRow("quote never closed after a CR in quotes")
        << QByteArray("a,b\r\n1,\"x\ry\"\r\n3,\"open\r\n") << 4 << "never closed";
    QTest::newRow("NUL byte") << QByteArray("a,b\n1,2\n3,x\0y\n4,5\n", 18) << 3 << "NUL byte";
    QTest::newRow("NUL byte after lone CRs") << QByteArray("a,b\r1,2\r\0\r", 10) << 3 << "NUL byte";
}

// Only a fragment of the message is checked, so the wording around it may change.
void TestCatalog::brokenCsvNamesItsLine() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, error);
    const CsvDocument doc = readCsv(bytes);
    QVERIFY(!doc.ok);
    QCOMPARE(doc.errorLine, line);
    QVERIFY2(doc.error.contains(error), qPrintable(doc.error));
}

void TestCatalog::writtenFieldsReadBack() {
    // Formula-like cells are guarded with an apostrophe and read back
    // without it; an apostrophe of the text itself stays.
    const QStringList fields{"plain", "a,b",    "say \"hi\"", "two\nlines",
                             " lead", "trail ", "",           QString::fromUtf8("Đêm ♫"),
                             "=1+2",  "+x",     "-y",         "@z",
                             "\tab",  "\rcr",   "'=q",        "''",
                             "'",     "'plain", "a=b",        "=cmd|' C calc'!A0"};
    // Each field goes through csvField and the results are joined with commas into one record.
    // Fields holding line ends must come out quoted for the whole to read back as a single record.
    QByteArray line;
    for (const QString &f : fields)
        line += (line.isEmpty() ? "" : ",") + csvField(f.toUtf8());
    QCOMPARE(csvField("plain"), QByteArray("plain"));
    // A leading = gets an apostrophe in front of it.
    QCOMPARE(csvField("=1+2"), QByteArray("'=1+2"));
    // A text that already starts with an apostrophe followed by a formula sign gets one more
    // apostrophe, so reading strips only the one that was added.
    QCOMPARE(csvField("'=q"), QByteArray("''=q"));
    // An apostrophe followed by plain text is left alone and reads back unchanged.
    QCOMPARE(csvField("'plain"), QByteArray("'plain"));
    // -1,5 gets both the guard apostrophe and quotes for its comma, with the apostrophe inside the
    // quotes.
    QCOMPARE(csvField("-1,5"), QByteArray("\"'-1,5\""));
    // The CRLF ends the single record; reading it back must restore every field exactly, guards
    // removed.
    const CsvDocument doc = readCsv(line + "\r\n");
    QVERIFY(doc.ok);
    QCOMPARE(fieldsOf(doc), QList<QStringList>{fields});
}

// ---- Texts and sheets -------------------------------------------------------------

void TestCatalog::textChecks_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("kept"); // what the header keeps
    // This title is 39 units long, and the header keeps its first 32: "A title that runs past
    // thirty-tw".
    const QString longTitle = QStringLiteral("A title that runs past thirty-two units");
    QTest::newRow("fits") << "title"
                          << "My Song" << QStringList{} << "My Song";
    // Exactly 32 units is the limit that passes without a warning.
    QTest::newRow("exactly 32 units")
        << "title" << QString(32, 'x') << QStringList{} << QString(32, 'x');
    QTest::newRow("too long") << "title" << longTitle << QStringList{"7:warning"}
                              << longTitle.left(32);
    // The microphone emoji lies beyond U+FFFF and takes two UTF-16 units. The header keeps it as a
    // single U+FFFF and warns.
    QTest::newRow("beyond U+FFFF")
        << "singer" << QString::fromUtf8("Mic 🎤") << QStringList{"7:warning"}
        << QStringLiteral("Mic ") + QChar(0xFFFF);
    // What Windows forbids in file names is a song's text like any other.
    for (const char *c : {"/", "\\", ":", "*", "?", "\"", "<", ">", "|"})
        QTest::newRow(qPrintable(QStringLiteral("accepted %1").arg(QLatin1String(c))))
            << "singer" << QStringLiteral("a%1b").arg(QLatin1String(c)) << QStringList{}
            << QStringLiteral("a%1b").arg(QLatin1String(c));
    // Newline, tab, escape, right-to-left override and line separator are each refused as an
    // error. The row name shows the code point as four lowercase hex digits, for example "refused
    // U+000a".
    for (const char *c : {"\n", "\t", "\x1b", "\u202e", "\u2028"})
        QTest::newRow(
            qPrintable(QStringLiteral("refused U+%1")
                           .arg(QString::fromUtf8(c).at(0).unicode(), 4, 16, QLatin1Char('0'))))
            << "singer" << QStringLiteral("a%1b").arg(QString::fromUtf8(c))
            << QStringList{"7:error"} << QString();
    // A title must not be empty, while a singer may be.
    QTest::newRow("empty title") << "title"
                                 << "" << QStringList{"7:error"} << "";
    QTest::newRow("empty singer") << "singer"
                                  << "" << QStringList{} << "";
}

void TestCatalog::textChecks() {
    QFETCH(QString, what);
    QFETCH(QString, text);
    QFETCH(QStringList, problems);
    QFETCH(QString, kept);
    QVector<Problem> found;
    // 7 stands for the sheet line, so every key begins with "7:".
    checkText(what, text, 7, found);
    QCOMPARE(problemKeys(found), problems);
    // headerForm is checked only for texts that are not refused; the empty kept value of a refused
    // row is never compared.
    if (!problems.contains("7:error"))
        QCOMPARE(headerForm(text), kept);
    // A single warning must quote the text as the header keeps it.
    if (problems == QStringList{"7:warning"})
        QVERIFY2(found[0].message.contains(kept), qPrintable(found[0].message));
}

void TestCatalog::changeSheetFaults_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown column") << QByteArray("number,title,rating\n1,A,5\n")
                                    << QStringList{"1:error"} << "unknown column 'rating'";
    // Column names match regardless of case, so Title counts as title a second time.
    QTest::newRow("column twice") << QByteArray("number,title,Title\n1,A,B\n")
                                  << QStringList{"1:error"} << "'title' is there twice";
    QTest::newRow("no number column")
        << QByteArray("title\nA\n") << QStringList{"1:error"} << "'number' is missing";
    QTest::newRow("empty sheet") << QByteArray("\xEF\xBB\xBF\r\n") << QStringList{"0:error"}
                                 << "empty";
    // Both bad numbers are reported, so reading goes on past the first one; 0 is refused as well.
    QTest::newRow("bad number") << QByteArray("number,title\n1,A\n12a,B\n0,C\n")
                                << QStringList{"3:error", "4:error"}
                                << "'12a' is not a song number";
    QTest::newRow("bad new number") << QByteArray("number,new_number\n1,1000000\n")
                                    << QStringList{"2:error"} << "new number '1000000'";
    QTest::newRow("fields missing") << QByteArray("number,title,singer\n1,A\n")
                                    << QStringList{"2:error"} << "2 fields where the header has 3";
    // The later line is the error, and its message names the earlier line.
    QTest::newRow("two lines for one song")
        << QByteArray("number,title\n1,A\n2,B\n1,C\n") << QStringList{"4:error"}
        << "song 1 is on line 2 already";
    QTest::newRow("two lines for one target")
        << QByteArray("number,new_number\n1,5\n2,5\n") << QStringList{"3:error"}
        << "No. 5 is the number of line 2 too";
    QTest::newRow("unknown country") << QByteArray("number,country\n1,Mars\n")
                                     << QStringList{"2:error"} << "unknown country 'Mars'";
    // A country name in any letter case gives no problem. The empty message is then found in the
    // empty text.
    QTest::newRow("country in any letter case")
        << QByteArray("number,country\n1,kOREA\n") << QStringList{} << "";
    // The title has more than 32 units, so the warning quotes the first 32.
    QTest::newRow("long title warns")
        << QByteArray("number,title\n1,Supercalifragilisticexpialidocious Song\n")
        << QStringList{"2:warning"} << "keeps the title as 'Supercalifragilisticexpialidocio'";
}

// The keys check the line and severity of every problem in order; the message only has to appear
// in one of them.
void TestCatalog::changeSheetFaults() {
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, problems);
    QFETCH(QString, message);
    const ChangeSheet sheet = readChangeSheet(csv);
    QCOMPARE(problemKeys(sheet.problems), problems);
    QVERIFY2(allText(sheet.problems).contains(message), qPrintable(allText(sheet.problems)));
}

// ---- Plan -----------------------------------------------------------------------------

void TestCatalog::planOrdersMoves_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<Titles>("expected"); // number -> title afterwards
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("steps");
    // Steps of the same sheet again: a sheet's journal ends with the sheet, so
    // the book alone decides. A swap whose sheet gives no titles shows nothing
    // either way and is made again.
    QTest::addColumn<int>("againSteps");
    // Builds the expected book: songs 1..7 as makeDisk leaves them, with each moved song first
    // removed from its old number and then placed at its new one. Removing first stops a swap from
    // erasing what it just placed, so {{1,2},{2,1}} gives 1 → Song 2 and 2 → Song 1.
    const auto book = [](std::initializer_list<std::pair<int, int>> moved) {
        QMap<int, QString> m;
        for (int n = 1; n <= 7; ++n)
            m.insert(n, QStringLiteral("Song %1").arg(n));
        QMap<int, QString> out = m;
        for (const auto &mv : moved)
            out.remove(mv.first);
        for (const auto &mv : moved)
            out.insert(mv.second, m.value(mv.first));
        return out;
    };
    // A swap parks one song on a free number, then makes the two moves, which is three steps.
    QTest::newRow("swap of two") << QByteArray("number,new_number\n1,2\n2,1\n")
                                 << book({{1, 2}, {2, 1}})
                                 << "0 retitled, 2 renumbered, 0 unchanged" << 3 << 3;
    // A chain needs no parking. Because every move must go to a free number, the three steps can
    // only run as 3→8, then 2→3, then 1→2. Afterwards the book shows every line done.
    QTest::newRow("chain of three into a free number")
        << QByteArray("number,new_number\n1,2\n2,3\n3,8\n") << book({{1, 2}, {2, 3}, {3, 8}})
        << "0 retitled, 3 renumbered, 0 unchanged" << 3 << 0;
    // A cycle has no free end, so one song is parked, which makes four steps.
    QTest::newRow("cycle of three")
        << QByteArray("number,new_number\n4,5\n5,6\n6,4\n") << book({{4, 5}, {5, 6}, {6, 4}})
        << "0 retitled, 3 renumbered, 0 unchanged" << 4 << 4;
    // Each swap takes three steps, six in all.
    QTest::newRow("two swaps share the free number")
        << QByteArray("number,new_number\n1,2\n2,1\n4,5\n5,4\n")
        << book({{1, 2}, {2, 1}, {4, 5}, {5, 4}}) << "0 retitled, 4 renumbered, 0 unchanged" << 6
        << 6;
    QMap<int, QString> retitled = book({{3, 10}});
    retitled[10] = QStringLiteral("New");
    QTest::newRow("retitle and move, others unchanged")
        << QByteArray("number,title,new_number\n3,New,10\n1,Song 1,\n2,Song 2,2\n") << retitled
        << "1 retitled, 1 renumbered, 2 unchanged" << 2 << 0;
}

void TestCatalog::planOrdersMoves() {
    QFETCH(QByteArray, csv);
    QFETCH(Titles, expected);
    QFETCH(QString, summary);
    QFETCH(int, steps);
    QFETCH(int, againSteps);
    SongDisk disk;
    QVERIFY(makeDisk(disk));
    const QString root = disk.root();
    const ChangeSheet sheet = readChangeSheet(csv);
    const ChangePlan plan = planChanges(disk.db(), root, sheet);
    QCOMPARE(errorCount(plan.problems), 0);
    QCOMPARE(plan.summary(), summary);
    QCOMPARE(plan.steps.size(), steps);
    // A parking step must target a number that has neither a row nor an ORV file when the plan is
    // made.
    for (const Step &s : plan.steps)
        if (s.parking)
            QVERIFY(!disk.rows().contains(s.newSongNo) && !QFile::exists(disk.orv(s.newSongNo)));

    // Every move goes to a number that is free at that moment.
    FakeChanges changes(disk, -1);
    // With no failure, the run must store and make every planned step, and the book must end as
    // expected.
    const RunOutcome outcome = runChanges({plan, sheet, root}, changes.hooks());
    QCOMPARE(outcome.status, RunOutcome::Completed);
    QCOMPARE(outcome.summary.stored, std::int64_t(steps));
    QCOMPARE(outcome.summary.done, std::int64_t(steps));
    QCOMPARE(outcome.summary.failed, std::int64_t(0));
    QCOMPARE(titles(disk), expected);

    // The sheet done, its journal is gone. The same sheet again, also as a
    // spreadsheet program saves it again (other bytes, the same moves), finds
    // from the book alone whether its lines are done.
    QVERIFY(!QFile::exists(journalPath(root)));
    // The resaved bytes differ, with CRLF line ends and a BOM, yet they read as the same sheet, so
    // both versions must plan againSteps.
    QByteArray resaved = csv;
    resaved.replace("\n", "\r\n").prepend("\xEF\xBB\xBF");
    for (const QByteArray &bytes : {csv, resaved}) {
        const ChangePlan again = planChanges(disk.db(), root, readChangeSheet(bytes));
        QCOMPARE(errorCount(again.problems), 0);
        QCOMPARE(again.steps.size(), againSteps);
        // Where nothing is left to do, every sheet line counts as unchanged.
        if (againSteps == 0)
            QCOMPARE(again.unchanged, sheet.lines.size());
    }
}

void TestCatalog::planRefusesWhatTheDiskForbids_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("message");
    QTest::newRow("number not on the disk")
        << QByteArray("number,title\n8,A\n") << QStringList{"2:error"}
        << "song 8 is not on the disk";
    QTest::newRow("row without files") << QByteArray("number,title\n7,A\n")
                                       << QStringList{"2:error"} << "files are not on the disk";
    QTest::newRow("files without row")
        << QByteArray("number,title\n9,A\n") << QStringList{"2:error"} << "no row in the book";
    // Song 2 stays on 2, so song 1 cannot move there, and the message names the song that holds
    // the number.
    QTest::newRow("target kept by its song")
        << QByteArray("number,new_number\n1,2\n") << QStringList{"2:error"}
        << "No. 2 is taken by Song 2 - Singer";
    QTest::newRow("target listed as staying")
        << QByteArray("number,new_number\n1,2\n2,\n") << QStringList{"2:error", "3:error"}
        << "not renumbered away";
    // No. 9 has files but no row, and it still does not count as free.
    QTest::newRow("target holds stray files")
        << QByteArray("number,new_number\n1,9\n") << QStringList{"2:error"}
        << "song files that the book does not list";
    // Song 1 is a CDG song, so a sheet that calls it MTV only warns.
    QTest::newRow("type differs: a warning")
        << QByteArray("number,type\n1,MTV\n") << QStringList{"2:warning"} << "is a CDG song";
    // A text is held to the song text rule where the sheet changes it.
    QTest::newRow("changed title the text rule refuses")
        << QByteArray("number,title\n1,\"Tab\tbed\"\n") << QStringList{"2:error"}
        << "the title 'Tab\\x09bed' holds a tab (U+0009)";
    // The BOM bytes inside the quoted field are part of the singer's text, and the text rule
    // refuses them.
    QTest::newRow("changed singer the text rule refuses")
        << QByteArray("number,singer\n2,\"\xef\xbb\xbfMark\"\n") << QStringList{"2:error"}
        << "begins with a byte order mark";
    // Numbers from 800000 up are the MIDI songs': no video song goes there,
    // as the import never puts one there; a CDG song may.
    QTest::newRow("video song into the MIDI range")
        << QByteArray("number,new_number\n4,800000\n") << QStringList{"2:error"}
        << "No. 800000 is above 799999";
    // Song 1 is a CDG song, so moving it to 800000 raises nothing.
    QTest::newRow("CDG song into the MIDI range")
        << QByteArray("number,new_number\n1,800000\n") << QStringList{} << "";
}

void TestCatalog::planRefusesWhatTheDiskForbids() {
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, problems);
    QFETCH(QString, message);
    SongDisk disk;
    QVERIFY(makeDisk(disk));
    const ChangePlan plan = planChanges(disk.db(), disk.root(), readChangeSheet(csv));
    QCOMPARE(problemKeys(plan.problems), problems);
    QVERIFY2(allText(plan.problems).contains(message), qPrintable(allText(plan.problems)));
    // Any error leaves the plan with no steps at all, not just without the faulty line.
    if (errorCount(plan.problems) > 0)
        QVERIFY(plan.steps.isEmpty());
}

// ---- Run ------------------------------------------------------------------------------

void TestCatalog::stoppedRunIsFinishedByARerun_data() {
    QTest::addColumn<bool>("grouped");
    QTest::newRow("one change at a time") << false;
    QTest::newRow("in groups") << true;
}

void TestCatalog::stoppedRunIsFinishedByARerun() {
    // A cycle of three and a retitle; stopped after every possible count of
    // changes (in groups: at the end of the group that reaches it), the
    // rerun of the same sheet ends in the same book.
    QFETCH(bool, grouped);
    const QByteArray csv = "number,new_number,title\n1,2,Song 1\n2,3,Song 2\n3,1,Song 3\n"
                           "4,,Fourth\n";
    // stopAfter runs from 0, a stop before any change, up to 5, a stop after all five changes.
    for (int stopAfter = 0; stopAfter <= 5; ++stopAfter) {
        SongDisk disk;
        QVERIFY(makeDisk(disk));
        const ChangeSheet sheet = readChangeSheet(csv);
        const ChangePlan plan = planChanges(disk.db(), disk.root(), sheet);
        QCOMPARE(plan.steps.size(), 5); // retitle, park, two moves, unpark
        FakeChanges changes(disk, -1, grouped);
        ChangeHooks hooks = changes.hooks();
        // done follows the last progress report. stopRequested compares it with stopAfter, so with
        // stopAfter 0 the run stops before its first change.
        int done = 0;
        hooks.progress = [&](int d, int total) {
            done = d;
            QCOMPARE(total, 5);
        };
        hooks.stopRequested = [&]() { return done >= stopAfter; };
        const RunOutcome first = runChanges({plan, sheet, disk.root()}, hooks);
        if (grouped) {
            // The retitle and the parking share the first group; each
            // later move names a number that the one before it named.
            QCOMPARE(changes.groupSizes.value(0), stopAfter > 0 ? 2 : 0);
            QVERIFY2(changes.repeated.isEmpty(), qPrintable(changes.repeated));
            // In groups a stop takes effect only at the end of a group, so stored may go past
            // stopAfter but never past the first group's two. For example, stopAfter 1 may store
            // 2.
            QVERIFY(first.summary.stored >= stopAfter &&
                    first.summary.stored <= qMax(stopAfter, 2));
        } else {
            QCOMPARE(first.summary.stored, std::int64_t(stopAfter));
        }
        // Fewer than five stored changes must mean Stopped, and all five must mean Completed.
        QCOMPARE(first.status,
                 first.summary.stored < 5 ? RunOutcome::Stopped : RunOutcome::Completed);

        // The rerun plans from the book and from whatever journal the first run left behind.
        const ChangePlan rest = planChanges(disk.db(), disk.root(), sheet);
        QVERIFY2(errorCount(rest.problems) == 0, qPrintable(allText(rest.problems)));
        const QStringList before = changes.calls;
        QCOMPARE(runChanges({rest, sheet, disk.root()}, changes.hooks()).status,
                 RunOutcome::Completed);
        // The rerun may make only the missing steps plus one more. After 2 stored, for example, at
        // most 4 new calls are allowed.
        QVERIFY2(changes.calls.size() - before.size() <= 5 - first.summary.stored + 1,
                 qPrintable(changes.calls.join(", ")));
        // In the result of the cycle, songs 1 and 2 each move up one number, song 3 wraps round to
        // 1, and song 4 is retitled.
        const QMap<int, QString> expected{{1, "Song 3"}, {2, "Song 1"}, {3, "Song 2"},
                                          {4, "Fourth"}, {5, "Song 5"}, {6, "Song 6"},
                                          {7, "Song 7"}};
        QCOMPARE(titles(disk), expected);
        // After the rerun nothing is left to plan.
        QVERIFY(planChanges(disk.db(), disk.root(), sheet).steps.isEmpty());
    }
}

void TestCatalog::failedChangeEndsTheRun_data() {
    QTest::addColumn<bool>("grouped");
    QTest::newRow("one change at a time") << false;
    QTest::newRow("in one group") << true;
}

void TestCatalog::failedChangeEndsTheRun() {
    QFETCH(bool, grouped);
    SongDisk disk;
    QVERIFY(makeDisk(disk));
    const ChangeSheet sheet = readChangeSheet("number,new_number\n1,10\n2,11\n3,12\n");
    const ChangePlan plan = planChanges(disk.db(), disk.root(), sheet);
    FakeChanges changes(disk, 1, grouped);
    const RunOutcome outcome = runChanges({plan, sheet, disk.root()}, changes.hooks());
    QCOMPARE(outcome.status, RunOutcome::Failed);
    // Here done is 2: the one stored move plus the one that failed.
    QCOMPARE(outcome.summary.stored, std::int64_t(1));
    QCOMPARE(outcome.summary.failed, std::int64_t(1));
    QCOMPARE(outcome.summary.done, std::int64_t(2));
    QCOMPARE(outcome.result, ChangeResult::MoveFailed);
    QCOMPARE(outcome.failedStep.line, 3);
    QCOMPARE(changes.calls.size(), 2); // nothing after the failure

    // In groups all three moves come as one group of 3, and the group stops at its failed second
    // move.
    QCOMPARE(changes.groupSizes, grouped ? QList<int>{3} : QList<int>{});

    // The failed move did not happen: the rerun does it and the rest.
    const ChangePlan rest = planChanges(disk.db(), disk.root(), sheet);
    QCOMPARE(rest.summary(), QStringLiteral("0 retitled, 2 renumbered, 1 unchanged"));
}

void TestCatalog::journalTailIsSettledByTheBook_data() {
    QTest::addColumn<int>("failOnCall");
    QTest::addColumn<bool>("rowsLate"); // the failed group's rows come with the next open
    QTest::addColumn<QString>("edit");  // what a crash did to the journal
    QTest::addColumn<QString>("summary");
    // failOnCall 2 fails the third call, which is the move 1→2 that forms the last of the three
    // groups.
    QTest::newRow("last group failed, as written") << 2 << false << ""
                                                   << "0 retitled, 1 renumbered, 2 unchanged";
    QTest::newRow("last group failed, its end lost") << 2 << false << "cut"
                                                     << "0 retitled, 1 renumbered, 2 unchanged";
    // With RowNotMoved the fake still moves the files and the row. The book already shows song 1
    // at 2, so the rerun has nothing to do.
    QTest::newRow("last group's rows finished by the next open")
        << 2 << true << ""
        << "0 retitled, 0 renumbered, 3 unchanged";
    // All three groups were made. Dropping the final done line leaves the book to show that the
    // third move happened.
    QTest::newRow("last group made, its end lost") << -1 << false << "cut"
                                                   << "0 retitled, 0 renumbered, 3 unchanged";
    // The journal is rewritten in the one-move form, with a "sheet" header and no done lines.
    QTest::newRow("journal of one move at a time") << -1 << false << "single"
                                                   << "0 retitled, 0 renumbered, 3 unchanged";
}

// A chain (3 to 10, 2 to 3, 1 to 2) runs as three groups. The journal says
// how many moves of each group were made; where a crash lost the last
// group's line, the book tells. A rerun then finds each song where it is.
void TestCatalog::journalTailIsSettledByTheBook() {
    QFETCH(int, failOnCall);
    QFETCH(bool, rowsLate);
    QFETCH(QString, edit);
    QFETCH(QString, summary);
    SongDisk disk;
    QVERIFY(makeDisk(disk));
    const ChangeSheet sheet = readChangeSheet("number,new_number\n3,10\n2,3\n1,2\n");
    FakeChanges changes(disk, failOnCall, true);
    if (rowsLate)
        changes.failWith = ChangeResult::RowNotMoved;
    // A run that completes removes its journal at its end; a kill just before
    // that leaves it as it was after the last group, kept here.
    ChangeHooks hooks = changes.hooks();
    QByteArray lastJournal;
    // Keeps the journal as it stands at the last progress report, before the completed run removes
    // it.
    hooks.progress = [&](int done, int total) {
        QFile file(journalPath(disk.root()));
        if (done == total && file.open(QIODevice::ReadOnly))
            lastJournal = file.readAll();
    };
    const RunOutcome first =
        runChanges({planChanges(disk.db(), disk.root(), sheet), sheet, disk.root()}, hooks);
    // The chain runs as three groups of one. Even with call 2 failing, the third group is still
    // handed over before it fails.
    QCOMPARE(changes.groupSizes, (QList<int>{1, 1, 1}));
    // A completed run has removed its journal, so the saved copy is written back as a kill before
    // removal would leave it.
    if (first.status == RunOutcome::Completed) {
        QVERIFY(!QFile::exists(journalPath(disk.root())));
        QFile left(journalPath(disk.root()));
        QVERIFY(!lastJournal.isEmpty() && left.open(QIODevice::WriteOnly) &&
                left.write(lastJournal) == lastJournal.size());
    }

    QFile journal(journalPath(disk.root()));
    QVERIFY(journal.open(QIODevice::ReadWrite));
    QList<QByteArray> lines = journal.readAll().split('\n');
    // The first line names the sheet by its digest.
    QCOMPARE(lines.value(0), "moves " + sheet.digest);
    // The line before the final empty one ends the last group. It reads "done 1" where the group
    // was made and "done 0" where it failed. Where RowNotMoved was reported, the group's own "move
    // 1 2" line is last, with no done after it.
    QCOMPARE(lines.value(lines.size() - 2), failOnCall < 0 ? QByteArray("done 1")
                                            : rowsLate     ? QByteArray("move 1 2")
                                                           : QByteArray("done 0"));
    // cut drops that final line, as a crash before it was written would.
    if (edit == "cut")
        lines.removeAt(lines.size() - 2);
    // single turns the journal into the one-move-at-a-time form: the header becomes "sheet" and
    // every done line is removed.
    if (edit == "single") {
        lines[0] = "sheet " + sheet.digest;
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QByteArray &l) { return l.startsWith("done"); }),
                    lines.end());
    }
    // Truncates, then writes the edited lines. The join keeps the empty last element, so the file
    // again ends with a newline.
    journal.resize(0);
    journal.write(lines.join('\n'));
    journal.close();

    const ChangePlan rest = planChanges(disk.db(), disk.root(), sheet);
    QVERIFY2(errorCount(rest.problems) == 0, qPrintable(allText(rest.problems)));
    QCOMPARE(rest.summary(), summary);
    // A fresh fake, so its counts start from 0 and no call fails.
    FakeChanges again(disk, -1, true);
    QCOMPARE(runChanges({rest, sheet, disk.root()}, again.hooks()).status, RunOutcome::Completed);
    const QMap<int, QString> expected{{2, "Song 1"}, {3, "Song 2"}, {4, "Song 4"}, {5, "Song 5"},
                                      {6, "Song 6"}, {7, "Song 7"}, {10, "Song 3"}};
    QCOMPARE(titles(disk), expected);
}

void TestCatalog::importSheetChecks() {
    QTemporaryDir dir;
    const QString base = dir.path();
    QVERIFY(writeFile(base + "/media/Clip.MP4", "video"));
    QVERIFY(writeFile(base + "/media/Duet-X.CDG", "graphics"));
    QVERIFY(writeFile(base + "/media/Duet-X.Mp3", "audio"));
    QVERIFY(writeFile(base + "/media/Alone-Y.cdg", "graphics"));
    QVERIFY(writeFile(base + "/media/notes.txt", "text"));
    const QByteArray csv = "number,title,singer,country,file\n"
                           "10,Clip,A,,media/clip.mp4\n"         // found in another case
                           "11,Duet,B,Korea,media\\Duet-X.CDG\n" // backslash, MP3 beside
                           "12,Alone,C,,media/Alone-Y.cdg\n"     // no MP3
                           "13,Gone,D,,media/gone.mp4\n"         // missing
                           "800000,Big,E,,media/Clip.MP4\n"      // outside 1..799999
                           "14,Text,F,,media/notes.txt\n"        // not media
                           "10,Again,G,," +
                           (base + "/media/Clip.MP4").toUtf8() + "\n"; // twice
    // base resolves the relative paths. 6 is the code given to a line with an empty country, as
    // the first kept line shows.
    const ImportSheet sheet = readImportSheet(csv, base, 6);
    QCOMPARE(problemKeys(sheet.problems),
             (QStringList{"4:error", "5:error", "6:error", "7:error", "8:error"}));
    const QString text = allText(sheet.problems);
    for (const char *part : {"no readable MP3", "gone.mp4 is not there",
                             "not a song number of "
                             "1..799999",
                             "not a video or CDG file",
                             "No. 10 is the number of "
                             "line 2 too"})
        QVERIFY2(text.contains(QLatin1String(part)), qPrintable(text));
    QCOMPARE(sheet.lines.size(), 2);
    // The source path takes the file's real name, Clip.MP4, rather than the sheet's clip.mp4.
    QCOMPARE(sheet.lines[0].sourcePath, base + "/media/Clip.MP4");
    QCOMPARE(sheet.lines[0].nationalCode, 6);
    QVERIFY(!sheet.lines[0].cdg);
    QVERIFY(sheet.lines[1].cdg);
    // Korea reads as code 0, not the fallback 6.
    QCOMPARE(sheet.lines[1].nationalCode, 0);

    SongDisk disk;
    QVERIFY(makeDisk(disk));
    QVERIFY(disk.placeFiles(11, 2)); // files without a row take a number too
    // Of the two kept lines only 11 is taken, by files without a row, so 10 counts as free.
    const QVector<TakenNumber> taken = takenImportNumbers(disk.db(), disk.root(), sheet);
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken[0].songNo, 11);
    QVERIFY(!taken[0].listed);
    // Song 3 has a row, so the taken entry names it as the occupant.
    QVERIFY(takenImportNumbers(disk.db(), disk.root(),
                               readImportSheet("number,title,file\n3,X,media/Clip.MP4\n", base, 12))
                .value(0)
                .occupant.contains("Song 3"));
    // A book another program holds cannot say a number is free.
    HeldBook held(disk);
    // While the book is held, both kept numbers, 10 and 11, come back as taken and listed.
    QVERIFY(held.held());
    const QVector<TakenNumber> unknown = takenImportNumbers(disk.db(), disk.root(), sheet);
    QCOMPARE(unknown.size(), 2);
    QVERIFY(unknown[0].listed && unknown[1].listed);
}

// Runs every slot of TestCatalog without a GUI application object.
QTEST_GUILESS_MAIN(TestCatalog)
#include "test_catalog.moc"
