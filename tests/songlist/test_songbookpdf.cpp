// The printable song book written from a real encrypted book and read back
// with the poppler tools (pdfinfo, pdftotext, pdffonts, pdftoppm): pages and
// paper, every song once per index in collation order, the singer groups,
// the cover, the running header, the country filter, embedded fonts for
// every script, a rendered page, and the failures that must leave no file.
#include "filesizelimit.h"
#include "songbookpdf.h"
#include "songdisk.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Runs a poppler tool; the standard output, or a null array when it failed.
QByteArray tool(const QString &program, const QStringList &arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000) ||
        p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// The pages of a PDF as pdftotext -layout lays them out.
QStringList pageTexts(const QString &pdf) {
    QStringList pages =
        QString::fromUtf8(tool("pdftotext", {"-layout", pdf, "-"})).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// A page's lines without the running header (its first line) and the page
// number (its last).
QStringList bodyLines(const QString &page) {
    QStringList lines = page.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() >= 2) {
        lines.removeFirst();
        lines.removeLast();
    }
    return lines;
}

// The pages of one index: those whose running header names it (the cover,
// page 1, lists every index and is left out).
QStringList indexPages(const QStringList &pages, const QString &name) {
    QStringList out;
    for (int i = 1; i < pages.size(); ++i) {
        const QString header = pages[i].trimmed().section(QLatin1Char('\n'), 0, 0);
        if (header.contains(name))
            out << pages[i];
    }
    return out;
}

// The song numbers (four digits and more) of an index's entries as pdftotext
// reads them: line by line across the columns, so in order only where the
// entries fit in one column.
QVector<int> numbersOf(const QStringList &pages) {
    static const QRegularExpression number(QStringLiteral("(?<![\\d.])\\d{4,6}(?![\\d.])"));
    QVector<int> out;
    for (const QString &page : pages) {
        for (const QString &line : bodyLines(page)) {
            auto it = number.globalMatch(line);
            while (it.hasNext())
                out << it.next().captured().toInt();
        }
    }
    return out;
}

QString pdfInfo(const QString &pdf, const QString &field) {
    const QString info = QString::fromUtf8(tool("pdfinfo", {pdf}));
    for (const QString &line : info.split(QLatin1Char('\n')))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    return QString();
}

// Songs first..first+count-1 titled "Song n" by one of seven singers, in
// one transaction.
bool addNumbered(SongDisk &disk, int first, int count, const QString &title = "Song %1") {
    bool ok = sqlite3_exec(disk.db(), "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < count; ++i)
        ok = disk.addRow(first + i, "0012", title.arg(i), QStringLiteral("Singer %1").arg(i % 7));
    return sqlite3_exec(disk.db(), "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// The songs of the small book: Latin with and without accents, Vietnamese,
// Korean, Thai, Chinese, Japanese, a title starting with digits, a long one;
// texts with the spaces around them that names split from files keep.
const QString kLongTitle =
    QStringLiteral("Long title that runs on and on over several lines of its column "
                   "Supercalifragilisticexpialidociousandthensomemoreletterswithoutanybreak "
                   "end");
bool addSmallBook(SongDisk &disk) {
    struct Row {
        int songNo;
        const char *title, *singer, *country;
    };
    const Row rows[] = {
        {1001, "Đi Về", "Mỹ Tâm", "0001"},
        {1002, "Di Ve", "Đan Trường", "0001"},
        {1003, "élan", "Zed", "0012"},
        {1004, "Elan", "Adele", "0012"},
        {1005, "apple ", " Adele", "0012"},
        {1006, "Zebra", "Mỹ Tâm", "0001"},
        {1007, "123 Go", "Adele", "0012"},
        {1008, "사랑해", "빅뱅", "0000"},
        {1009, "ขอใจเธอแลกเบอร์โทร", "หญิงลี", "0009"},
        {1010, "月亮代表我的心", "邓丽君", "0002"},
        {1011, "さくら", "森山直太朗", "0011"},
        {1012, "Hạnh Phúc", "Mỹ Tâm", "0001"},
        {800001, "Bolero", "Orchestra", "0006"},
    };
    for (const Row &r : rows)
        if (!disk.addRow(r.songNo, "0012", QString::fromUtf8(r.title), QString::fromUtf8(r.singer),
                         r.country))
            return false;
    return disk.addRow(1013, "0012", kLongTitle, "Adele", "0012");
}

SongBookOptions englishOptions() {
    SongBookOptions options;
    options.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    options.date = QDate(2026, 3, 14);
    return options;
}

} // namespace

class TestSongBookPdf : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void headings_data();
    void headings();
    void defaultPaper_data();
    void defaultPaper();
    void indexesInCollationOrder();
    void singerIndexGroupsTitles();
    void coverAndCountryFilter_data();
    void coverAndCountryFilter();
    void paperAndColumns_data();
    void paperAndColumns();
    void runningHeaderAndPageNumbers();
    void longTextsStayInTheirColumn();
    void everyScriptHasRealGlyphs();
    void renderedPageIsNotBlank();
    void failuresLeaveNoFile_data();
    void failuresLeaveNoFile();

private:
    QTemporaryDir out_;
};

void TestSongBookPdf::initTestCase() {
    for (const char *program : {"pdfinfo", "pdftotext", "pdffonts", "pdftoppm"})
        QVERIFY2(!QStandardPaths::findExecutable(program).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing: run scripts/install-deps.sh")
                                .arg(QLatin1String(program))));
}

