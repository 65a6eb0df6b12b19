// The Duplicates window on a temporary disk: the groups found, every song but
// the lowest of each group ticked, DELETE asking before it moves the ticked
// songs off their numbers, and a group never emptied without a second
// question.
#include "dialogduplicates.h"
#include "modalanswerer.h"
#include "songdisk.h"

#include <QStandardPaths>
#include <QTableWidget>
#include <QtTest>

class TestDialogDuplicates : public QObject {
    Q_OBJECT

    QTemporaryDir cache_;

    // Songs 1-3: one title and singer written three ways; 4: another song;
    // 10 and 11: videos holding the same bytes.
    static bool fill(SongDisk &disk) {
        const QByteArray video = patternBytes(4000, 77);
        return disk.addRow(1, "0012", "Hello World", "Ann & Bob") && disk.placeFiles(1, 12) &&
               disk.addRow(2, "0012", "HELLO WÖRLD (Karaoke Version)", "Bob, Ann") &&
               disk.placeFiles(2, 12) &&
               disk.addRow(3, "0012", "Hello World [MR]", "ann and bob") &&
               disk.placeFiles(3, 12) && disk.addRow(4, "0012", "Hello World", "Cat") &&
               disk.placeFiles(4, 12) && disk.addRow(10, "0002", "Ten", "X") &&
               disk.placeFiles(10, 2) && writeFile(disk.bmv(10), video) &&
               disk.addRow(11, "0002", "Eleven", "Y") && disk.placeFiles(11, 2) &&
               writeFile(disk.bmv(11), video);
    }

    static void tick(QTableWidget *table, int songNo, bool on) {
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem *box = table->item(row, 0);
            if (box && box->data(Qt::UserRole).toInt() == songNo)
                box->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }

private slots:
    void initTestCase() { qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path())); }

    void findTicksAllButTheLowestOfEachGroup() {
        SongDisk disk;
        QVERIFY(disk.isValid() && fill(disk));
        DialogDuplicates dialog(disk.db(), disk.root());
        dialog.find();
        QCOMPARE(dialog.ticked(), (QVector<int>{11, 2, 3}));
        auto *table = dialog.findChild<QTableWidget *>();
        // Two group lines and five songs.
        QCOMPARE(table->rowCount(), 7);
    }

    void deleteAsksFirst_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QVector<int>>("rows");
        QTest::newRow("yes") << true << QVector<int>{1, 4, 10};
        QTest::newRow("no") << false << QVector<int>{1, 2, 3, 4, 10, 11};
    }
    void deleteAsksFirst() {
        QFETCH(bool, yes);
        QFETCH(QVector<int>, rows);
        SongDisk disk;
        QVERIFY(disk.isValid() && fill(disk));
        DialogDuplicates dialog(disk.db(), disk.root());
        dialog.find();
        ModalAnswerer answer;
        answer.messageBox("Delete?", "Delete 3 song(s)?", yes ? "&Yes" : "&No",
                          QMessageBox::Question);
        dialog.deleteTicked();
        QVERIFY2(answer.done(), qPrintable(answer.report()));
        QCOMPARE(disk.rows(), rows);
        QCOMPARE(dialog.deletedAny(), yes);
        // The songs that went left their numbers; those kept are whole.
        QCOMPARE(QFile::exists(disk.bmv(11)), !yes);
        QCOMPARE(QFile::exists(disk.orv(2)), !yes);
        QVERIFY(QFile::exists(disk.bmv(10)) && QFile::exists(disk.orv(1)));
        // The groups left have one song each: nothing more is listed.
        if (yes)
            QCOMPARE(dialog.ticked(), QVector<int>{});
    }

    void everySongOfAGroupTickedAsksAgain() {
        SongDisk disk;
        QVERIFY(disk.isValid() && fill(disk));
        DialogDuplicates dialog(disk.db(), disk.root());
        dialog.find();
        tick(dialog.findChild<QTableWidget *>(), 10, true);
        ModalAnswerer answer;
        answer.messageBox("Duplicates", "Every song of a group is ticked.", "&No",
                          QMessageBox::Warning);
        dialog.deleteTicked();
        QVERIFY2(answer.done(), qPrintable(answer.report()));
        QCOMPARE(disk.rows(), (QVector<int>{1, 2, 3, 4, 10, 11}));
    }
};

QTEST_MAIN(TestDialogDuplicates)
#include "test_dialogduplicates.moc"
