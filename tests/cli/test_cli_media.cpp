// The media check through the built zephra-hdd-cli: the import judging each
// file before it takes a number (--on-invalid), check --media on the stored
// (descrambled) songs, its cache, its profile, and --fix leaving unplayable
// songs alone. The media are made with ffmpeg.
#include "clirun.h"
#include "mediafixtures.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Reason by path of the unplayable findings of `check --json`.
QMap<QString, QString> unplayable(const CliRun &run) {
    QMap<QString, QString> out;
    const QJsonArray problems =
        QJsonDocument::fromJson(run.out).object().value("problems").toArray();
    for (const QJsonValue &p : problems)
        if (p.toObject().value("kind").toString() == "unplayable")
            out.insert(p.toObject().value("path").toString(),
                       p.toObject().value("reason").toString());
    return out;
}

QStringList filesBelow(const QString &root, const QString &pattern) {
    QStringList out;
    QDirIterator it(root, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

} // namespace

class TestCliMedia : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString sources_; // two good songs and three that will not play

    // A prepared disk with every source imported (--on-invalid import).
    bool diskWithAll(const QString &root) {
        return QDir().mkpath(root) && runCli({"prepare", root}).status == 0 &&
               runCli({"import", root, "--on-invalid", "import", "--start", "1", sources_})
                       .status == 0;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        sources_ = dir_.filePath("src");
        QVERIFY(QDir().mkpath(sources_));
        QString error;
        QVERIFY2(makeVideo(sources_ + "/Good - Video.mp4", "mp4", &error, 3), qPrintable(error));
        const QByteArray good = readFile(sources_ + "/Good - Video.mp4");
        QVERIFY(writeFile(sources_ + "/Cut - Video.mp4", good.left(good.size() / 2)));
        QVERIFY(writeFile(sources_ + "/Noise - Video.MKV", patternBytes(40000, 5)));
        QVERIFY2(makeMp3(sources_ + "/Good - Cdg.mp3", 20, &error), qPrintable(error));
        QVERIFY(writeFile(sources_ + "/Good - Cdg.cdg", cdgBytes(20)));
        QVERIFY2(makeMp3(sources_ + "/Short - Cdg.mp3", 30, &error), qPrintable(error));
        QVERIFY(writeFile(sources_ + "/Short - Cdg.cdg", cdgBytes(8)));
    }

    // The import leaves out what will not play (with its reason, and no
    // number taken) unless told to import it all the same.
    void importJudgesEachFile_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("imported");
        QTest::addColumn<QString>("summary");
        QTest::newRow("default") << QStringList{} << 2
                                 << "5 files: 2 imported from song 1 on, 3 skipped (3 will not "
                                    "play), 0 failed; next number 3";
        QTest::newRow("skip") << QStringList{"--on-invalid", "skip"} << 2
                              << "3 skipped (3 will not play)";
        QTest::newRow("import") << QStringList{"--on-invalid", "import"} << 5
                                << "5 imported from song 1 on, 0 skipped, 0 failed";
    }
    void importJudgesEachFile() {
        QFETCH(QStringList, options);
        QFETCH(int, imported);
        QFETCH(QString, summary);
        QTemporaryDir disk;
        QVERIFY(runCli({"prepare", disk.path()}).status == 0);
        const CliRun run =
            runCli(QStringList{"import", disk.path(), "--start", "1"} << options << sources_);
        QVERIFY2(run.status == 0, run.err.constData());
        QVERIFY2(run.out.contains(summary.toUtf8()), run.out.constData());
        QCOMPARE(filesBelow(disk.path() + "/SONG", "*.ORV").size(), imported);
        const QByteArray told =
            imported == 5 ? "imported, but it will not play" : "left out, it will not play";
        for (const char *line :
             {"Cut - Video.mp4: %1 (no-index)", "Noise - Video.MKV: %1 (unknown-format)",
              "Short - Cdg.cdg: %1 (cdg-shorter-than-audio)"})
            QVERIFY2(run.err.contains(QString::fromLatin1(line).arg(told.constData()).toUtf8()),
                     run.err.constData());
        QVERIFY(!run.err.contains("Good - "));
    }

    // check --media judges the stored songs; --fix never touches them.
    void checkFindsUnplayableSongs() {
        QTemporaryDir disk;
        QVERIFY(diskWithAll(disk.path()));
        const QStringList before =
            filesBelow(disk.path(), "*.?MV") + filesBelow(disk.path(), "*.ORV");
        for (const bool fix : {false, true}) {
            QStringList args{"check", disk.path(), "--media", "--json"};
            if (fix)
                args << "--fix";
            const CliRun run = runCli(args);
            QCOMPARE(run.status, 1);
            const QMap<QString, QString> found = unplayable(run);
            QCOMPARE(found.size(), 3);
            QStringList reasons = found.values();
            reasons.sort();
            QCOMPARE(reasons,
                     (QStringList{"cdg-shorter-than-audio", "no-index", "unknown-format"}));
            QVERIFY(!run.out.contains("\"fixed\": true"));
            // How many songs were read and how many verdicts the cache gave:
            // the first check reads every song, the second (with --fix) none.
            const QJsonObject media =
                QJsonDocument::fromJson(run.out).object().value("media").toObject();
            QCOMPARE(media.value("read").toInt(-1), fix ? 0 : 5);
            QCOMPARE(media.value("fromCache").toInt(-1), fix ? 5 : 0);
            QCOMPARE(media.value("unplayable").toInt(-1), 3);
        }
        QCOMPARE(filesBelow(disk.path(), "*.?MV") + filesBelow(disk.path(), "*.ORV"), before);
        // A plain check does not look at the media.
        const CliRun plain = runCli({"check", disk.path()});
        QCOMPARE(plain.status, 0);
        QVERIFY(!plain.out.contains("unplayable"));
        const CliRun plainJson = runCli({"check", disk.path(), "--json"});
        QVERIFY(!QJsonDocument::fromJson(plainJson.out).object().contains("media"));
    }

    // The cache: a second check of an unchanged disk reads no media data (a
    // data file whose bytes changed behind an unchanged size and time keeps
    // its verdict); a changed time judges that song again. A plain check
    // writes no cache; a damaged cache is passed over.
    void cacheKeepsVerdicts() {
        QTemporaryDir disk;
        QVERIFY(diskWithAll(disk.path()));
        const QString cache = disk.path() + "/KARAOKE/MediaCheck.cache";
        QCOMPARE(runCli({"check", disk.path()}).status, 0);
        QVERIFY(!QFileInfo::exists(cache));

        CliRun run = runCli({"check", disk.path(), "--media"});
        QVERIFY2(
            run.out.contains("media: 5 songs read, 0 verdicts from the cache, 3 will not play"),
            run.out.constData());
        QVERIFY(QFileInfo::exists(cache));

        // Song 2 is the good video (files are imported in name order: Cut,
        // Good - Cdg, Good - Video, ...): its data made garbage, size and time kept.
        const QStringList videos = filesBelow(disk.path(), "*.BMV");
        QString goodVideo;
        for (const QString &v : videos)
            if (!run.out.contains(QFileInfo(v).fileName().toUtf8()))
                goodVideo = v;
        QVERIFY(!goodVideo.isEmpty());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(goodVideo).constData(), &st), 0);
        QVERIFY(writeFile(goodVideo, patternBytes(st.st_size, 8)));
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(goodVideo).constData(), times, 0), 0);
        run = runCli({"check", disk.path(), "--media"});
        QVERIFY2(
            run.out.contains("media: 0 songs read, 5 verdicts from the cache, 3 will not play"),
            run.out.constData());

        // A new time: judged again, and found out.
        times[1].tv_sec += 10;
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(goodVideo).constData(), times, 0), 0);
        run = runCli({"check", disk.path(), "--media"});
        QVERIFY2(
            run.out.contains("media: 1 songs read, 4 verdicts from the cache, 4 will not play"),
            run.out.constData());

        // Another stage or profile is not answered from the cache.
        run = runCli({"check", disk.path(), "--media", "--deep"});
        QVERIFY2(run.out.contains("media: 5 songs read, 0 verdicts from the cache"),
                 run.out.constData());

        // A damaged cache: foreign lines, a cut line, binary noise.
        const QByteArray kept = readFile(cache);
        QVERIFY(writeFile(cache,
                          kept.left(kept.size() / 2) + "\nSONG/x\t1\t2\n" + patternBytes(3000, 2)));
        run = runCli({"check", disk.path(), "--media", "--deep"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains("4 will not play"), run.out.constData());
        run = runCli({"check", disk.path(), "--media", "--deep"});
        QVERIFY2(run.out.contains("media: 0 songs read, 5 verdicts from the cache, 4 will not "
                                  "play"),
                 run.out.constData());

        // A link the disk brings under the cache's temporary name: the file
        // it points to, outside the disk, is never written through it.
        QTemporaryDir outside;
        const QString victim = outside.path() + "/victim";
        QVERIFY(writeFile(victim, "keep"));
        QVERIFY(QFile::link(victim, cache + ".tmp"));
        QVERIFY(writeFile(cache, "damaged"));
        run = runCli({"check", disk.path(), "--media"});
        QCOMPARE(run.status, 1);
        QCOMPARE(readFile(victim), QByteArray("keep"));
        QVERIFY(readFile(cache).startsWith("zephra-media-cache"));
        QVERIFY(!QFileInfo::exists(cache + ".tmp"));
    }

    void profile() {
        QTemporaryDir disk;
        QVERIFY(QDir().mkpath(disk.path() + "/src"));
        QVERIFY(QFile::copy(sources_ + "/Good - Video.mp4", disk.path() + "/src/Good - Video.mp4"));
        QVERIFY(runCli({"prepare", disk.path()}).status == 0);
        QVERIFY(runCli({"import", disk.path(), disk.path() + "/src"}).status == 0);

        QVERIFY(writeFile(disk.path() + "/h264.txt", "video-codecs = h264\n"));
        CliRun run = runCli({"check", disk.path(), "--profile", disk.path() + "/h264.txt"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains("will not play (profile): outside the player profile: video "
                                  "codec mpeg4"),
                 run.out.constData());

        QVERIFY(writeFile(disk.path() + "/bad.txt", "video-codecs = h264\nspeed = 3\n"));
        run = runCli({"check", disk.path(), "--media", "--profile", disk.path() + "/bad.txt"});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("line 2: unknown setting 'speed'"), run.err.constData());
        run = runCli({"check", disk.path(), "--profile", disk.path() + "/none.txt"});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("cannot read"), run.err.constData());
    }

    void usage() {
        const CliRun run = runCli({"import", dir_.path(), "--on-invalid", "maybe", sources_});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("--on-invalid takes skip or import, not 'maybe'"),
                 run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliMedia)
#include "test_cli_media.moc"