void TestSongBookPdf::headings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("heading");
    QTest::newRow("latin") << "apple"
                           << "A";
    QTest::newRow("accented capital") << "Élan"
                                      << "E";
    QTest::newRow("vietnamese d with stroke") << "đi về"
                                              << "D";
    QTest::newRow("full-width latin") << "ｂｌｕｅ"
                                      << "B";
    QTest::newRow("digits") << "123 Go"
                            << "#";
    QTest::newRow("symbol") << "(Love)"
                            << "#";
    QTest::newRow("empty") << ""
                           << "#";
    QTest::newRow("hangul: leading consonant") << "사랑해"
                                               << "ㅅ";
    QTest::newRow("hangul: double consonant") << "까치"
                                              << "ㄲ";
    QTest::newRow("thai consonant") << "ขอใจ"
                                    << "ข";
    QTest::newRow("thai leading vowel") << "ไม่รัก"
                                        << "ม";
    QTest::newRow("katakana as hiragana") << "サクラ"
                                          << "さ";
    QTest::newRow("voiced kana") << "がっこう"
                                 << "か";
    QTest::newRow("han") << "月亮"
                         << "月";
    QTest::newRow("cyrillic") << "катюша"
                              << "К";
}

void TestSongBookPdf::headings() {
    QFETCH(QString, text);
    QFETCH(QString, heading);
    QCOMPARE(songbookpdf_Heading(text), heading);
}

void TestSongBookPdf::defaultPaper_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("paper");
    QTest::newRow("United States")
        << QLocale(QLocale::English, QLocale::UnitedStates) << int(QPageSize::Letter);
    QTest::newRow("Canada") << QLocale(QLocale::French, QLocale::Canada) << int(QPageSize::Letter);
    QTest::newRow("Vietnam") << QLocale(QLocale::Vietnamese, QLocale::Vietnam)
                             << int(QPageSize::A4);
    QTest::newRow("United Kingdom")
        << QLocale(QLocale::English, QLocale::UnitedKingdom) << int(QPageSize::A4);
    QTest::newRow("C locale") << QLocale::c() << int(QPageSize::A4);
}

void TestSongBookPdf::defaultPaper() {
    QFETCH(QLocale, locale);
    QFETCH(int, paper);
    QCOMPARE(int(songbookpdf_DefaultPaper(locale)), paper);
}

