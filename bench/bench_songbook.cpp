// Song book benchmark: an encrypted book of many songs (default 200,000),
// opened through the store as the program opens it; the page and count
// statements of the song list for the first page, a middle page and a title
// filter, each beside the same two statements run by the sqlcipher shell on
// the same file in the same run, with the page cache the program gives the
// book. Times are the best of several warm runs.
//
//   bench_songbook [songs] [--dir <folder>]
#include "db_store.h"
#include "songbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kRuns = 5;
const char kShell[] = "sqlcipher";

const char *const kWords[] = {"Love",  "Night", "Rain", "Heart", "Dream", "River", "Smile",
                              "Light", "Fire",  "Road", "Star",  "Home",  "Blue",  "Song"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

bool exec(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void bind(sqlite3_stmt *stmt, int index, const QByteArray &text) {
    sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
}

// Songs 1..count with the columns an import fills.
bool fillBook(sqlite3 *db, int count) {
    if (!exec(db, "BEGIN"))
        return false;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO ORV_SongData (songNo, Index_Title, Index_Singer, "
                       "National_Code, SongType, Title_Inisial, Singer_Inisial, Title_Alphabet, "
                       "Singer_Alphabet, Use_YN) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'Y')",
                       -1, &stmt, nullptr);
    bool ok = stmt != nullptr;
    const int codes[] = {12, 1, 2, 6, 9, 0, 11, 15, 19};
    for (int n = 1; ok && n <= count; ++n) {
        const QByteArray title = QByteArray(kWords[n % kWordCount]) + " " +
                                 kWords[(n / 7) % kWordCount] + " of the " +
                                 kWords[(n / 49) % kWordCount] + " " + QByteArray::number(n);
        const QByteArray singer = "Singer " + QByteArray::number(n % 5000);
        sqlite3_bind_int(stmt, 1, n);
        bind(stmt, 2, title);
        bind(stmt, 3, singer);
        bind(stmt, 4, QByteArray::number(codes[n % 9]).rightJustified(4, '0'));
        bind(stmt, 5, n % 3 ? "0012" : "0002");
        bind(stmt, 6, title.left(1));
        bind(stmt, 7, singer.left(1));
        bind(stmt, 8, title.toUpper());
        bind(stmt, 9, singer.toUpper());
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return exec(db, ok ? "COMMIT" : "ROLLBACK") && ok;
}

struct Case {
    const char *name;
    songbook::Filter filter;
    qint64 offset;
};

// The two statements with their values written in, for the shell.
QString shellStatements(const Case &c) {
    QString where = QStringLiteral(" WHERE songNo < 800000");
    if (!c.filter.title.isEmpty())
        where += QStringLiteral(" AND Index_Title LIKE '%") + c.filter.title + "%'";
    return QStringLiteral("SELECT songNo, Index_Title, Index_singer, National_Code, SongType FROM "
                          "ORV_SongData%1 ORDER BY songNo ASC LIMIT 100 OFFSET %2;\n"
                          "SELECT count(*) FROM ORV_SongData%1;\n")
        .arg(where)
        .arg(c.offset);
}

// Best of kRuns of the page and the count statements in the shell, in ms;
// negative when the shell failed. The key goes in on stdin.
double shellBest(const QString &path, const QByteArray &key, const QByteArray &cacheSize,
                 const Case &c) {
    QByteArray script = "PRAGMA key = '" + QByteArray(key).replace("'", "''") + "';\n";
    // The page cache the program gives the book, so that the two compare
    // the statements and not the size of their caches.
    if (!cacheSize.isEmpty())
        script += "PRAGMA cache_size = " + cacheSize + ";\n";
    script += ".output /dev/null\nSELECT count(*) FROM sqlite_master;\n.timer on\n";
    for (int i = 0; i < kRuns + 1; ++i)
        script += shellStatements(c).toUtf8();
    QProcess shell;
    shell.start(QString::fromLatin1(kShell), {path});
    if (!shell.waitForStarted(10000))
        return -1;
    shell.write(script);
    shell.closeWriteChannel();
    shell.waitForFinished(600000);
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    QVector<double> times;
    QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    auto it = runTime.globalMatch(out);
    while (it.hasNext())
        times << it.next().captured(1).toDouble() * 1000.0;
    if (times.size() != 2 * (kRuns + 1))
        return -1;
    double best = 1e12;
    for (int i = 1; i <= kRuns; ++i) // the first pair warms the cache
        best = std::min(best, times[2 * i] + times[2 * i + 1]);
    return best;
}

double ms(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int songs = 200000;
    QString dir;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            dir = args[++i];
        else
            songs = args[i].toInt();
    }
    QTemporaryDir temp(dir.isEmpty() ? QDir::currentPath() + "/bench-songbook-XXXXXX"
                                     : dir + "/bench-songbook-XXXXXX");
    if (!temp.isValid() || songs <= 0) {
        std::fprintf(stderr, "usage: bench_songbook [songs] [--dir <folder>]\n");
        return 2;
    }
    QDir().mkpath(temp.filePath("KARAOKE"));
    const QString path = temp.filePath("KARAOKE/ZephraDevice.db");
    const QByteArray pathUtf8 = path.toUtf8();

    sqlite3 *db = nullptr;
    QElapsedTimer clock;
    clock.start();
    if (db_Open(pathUtf8.constData(), &db) != 0 || !fillBook(db, songs)) {
        std::fprintf(stderr, "cannot make the book\n");
        return 1;
    }
    db_Close(db);
    std::printf("book: %d songs, %.1f MiB encrypted, made in %.1f s\n", songs,
                double(QFileInfo(path).size()) / (1 << 20), ms(clock) / 1000.0);

    // Opened again as the program opens it.
    db = nullptr;
    clock.restart();
    if (db_Open(pathUtf8.constData(), &db) != 0) {
        std::fprintf(stderr, "cannot open the book\n");
        return 1;
    }
    std::printf("open: %.1f ms\n", ms(clock));

    char key[2048] = {0};
    db_MakeKey(key);
    // The cache size as the program's open set it.
    QByteArray cacheSize;
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA cache_size;", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            cacheSize = QByteArray::number(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
    }
    std::printf("page cache of the book and of the shell: PRAGMA cache_size = %s\n",
                cacheSize.isEmpty() ? "(the shell's default)" : cacheSize.constData());

    songbook::Filter all;
    songbook::Filter title;
    title.title = QStringLiteral("love");
    const qint64 middle = (songs / 2 / 100) * 100;
    const Case cases[] = {
        {"first page", all, 0}, {"middle page", all, middle}, {"title filter", title, 0}};
    std::printf("%-14s %10s %10s %10s %8s\n", "page + count", "cold ms", "warm ms", "shell ms",
                "ratio");
    int slower = 0;
    for (const Case &c : cases) {
        QElapsedTimer t;
        t.start();
        songbook::loadPage(db, c.filter, c.offset);
        songbook::countSongs(db, c.filter);
        const double cold = ms(t);
        double best = 1e12;
        for (int i = 0; i < kRuns; ++i) {
            t.restart();
            const songbook::Page page = songbook::loadPage(db, c.filter, c.offset);
            const QString count = songbook::countSongs(db, c.filter);
            best = std::min(best, ms(t));
            if (page.rows.isEmpty() || count.isEmpty())
                std::fprintf(stderr, "%s: no rows\n", c.name);
        }
        const double shell = shellBest(path, key, cacheSize, c);
        std::printf("%-14s %10.2f %10.2f %10.2f %8.2f\n", c.name, cold, best, shell,
                    shell > 0 ? best / shell : 0.0);
        // The shell's timer has millisecond steps; within one step counts as even.
        if (shell >= 0 && best > shell + 1.0)
            ++slower;
    }
    std::printf("ratio = ours / shell (below 1: faster than the shell)\n");
    db_Close(db);
    return slower ? 1 : 0;
}
