// The Trash window and the song book's TRASH button on a temporary disk with
// a real encrypted book: what it lists, RESTORE (with a number that is taken
// now), EMPTY and its question, and the song book's page after a restore.
#include "dialogsonglist.h"
#include "dialogtrash.h"
#include "modalanswerer.h"
#include "songchange.h"
#include "songdisk.h"
#include "songtrash.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {

// Looks a widget up by object name anywhere under parent. A missing name stops the whole run with
// qFatal instead of failing one check, so every caller can use the result directly.
template <typename T> T *child(QWidget *parent, const char *name) {
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

// Collects the text of column c row by row from the top, so the comparisons also check the order
// in which the dialog shows its rows.
QStringList column(QTableWidget *table, int c) {
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << table->item(row, c)->text();
    return out;
}

} // namespace

class TestDialogTrash : public QObject {
    Q_OBJECT
    QTemporaryDir work; // log.txt lands here
private slots:
    // Makes the temporary directory the working directory for the whole run, so log.txt written by
    // the code under test lands there and the refusal check further down can read it back.
    void initTestCase() { QVERIFY(QDir::setCurrent(work.path())); }
    void listsRestoresAndEmpties();
    void songBookOpensTheTrashAndShowsWhatCameBack();
};

void TestDialogTrash::listsRestoresAndEmpties() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addSong(3, 12));
    QVERIFY(disk.addSong(5, 2));
    QVERIFY(disk.addSong(8, 12));
    QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), 3, 12).status, SongDeletion::Deleted);
    // The short wait gives song 5 a later deletion time than song 3, which is why the newest-first
    // list below reads "5" then "3".
    QTest::qWait(5);
    QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), 5, 2).status, SongDeletion::Deleted);

    // The dialog reads the trash of this disk, so both deletions must happen before it is built.
    DialogTrash dialog(disk.db(), disk.root());
    dialog.show();
    auto *table = child<QTableWidget>(&dialog, "tableTrash");
    auto *restore = child<QPushButton>(&dialog, "pushButton_restore");
    auto *empty = child<QPushButton>(&dialog, "pushButton_empty");
    // Newest first, with number, texts and size.
    QCOMPARE(column(table, 1), (QStringList{"5", "3"}));
    QCOMPARE(column(table, 2), (QStringList{"Title", "Title"}));
    QCOMPARE(column(table, 4), (QStringList{"0.0 MiB", "0.0 MiB"}));
    QVERIFY(child<QLabel>(&dialog, "labelTrashSize")->text().startsWith("2 song(s), "));
    // Restore needs a selected row, while Empty is enabled as long as the trash holds songs.
    QVERIFY(!restore->isEnabled());
    QVERIFY(empty->isEnabled());

    // Song 3 comes back under its number.
    table->selectRow(1);
    // Because the list is newest first, row 1 is song 3, and selecting it enables Restore.
    QVERIFY(restore->isEnabled());
    {
        // The expected dialogs are queued before the click, because the click returns only after
        // the modal dialogs it opens are answered. done() then confirms that each queued dialog
        // appeared, and report() says what went differently.
        ModalAnswerer answerer;
        answerer.messageBox("Restore", "1 song(s) restored.", "OK");
        QTest::mouseClick(restore, Qt::LeftButton);
        QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    }
    // The row is back under number 3 with its texts and code as they were before the deletion.
    QCOMPARE(disk.row(3), QString("3|Title|Singer|0012"));
    QVERIFY(QFile::exists(disk.orv(3)));
    QVERIFY(dialog.restoredAny());
    // The restored song leaves the list, so only the trashed song 5 remains.
    QCOMPARE(column(table, 1), QStringList{"5"});

    // Number 5 is taken now: another number is asked for, and a video song
    // cannot take it; the song stays in the trash and the refusal is logged.
    QVERIFY(disk.addSong(5, 12));
    // A new song now holds number 5, so restoring the trashed song 5 meets a taken number.
    table->selectRow(0);
    {
        ModalAnswerer answerer;
        // The prompt for another number is answered "20" before the warning. The two calls are
        // queued in the order the dialogs are expected to appear.
        answerer.inputDialog("Restore", "20");
        answerer.messageBox("Restore",
                            "0 song(s) restored; 1 not:\nNo. 5: a video song goes back only "
                            "under its own number",
                            "OK", QMessageBox::Warning);
        QTest::mouseClick(restore, Qt::LeftButton);
        QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    }
    // A refused restore leaves the song listed in the trash.
    QCOMPARE(column(table, 1), QStringList{"5"});
    QVERIFY(readFile(work.filePath("log.txt")).contains("a video song goes back only"));

    // EMPTY asks first; No keeps the song.
    {
        ModalAnswerer answerer;
        answerer.messageBox("Empty trash",
                            "Remove the 1 song(s) in the trash for good?\nThey cannot be "
                            "restored afterwards.",
                            "No", QMessageBox::Question);
        // Answering No to the question removes nothing, which the row count below confirms.
        QTest::mouseClick(empty, Qt::LeftButton);
        QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    }
    QCOMPARE(table->rowCount(), 1);
    {
        ModalAnswerer answerer;
        answerer.messageBox("Empty trash",
                            "Remove the 1 song(s) in the trash for good?\nThey cannot be "
                            "restored afterwards.",
                            "Yes", QMessageBox::Question);
        // The second click answers Yes and then acknowledges the result box, so both dialogs are
        // queued for this one click.
        answerer.messageBox("Empty trash", "1 song(s) removed for good.", "OK");
        QTest::mouseClick(empty, Qt::LeftButton);
        QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    }
    QCOMPARE(table->rowCount(), 0);
    // songtrash_List reads the trash from disk, which shows the songs were removed from the trash
    // itself and not only from the table.
    QVERIFY(!empty->isEnabled());
    QVERIFY(songtrash_List(disk.root()).isEmpty());
    // The song that took number 5 is untouched.
    QVERIFY(QFile::exists(disk.orv(5)));
    // Rows 3 (restored), 5 (newly added) and 8 (never deleted) remain.
    QCOMPARE(disk.rows(), (QVector<int>{3, 5, 8}));
}

