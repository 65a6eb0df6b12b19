// The media check judging one song: real media made with ffmpeg, good ones of
// every extension ffmpeg can write and the damaged forms, each judged as a
// file on a computer and as the disk stores it (through the descrambling).
#include "mediacache.h"
#include "mediafixtures.h"
#include "mediaprobe.h"
#include "songdata.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

MediaOptions fast() {
    return MediaOptions{};
}
MediaOptions deep() {
    MediaOptions o;
    o.deep = true;
    return o;
}

QStringList reasons(const MediaVerdict &v) {
    QStringList out;
    for (const MediaFinding &f : v.findings)
        out << f.reason;
    return out;
}

} // namespace

class TestMedia : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }

    // Writes the stored form of a video beside it and judges both.
    QStringList judgeBoth(const QString &file, const MediaOptions &options, QStringList *stored) {
        const QString bmv = file + QStringLiteral(".BMV");
        if (!writeFile(bmv, storedVideo(readFile(file))))
            return {QStringLiteral("cannot write")};
        *stored = reasons(media_JudgeStoredVideo(bmv, options));
        return reasons(media_JudgeFile(file, options));
    }

    // A good MP4 with its index at the end, and one with its index first.
    QByteArray mp4End_, mp4Start_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QCOMPARE(songdata_InitKeySeed(), 0);
        QString error;
        QVERIFY2(makeVideo(path("end.mp4"), "mp4", &error, 4), qPrintable(error));
        QVERIFY2(runFfmpeg({"-i", path("end.mp4"), "-c", "copy", "-movflags", "+faststart",
                            path("start.mp4")},
                           &error),
                 qPrintable(error));
        mp4End_ = readFile(path("end.mp4"));
        mp4Start_ = readFile(path("start.mp4"));
        QVERIFY(mp4End_.indexOf("moov") > mp4End_.indexOf("mdat"));
        QVERIFY(mp4Start_.indexOf("moov") < mp4Start_.indexOf("mdat"));
    }

    // A good song of each extension ffmpeg can write: no finding in either
    // stage, as a source file and as stored.
    void goodFiles_data() {
        QTest::addColumn<QString>("ext");
        for (const QString &ext : mediaFixtureExtensions())
            QTest::newRow(qPrintable(ext)) << ext;
    }
    void goodFiles() {
        QFETCH(QString, ext);
        const QString file = path("good." + ext.toUpper());
        QString error;
        QVERIFY2(makeVideo(file, ext, &error), qPrintable(error));
        for (const MediaOptions &options : {fast(), deep()}) {
            QStringList stored;
            const MediaVerdict v = media_JudgeFile(file, options);
            QVERIFY2(v.playable(), qPrintable(v.reason() + ": " + v.sentence()));
            // An elementary stream (.M1V, .M2V) does not record its playing time.
            if (ext != "m1v" && ext != "m2v")
                QVERIFY2(v.seconds > 1.5 && v.seconds < 2.5,
                         qPrintable(QString::number(v.seconds)));
            QCOMPARE(judgeBoth(file, options, &stored), QStringList());
            QCOMPARE(stored, QStringList());
        }
    }

    // Each damaged file gets its reason, the same through the stored form.
    void damagedFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("zero length") << "empty.mp4" << QByteArray() << "empty";
        QTest::newRow("random bytes named .mp4")
            << "random.mp4" << patternBytes(50000, 9) << "unknown-format";
        // Index at the end: a cut anywhere before the end of moov leaves no index.
        for (const double at : {0.1, 0.5, 0.9, 0.999})
            QTest::newRow(qPrintable(QStringLiteral("index last, cut at %1").arg(at)))
                << "cut.mp4" << mp4End_.left(int(mp4End_.size() * at)) << "no-index";
        // Index first: the media data is cut short.
        for (const double at : {0.3, 0.7, 0.99})
            QTest::newRow(qPrintable(QStringLiteral("index first, cut at %1").arg(at)))
                << "cut.mp4" << mp4Start_.left(int(mp4Start_.size() * at)) << "truncated";
    }
    void damagedFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString file = path(name);
        QVERIFY(writeFile(file, bytes));
        QStringList stored;
        const QStringList plain = judgeBoth(file, fast(), &stored);
        QVERIFY2(!plain.isEmpty(), "no finding");
        QCOMPARE(plain.first(), reason);
        QVERIFY2(!stored.isEmpty(), "no finding when stored");
        QCOMPARE(stored.first(), reason);
    }

    // Files ffmpeg makes whole but that are not a karaoke video, or cut in
    // containers other than MP4.
    void wrongContents_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("keepPercent");
        QTest::addColumn<QString>("reason");
        const QStringList tone{"-f", "lavfi", "-i", "sine=duration=2"};
        const QStringList picture{"-f", "lavfi", "-i", "testsrc=size=64x48:duration=2"};
        QTest::newRow("an MP3 named .mp4")
            << "mp4" << tone + QStringList{"-c:a", "libmp3lame", "-f", "mp3"} << 100
            << "wrong-format";
        QTest::newRow("sound only")
            << "mp4" << tone + QStringList{"-c:a", "aac", "-f", "mp4"} << 100 << "no-video";
        QTest::newRow("picture only")
            << "mkv" << picture + QStringList{"-c:v", "mpeg4", "-f", "matroska"} << 100
            << "no-audio";
        QTest::newRow("a still image named .avi")
            << "avi"
            << QStringList{"-f",     "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", "-f",
                           "image2", "-c:v",  "png"}
            << 100 << "wrong-format";
        QTest::newRow("AVI cut short")
            << "avi" << tone + picture + QStringList{"-c:v", "mpeg4", "-c:a", "mp2", "-f", "avi"}
            << 60 << "truncated";
        QTest::newRow("Matroska cut short")
            << "mkv"
            << tone + picture + QStringList{"-c:v", "mpeg4", "-c:a", "mp2", "-f", "matroska"} << 60
            << "truncated";
    }
    void wrongContents() {
        QFETCH(QString, ext);
        QFETCH(QStringList, args);
        QFETCH(int, keepPercent);
        QFETCH(QString, reason);
        const QString made = path("made." + ext);
        QString error;
        QVERIFY2(runFfmpeg(args + QStringList{made}, &error), qPrintable(error));
        const QByteArray bytes = readFile(made);
        const QString file = path("wrong." + ext);
        QVERIFY(writeFile(file, bytes.left(int(qint64(bytes.size()) * keepPercent / 100))));
        QStringList stored;
        const QStringList plain = judgeBoth(file, fast(), &stored);
        QVERIFY2(!plain.isEmpty(), "no finding");
        QCOMPARE(plain.first(), reason);
        QCOMPARE(stored.value(0), reason);
    }

    // Garbage in the middle of a Matroska file: the fast stage sees a whole
    // file, the deep stage counts the packets that do not decode.
    void deepFindsGarbage() {
        const QString made = path("long.mkv");
        QString error;
        QVERIFY2(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=6", "-f",
                            "lavfi", "-i", "sine=duration=6", "-c:v", "mpeg4", "-g", "250", "-c:a",
                            "mp2", "-f", "matroska", made},
                           &error),
                 qPrintable(error));
        QByteArray bytes = readFile(made);
        const int from = bytes.size() / 2;
        bytes.replace(from, 20000, patternBytes(20000, 4));
        const QString file = path("garbage.mkv");
        QVERIFY(writeFile(file, bytes));
        QStringList stored;
        QCOMPARE(judgeBoth(file, fast(), &stored), QStringList());
        const QStringList plain = judgeBoth(file, deep(), &stored);
        QCOMPARE(plain, QStringList{"decode-errors"});
        QCOMPARE(stored, QStringList{"decode-errors"});
        const MediaVerdict v = media_JudgeFile(file, deep());
        QVERIFY(v.decodeErrors > 0);
        QVERIFY2(v.sentence().contains("the first at"), qPrintable(v.sentence()));
    }

    // CDG+MP3 pairs, as files beside each other and as the stored container.
    void cdgPairs_data() {
        QTest::addColumn<double>("mp3Seconds");
        QTest::addColumn<QByteArray>("cdg");
        QTest::addColumn<bool>("garbleMp3");
        QTest::addColumn<bool>("deepStage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("good") << 30.0 << cdgBytes(30) << false << true << "";
        QTest::newRow("good, graphics a little short")
            << 30.0 << cdgBytes(28) << false << false << "";
        QTest::newRow("odd size") << 30.0 << cdgBytes(30, 7) << false << false << "cdg-size";
        QTest::newRow("ends 20 s before the music")
            << 30.0 << cdgBytes(10) << false << false << "cdg-shorter-than-audio";
        QTest::newRow("empty graphics") << 5.0 << QByteArray() << false << false << "empty";
        QTest::newRow("garbage frames in the MP3")
            << 30.0 << cdgBytes(30) << true << true << "mp3-invalid";
    }
    void cdgPairs() {
        QFETCH(double, mp3Seconds);
        QFETCH(QByteArray, cdg);
        QFETCH(bool, garbleMp3);
        QFETCH(bool, deepStage);
        QFETCH(QString, reason);
        QTemporaryDir pair;
        QString error;
        QVERIFY2(makeMp3(pair.filePath("Song - Singer.MP3"), mp3Seconds, &error),
                 qPrintable(error));
        QByteArray mp3 = readFile(pair.filePath("Song - Singer.MP3"));
        if (garbleMp3) {
            for (int at = mp3.size() / 4; at + 3000 < mp3.size(); at += mp3.size() / 5)
                mp3.replace(at, 3000, patternBytes(3000, quint32(at)));
            QVERIFY(writeFile(pair.filePath("Song - Singer.MP3"), mp3));
        }
        QVERIFY(writeFile(pair.filePath("Song - Singer.cdg"), cdg));
        QVERIFY(writeFile(pair.filePath("000042.ORV"), storedCdg(42, mp3, cdg)));
        const MediaOptions options = deepStage ? deep() : fast();
        const MediaVerdict plain = media_JudgeFile(pair.filePath("Song - Singer.cdg"), options);
        const MediaVerdict stored = media_JudgeStoredCdg(pair.filePath("000042.ORV"), options);
        QCOMPARE(plain.reason(), reason);
        QCOMPARE(stored.reason(), reason);
        QVERIFY(qAbs(stored.cdgSeconds - cdg.size() / 24.0 / 300) < 0.01);
        if (garbleMp3)
            QVERIFY2(media_JudgeFile(pair.filePath("Song - Singer.cdg"), fast()).playable(),
                     "the fast stage does not decode the MP3");
    }

    void cdgWithoutItsMp3() {
        QTemporaryDir pair;
        QVERIFY(writeFile(pair.filePath("Lonely.cdg"), cdgBytes(5)));
        QVERIFY(writeFile(pair.filePath("Lonely.wav"), QByteArray(100, 'x')));
        QCOMPARE(media_JudgeFile(pair.filePath("Lonely.cdg"), fast()).reason(),
                 QStringLiteral("mp3-missing"));
    }

    // A stored container shorter than its header says.
    void storedCdgCutShort() {
        QString error;
        QVERIFY2(makeMp3(path("cut.mp3"), 5, &error), qPrintable(error));
        const QByteArray whole = storedCdg(7, readFile(path("cut.mp3")), cdgBytes(5));
        QVERIFY(writeFile(path("000007.ORV"), whole.left(whole.size() - 100)));
        QCOMPARE(media_JudgeStoredCdg(path("000007.ORV"), fast()).reason(),
                 QStringLiteral("truncated"));
    }

    void profileFile_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::newRow("empty: the default") << ""
                                            << "";
        QTest::newRow("all settings") << "# our player\nvideo-codecs = H264, mpeg4\n"
                                         "audio-codecs=aac\nmax-size = 1920x1080\n"
                                         "max-frame-rate = 29.97 # NTSC\n"
                                      << "";
        QTest::newRow("unknown key") << "\nmax-bitrate = 5\n"
                                     << "line 2: unknown setting";
        QTest::newRow("no value") << "video-codecs"
                                  << "line 1: expected key = value";
        QTest::newRow("unknown codec") << "video-codecs = h264, fancy"
                                       << "unknown codec 'fancy'";
        QTest::newRow("bad size") << "max-size = 1920"
                                  << "WIDTHxHEIGHT";
        QTest::newRow("bad rate") << "max-frame-rate = -1"
                                  << "a number above 0";
        // Digits of another script are no size (they would read as 0: no limit).
        QTest::newRow("Arabic-Indic digits")
            << QString::fromUtf8("max-size = \u0663\u0662x32") << "WIDTHxHEIGHT";
    }
    void profileFile() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        MediaProfile profile;
        QString why;
        QCOMPARE(media_ParseProfile(text, &profile, &why), error.isEmpty());
        if (!error.isEmpty())
            QVERIFY2(why.contains(error), qPrintable(why));
        else if (!text.isEmpty())
            QCOMPARE(profile.videoCodecs, (QStringList{"h264", "mpeg4"}));
    }

    // A song outside the profile names what is out; inside it, nothing.
    void profileJudges() {
        MediaOptions options;
        QString why;
        QVERIFY(media_ParseProfile("video-codecs = h264\nmax-size = 32x32\nmax-frame-rate = 24",
                                   &options.profile, &why));
        const MediaVerdict v = media_JudgeFile(path("end.mp4"), options);
        QCOMPARE(reasons(v), QStringList{"profile"});
        for (const char *out :
             {"video codec mpeg4", "frame size 64x48 above 32x32", "frame rate 25 above 24"})
            QVERIFY2(v.sentence().contains(out), qPrintable(v.sentence()));
        QVERIFY(media_ParseProfile("video-codecs = mpeg4\naudio-codecs = aac\nmax-size = 64x48",
                                   &options.profile, &why));
        QVERIFY(media_JudgeFile(path("end.mp4"), options).playable());
    }

    // The cache file as outside input: whole lines of nine fields with a
    // path and a reason code are taken, anything else is passed over.
    void cacheLines_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("paths"); // the paths taken, sorted
        const QByteArray magic = QByteArray(kMediaCacheMagic) + "\n";
        const QByteArray stamp = "a\t1\t2\tb\t-1\t-1";
        QTest::newRow("two songs") << magic + "S/1.ORV\t" + stamp + "\t\t\n" + "S/2.ORV\t" + stamp +
                                          "\tno-index\tthe index is missing\n"
                                   << QStringList{"S/1.ORV", "S/2.ORV"};
        QTest::newRow("another magic") << "zephra-media-cache 0\nS/1.ORV\t" + stamp + "\t\t\n"
                                       << QStringList{};
        QTest::newRow("cut last line")
            << magic + "S/1.ORV\t" + stamp + "\t\t\nS/2.ORV\t" + stamp << QStringList{"S/1.ORV"};
        QTest::newRow("a field too many or too few")
            << magic + "S/1.ORV\t" + stamp + "\tx\t\t\n" + "S/2.ORV\ta\t1\t\t\n"
            << QStringList{};
        QTest::newRow("no path") << magic + "\t" + stamp + "\t\t\n" << QStringList{};
        QTest::newRow("reason no code") << magic + "S/1.ORV\t" + stamp + "\tNo Index\t\n"
                                        << QStringList{};
        QTest::newRow("carriage return in the path") << magic + "S/1.ORV\r\t" + stamp + "\t\t\n"
                                                     << QStringList{};
    }
    void cacheLines() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, paths);
        const MediaCache cache = media_ParseCache(file);
        QStringList got = cache.keys();
        got.sort();
        QCOMPARE(got, paths);
        // What is read is written back as it was read.
        QCOMPARE(media_ParseCache(media_FormatCache(cache)), cache);
    }

    // A path that a line cannot hold is never written: made "S/a b.ORV" it
    // would hand its verdict to that song.
    void cacheLeavesOutPathsItCannotHold() {
        MediaCache cache;
        const QByteArray k = "a\t1\t2\tb\t-1\t-1";
        cache.insert("S/a\tb.ORV", {k, "no-index", "cut"});
        cache.insert("S/a\nb.ORV", {k, "no-index", "cut"});
        cache.insert("S/a b.ORV", {k, "", ""});
        // A sentence's line breaks become spaces; a long one is cut whole.
        cache.insert("S/c.ORV", {k, "truncated", "one\ntwo" + QString(2000, QChar(0x1F3B5))});
        const MediaCache read = media_ParseCache(media_FormatCache(cache));
        QCOMPARE(read.keys().size(), 2);
        QCOMPARE(read.value("S/a b.ORV").reason, QByteArray());
        const QString sentence = read.value("S/c.ORV").sentence;
        QVERIFY(sentence.startsWith("one two"));
        QVERIFY(sentence.size() <= kMediaCacheSentenceMax);
        QVERIFY(!sentence.back().isHighSurrogate());
    }

    // A stop request ends the judgement at once with its own reason.
    void stopRequest() {
        MediaOptions options = deep();
        options.stopRequested = [] { return true; };
        QCOMPARE(media_JudgeFile(path("end.mp4"), options).reason(), QStringLiteral("stopped"));
    }
};

QTEST_GUILESS_MAIN(TestMedia)
#include "test_media.moc"
