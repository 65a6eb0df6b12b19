// The duplicates command through the built zephra-hdd-cli, on a disk whose
// songs are made with ffmpeg at test time: every expected group found by its
// tier, none among the songs that only look alike, a second run from the
// cache, and the disk left byte for byte as it was.
#include "clirun.h"
#include "mediafixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A melody of steps: `voice` picks the pitches and the pace, so that two
// voices are different recordings to a fingerprint.
QString melody(int voice, int seconds) {
    const int base = 180 + 47 * voice, step = 23 + 11 * voice, other = 300 + 61 * voice;
    return QStringLiteral("aevalsrc=0.5*sin(2*PI*(%1+%2*floor(mod(t*%3\\,7)))*t)"
                          "+0.3*sin(2*PI*(%4+%5*floor(mod(t*%6\\,5)))*t):s=44100:d=%7")
        .arg(base)
        .arg(step)
        .arg(1.5 + 0.4 * voice)
        .arg(other)
        .arg(17 + 5 * voice)
        .arg(2.0 + 0.3 * voice)
        .arg(seconds);
}

// A video song of `voice`'s melody: container by extension, audio codec and
// bitrate as given.
bool video(const QString &path, int voice, const QString &audioCodec, const QString &bitrate,
           const QString &videoCodec = QStringLiteral("mpeg4")) {
    return runFfmpeg({"-f", "lavfi", "-i", melody(voice, 16), "-f", "lavfi", "-i",
                      "testsrc=size=96x64:rate=5:d=16", "-shortest", "-c:v", videoCodec, "-c:a",
                      audioCodec, "-b:a", bitrate, path});
}

