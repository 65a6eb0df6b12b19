// The header stream: results in the order of the paths whatever the readers'
// timing and the window, files found in another letter case or missing, the
// file a result names read with it, and an end before the last result.
#include "headerreads.h"
#include "testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <sys/stat.h>

class TestHeaderReads : public QObject {
    Q_OBJECT
private slots:
    void streamGivesTheResultsInOrder_data();
    void streamGivesTheResultsInOrder();
    void streamCanEndBeforeTheLastResult();
    void batchReadsGiveWhatOneByOneGives_data();
    void batchReadsGiveWhatOneByOneGives();
};

namespace {

// The files: path i holds patternBytes(size, i), some under a lower-case
// name, some missing, some shorter than a header.
QVector<QString> makeFiles(const QString &root, int count) {
    QVector<QString> paths;
    for (int i = 0; i < count; ++i) {
        const QString path = root + QStringLiteral("/%1/%2.ORV").arg(i % 5).arg(i);
        paths << path;
        if (i % 11 == 5)
            continue; // missing
        const QString name =
            i % 17 == 3 ? path.left(path.size() - 3) + QStringLiteral("orv") : path;
        writeFile(name, patternBytes(i % 3 == 0 ? 100 + i : 3000, quint32(i)));
    }
    return paths;
}

} // namespace

void TestHeaderReads::streamGivesTheResultsInOrder_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("readers");
    QTest::addColumn<int>("window");
    QTest::newRow("no files") << 0 << 8 << 16;
    QTest::newRow("one file, eight readers") << 1 << 8 << 16;
    QTest::newRow("one reader: read when taken") << 300 << 1 << 16;
    QTest::newRow("three readers, small window") << 300 << 3 << 4;
    QTest::newRow("window smaller than the readers") << 300 << 8 << 2;
    QTest::newRow("eight readers, window of 16") << 300 << 8 << 16;
}

void TestHeaderReads::streamGivesTheResultsInOrder() {
    QFETCH(int, count);
    QFETCH(int, readers);
    QFETCH(int, window);
    QTemporaryDir dir;
    const QVector<QString> paths = makeFiles(dir.path(), count);
    // Every even file names the next one as its partner (read 64 bytes).
    const auto follow = [&paths](int i, const HeaderRead &read) {
        return i % 2 == 0 && read.exists && i + 1 < paths.size() ? paths[i + 1] : QString();
    };
    HeaderStream stream(paths, 2048, readers, follow, 64, window);
    QCOMPARE(stream.size(), count);
    for (int i = 0; i < count; ++i) {
        HeaderRead partner;
        const HeaderRead read = stream.take(&partner);
        const HeaderRead alone = headers_ReadOne(paths[i], 2048);
        QCOMPARE(read.exists, alone.exists);
        QCOMPARE(read.readable, alone.readable);
        QCOMPARE(read.size, alone.size);
        QCOMPARE(read.head, alone.head);
        QCOMPARE(read.error, alone.error);
        const bool named = !follow(i, read).isEmpty();
        QCOMPARE(partner.head, named ? headers_ReadOne(paths[i + 1], 64).head : QByteArray());
        QCOMPARE(partner.exists, named && alone.exists && headers_ReadOne(paths[i + 1], 64).exists);
    }
    if (count == 300) {
        HeaderStream again(paths, 2048, readers, {}, 0, window);
        QVector<HeaderRead> all;
        for (int i = 0; i < count; ++i)
            all << again.take();
        QVERIFY(!all[5].exists);
        QCOMPARE(all[5].error, ENOENT);
        QCOMPARE(all[3].head, patternBytes(103, 3)); // lower-case name, shorter than a header
        QCOMPARE(all[7].head, patternBytes(3000, 7).left(2048));
    }
}

// A caller that stops taking (a stop of the check or the rebuild) leaves
// readers waiting for room in the window, or still reading: the stream's
// end lets them finish and waits for them.
void TestHeaderReads::streamCanEndBeforeTheLastResult() {
    QTemporaryDir dir;
    const QVector<QString> paths = makeFiles(dir.path(), 500);
    for (int taken : {0, 1, 10, 499}) {
        HeaderStream stream(paths, 2048, 8, {}, 0, 8);
        for (int i = 0; i < taken; ++i)
            QCOMPARE(stream.take().head, headers_ReadOne(paths[i], 2048).head);
    }
}