void TestDialogTrash::songBookOpensTheTrashAndShowsWhatCameBack() {
    SongDisk disk;
    QVERIFY(disk.isValid());
    QVERIFY(disk.addSong(3, 12));
    QVERIFY(disk.addSong(8, 12));
    QCOMPARE(songchange_DeleteSong(disk.db(), disk.root(), 3, 12).status, SongDeletion::Deleted);
    // deviceRoot is set to the same disk, so the trash window the book opens looks at this disk's
    // trash.
    DialogSongList book;
    book.setDatabase(disk.db());
    book.deviceRoot = disk.root();
    book.show();
    // Loads the first page with the "All" country filter and no title or singer filter, so the
    // deleted song 3 is absent.
    book.loadSongPage(0, QStringLiteral("All"), QString(), QString());
    auto *songs = child<QTableWidget>(&book, "SongTableWidget");
    QCOMPARE(column(songs, 0), QStringList{"8"});

    bool seen = false;
    ModalAnswerer answerer;
    // This answers the restore result box that appears from the timer's click, nested inside the
    // trash window.
    answerer.messageBox("Restore", "1 song(s) restored.", "OK");
    // A zero-delay timer fires only once an event loop runs, which here is inside the modal trash
    // window opened by the click below. The timer finds that window, restores its one song and
    // closes it. If no DialogTrash is the active modal widget, seen stays false and the check
    // after the click fails.
    QTimer::singleShot(0, [&] {
        auto *trash = qobject_cast<DialogTrash *>(QApplication::activeModalWidget());
        if (!trash)
            return;
        seen = true;
        auto *table = child<QTableWidget>(trash, "tableTrash");
        table->selectRow(0);
        QTest::mouseClick(child<QPushButton>(trash, "pushButton_restore"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(trash, "pushButton_close"), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(&book, "pushButton_trash"), Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    // After the trash window closes following a restore, the book reloads its page and shows 3
    // again ahead of 8.
    QCOMPARE(column(songs, 0), (QStringList{"3", "8"}));
}

QTEST_MAIN(TestDialogTrash)
#include "test_dialogtrash.moc"