void TestSongBookPdf::indexesInCollationOrder() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(addSmallBook(disk));
    const QString pdf = out_.filePath("order.pdf");
    SongBookOptions options = englishOptions();
    options.indexes = {SongBookIndex::Title, SongBookIndex::Number};
    const SongBookResult r = songbookpdf_Write(disk.db(), pdf, options);
    QCOMPARE(r.status, SongBookResult::Written);
    QCOMPARE(r.songs, qint64(13));
    QCOMPARE(r.pages, 3);
    // Every entry of both indexes placed and in the file.
    QCOMPARE(r.summary.done, std::int64_t(26));
    QCOMPARE(r.summary.stored, std::int64_t(26));
    QCOMPARE(r.summary.failed, std::int64_t(0));
    QVERIFY(!r.summary.stopped);

    const QStringList pages = pageTexts(pdf);
    QCOMPARE(pages.size(), 3);
    // Case and accents are ignored at the first level, ties go by number:
    // "Đi Về" (1001) sorts with "Di Ve" (1002), "élan" (1003) with "Elan"
    // (1004). Latin first, then the other scripts, then digits and symbols.
    const QVector<int> byTitle{1005, 1001, 1002, 1003, 1004, 1012, 1013,
                               1006, 1009, 1008, 1011, 1010, 1007};
    QCOMPARE(numbersOf(indexPages(pages, "Songs by Title")), byTitle);
    const QVector<int> byNumber{1001, 1002, 1003, 1004, 1005, 1006, 1007,
                                1008, 1009, 1010, 1011, 1012, 1013};
    QCOMPARE(numbersOf(indexPages(pages, "Songs by Number")), byNumber);
    // The letter headings of the title index, each on its own line.
    QStringList headings;
    for (const QString &line : bodyLines(indexPages(pages, "Songs by Title").first()))
        if (line.trimmed().size() == 1)
            headings << line.trimmed();
    QCOMPARE(headings, QString::fromUtf8("A D E H L Z ข ㅅ さ 月 #").split(' '));
}

void TestSongBookPdf::singerIndexGroupsTitles() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(addSmallBook(disk));
    const QString pdf = out_.filePath("singers.pdf");
    SongBookOptions options = englishOptions();
    options.indexes = {SongBookIndex::Singer};
    QCOMPARE(songbookpdf_Write(disk.db(), pdf, options).status, SongBookResult::Written);

    const QStringList pages = indexPages(pageTexts(pdf), "Songs by Singer");
    QCOMPARE(pages.size(), 1);
    // Each singer's name once on a line of its own, its titles under it in
    // title order; the singers in collation order ("Đan" with the D's).
    QStringList groups;
    QMap<QString, QVector<int>> titles;
    QString current;
    static const QRegularExpression entry(QStringLiteral("^\\s*(\\d{4,6})\\s"));
    for (const QString &line : bodyLines(pages.first())) {
        const QString text = line.trimmed();
        if (text.isEmpty() || text.size() == 1 || text == "Songs by Singer")
            continue; // a letter heading, the index's name
        const QRegularExpressionMatch m = entry.match(line);
        if (m.hasMatch())
            titles[current] << m.captured(1).toInt();
        else if (!line.startsWith(QLatin1Char(' '))) // not a title's wrapped line
            groups << (current = text);
    }
    QCOMPARE(groups.join('|'),
             QString::fromUtf8("Adele|Đan Trường|Mỹ Tâm|Zed|หญิงลี|빅뱅|森山直太朗|邓丽君"));
    QCOMPARE(titles.value("Adele"), (QVector<int>{1005, 1004, 1013, 1007}));
    QCOMPARE(titles.value(QString::fromUtf8("Mỹ Tâm")), (QVector<int>{1001, 1012, 1006}));
    QCOMPARE(numbersOf(pages).size(), 13);
}

void TestSongBookPdf::coverAndCountryFilter_data() {
    QTest::addColumn<int>("country");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("countLine");
    QTest::addColumn<QVector<int>>("numbers");
    QTest::newRow("whole book") << int(songbook::kAllCountries) << "Club Lotus"
                                << "13 songs"
                                << QVector<int>{1001, 1002, 1003, 1004, 1005, 1006, 1007,
                                                1008, 1009, 1010, 1011, 1012, 1013};
    QTest::newRow("Vietnam") << 1 << "Quán Hát"
                             << "4 songs" << QVector<int>{1001, 1002, 1006, 1012};
    QTest::newRow("Thai") << 9 << ""
                          << "1 song" << QVector<int>{1009};
    QTest::newRow("a country without songs") << 6 << ""
                                             << "0 songs" << QVector<int>{};
}

