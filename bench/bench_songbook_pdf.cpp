// Printable song book benchmark: a disk whose book holds many songs (mostly
// Latin titles, with Vietnamese, Korean, Chinese, Japanese and Thai ones
// among them), then the built zephra-hdd-cli run twice on it as the operator
// runs it: `list` of the whole book (the baseline: the same rows read and
// printed as text) and `songbook` with the title and singer indexes. Prints
// the time and peak memory of each, their ratio and the pages per second.
//
//   bench_songbook_pdf [songs]
//
// Default: 100000 songs. The song book should stay within 20 s and 300 MB.
#include "db_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Words the titles and singers are made of, a few per script.
const char *const kWords[] = {"Love",  "Heart",   "Night",   "Dream",  "Summer", "Rain",   "Blue",
                              "Dance", "Forever", "Tonight", "Crazy",  "Sweet",  "Lonely", "River",
                              "Fire",  "Moon",    "Angel",   "Baby",   "Home",   "Road",   "Đêm",
                              "Tình",  "Yêu",     "Mưa",     "Người",  "Xưa",    "Hạnh",   "Phúc",
                              "Nhớ",   "Em",      "사랑",    "눈물",   "하늘",   "별",     "月亮",
                              "爱情",  "朋友",    "さくら",  "なみだ", "ขอใจ",   "รัก"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

bool makeBook(const QString &dbPath, int count) {
    sqlite3 *db = nullptr;
    if (db_Open(dbPath.toUtf8().constData(), &db) != 0)
        return false;
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into ORV_SongData (songNo, Index_Title, Index_Singer, "
                       "National_Code, SongType) values (?1, ?2, ?3, ?4, '0012');",
                       -1, &st, nullptr);
    quint32 seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % 0xffffff);
    };
    for (int i = 0; i < count; ++i) {
        // Latin words four times as often as the others.
        const auto word = [&]() {
            const int r = next() % (kWordCount + 60);
            return QByteArray(kWords[r < kWordCount ? r : r % 20]);
        };
        QByteArray title = word();
        for (int w = next() % 5; w > 0; --w)
            title += ' ' + word();
        const QByteArray singer = word() + ' ' + QByteArray::number(next() % 3000);
        sqlite3_bind_int(st, 1, 1 + i * (799998 / count));
        sqlite3_bind_text(st, 2, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, singer.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, i % 3 ? "0012" : "0001", -1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    db_Close(db);
    return true;
}

struct Run {
    int status = -1;
    qint64 ms = 0;
    qint64 cpuMs = 0; // user and system time: what the run costs on a busy machine
    long peakKiB = 0;
};

// Runs the tool with stdout to `outPath`, timing it and taking its peak memory.
Run runTool(const QStringList &arguments, const QString &outPath) {
    QList<QByteArray> bytes{QByteArray(ZEPHRA_CLI_PATH)};
    for (const QString &a : arguments)
        bytes << a.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.toUtf8().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Run run;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.ms = clock.elapsed();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int songs = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir work(QDir::current().filePath(QStringLiteral("bench_songbook_pdf_XXXXXX")));
    const QString disk = work.filePath(QStringLiteral("disk"));
    if (!QDir().mkpath(disk) ||
        runTool({QStringLiteral("prepare"), disk}, work.filePath(QStringLiteral("p.txt"))).status !=
            0 ||
        !makeBook(disk + QStringLiteral("/KARAOKE/ZephraDevice.db"), songs)) {
        std::fprintf(stderr, "the disk could not be made\n");
        return 1;
    }

    const QString listOut = work.filePath(QStringLiteral("list.txt"));
    const Run list = runTool({QStringLiteral("list"), disk}, listOut);
    const QString pdf = work.filePath(QStringLiteral("book.pdf"));
    const QString bookOut = work.filePath(QStringLiteral("songbook.txt"));
    const Run book =
        runTool({QStringLiteral("songbook"), disk, pdf, QStringLiteral("--by"),
                 QStringLiteral("title"), QStringLiteral("--by"), QStringLiteral("singer"),
                 QStringLiteral("--heading"), QStringLiteral("Benchmark Club")},
                bookOut);
    if (list.status != 0 || book.status != 0) {
        std::fprintf(stderr, "a run failed (list %d, songbook %d)\n", list.status, book.status);
        return 1;
    }
    QFile report(bookOut);
    report.open(QIODevice::ReadOnly);
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral(", (\\d+) pages"))
                                              .match(QString::fromUtf8(report.readAll()));
    const int pageCount = pages.captured(1).toInt();

    std::printf("list, %d songs: %lld ms (%lld ms CPU), peak %.1f MB\n", songs, list.ms, list.cpuMs,
                list.peakKiB / 1024.0);
    std::printf("songbook, title and singer indexes: %lld ms (%lld ms CPU), peak %.1f MB, %d "
                "pages, %.1f MB PDF\n",
                book.ms, book.cpuMs, book.peakKiB / 1024.0, pageCount,
                QFileInfo(pdf).size() / 1048576.0);
    std::printf("songbook / list: time %.1fx, memory %.1fx; %.0f pages per second\n",
                double(book.ms) / qMax<qint64>(1, list.ms),
                double(book.peakKiB) / qMax(1L, list.peakKiB),
                pageCount * 1000.0 / qMax<qint64>(1, book.ms));
    std::printf("targets: within 20 s (%s) and 300 MB (%s)\n", book.ms <= 20000 ? "met" : "missed",
                book.peakKiB <= 300 * 1024 ? "met" : "missed");
    return 0;
}
