// The keys under which titles and singers count as the same: what folds
// together (case, accents, width, tags, punctuation, singer order) and what
// must stay apart (other words, other singers, marks that tell words apart).
#include "dupfind.h"
#include "dupnames.h"

#include <QtTest>

class TestDupNames : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs two titles with whether their keys must be equal. The false rows check that
    // folding stops at real differences: "(Live)" is not removed like a tag, a dash inside a title
    // is no tag separator, kana voicing marks and the Thai tone mark are kept, and digits stay.
    void titles_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("case") << "Hello World"
                              << "HELLO world" << true;
        QTest::newRow("accents") << "Café Olé"
                                 << "Cafe Ole" << true;
        QTest::newRow("vietnamese") << "Đêm Đông"
                                    << "Dem Dong" << true;
        QTest::newRow("full width") << "Ｈｅｌｌｏ　Ｗｏｒｌｄ"
                                    << "Hello World" << true;
        QTest::newRow("half width katakana") << "ｶﾗｵｹ"
                                             << "カラオケ" << true;
        QTest::newRow("bracketed tag") << "Hello World (Karaoke Version)"
                                       << "Hello World" << true;
        QTest::newRow("square tag") << "사랑 [MR]"
                                    << "사랑" << true;
        QTest::newRow("dashed tag") << "Hello World - Instrumental"
                                    << "Hello World" << true;
        QTest::newRow("two tags") << "Hello World [MR] (Inst.)"
                                  << "hello world" << true;
        QTest::newRow("punctuation") << "Don't Stop, Me Now!"
                                     << "Dont Stop Me Now" << true;
        QTest::newRow("sharp s") << "Straße"
                                 << "STRASSE" << true;
        QTest::newRow("other word") << "Hello World"
                                    << "Hello Word" << false;
        QTest::newRow("bracket that is no tag") << "Hello World (Live)"
                                                << "Hello World" << false;
        QTest::newRow("dash that is no tag") << "Hello - World"
                                             << "Hello" << false;
        QTest::newRow("voicing mark kept") << "カキ"
                                           << "ガギ" << false;
        QTest::newRow("thai vowel kept") << "ไก่"
                                         << "ไก" << false;
        QTest::newRow("digits") << "Song 2"
                                << "Song 3" << false;
    }
    // Checking that a's key is not empty keeps a row from passing only because both keys came out
    // empty; then equality of the two keys must match the row's expectation.
    void titles() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QVERIFY(!dup_TitleKey(a).isEmpty());
        QCOMPARE(dup_TitleKey(a) == dup_TitleKey(b), same);
    }

    // The rows require the singer key to ignore order and to split on "&", ",", "and", "/",
    // "feat.", ";" and a standalone "x", dropping repeats. A pair of singers must still differ
    // from either singer alone, and "Max" against "Ma" checks that an x inside a name is no
    // separator.
    void singers_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("order") << "Ann & Bob"
                               << "Bob, Ann" << true;
        QTest::newRow("and") << "ann and bob"
                             << "Bob / Ann" << true;
        QTest::newRow("feat") << "Ann feat. Bob"
                              << "Bob; Ann" << true;
        QTest::newRow("accents and case") << "BEYONCÉ"
                                          << "Beyonce" << true;
        QTest::newRow("repeated") << "Ann & Ann"
                                  << "Ann" << true;
        QTest::newRow("other singer") << "Ann & Bob"
                                      << "Ann & Cat" << false;
        QTest::newRow("one of two") << "Ann & Bob"
                                    << "Ann" << false;
        QTest::newRow("x between names") << "Ann x Bob"
                                         << "Bob & Ann" << true;
        QTest::newRow("x inside a name") << "Max"
                                         << "Ma" << false;
    }
    void singers() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        // Only key equality is compared here; singer keys are not checked for being empty.
        QCOMPARE(dup_SingerKey(a) == dup_SingerKey(b), same);
    }

    // A tag alone is a title of its own, not an empty one.
    void titleOfOnlyATag() { QVERIFY(dup_TitleKey(QStringLiteral("Karaoke")) != QString()); }

    // a holds 400 distinct 32-bit values, each index multiplied by a constant with unsigned
    // wraparound.
    void similarity() {
        QVector<std::uint32_t> a;
        for (int i = 0; i < 400; ++i)
            a << std::uint32_t(i * 2654435761u);
        // The same items, shifted by 37 and with a few bits flipped.
        QVector<std::uint32_t> b(a.mid(37));
        // b is a from index 37 on, 363 items. Every third one, indices 0, 3 and so on up to 360,
        // which makes 121 items, has two bits flipped by the XOR with 0x11. So about 2% of the
        // compared bits differ.
        for (int i = 0; i < b.size(); i += 3)
            b[i] ^= 0x11u;
        int overlap = 0;
        // An overlap equal to all 363 items of b means the shift of 37 was found and b was lined
        // up with a over its whole length.
        QVERIFY(dup_Similarity(a, b, &overlap) > 0.95);
        QCOMPARE(overlap, b.size());
        // Unrelated items agree in about half their bits.
        QVector<std::uint32_t> c;
        for (int i = 0; i < 400; ++i)
            c << std::uint32_t((i + 1000) * 2246822519u);
        QVERIFY(dup_Similarity(a, c) < 0.7);
        // An empty list must give exactly 0.0, not a score computed over no items.
        QCOMPARE(dup_Similarity(a, {}), 0.0);
    }

    // Each group keeps one song, chosen by the rule; a song removed for one
    // group is not kept for the next.
    // One song is kept of each set the groups link, chosen by the rule.
    void plan_data() {
        // Each row names a keep rule and the expected removals as "removed>kept", in the order the
        // plan gives them. For "largest", sizes 10, 30, 20, 5 and 6 keep song 2 in the linked set
        // 1..5, and sizes 1 and 2 keep song 7 in the set of 6 and 7.
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("removed");
        QTest::newRow("lowest") << "lowest"
                                << "2>1 3>1 4>1 5>1 7>6";
        QTest::newRow("highest") << "highest"
                                 << "1>5 2>5 3>5 4>5 6>7";
        QTest::newRow("largest") << "largest"
                                 << "1>2 3>2 4>2 5>2 6>7";
        QTest::newRow("video") << "video"
                               << "1>2 3>2 4>2 5>2 7>6";
        QTest::newRow("cdg") << "cdg"
                             << "2>1 3>1 4>1 5>1 6>7";
    }
    void plan() {
        QFETCH(QString, keep);
        QFETCH(QString, removed);
        // Builds a song from number, kind and size only; every other field keeps its default.
        auto song = [](int no, const char *kind, qint64 size) {
            DupSong s;
            s.songNo = no;
            s.kind = QLatin1String(kind);
            s.size = size;
            return s;
        };
        const DupSong s1 = song(1, "cdg", 10), s2 = song(2, "video mp4", 30),
                      s3 = song(3, "video mp4", 20), s4 = song(4, "cdg", 5),
                      s5 = song(5, "video avi", 6), s6 = song(6, "video mp4", 1),
                      s7 = song(7, "cdg", 2);
        // Song 3 is in two groups, which makes 1..5 one song; 6 and 7 another.
        const QVector<DupGroup> groups{{DupBy::Recording, {s1, s2, s3}, {}},
                                       {DupBy::Name, {s3, s4, s5}, {}},
                                       {DupBy::Bytes, {s6, s7}, {}}};
        // The rule name must parse before a plan can be made; a failed parse fails the row here
        // rather than producing a plan with an unset rule.
        DupKeep rule;
        QVERIFY(dup_ParseKeep(keep, &rule));
        QStringList got;
        // Each removal becomes "songNo>keptNo", and the joined string is compared whole, so both
        // the pairs and their order are checked.
        for (const DupRemoval &r : dup_Plan(groups, rule))
            got << QStringLiteral("%1>%2").arg(r.songNo).arg(r.keptNo);
        QCOMPARE(got.join(' '), removed);
    }

    // The removal says which tier ties it to the song kept.
    void planNamesTheTie() {
        // Songs 2 and 3 share their bytes, and all three share a recording. Under the lowest rule
        // song 1 is kept, and only the recording group holds 1, so the first removal must name
        // that tier even though the bytes group is listed first. Song 3 is also removed in favour
        // of 1.
        DupSong a, b, c;
        a.songNo = 1;
        b.songNo = 2;
        c.songNo = 3;
        const QVector<DupGroup> groups{{DupBy::Bytes, {b, c}, {}},
                                       {DupBy::Recording, {a, b, c}, {}}};
        const QVector<DupRemoval> plan = dup_Plan(groups, DupKeep::Lowest);
        QCOMPARE(plan.size(), 2);
        QCOMPARE(plan[0].by, QString(DupBy::Recording));
        QCOMPARE(plan[1].keptNo, 1);
    }

    void unknownKeepRule() {
        DupKeep rule;
        // A name outside the known rules makes parsing fail.
        QVERIFY(!dup_ParseKeep(QStringLiteral("newest"), &rule));
    }
};

// The tested functions need no widgets, so the test runs with a core application only.
QTEST_GUILESS_MAIN(TestDupNames)
#include "test_dupnames.moc"
