// Song book page benchmark: a disk whose book holds many songs (mostly Latin
// titles, with Vietnamese, Korean, Chinese, Japanese and Thai ones among
// them, and their initials), the built zephra-hdd-cli writing the printable
// book (the baseline) and the page for phones from it with the same indexes,
// then the page in headless Chromium with the CPU slowed 4x. Prints the
// page's raw and gzipped size, the writing time against the PDF's, the time
// until the page's search field answers and the median and worst time of 50
// keystrokes until their results are drawn.
//
//   bench_songbook_html [songs]
//
// Default: 200000 songs. Targets: at most 4 MB gzipped, writing at most 1x
// the PDF's time, open within 1.5 s and keystrokes within 100 ms.
#include "db_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

const char *const kWords[] = {"Love",  "Heart",   "Night",   "Dream",  "Summer", "Rain",   "Blue",
                              "Dance", "Forever", "Tonight", "Crazy",  "Sweet",  "Lonely", "River",
                              "Fire",  "Moon",    "Angel",   "Baby",   "Home",   "Road",   "Đêm",
                              "Tình",  "Yêu",     "Mưa",     "Người",  "Xưa",    "Hạnh",   "Phúc",
                              "Nhớ",   "Em",      "사랑",    "눈물",   "하늘",   "별",     "月亮",
                              "爱情",  "朋友",    "さくら",  "なみだ", "ขอใจ",   "รัก"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

// The word initials a rebuild keeps: the first letter of each word, upper case.
QByteArray initials(const QByteArray &text) {
    QString out;
    for (const QString &word : QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out += word.at(0).toUpper();
    return out.toUtf8();
}

bool makeBook(const QString &dbPath, int count) {
    sqlite3 *db = nullptr;
    if (db_Open(dbPath.toUtf8().constData(), &db) != 0)
        return false;
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into ORV_SongData (songNo, Index_Title, Index_Singer, "
                       "National_Code, SongType, Title_Inisial, Singer_Inisial) "
                       "values (?1, ?2, ?3, ?4, '0012', ?5, ?6);",
                       -1, &st, nullptr);
    quint32 seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % 0xffffff);
    };
    static const char *const kCodes[] = {"0012", "0001", "0000", "0002", "0011", "0009"};
    for (int i = 0; i < count; ++i) {
        const auto word = [&]() {
            const int r = next() % (kWordCount + 60);
            return QByteArray(kWords[r < kWordCount ? r : r % 20]);
        };
        QByteArray title = word();
        for (int w = next() % 5; w > 0; --w)
            title += ' ' + word();
        const QByteArray singer = word() + ' ' + QByteArray::number(next() % 3000);
        const QByteArray ti = initials(title), si = initials(singer);
        sqlite3_bind_int(st, 1, 1 + i * (799998 / count));
        sqlite3_bind_text(st, 2, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, singer.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, kCodes[i % 6], -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, ti.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, si.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    db_Close(db);
    return true;
}

// Runs a program to its end; its exit status (-1 when it could not run),
// with the wall time and the standard output.
int runProgram(const QString &program, const QStringList &arguments, qint64 *ms,
               QByteArray *out = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(program, arguments);
    if (!p.waitForStarted(30000) || !p.waitForFinished(-1) ||
        p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (ms)
        *ms = clock.elapsed();
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitCode();
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int songs = argc > 1 ? std::atoi(argv[1]) : 200000;
    QTemporaryDir work(QDir::current().filePath(QStringLiteral("bench_songbook_html_XXXXXX")));
    // BENCH_KEEP=1 keeps the disk and the files for a closer look.
    work.setAutoRemove(!qEnvironmentVariableIsSet("BENCH_KEEP"));
    const QString cli = QStringLiteral(ZEPHRA_CLI_PATH);
    const QString disk = work.filePath(QStringLiteral("disk"));
    if (!QDir().mkpath(disk) || runProgram(cli, {QStringLiteral("prepare"), disk}, nullptr) != 0 ||
        !makeBook(disk + QStringLiteral("/KARAOKE/ZephraDevice.db"), songs)) {
        std::fprintf(stderr, "the disk could not be made\n");
        return 1;
    }

    const QStringList same{QStringLiteral("--by"),      QStringLiteral("title"),
                           QStringLiteral("--by"),      QStringLiteral("singer"),
                           QStringLiteral("--heading"), QStringLiteral("Benchmark Club")};
    const QString pdf = work.filePath(QStringLiteral("book.pdf"));
    const QString html = work.filePath(QStringLiteral("book.html"));
    qint64 pdfMs = 0, htmlMs = 0;
    if (runProgram(cli, QStringList{QStringLiteral("songbook"), disk, pdf} + same, &pdfMs) != 0 ||
        runProgram(cli, QStringList{QStringLiteral("songbook"), disk, html} + same, &htmlMs) != 0) {
        std::fprintf(stderr, "a songbook run failed\n");
        return 1;
    }
    QByteArray gzipped;
    runProgram(QStringLiteral("gzip"), {QStringLiteral("-9"), QStringLiteral("-c"), html}, nullptr,
               &gzipped);
    const double rawMB = QFileInfo(html).size() / 1048576.0, gzMB = gzipped.size() / 1048576.0;

    std::printf("%d songs: page %.2f MB raw, %.2f MB gzipped (target <= 4 MB: %s)\n", songs, rawMB,
                gzMB, gzMB <= 4.0 ? "met" : "missed");
    std::printf("writing: page %lld ms, PDF of the same book %lld ms: %.2fx (target <= 1x: %s)\n",
                htmlMs, pdfMs, double(htmlMs) / qMax<qint64>(1, pdfMs),
                htmlMs <= pdfMs ? "met" : "missed");

    QByteArray measured;
    if (runProgram(QStringLiteral("node"),
                   {QStringLiteral(ZEPHRA_BENCH_DIR "/webbook_browser.js"), html}, nullptr,
                   &measured) != 0) {
        std::fprintf(stderr, "the browser run failed\n");
        return 1;
    }
    const QJsonObject figures = QJsonDocument::fromJson(measured).object();
    std::vector<double> keys;
    for (const QJsonValue &v : figures.value(QStringLiteral("keystrokes")).toArray())
        keys.push_back(v.toDouble());
    if (keys.empty()) {
        std::fprintf(stderr, "the browser run measured nothing\n");
        return 1;
    }
    std::sort(keys.begin(), keys.end());
    const double ready = figures.value(QStringLiteral("readyMs")).toDouble();
    const double words = figures.value(QStringLiteral("wordsMs")).toDouble();
    const double median = keys[keys.size() / 2], worst = keys.back();
    std::printf("Chromium, CPU 4x slower: page open until the search field answers numbers "
                "%.0f ms (target <= 1500 ms: %s), words too %.0f ms\n",
                ready, ready <= 1500 ? "met" : "missed", words);
    std::printf("  %zu keystrokes until drawn: median %.1f ms, worst %.1f ms (target <= 100 ms: "
                "%s)\n",
                keys.size(), median, worst, worst <= 100 ? "met" : "missed");
    return 0;
}