void TestSongBookPdf::coverAndCountryFilter() {
    QFETCH(int, country);
    QFETCH(QString, heading);
    QFETCH(QString, countLine);
    QFETCH(QVector<int>, numbers);
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(addSmallBook(disk));
    const QString pdf = out_.filePath("filtered.pdf");
    SongBookOptions options = englishOptions();
    options.filter.nationalCode = country;
    options.heading = heading;
    options.indexes = {SongBookIndex::Number, SongBookIndex::Title};
    QCOMPARE(songbookpdf_Write(disk.db(), pdf, options).status, SongBookResult::Written);

    const QStringList pages = pageTexts(pdf);
    QVERIFY(pages.size() >= 3);
    const QString cover = pages.first();
    QVERIFY2(cover.contains(heading.isEmpty() ? QStringLiteral("Song Book") : heading),
             qPrintable(cover));
    QVERIFY2(cover.contains(countLine), qPrintable(cover));
    QVERIFY2(cover.contains("14 March 2026"), qPrintable(cover));
    QVERIFY(cover.indexOf("Songs by Number") < cover.indexOf("Songs by Title"));
    if (!heading.isEmpty())
        QVERIFY2(pages[1].section('\n', 0, 0).contains(heading), qPrintable(pages[1]));

    QVector<int> sorted = numbersOf(indexPages(pages, "Songs by Number"));
    QCOMPARE(sorted, numbers);
    sorted = numbersOf(indexPages(pages, "Songs by Title"));
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(sorted, numbers);
    if (numbers.isEmpty())
        QVERIFY(pages[1].contains("No songs."));
}

void TestSongBookPdf::paperAndColumns_data() {
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("size");
    QTest::newRow("A4, 3 columns") << int(QPageSize::A4) << 3 << "595 x 842 pts (A4)";
    QTest::newRow("letter, 2 columns") << int(QPageSize::Letter) << 2 << "612 x 792 pts (letter)";
    QTest::newRow("A4, 1 column") << int(QPageSize::A4) << 1 << "595 x 842 pts (A4)";
}

void TestSongBookPdf::paperAndColumns() {
    QFETCH(int, paper);
    QFETCH(int, columns);
    QFETCH(QString, size);
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(addNumbered(disk, 2000, 600));
    const QString pdf = out_.filePath("paper.pdf");
    SongBookOptions options = englishOptions();
    options.paper = QPageSize::PageSizeId(paper);
    options.columns = columns;
    options.indexes = {SongBookIndex::Number};
    const SongBookResult r = songbookpdf_Write(disk.db(), pdf, options);
    QCOMPARE(r.status, SongBookResult::Written);
    QCOMPARE(pdfInfo(pdf, "Page size"), size);
    QCOMPARE(pdfInfo(pdf, "Pages").toInt(), r.pages);
    // One column holds the same number of entries whatever the count of
    // columns, so pages shrink as columns grow.
    const int perColumn = 600 / (r.pages - 1) / columns;
    QVERIFY2(perColumn >= 50 && perColumn <= 90, qPrintable(QString::number(r.pages)));
    QVector<int> all = numbersOf(indexPages(pageTexts(pdf), "Songs by Number"));
    std::sort(all.begin(), all.end());
    QVector<int> expected;
    for (int i = 0; i < 600; ++i)
        expected << 2000 + i;
    QCOMPARE(all, expected);
}

