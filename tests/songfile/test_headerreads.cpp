// The header stream: results in the order of the paths whatever the readers'
// timing and the window, files found in another letter case or missing, the
// file a result names read with it, and an end before the last result.
#include "headerreads.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

class TestHeaderReads : public QObject {
    Q_OBJECT
private slots:
    void streamGivesTheResultsInOrder_data();
    void streamGivesTheResultsInOrder();
    void streamCanEndBeforeTheLastResult();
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

QTEST_GUILESS_MAIN(TestHeaderReads)
#include "test_headerreads.moc"