void TestHeaderReads::batchReadsGiveWhatOneByOneGives_data() {
    QTest::addColumn<int>("bytes");
    QTest::newRow("a header") << 2048;
    QTest::newRow("a few bytes") << 64;
    QTest::newRow("sizes only") << 0;
}

// The batch reads (handed to the kernel a chunk of files per call where it
// takes them, else read by threads) settle only plain regular files
// themselves: every other kind of path gives exactly what reading it alone
// gives, and none holds the reads (a FIFO without a writer, a device that
// never ends). Several chunks, and files around the read's size.
void TestHeaderReads::batchReadsGiveWhatOneByOneGives() {
    QFETCH(int, bytes);
    QTemporaryDir dir;
    const QString root = dir.path();
    QVector<QString> paths;
    for (int size : {0, 1, 63, 64, 65, 2047, 2048, 2049, 5000}) {
        paths << root + QStringLiteral("/size%1.ORV").arg(size);
        QVERIFY(writeFile(paths.last(), patternBytes(size, quint32(size))));
    }
    paths << root + QStringLiteral("/missing.ORV");
    QVERIFY(writeFile(root + QStringLiteral("/lower.orv"), patternBytes(3000, 9)));
    paths << root + QStringLiteral("/lower.ORV");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/folder.ORV")));
    paths << root + QStringLiteral("/folder.ORV");
    paths << root + QStringLiteral("/fifo.ORV");
    QCOMPARE(::mkfifo(QFile::encodeName(paths.last()).constData(), 0600), 0);
    paths << root + QStringLiteral("/zero.ORV");
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), paths.last()));
    paths << root + QStringLiteral("/link.ORV");
    QVERIFY(QFile::link(paths[6], paths.last()));
    paths << root + QStringLiteral("/dangling.ORV");
    QVERIFY(QFile::link(root + QStringLiteral("/none"), paths.last()));
    const int odd = paths.size();
    // Enough plain files for several chunks, the odd ones spread among them.
    for (int i = 0; i < 700; ++i) {
        paths << root + QStringLiteral("/many/%1.BMV").arg(i);
        QVERIFY(writeFile(paths.last(), patternBytes(1000 + i * 7, quint32(i))));
        if (i % 100 == 50)
            paths << paths[i / 100];
    }
    QVector<HeaderRead> oneByOne;
    for (const QString &path : paths)
        oneByOne << headers_ReadOne(path, bytes);
    for (int readers : {1, 2, 8}) {
        const QVector<HeaderRead> batch = headers_Read(paths, bytes, readers);
        QCOMPARE(batch.size(), paths.size());
        for (int i = 0; i < paths.size(); ++i) {
            const QByteArray what = paths[i].toUtf8();
            QVERIFY2(batch[i].exists == oneByOne[i].exists, what.constData());
            QVERIFY2(batch[i].readable == oneByOne[i].readable, what.constData());
            QVERIFY2(batch[i].size == oneByOne[i].size, what.constData());
            QVERIFY2(batch[i].head == oneByOne[i].head, what.constData());
            QVERIFY2(batch[i].error == oneByOne[i].error, what.constData());
        }
    }
    // What the plain files and the exceptions are, read alone.
    QCOMPARE(oneByOne[7].size, 2049);
    QCOMPARE(oneByOne[7].head, patternBytes(2049, 2049).left(bytes));
    QVERIFY(!oneByOne[odd - 7].exists);                                  // missing
    QCOMPARE(oneByOne[odd - 6].head, patternBytes(3000, 9).left(bytes)); // lower-case name
    QVERIFY(oneByOne[odd - 1].error != 0);                               // dangling link
    QCOMPARE(oneByOne[odd + 3].head, patternBytes(1021, 3).left(bytes));
}

QTEST_GUILESS_MAIN(TestHeaderReads)
#include "test_headerreads.moc"
