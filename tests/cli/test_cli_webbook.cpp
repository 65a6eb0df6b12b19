// The songbook command's page for phones and its QR codes, run as the built
// zephra-hdd-cli on a temporary disk: the format chosen by extension or
// option, the page self-contained with the book's texts as data only, the
// options reaching the page, the code on the cover and on the poster read
// back with zbarimg, and the usage errors of the new options.
#include "clidisk.h"
#include "clirun.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A song title that closes a script element and opens an img element with an onerror handler. The
// page test checks that it reaches the HTML only as data.
const char kInjection[] = "</script><img src=x onerror=alert(1)>";

// Returns the program's standard output, or an empty array if it cannot start, takes longer than
// 60 seconds or crashes. A normal exit with a nonzero code still returns its output.
QByteArray run(const QString &program, const QStringList &arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return QByteArray();
    return p.readAllStandardOutput();
}

// The QR codes zbarimg reads on one page of a PDF, one a line.
QString codesOnPage(const QString &pdf, int page, const QString &work) {
    // Renders only the chosen page at 110 dpi to prefix.png; -singlefile drops the page-number
    // suffix. zbarimg -q --raw then prints just the decoded data. The image is deleted afterwards,
    // so a later call whose render fails cannot read an old picture.
    const QString prefix = work + QStringLiteral("/page");
    run(QStringLiteral("pdftoppm"),
        {"-r", "110", "-png", "-singlefile", "-f", QString::number(page), "-l",
         QString::number(page), pdf, prefix});
    const QString text = QString::fromUtf8(
        run(QStringLiteral("zbarimg"), {"-q", "--raw", prefix + QStringLiteral(".png")}));
    QFile::remove(prefix + QStringLiteral(".png"));
    return text.trimmed();
}

// Page count from pdfinfo, or -1 when no "Pages:" line matches.
int pdfPages(const QString &pdf) {
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TestCliWebbook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void formatFromExtensionOrOption_data();
    void formatFromExtensionOrOption();
    void pageHoldsTextsAsDataOnly();
    void optionsReachThePage_data();
    void optionsReachThePage();
    void codeOnCoverAndPoster_data();
    void codeOnCoverAndPoster();

private:
    QTemporaryDir work_;
    CliDisk disk_;
};

// The disk gets three changes: song 5 gets the markup title and a singer containing "&", song 7
// gets Korean text with code '0000', and a new song 800123 is added. The option tests expect that
// new song on the page only with --midi.
void TestCliWebbook::initTestCase() {
    QVERIFY(QDir::setCurrent(work_.path()));
    QVERIFY2(disk_.make(), qPrintable(disk_.error()));
    QVERIFY(disk_.exec("update ORV_SongData set Index_Title = ?, Index_Singer = ? where songNo = ?",
                       {QString::fromUtf8(kInjection), QStringLiteral("Hacker & Co"), 5}));
    QVERIFY(disk_.exec("update ORV_SongData set Index_Title = ?, Index_Singer = ?, "
                       "National_Code = '0000' where songNo = ?",
                       {QString::fromUtf8("사랑해"), QString::fromUtf8("빅뱅"), 7}));
    QVERIFY(disk_.exec("insert into ORV_SongData (songNo, Index_Title, Index_Singer, "
                       "National_Code, SongType) values (?, ?, ?, '0001', '0001')",
                       {800123, QStringLiteral("Midi Tune"), QStringLiteral("Sequencer")}));
    disk_.close();
}

void TestCliWebbook::usageErrors_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("message");
    // 21 characters of address plus 1100 letters is over the 1024-byte limit that the message
    // names.
    const QString tooLong =
        QStringLiteral("https://club.example/") + QString(1100, QLatin1Char('a'));
    QTest::newRow("unknown format") << QStringList{"--format", "epub"} << "x.pdf"
                                    << "unknown format 'epub'; use pdf or html";
    QTest::newRow("url without scheme")
        << QStringList{"--url", "club.example/songs.html"} << "x.pdf"
        << "--url takes an http or https address";
    QTest::newRow("ftp url") << QStringList{"--url", "ftp://club.example/songs.html"} << "x.pdf"
                             << "--url takes an http or https address";
    QTest::newRow("url too long for a code") << QStringList{"--url", tooLong} << "x.pdf"
                                             << "of at most 1024 bytes";
    QTest::newRow("poster without url") << QStringList{"--poster"} << "x.pdf"
                                        << "--poster needs --url, the address the code leads to";
    QTest::newRow("poster as html")
        << QStringList{"--poster", "--url", "https://club.example/"} << "x.html"
        << "--poster writes a PDF; give OUT.pdf";
}