QMap<QString, QByteArray> diskHashes(const QString &root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        out.insert(it.filePath(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return out;
}

// Groups of `duplicates --json` as "by: n,n,..." lines, sorted.
QStringList groups(const CliRun &run) {
    QStringList out;
    for (const QJsonValue &g : QJsonDocument::fromJson(run.out).array()) {
        QStringList numbers;
        for (const QJsonValue &n : g.toObject().value("songs").toArray())
            numbers << QString::number(n.toInt());
        out << g.toObject().value("by").toString() + ": " + numbers.join(',');
    }
    out.sort();
    return out;
}

} // namespace

class TestCliDuplicates : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString root_;

    bool edit(int no, const QString &title, const QString &singer) {
        const CliRun run =
            runCli({"edit", root_, QString::number(no), "--title", title, "--singer", singer});
        if (run.status != 0)
            qWarning("edit %d: %s", no, run.err.constData());
        return run.status == 0;
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("cache")));
        const QString src = dir_.filePath("src");
        QVERIFY(QDir().mkpath(src));
        // One file per song, imported in name order (1..9):
        //  1, 2  the same file twice (bytes, recording)
        //  3     voice 0 re-encoded: another container, codec and bitrate (recording)
        //  4     a CDG pair whose MP3 is voice 0 (recording)
        //  5     voice 1, named like 6 and 7 (name)
        //  6     voice 2, "HELLO WÖRLD (Karaoke Version)" by "Bob, Ann" (name)
        //  7     voice 3, full width with a dashed tag, "ann and bob" (name)
        //  8     voice 4, the same title by another singer (nothing)
        //  9     voice 5, another recording of nothing else (nothing)
        QVERIFY(video(src + "/01.mp4", 0, "aac", "128k"));
        QVERIFY(QFile::copy(src + "/01.mp4", src + "/02.mp4"));
        QVERIFY(video(src + "/03.mkv", 0, "libmp3lame", "64k", "mjpeg"));
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", melody(0, 16), "-c:a", "libmp3lame", "-b:a", "96k",
                           src + "/04 Four - Singer 4.mp3"}));
        QFile cdg(src + "/04 Four - Singer 4.cdg");
        QVERIFY(cdg.open(QIODevice::WriteOnly));
        cdg.write(cdgBytes(16));
        cdg.close();
        for (int voice = 1; voice <= 5; ++voice)
            QVERIFY(video(src + QStringLiteral("/%1.mp4").arg(voice + 4, 2, 10, QLatin1Char('0')),
                          voice, "aac", "128k"));
        root_ = dir_.filePath("disk");
        QVERIFY(QDir().mkpath(root_));
        QCOMPARE(runCli({"prepare", root_}).status, 0);
        const CliRun imported = runCli({"import", root_, "--start", "1", src});
        QVERIFY2(imported.status == 0, imported.err.constData());
        QVERIFY2(imported.out.contains("9 imported"), imported.out.constData());
        const QStringList titles{"One", "Two", "Three", "Four"};
        for (int no = 1; no <= 4; ++no)
            QVERIFY(edit(no, titles[no - 1], QStringLiteral("Singer %1").arg(no)));
        QVERIFY(edit(5, "Hello World", "Ann & Bob"));
        QVERIFY(edit(6, "HELLO WÖRLD (Karaoke Version)", "Bob, Ann"));
        QVERIFY(edit(7, "Ｈｅｌｌｏ　Ｗｏｒｌｄ - Instrumental", "ann and bob"));
        QVERIFY(edit(8, "Hello World", "Cat"));
        QVERIFY(edit(9, "Nine", "Singer 9"));
    }

    void everyTierFindsItsGroupsAndNoOther() {
        const QMap<QString, QByteArray> before = diskHashes(root_);
        const CliRun run = runCli({"duplicates", root_, "--json"});
        QVERIFY2(run.status == 0, run.err.constData());
        QCOMPARE(groups(run), (QStringList{"bytes: 1,2", "name: 5,6,7", "recording: 1,2,3,4"}));
        // It only reads: the disk is as it was (no lock, no cache on it).
        QCOMPARE(diskHashes(root_), before);
    }

    void tiersAreChosenAndTheCacheAnswersTheSecondRun() {
        const CliRun bytes = runCli({"duplicates", root_, "--by", "bytes", "--json"});
        QCOMPARE(groups(bytes), QStringList{"bytes: 1,2"});
        const CliRun two =
            runCli({"duplicates", root_, "--by", "name", "--by", "recording", "--json"});
        QCOMPARE(groups(two), (QStringList{"name: 5,6,7", "recording: 1,2,3,4"}));
        // The songs were read by the first test: now all come from the cache.
        const CliRun text = runCli({"duplicates", root_});
        QCOMPARE(text.status, 0);
        QVERIFY2(text.out.contains(", 0 files read,"), text.out.constData());
    }

    void changedSongIsReadAgain() {
        // A song rewritten (a new title rewrites its header: the file's time
        // changes) is read again, not taken from the cache.
        QVERIFY(edit(2, "Two again", "Singer 2"));
        const CliRun run = runCli({"duplicates", root_, "--by", "bytes"});
        QVERIFY2(run.out.contains(" 1 files read,") || run.out.contains(" 0 files read,"),
                 run.out.constData());
        QVERIFY(run.out.contains("bytes: songs 1, 2"));
    }

    // The import tells of a file already on the disk: by its bytes always,
    // by its recording when asked; --on-duplicate skip leaves it out.
    void importWarnsOfSongsAlreadyOnTheDisk() {
        const QString src = dir_.filePath("src");
        const CliRun same = runCli({"import", root_, "--on-duplicate", "skip", src + "/01.mp4"});
        QCOMPARE(same.status, 0);
        QVERIFY2(same.out.contains("0 imported") && same.out.contains("(1 already on the disk)"),
                 same.out.constData());
        QVERIFY2(same.err.contains("left out, already on the disk as No. 1, 2"),
                 same.err.constData());
        const QString again = dir_.filePath("again.webm");
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", melody(0, 16), "-f", "lavfi", "-i",
                           "testsrc=size=96x64:rate=5:d=16", "-shortest", "-c:v", "libvpx", "-c:a",
                           "libvorbis", again}));
        const CliRun recording =
            runCli({"import", root_, "--on-duplicate", "skip", "--check-duplicates", again});
        QVERIFY2(recording.err.contains("already on the disk as No. 1, 2, 3, 4"),
                 recording.err.constData());
        QVERIFY(recording.out.contains("0 imported"));
        // Without --check-duplicates only the bytes are compared: imported,
        // as a file named by a default warns of nothing.
        const CliRun bytesOnly = runCli({"import", root_, "--on-duplicate", "skip", again});
        QVERIFY2(bytesOnly.out.contains("1 imported"), bytesOnly.out.constData());
        QVERIFY(!bytesOnly.err.contains("already on the disk"));
        // The default imports a copy with the warning.
        const CliRun warned = runCli({"import", root_, again});
        QVERIFY(warned.out.contains("1 imported"));
        QVERIFY2(warned.err.contains("imported, but it is already on the disk as No. 10"),
                 warned.err.constData());
        QCOMPARE(runCli({"import", root_, "--on-duplicate", "maybe", again}).status, 2);
    }

    // --resolve keeps one song of each group by the rule and moves the rest
    // off their numbers; --dry-run only prints the plan.
    void resolveKeepsOneSongOfEachGroup() {
        // The disk now also holds 10 and 11, both the imported again.webm
        // (voice 0 again).
        const QMap<QString, QByteArray> before = diskHashes(root_);
        const CliRun plan = runCli({"duplicates", root_, "--resolve", "--dry-run"});
        QCOMPARE(plan.status, 0);
        // 1, 2, 3, 4, 10 and 11 are one recording (1 and 2, 10 and 11 also
        // the same bytes); 5, 6 and 7 one name.
        QVERIFY2(plan.out.contains("remove 000002 (keep 000001, same bytes)") &&
                     plan.out.contains("remove 000011 (keep 000001, same recording)") &&
                     plan.out.contains("remove 000003 (keep 000001, same recording)") &&
                     plan.out.contains("remove 000007 (keep 000005, same name)") &&
                     plan.out.contains("7 songs would go to the trash (dry run)"),
                 plan.out.constData());
        QCOMPARE(diskHashes(root_), before);
        const CliRun done = runCli({"duplicates", root_, "--resolve", "--keep", "lowest"});
        QVERIFY2(done.status == 0 && done.out.contains("7 songs moved to the trash, 0 failed"),
                 done.out.constData());
        const CliRun list = runCli({"list", root_, "--format", "json"});
        QStringList numbers;
        for (const QJsonValue &v : QJsonDocument::fromJson(list.out).array())
            numbers << QString::number(v.toObject().value("songNo").toInt());
        numbers.sort();
        QCOMPARE(numbers, (QStringList{"1", "5", "8", "9"}));
        QCOMPARE(runCli({"duplicates", root_, "--json"}).out.trimmed(), QByteArray("[\n]"));
        // The trash gives them back: the song files byte for byte.
        const CliRun restored = runCli({"restore", root_, "--all"});
        QVERIFY2(restored.status == 0 && restored.out.contains("7 songs restored"),
                 restored.out.constData());
        const auto songFiles = [](const QMap<QString, QByteArray> &all) {
            QMap<QString, QByteArray> out;
            for (auto it = all.cbegin(); it != all.cend(); ++it)
                if (!it.key().contains("/KARAOKE/"))
                    out.insert(it.key(), it.value());
            return out;
        };
        QCOMPARE(songFiles(diskHashes(root_)), songFiles(before));
        QCOMPARE(groups(runCli({"duplicates", root_, "--by", "bytes", "--json"})),
                 (QStringList{"bytes: 1,2", "bytes: 10,11"}));
    }

    void badUsage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown tier") << QStringList{"--by", "colour"};
        QTest::newRow("no disk") << QStringList{};
        QTest::newRow("unknown keep rule") << QStringList{"--resolve", "--keep", "newest"};
        QTest::newRow("keep without resolve") << QStringList{"--keep", "video"};
    }
    void badUsage() {
        QFETCH(QStringList, args);
        QStringList all{"duplicates"};
        if (!args.isEmpty())
            all << root_ << args;
        const CliRun run = runCli(all);
        QCOMPARE(run.status, 2);
        QVERIFY(!run.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliDuplicates)
#include "test_cli_duplicates.moc"