void TestSongBookPdf::runningHeaderAndPageNumbers() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(addNumbered(disk, 2000, 600));
    const QString pdf = out_.filePath("header.pdf");
    SongBookOptions options = englishOptions();
    options.heading = QStringLiteral("Club Lotus");
    options.indexes = {SongBookIndex::Number, SongBookIndex::Title};
    QCOMPARE(songbookpdf_Write(disk.db(), pdf, options).status, SongBookResult::Written);
    const QStringList pages = pageTexts(pdf);
    QVERIFY(pages.size() >= 5);

    static const QRegularExpression guide(QStringLiteral("(\\S+ ?\\S*) \u2013 (\\S+ ?\\S*)\\s*$"));
    int numberPages = 0;
    for (int i = 1; i < pages.size(); ++i) {
        const QStringList lines = pages[i].trimmed().split('\n');
        const QString header = lines.first();
        QVERIFY2(header.contains("Club Lotus"), qPrintable(header));
        // The page number in the footer.
        QCOMPARE(lines.last().trimmed(), QString::number(i + 1));
        const QRegularExpressionMatch m = guide.match(header);
        QVERIFY2(m.hasMatch(), qPrintable(header));
        if (header.contains("Songs by Number")) {
            // The guide words are the page's first and last entry.
            const QVector<int> numbers = numbersOf({pages[i]});
            QCOMPARE(m.captured(1).toInt(), *std::min_element(numbers.begin(), numbers.end()));
            QCOMPARE(m.captured(2).toInt(), *std::max_element(numbers.begin(), numbers.end()));
            ++numberPages;
        } else {
            QVERIFY2(m.captured(1).startsWith("Song "), qPrintable(header));
        }
    }
    QVERIFY(numberPages >= 2);
}

void TestSongBookPdf::longTextsStayInTheirColumn() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(addSmallBook(disk));
    QVERIFY(addNumbered(disk, 3000, 300, kLongTitle + "%1")); // fills more than a column
    const QString pdf = out_.filePath("long.pdf");
    SongBookOptions options = englishOptions();
    options.indexes = {SongBookIndex::Title};
    QCOMPARE(songbookpdf_Write(disk.db(), pdf, options).status, SongBookResult::Written);

    // Every word of the columns lies within one column (A4, 36 pt margins,
    // 14 pt gutters, 3 columns); the header and footer span the page.
    QString boxes = QString::fromUtf8(tool("pdftotext", {"-bbox", pdf, "-"}));
    boxes = boxes.mid(boxes.indexOf("<page", boxes.indexOf("<page") + 1)); // not the cover
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    const double width = (595.276 - 72 - 28) / 3;
    int checked = 0;
    auto it = word.globalMatch(boxes);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
        if (y0 < 50 || y1 > 841.89 - 44)
            continue;
        bool inside = false;
        for (int c = 0; c < 3; ++c) {
            const double left = 36 + c * (width + 14);
            inside = inside || (x0 >= left - 0.5 && x1 <= left + width + 0.5);
        }
        QVERIFY2(inside,
                 qPrintable(QStringLiteral("'%1' at %2..%3").arg(m.captured(5)).arg(x0).arg(x1)));
        ++checked;
    }
    QVERIFY(checked > 1000);
}

void TestSongBookPdf::everyScriptHasRealGlyphs() {
    // Fonts for these scripts come from scripts/install-deps.sh.
    for (QFontDatabase::WritingSystem system :
         {QFontDatabase::Vietnamese, QFontDatabase::Korean, QFontDatabase::Thai,
          QFontDatabase::SimplifiedChinese, QFontDatabase::Japanese})
        QVERIFY2(!QFontDatabase().families(system).isEmpty(),
                 qPrintable(QStringLiteral("no font for %1: run scripts/install-deps.sh")
                                .arg(QFontDatabase::writingSystemName(system))));
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(addSmallBook(disk));
    const QString pdf = out_.filePath("scripts.pdf");
    SongBookOptions options = englishOptions();
    options.indexes = {SongBookIndex::Title};
    QCOMPARE(songbookpdf_Write(disk.db(), pdf, options).status, SongBookResult::Written);

    // A glyph the fonts lack would come back as no character or another one.
    // The Thai font draws some marks with shifted variants that carry the
    // private-use codes of the legacy Thai layout: those are read back as
    // the marks they stand for.
    QString text = QString::fromUtf8(tool("pdftotext", {pdf, "-"}));
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xf705 && u <= 0xf717 && u != 0xf70f && (u < 0xf710 || u > 0xf712))
            c = QChar(char16_t(0x0e48 + (u - 0xf705) % 5)); // tone marks and thanthakhat
        else if (u >= 0xf718 && u <= 0xf71a)
            c = QChar(char16_t(0x0e38 + u - 0xf718)); // vowels below
        else if (u >= 0xf701 && u <= 0xf704)
            c = QChar(char16_t(0x0e34 + u - 0xf701)); // vowels above
        else if (u == 0xf710)
            c = QChar(char16_t(0x0e31));
    }
    for (const char *sample : {"Đi Về", "Mỹ Tâm", "Hạnh Phúc", "사랑해", "빅뱅",
                               "ขอใจเธอแลกเบอร์โทร", "หญิงลี", "月亮代表我的心", "さくら"})
        QVERIFY2(text.contains(QString::fromUtf8(sample)), sample);

    // Every font is embedded; the Latin, CJK and Thai texts need at least
    // three of them.
    const QStringList fonts = QString::fromUtf8(tool("pdffonts", {pdf})).split('\n');
    int embedded = 0;
    for (const QString &line : fonts.mid(2)) {
        if (line.trimmed().isEmpty())
            continue;
        const QStringList columns = line.split(' ', Qt::SkipEmptyParts);
        QVERIFY2(columns.size() >= 7, qPrintable(line));
        QVERIFY2(columns[columns.size() - 5] == "yes", qPrintable(line)); // emb
        ++embedded;
    }
    QVERIFY2(embedded >= 3, qPrintable(fonts.join('\n')));
}

