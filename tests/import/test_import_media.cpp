// The import judging each file before it takes a number: the operator's
// answers (import anyway, skip, skip all such files), the numbers the files
// that are left out never take, and the counts of the summary.
#include "importfixture.h"
#include "importrun.h"
#include "mediafixtures.h"
#include "testfiles.h"

#include <QtTest>

using Answer = UnplayableAnswer;

// good_ caches the bytes of one real video, made on the first row and reused by the later rows.
class TestImportMedia : public ImportDiskTest {
    Q_OBJECT

    QByteArray good_;

private slots:
    // Each row starts with no songs and no song files, so numbering begins again at 1.
    void init() { QVERIFY(disk->clearSongsAndFiles()); }

    // Four files: A and C are a real video, B is 30000 pattern bytes and D is a "tiny" mkv. Only B
    // and D are asked about. For "import one, skip one", B is stored and D is left out, giving
    // rows A, B, C and 1 unplayable.
    void answers_data() {
        QTest::addColumn<QVector<int>>("answers"); // UnplayableAnswer values, in turn
        QTest::addColumn<int>("asked");
        QTest::addColumn<QStringList>("titles"); // rows by number
        QTest::addColumn<int>("unplayable");
        QTest::newRow("skip each") << QVector<int>{int(Answer::Skip), int(Answer::Skip)} << 2
                                   << QStringList{"A", "C"} << 2;
        // SkipAll on B's question also leaves out D without asking, so only one question is asked
        // but two files are left out.
        QTest::newRow("skip all such files")
            << QVector<int>{int(Answer::SkipAll)} << 1 << QStringList{"A", "C"} << 2;
        QTest::newRow("import anyway") << QVector<int>{int(Answer::Import), int(Answer::Import)}
                                       << 2 << QStringList{"A", "B", "C", "D"} << 0;
        QTest::newRow("import one, skip one")
            << QVector<int>{int(Answer::Import), int(Answer::Skip)} << 2
            << QStringList{"A", "B", "C"} << 1;
    }
    void answers() {
        QFETCH(QVector<int>, answers);
        QFETCH(int, asked);
        QFETCH(QStringList, titles);
        QFETCH(int, unplayable);
        // The video is made only once for all rows.
        if (good_.isEmpty()) {
            QString error;
            const QString made = disk->mediaFolder() + "/made.mp4";
            QVERIFY2(makeVideo(made, "mp4", &error), qPrintable(error));
            good_ = readFile(made);
        }
        QVector<ImportFile> files;
        for (const auto &f : {std::pair<const char *, QByteArray>{"A - s.mp4", good_},
                              {"B - s.mp4", patternBytes(30000, 3)},
                              {"C - s.mp4", good_},
                              {"D - s.mkv", QByteArray("tiny")}})
            files.append({f.first, disk->makeMedia(QStringLiteral("m/") + f.first, f.second)});

        ImportOptions options;
        options.files = files;
        options.firstSongNo = 1;
        ImportHooks hooks;
        QStringList askedAbout, leftOut;
        hooks.unplayable = [&](const ImportEvent &event) {
            askedAbout << event.reason;
            // Questions beyond the row's answer list get Skip.
            return Answer(answers.value(askedAbout.size() - 1, int(Answer::Skip)));
        };
        // notify may only report files left out as unplayable; any other event fails the row.
        hooks.notify = [&](const ImportEvent &event) {
            QCOMPARE(int(event.kind), int(ImportEvent::Unplayable));
            QVERIFY(importEventLogLine(event).startsWith("Skipped, will not play ("));
            leftOut << event.name;
        };
        const ImportResult result = runImport(disk->db, options, hooks);
        QCOMPARE(int(result.outcome), int(ImportOutcome::Completed));
        QCOMPARE(askedAbout.size(), asked);
        // B is the first file asked about, and its reason is "unknown-format".
        QCOMPARE(askedAbout.value(0), QStringLiteral("unknown-format"));
        QCOMPARE(leftOut.size(), unplayable);
        QCOMPARE(result.unplayable, unplayable);
        QCOMPARE(result.summary.skipped, unplayable);
        QCOMPARE(result.summary.stored, titles.size());
        // The files left out took no number: the songs stored are numbered 1, 2, ...
        const QStringList rows = disk->shellRows();
        QCOMPARE(rows.size(), titles.size());
        // Worked for the first row: i = 0 and title "A" give the prefix "1|A |". A file left out
        // never takes a number, so the numbers stay consecutive.
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY2(rows[i].startsWith(QStringLiteral("%1|%2 |").arg(i + 1).arg(titles[i])),
                     qPrintable(rows[i]));
    }
};

QTEST_GUILESS_MAIN(TestImportMedia)
#include "test_import_media.moc"