void TestCliWebbook::usageErrors() {
    QFETCH(QStringList, options);
    QFETCH(QString, out);
    QFETCH(QString, message);
    const QString path = work_.path() + QLatin1Char('/') + out;
    const CliRun result = runCli(QStringList{"songbook", disk_.root(), path} + options);
    QCOMPARE(result.status, 2);
    QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
    // No output file is written for any rejected option.
    QVERIFY(!QFileInfo::exists(path));
}

void TestCliWebbook::formatFromExtensionOrOption_data() {
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("html");
    // Extensions match without regard to case, --format wins over the extension either way, and a
    // name with no extension gives a PDF.
    QTest::newRow(".html") << "a.html" << QStringList() << true;
    QTest::newRow(".HTM") << "b.HTM" << QStringList() << true;
    QTest::newRow("--format html on another name")
        << "c.txt" << QStringList{"--format", "html"} << true;
    QTest::newRow("--format pdf on .html") << "d.html" << QStringList{"--format", "PDF"} << false;
    QTest::newRow("no extension") << "e" << QStringList() << false;
}

void TestCliWebbook::formatFromExtensionOrOption() {
    QFETCH(QString, out);
    QFETCH(QStringList, options);
    QFETCH(bool, html);
    const QString path = work_.path() + QLatin1Char('/') + out;
    const CliRun result = runCli(QStringList{"songbook", disk_.root(), path} + options);
    QCOMPARE(result.status, 0);
    const QByteArray bytes = readFile(path);
    if (html) {
        QVERIFY(bytes.startsWith("<!DOCTYPE html>"));
        // For HTML, the summary names the path and the file's exact size in bytes. It counts 2
        // songs, because the MIDI song is left out without --midi.
        QCOMPARE(QString::fromUtf8(result.out),
                 QStringLiteral("2 songs written to %1 (%2 bytes)\n").arg(path).arg(bytes.size()));
    } else {
        QVERIFY(bytes.startsWith("%PDF-"));
    }
}

void TestCliWebbook::pageHoldsTextsAsDataOnly() {
    const QString path = work_.path() + QStringLiteral("/page.html");
    QCOMPARE(runCli({"songbook", disk_.root(), path, "--heading", "<b>Club</b>"}).status, 0);
    const QString page = QString::fromUtf8(readFile(path));
    // The title's markup lies in the data with a stand-in for each "<" that
    // the data names, never as markup.
    QVERIFY(!page.contains(QStringLiteral("<img")));
    // Captures the single character that the data names under "lt", then expects the markup title
    // with each "<" replaced by that character.
    const QRegularExpressionMatch standIn =
        QRegularExpression(QStringLiteral("\"lt\":\"(.)\"")).match(page);
    QVERIFY(standIn.hasMatch());
    QVERIFY(page.contains(
        QStringLiteral("%1/script>%1img src=x onerror=alert(1)>").arg(standIn.captured(1))));
    // The "&" in the singer stays as it is inside the data.
    QVERIFY(page.contains(QStringLiteral("Hacker & Co")));
    // In the title element, the heading's markup is written as entities.
    QVERIFY(page.contains(QStringLiteral("<title>&lt;b&gt;Club&lt;/b&gt;</title>")));
    // Self-contained: outside the data nothing links, loads or imports from
    // elsewhere.
    QString code = page;
    // Removes the JSON data block and the text/plain column blocks. The [^<]* pattern only matches
    // blocks with no "<" inside, which the replacement above makes possible, so a raw "<" in the
    // data would leave the block in place and fail the counts.
    code.remove(QRegularExpression(
        QStringLiteral("<script type=\"application/json\" id=\"book-data\">[^<]*</script>")));
    code.remove(QRegularExpression(
        QStringLiteral("<script type=\"text/plain\" data-column=\"\\w+\">[^<]*</script>")));
    // The page's own script, and the call that reads the initials.
    QCOMPARE(code.count(QStringLiteral("<script")), 2);
    QCOMPARE(code.count(QStringLiteral("</script>")), 2);
    QVERIFY(code.contains(QStringLiteral("<script>bookInitialsRead()</script>")));
    // None of these forms may remain outside the data: an attribute naming a resource, a CSS url(,
    // @import, fetch, XMLHttpRequest or an http or https address.
    for (const char *pattern : {"\\b(src|href|action|srcset)\\s*=", "url\\(", "@import",
                                "\\bfetch\\(", "XMLHttpRequest", "https?://"})
        QVERIFY2(!code.contains(QRegularExpression(QString::fromLatin1(pattern))), pattern);
}