void TestSongBookPdf::renderedPageIsNotBlank() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(addSmallBook(disk));
    const QString pdf = out_.filePath("render.pdf");
    QCOMPARE(songbookpdf_Write(disk.db(), pdf, englishOptions()).status, SongBookResult::Written);
    const QString prefix = out_.filePath("page");
    QVERIFY(
        !tool("pdftoppm", {"-r", "40", "-f", "2", "-l", "2", "-png", "-singlefile", pdf, prefix})
             .isNull());
    const QImage image(prefix + ".png");
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), 331); // A4 at 40 dpi
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    QVERIFY2(dark > image.width() * image.height() / 200, qPrintable(QString::number(dark)));
}

void TestSongBookPdf::failuresLeaveNoFile_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("status");
    QTest::newRow("folder missing") << "folder" << int(SongBookResult::OpenFailed);
    QTest::newRow("stopped") << "stop" << int(SongBookResult::Stopped);
    QTest::newRow("disk full") << "full" << int(SongBookResult::WriteFailed);
    QTest::newRow("no song table") << "table" << int(SongBookResult::QueryFailed);
}

void TestSongBookPdf::failuresLeaveNoFile() {
    QFETCH(QString, failure);
    QFETCH(int, status);
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(addNumbered(disk, 2000, 600));
    QTemporaryDir dir;
    QString pdf = dir.filePath("book.pdf");
    QVERIFY(writeFile(pdf, "the earlier book"));
    RunHooks hooks;
    int reports = 0;
    hooks.progress = [&](int, int) { ++reports; };
    if (failure == "folder")
        pdf = dir.filePath("missing/book.pdf");
    if (failure == "stop")
        hooks.stopRequested = [&] { return reports >= 2; };
    if (failure == "table")
        QVERIFY(sqlite3_exec(disk.db(), "drop table ORV_SongData;", nullptr, nullptr, nullptr) ==
                SQLITE_OK);
    SongBookResult r;
    {
        FileSizeLimit limit(failure == "full" ? 20000 : RLIM_INFINITY);
        QVERIFY(limit.active());
        r = songbookpdf_Write(disk.db(), pdf, englishOptions(), hooks);
    }
    QCOMPARE(int(r.status), status);
    // Nothing counts as stored; a file that could not be made fails every
    // entry of both indexes; a stop says so.
    QCOMPARE(r.summary.stored, std::int64_t(0));
    QCOMPARE(r.summary.failed, std::int64_t(failure == "folder" || failure == "full" ? 1200 : 0));
    QCOMPARE(r.summary.stopped, failure == "stop");
    if (failure == "stop")
        QVERIFY(r.summary.done > 0 && r.summary.done < 1200);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList{"book.pdf"});
    QCOMPARE(readFile(dir.filePath("book.pdf")), QByteArray("the earlier book"));
}

QTEST_MAIN(TestSongBookPdf)
#include "test_songbookpdf.moc"