void TestCliWebbook::optionsReachThePage_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // By default the heading is "Song Book", the lists are title and singer, and the MIDI song is
    // left out.
    QTest::newRow("default") << QStringList()
                             << QStringList{"\"Song Book\"", "사랑해",
                                            "\"lists\":[\"title\",\"singer\"]"}
                             << QStringList{"Midi Tune"};
    // --country Korea drops song 5, whose singer is "Hacker & Co", and --by singer leaves one
    // list.
    QTest::newRow("one country, by singer, MIDI")
        << QStringList{"--country", "Korea", "--by", "singer", "--midi", "--heading", "Lotus"}
        << QStringList{"\"Lotus\"", "사랑해", "\"lists\":[\"singer\"]"}
        << QStringList{"Hacker", "Midi Tune"};
    QTest::newRow("MIDI") << QStringList{"--midi"} << QStringList{"Midi Tune"} << QStringList();
}

void TestCliWebbook::optionsReachThePage() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QString path = work_.path() + QStringLiteral("/options.html");
    QCOMPARE(runCli(QStringList{"songbook", disk_.root(), path} + options).status, 0);
    const QString page = QString::fromUtf8(readFile(path));
    for (const QString &text : present)
        QVERIFY2(page.contains(text), qPrintable(text));
    for (const QString &text : absent)
        QVERIFY2(!page.contains(text), qPrintable(text));
}

void TestCliWebbook::codeOnCoverAndPoster_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("words");
    // The query string with "&" has to come back unchanged from both the QR code and the printed
    // text.
    const QString url = QStringLiteral("https://club-lotus.example/songs.html?table=7&lang=vi");
    // Cover case: three pages, the code on the cover.
    QTest::newRow("cover") << QStringList{"--url", url} << url << 3
                           << "The song book on your phone: scan the code";
    // A poster is a single page, headed by the given text.
    QTest::newRow("poster") << QStringList{"--url", url, "--poster", "--heading", "Lotus"} << url
                            << 1 << "Find your song: scan me";
    const QString shortUrl = QStringLiteral("http://10.0.0.2/b.html");
    QTest::newRow("poster, short address, letter paper")
        << QStringList{"--poster", "--url", shortUrl, "--paper", "letter"} << shortUrl << 1
        << "Find your song: scan me";
}

void TestCliWebbook::codeOnCoverAndPoster() {
    QFETCH(QStringList, options);
    QFETCH(QString, url);
    QFETCH(int, pages);
    QFETCH(QString, words);
    const QString path = work_.path() + QStringLiteral("/coded.pdf");
    QCOMPARE(runCli(QStringList{"songbook", disk_.root(), path} + options).status, 0);
    QCOMPARE(pdfPages(path), pages);
    // The first page's code must decode to exactly the address given with --url.
    QCOMPARE(codesOnPage(path, 1, work_.path()), url);
    const QString text = QString::fromUtf8(run(QStringLiteral("pdftotext"), {path, "-"}));
    QVERIFY2(text.simplified().contains(words), qPrintable(text));
    // The address is also printed as text beside the code.
    QVERIFY2(text.simplified().contains(url), qPrintable(text));
    if (pages > 1) // the code is the cover's only
        QCOMPARE(codesOnPage(path, 2, work_.path()), QString());
}

QTEST_GUILESS_MAIN(TestCliWebbook)
#include "test_cli_webbook.moc"
