// The song book dialog's DELETE, F8 and F1 wiring on a temporary disk with a
// real encrypted book and the real core: the questions and messages with
// their words, the progress bars, CANCEL, the reloaded page, the error log.
#include "core_api.h"
#include "dialogsonglist.h"
#include "modalanswerer.h"
#include "progress.h"
#include "songchange.h"
#include "songdisk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QThread>
#include <QtTest>
#include <cstring>

namespace {

// The progress callback handed to the core in init; importCdg waits on the value it stores.
void storePercent(int value) {
    copyPercent = value;
}

bool exists(const QString &path) {
    return QFileInfo::exists(path);
}

} // namespace

class TestDialogSongListFiles : public QObject {
    Q_OBJECT
    QTemporaryDir work; // working directory: log.txt lands here
    QTemporaryDir media;
    SongDisk *disk = nullptr;
    DialogSongList *dialog = nullptr;

    // qFatal stops the whole run on a missing widget name, rather than letting a null pointer
    // reach a test.
    template <typename T> T *child(const char *name) {
        T *w = dialog->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QTableWidget *table() { return child<QTableWidget>("SongTableWidget"); }
    // The song numbers in column 0, top to bottom, as the table shows them now.
    QStringList shownNumbers() {
        QStringList out;
        for (int row = 0; row < table()->rowCount(); ++row)
            out << table()->item(row, 0)->text();
        return out;
    }
    // With the box checked, deletion and export use the start..end range; unchecked, they use the
    // ticked rows.
    void setRange(bool on, const QString &start, const QString &end) {
        child<QCheckBox>("checkBox_delete")->setChecked(on);
        child<QLineEdit>("lineEdit_start")->setText(start);
        child<QLineEdit>("lineEdit_end")->setText(end);
    }
    void tick(int row) { table()->item(row, 0)->setCheckState(Qt::Checked); }
    void reload() { dialog->loadSongPage(0, QStringLiteral("All"), QString(), QString()); }
    QByteArray log() { return readFile(work.filePath("log.txt")); }
    // Imports a CDG song through the core and enters its row.
    bool importCdg(int songNo, const QByteArray &title, const QByteArray &mp3,
                   const QByteArray &cdg) {
        // Writes the mp3 and cdg pair into the media folder, named after the title, and hands the
        // .cdg path to the core's copy.
        const QString stem = media.filePath(QString::fromLatin1(title));
        writeFile(stem + ".mp3", mp3);
        writeFile(stem + ".cdg", cdg);
        SongCopyRequest r;
        // Zeroing first, together with copying at most size-1 bytes, leaves every text field
        // terminated.
        std::memset(&r, 0, sizeof r);
        r.songNo = songNo;
        r.songType = 12;
        r.nationalCode = 12;
        std::strncpy(r.title, title.constData(), sizeof r.title - 1);
        std::strncpy(r.singer, "Singer", sizeof r.singer - 1);
        std::strncpy(r.path, (stem + ".cdg").toUtf8().constData(), sizeof r.path - 1);
        // Reset so that a 100 left by an earlier import cannot end the wait at once.
        copyPercent = 0;
        if (ORV_Karaoke_SongCopy(&r) != 0)
            return false;
        QElapsedTimer timer;
        timer.start();
        // Polls for up to 60 s. Returns false if the core refuses the copy, never reaches 100, or
        // the row cannot be entered.
        while (copyPercent < 100 && timer.elapsed() < 60000)
            QThread::usleep(200);
        return copyPercent == 100 &&
               songchange_FinishCopy(disk->db(),
                                     {songNo, QString::fromUtf8(title), "Singer", 12, 12})
                   .ok;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void deleteRangeAsksFirst_data();
    void deleteRangeAsksFirst();
    void deleteFindsNothing_data();
    void deleteFindsNothing();
    void deleteTickedRows();
    void enterOnTheQuestionKeepsTheSongs();
    void viewStaysAfterDeletingTickedRows();
    void barsStartEveryRunAtZero();
    void cancelStopsDeletion_data();
    void cancelStopsDeletion();
    void fileThatCannotBeRemoved();
    void exportRangeWithF8();
    void exportFailureAndRunGoesOn();
    void exportWithoutTickedRow();
    void refusedExportIsThatSongsFailure();
    void editsDuringExportReachNothing();
    void songListWithF1_data();
    void songListWithF1();
    void songListCancelled();
};

void TestDialogSongListFiles::initTestCase() {
    QVERIFY(work.isValid());
    QVERIFY(QDir::setCurrent(work.path()));
}

// Every test gets a new disk and core: the core is initialised on the disk's root with
// storePercent as its progress callback, then attached to the same database that the dialog uses.
void TestDialogSongListFiles::init() {
    disk = new SongDisk;
    QVERIFY(disk->isValid());
    CoreInit coreInit;
    std::memset(&coreInit, 0, sizeof coreInit);
    std::strncpy(coreInit.rootPath, disk->root().toUtf8().constData(),
                 sizeof coreInit.rootPath - 1);
    coreInit.progress = storePercent;
    QCOMPARE(ORV_Karaoke_Initialize(&coreInit), 0);
    QCOMPARE(ORV_Karaoke_AttachDB(disk->db()), 0);
    dialog = new DialogSongList;
    dialog->setDatabase(disk->db());
    dialog->deviceRoot = disk->root();
    QFile::remove(work.filePath("log.txt"));
}

// The core is terminated after the dialog is gone and before its disk is deleted.
void TestDialogSongListFiles::cleanup() {
    delete dialog;
    dialog = nullptr;
    ORV_Karaoke_Terminate();
    delete disk;
    disk = nullptr;
}

void TestDialogSongListFiles::cleanupTestCase() {
    // Leaves the work folder so it can be removed when the test object is destroyed.
    QDir::setCurrent(QDir::tempPath());
}

void TestDialogSongListFiles::deleteRangeAsksFirst_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("Yes") << "Yes";
    QTest::newRow("No") << "No";
}

// Range 0..100 covers songs 5 and 7 but not 150, hence "2 song(s)". Song 7's type makes it own
// both a bmv and an orv file, and both must go. On Yes the total bar ends at 100; on No it stays
// at 0.
void TestDialogSongListFiles::deleteRangeAsksFirst() {
    QFETCH(QString, answer);
    const bool yes = answer == "Yes";
    QVERIFY(disk->addSong(5, 12));
    QVERIFY(disk->addSong(7, 2));
    QVERIFY(disk->addSong(150, 12));
    reload();
    setRange(true, "0", "100");
    ModalAnswerer answerer;
    answerer.messageBox("Delete",
                        "Delete 2 song(s)?\nThey go to the disk\'s trash; TRASH puts them back.",
                        answer, QMessageBox::Question);
    QTest::mouseClick(child<QPushButton>("pushButton_check_delete"), Qt::LeftButton);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));

    QCOMPARE(exists(disk->orv(5)), !yes);
    QCOMPARE(exists(disk->bmv(7)), !yes);
    QCOMPARE(exists(disk->orv(7)), !yes);
    QVERIFY(exists(disk->orv(150)));
    QCOMPARE(disk->rows(), yes ? QVector<int>{150} : (QVector<int>{5, 7, 150}));
    QCOMPARE(shownNumbers(), yes ? QStringList{"150"} : (QStringList{"5", "7", "150"}));
    QCOMPARE(child<QProgressBar>("progressBar")->value(), yes ? 100 : 0);
    // After either answer the dialog must be out of its deleting state and ready for edits again.
    QVERIFY(dialog->editReady);
    QVERIFY(!dialog->deleting);
}

// Each row finds no song to delete: a reversed range, an end that is not a number, and ticked-row
// mode with nothing ticked.
void TestDialogSongListFiles::deleteFindsNothing_data() {
    QTest::addColumn<bool>("range");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("end below start") << true << "100"
                                     << "1";
    QTest::newRow("end not a number") << true << "1"
                                      << "abc";
    QTest::newRow("no ticked row") << false << "1"
                                   << "100";
}

void TestDialogSongListFiles::deleteFindsNothing() {
    QFETCH(bool, range);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QVERIFY(disk->addSong(5, 12));
    reload();
    setRange(range, start, end);
    ModalAnswerer answerer; // any box is a failure
    QTest::mouseClick(child<QPushButton>("pushButton_check_delete"), Qt::LeftButton);
    // A short wait, because no box should appear at all.
    QVERIFY2(answerer.done(200), qPrintable(answerer.report()));
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(exists(disk->orv(5)));
    QCOMPARE(disk->rows(), QVector<int>{5});
}

// Rows 0 and 1 hold songs 1 and 2, and song 2's type gives it a bmv file besides its orv.
void TestDialogSongListFiles::deleteTickedRows() {
    for (int n : {1, 2, 3, 4})
        QVERIFY(disk->addSong(n, n == 2 ? 2 : 12));
    reload();
    setRange(false, "1", "100");
    tick(0);
    tick(1);
    ModalAnswerer answerer;
    answerer.messageBox(
        "Delete", "Delete 2 song(s)?\nThey go to the disk\'s trash; TRASH puts them back.", "Yes");
    QTest::mouseClick(child<QPushButton>("pushButton_check_delete"), Qt::LeftButton);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QCOMPARE(disk->rows(), (QVector<int>{3, 4}));
    QVERIFY(!exists(disk->orv(1)));
    QVERIFY(!exists(disk->bmv(2)));
    QVERIFY(!exists(disk->orv(2)));
    QCOMPARE(shownNumbers(), (QStringList{"3", "4"}));
    // The song after the deleted ones takes the first one's place.
    QCOMPARE(table()->currentRow(), 0);
}

// Deleting ticked rows in the middle of a page leaves the view where it was;
// the song after the first deleted one is current.
void TestDialogSongListFiles::viewStaysAfterDeletingTickedRows() {
    // Eighty rows, but only songs 40 and 41 have files. Table row 39 is song 40, so after both are
    // deleted row 39 holds song 42.
    for (int n = 1; n <= 80; ++n)
        QVERIFY(n == 40 || n == 41 ? disk->addSong(n, 12) : disk->addRow(n, "0012"));
    reload();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    setRange(false, "1", "100");
    // Scrolls so that a later comparison can show the view did not jump back to the top.
    table()->scrollToItem(table()->item(39, 0), QAbstractItemView::PositionAtTop);
    const int scrolled = table()->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    tick(39);
    tick(40);
    ModalAnswerer answerer;
    answerer.messageBox(
        "Delete", "Delete 2 song(s)?\nThey go to the disk\'s trash; TRASH puts them back.", "Yes");
    QTest::mouseClick(child<QPushButton>("pushButton_check_delete"), Qt::LeftButton);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QCOMPARE(table()->rowCount(), 78);
    QCOMPARE(table()->verticalScrollBar()->value(), scrolled);
    QCOMPARE(table()->currentRow(), 39);
    QCOMPARE(table()->item(39, 0)->text(), QStringLiteral("42"));
    dialog->hide();
}

// The question's default button is No: an Enter on it keeps every song.
void TestDialogSongListFiles::enterOnTheQuestionKeepsTheSongs() {
    QVERIFY(disk->addSong(5, 12));
    reload();
    setRange(true, "1", "100");
    QString defaultButton;
    QTimer peek;
    // The modal box runs its own event loop inside mouseClick, so this timer is what reads it. An
    // empty but non-null string records a box with no default button and keeps the lambda from
    // acting twice.
    connect(&peek, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !defaultButton.isNull())
            return;
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString("");
        QTest::keyClick(box, Qt::Key_Return);
    });
    peek.start(5);
    QTest::mouseClick(child<QPushButton>("pushButton_check_delete"), Qt::LeftButton);
    // The '&' of a keyboard mnemonic is stripped before comparing.
    QCOMPARE(defaultButton.remove('&'), QStringLiteral("No"));
    QVERIFY(exists(disk->orv(5)));
    QCOMPARE(disk->rows(), QVector<int>{5});
}

// Both bars start at 0 when the dialog opens and when a run starts, whatever
// the run before left on them.
void TestDialogSongListFiles::barsStartEveryRunAtZero() {
    for (int n : {1, 2, 3, 4})
        QVERIFY(disk->addSong(n, 12));
    reload();
    QProgressBar *total = child<QProgressBar>("progressBar");
    QProgressBar *one = child<QProgressBar>("progressBar_one");
    // A first run deletes song 1 alone, so the total bar ends at 100.
    setRange(true, "1", "1");
    {
        ModalAnswerer answerer;
        answerer.messageBox(
            "Delete", "Delete 1 song(s)?\nThey go to the disk\'s trash; TRASH puts them back.",
            "Yes");
        QTest::mouseClick(child<QPushButton>("pushButton_check_delete"), Qt::LeftButton);
        QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    }
    QCOMPARE(total->value(), 100);
    // Both bars are dirtied; showing the dialog must put them back to 0.
    one->setValue(33);
    dialog->show();
    QCOMPARE(total->value(), 0);
    QCOMPARE(one->value(), 0);

    // A run starts both at 0: seen when its question is asked.
    total->setValue(27);
    one->setValue(27);
    // Leaves a stale core progress value as well, so a bar fed from it would show 27 at the
    // question.
    copyPercent = 27;
    int totalAtQuestion = -1, oneAtQuestion = -1;
    QTimer peek;
    connect(&peek, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || totalAtQuestion >= 0)
            return;
        totalAtQuestion = total->value();
        oneAtQuestion = one->value();
        // Answering No leaves songs 2, 3 and 4 in place.
        box->button(QMessageBox::No)->click();
    });
    peek.start(5);
    setRange(true, "2", "3");
    QTest::mouseClick(child<QPushButton>("pushButton_check_delete"), Qt::LeftButton);
    QCOMPARE(totalAtQuestion, 0);
    QCOMPARE(oneAtQuestion, 0);
    QCOMPARE(disk->rows(), (QVector<int>{2, 3, 4}));
    dialog->hide();
}

void TestDialogSongListFiles::cancelStopsDeletion_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("CANCEL") << "CANCEL";
    // Leaving during the run stops it the same way; the dialog stays.
    QTest::newRow("CLOSE") << "CLOSE";
    QTest::newRow("close button") << "close button";
    QTest::newRow("Escape") << "Escape";
}

void TestDialogSongListFiles::cancelStopsDeletion() {
    QFETCH(QString, how);
    for (int n : {2, 4, 6, 8})
        QVERIFY(disk->addSong(n, 12));
    reload();
    dialog->show();
    setRange(true, "1", "10");
    // CANCEL is pressed as soon as the deletion runs without a question open.
    QTimer cancel;
    // Acts once, the first time the dialog is deleting and no other modal window is open, so the
    // confirmation has already been answered. A zero interval makes it act at the earliest chance.
    connect(&cancel, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (dialog->deleting && (!modal || modal == dialog)) {
            if (how == "CANCEL")
                QTest::mouseClick(child<QPushButton>("pushButton_check_cancel"), Qt::LeftButton);
            else if (how == "CLOSE")
                QTest::mouseClick(child<QPushButton>("pushButton_close"), Qt::LeftButton);
            else if (how == "close button")
                dialog->close();
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
            cancel.stop();
        }
    });
    cancel.start(0);
    ModalAnswerer answerer;
    answerer.messageBox(
        "Delete", "Delete 4 song(s)?\nThey go to the disk\'s trash; TRASH puts them back.", "Yes");
    QTest::mouseClick(child<QPushButton>("pushButton_check_delete"), Qt::LeftButton);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QVERIFY(!cancel.isActive());
    // Stopped after the first song: its file and row are gone, the rest stay.
    QVERIFY(!exists(disk->orv(2)));
    QVERIFY(exists(disk->orv(4)));
    QCOMPARE(disk->rows(), (QVector<int>{4, 6, 8}));
    QCOMPARE(shownNumbers(), (QStringList{"4", "6", "8"}));
    // The stop request is cleared once the run ends, and the close paths leave the dialog open.
    QVERIFY(!dialog->stopRequested);
    QVERIFY(dialog->isVisible());
    dialog->hide();
}

void TestDialogSongListFiles::fileThatCannotBeRemoved() {
    // Song 5 has a row, but a non-empty directory sits at its container's path, so removing that
    // path fails while song 6 deletes normally.
    QVERIFY(disk->addRow(5, "0012"));
    QVERIFY(QDir().mkpath(disk->orv(5) + "/inside"));
    QVERIFY(disk->addSong(6, 12));
    reload();
    setRange(true, "1", "100");
    ModalAnswerer answerer;
    answerer.messageBox(
        "Delete", "Delete 2 song(s)?\nThey go to the disk\'s trash; TRASH puts them back.", "Yes");
    answerer.messageBox(
        "Delete",
        "1 song file(s) could not be removed; their songs stay in the list.\n"
        "First: " +
            QDir::toNativeSeparators(disk->root() + "SONG/000000/00000/0001/000005.ORV"),
        "OK", QMessageBox::Warning);
    QTest::mouseClick(child<QPushButton>("pushButton_check_delete"), Qt::LeftButton);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QCOMPARE(disk->rows(), QVector<int>{5});
    QCOMPARE(shownNumbers(), QStringList{"5"});
    QVERIFY(!exists(disk->orv(6)));
    QVERIFY(log().contains("=>Failed to remove song file "));
    QVERIFY(log().contains("000005.ORV"));
    // The failure is logged as exactly one line.
    QCOMPARE(log().count('\n'), 1);
}

void TestDialogSongListFiles::exportRangeWithF8() {
    // Pattern data of known sizes, so the exported files can be compared byte for byte.
    const QByteArray mp3 = patternBytes(40000, 5), cdg = patternBytes(9600, 6);
    QVERIFY(importCdg(5, "Five", mp3, cdg));
    // Row 8 has no imported files, and only the two files of song 5 may end up in the folder.
    QVERIFY(disk->addRow(8, "0003", "Eight"));
    reload();
    setRange(true, "1", "10");
    const QString folder = media.filePath("out");
    QVERIFY(QDir().mkpath(folder));
    ModalAnswerer answerer;
    answerer.fileDialog(folder).messageBox("Export", "Export Complete", "OK",
                                           QMessageBox::Information);
    QTest::keyClick(dialog, Qt::Key_F8);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    // The chosen folder is kept on the dialog after the export.
    QCOMPARE(dialog->exportDir, folder);
    QCOMPARE(answerer.seen().last().informative, "Saved in " + QDir::toNativeSeparators(folder));
    QCOMPARE(readFile(folder + "/Five-Singer.cdg"), cdg);
    QCOMPARE(readFile(folder + "/Five-Singer.mp3"), mp3);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    // One song of ten numbers.
    QCOMPARE(child<QProgressBar>("progressBar")->value(), 10);
    QCOMPARE(child<QProgressBar>("progressBar_one")->value(), 0);
    QVERIFY(dialog->editReady);
}

void TestDialogSongListFiles::exportFailureAndRunGoesOn() {
    // Song 3's failure must not stop song 4 from being exported; the error box comes first, then
    // the completion box.
    QVERIFY(disk->addRow(3, "0012", "Lost")); // no container on the disk
    QVERIFY(importCdg(4, "Four", patternBytes(3000, 4), patternBytes(2400, 4)));
    reload();
    setRange(false, "1", "100");
    tick(0);
    tick(1);
    const QString folder = media.filePath("failing");
    QVERIFY(QDir().mkpath(folder));
    ModalAnswerer answerer;
    answerer.fileDialog(folder)
        .messageBox("Error", "Export Song No. 3 is fail", "OK", QMessageBox::Critical)
        .messageBox("Export", "Export Complete");
    QTest::keyClick(dialog, Qt::Key_F8);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QVERIFY(exists(folder + "/Four-Singer.cdg"));
    // The failure is the last line in the log.
    QVERIFY(log().endsWith("=>Export Song No. 3 is fail\n"));
}

void TestDialogSongListFiles::exportWithoutTickedRow() {
    QVERIFY(disk->addSong(5, 12));
    reload();
    setRange(false, "1", "100");
    ModalAnswerer answerer;
    // F8 with nothing ticked only warns, and the dialog stays ready for edits.
    answerer.messageBox("warning", "Please select songs.");
    QTest::keyClick(dialog, Qt::Key_F8);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QVERIFY(dialog->editReady);
}

// A song numbered 0 names no song files: it is refused with a warning, and
// the next ticked song is still exported.
void TestDialogSongListFiles::refusedExportIsThatSongsFailure() {
    QVERIFY(disk->addRow(0, "0002", "Zero"));
    QVERIFY(importCdg(4, "Four", patternBytes(3000, 4), patternBytes(2400, 4)));
    reload();
    setRange(false, "1", "100");
    tick(0);
    tick(1);
    const QString folder = media.filePath("refused");
    QVERIFY(QDir().mkpath(folder));
    copyPercent = 100; // what the last job left
    ModalAnswerer answerer;
    answerer.fileDialog(folder)
        .messageBox("Export",
                    "1 song(s) numbered outside 1..999999 were not exported.\nFirst: No. 0")
        .messageBox("Export", "Export Complete");
    QTest::keyClick(dialog, Qt::Key_F8);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QVERIFY(exists(folder + "/Four-Singer.cdg"));
    QVERIFY2(log().contains("Song No. 0 lies outside 1..999999"), qPrintable(log()));
}

// While an export runs, page buttons, the country filter and the filters'
// Enter work, but no edit of a title, a country or a number reaches the book
// or the disk.
void TestDialogSongListFiles::editsDuringExportReachNothing() {
    // A 24 MiB mp3 keeps the first copy running long enough for the timer below to act while the
    // export is active.
    QVERIFY(importCdg(5, "Five", patternBytes(24 << 20, 5), patternBytes(2400, 5)));
    QVERIFY(importCdg(6, "Six", patternBytes(3000, 6), patternBytes(2400, 6)));
    reload();
    setRange(false, "1", "100");
    tick(0);
    tick(1);
    const QString folder = media.filePath("during");
    QVERIFY(QDir().mkpath(folder));
    bool tried = false;
    QTimer during;
    connect(&during, &QTimer::timeout, this, [&] {
        // The run is active and no question or folder chooser is open.
        QWidget *modal = QApplication::activeModalWidget();
        // Acts once, only while the progress timer runs and no other modal window is open.
        if (tried || !dialog->progressTimer.isActive() || (modal && modal != dialog))
            return;
        tried = true;
        QTest::mouseClick(child<QPushButton>("pushButton_next_small"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("pushButton_pre_big"), Qt::LeftButton);
        QTest::keyClick(child<QLineEdit>("lineEdit_title"), Qt::Key_Return);
        // Edits as a committed editor or a combo would make them: an editor
        // opened before the run commits while it runs.
        QMetaObject::invokeMethod(table(), "cellPressed", Q_ARG(int, 0), Q_ARG(int, 1));
        table()->item(0, 1)->setText("Changed");
        table()->item(1, 0)->setText("77");
        if (auto *combo = qobject_cast<QComboBox *>(table()->cellWidget(1, 3)))
            combo->setCurrentIndex(4);
        QMetaObject::invokeMethod(dialog, "EditSongInfo", Q_ARG(QString, "5"),
                                  Q_ARG(QString, "Other"), Q_ARG(QString, "Singer"),
                                  Q_ARG(QString, "Thai"), Q_ARG(QString, "CDG"));
        // The table must refuse new editing while the export runs.
        QVERIFY(table()->editTriggers() == QAbstractItemView::NoEditTriggers);
    });
    during.start(1);
    ModalAnswerer answerer;
    answerer.fileDialog(folder).messageBox("Export", "Export Complete");
    QTest::keyClick(dialog, Qt::Key_F8);
    QVERIFY2(answerer.done(30000), qPrintable(answerer.report()));
    QVERIFY(tried);
    QCOMPARE(disk->rows(), (QVector<int>{5, 6}));
    // The stored rows keep their original titles, singers and countries, and no container appears
    // under number 77.
    QCOMPARE(disk->row(5), QStringLiteral("5|Five|Singer|0012"));
    QCOMPARE(disk->row(6), QStringLiteral("6|Six|Singer|0012"));
    QVERIFY(exists(disk->orv(5)) && exists(disk->orv(6)) && !exists(disk->orv(77)));
    QVERIFY(exists(folder + "/Five-Singer.cdg") && exists(folder + "/Six-Singer.cdg"));
    // The table shows the book, and editing is back once the run has ended.
    QCOMPARE(table()->item(0, 1)->text(), QStringLiteral("Five"));
    QCOMPARE(table()->item(1, 0)->text(), QStringLiteral("6"));
    QVERIFY(table()->editTriggers() != QAbstractItemView::NoEditTriggers);
    QVERIFY(table()->cellWidget(0, 3)->isEnabled());
}

// The typed name gets ".txt" appended only when it lacks the extension in any case; the MIDI
// checkbox decides whether the type-0001 row is listed.
void TestDialogSongListFiles::songListWithF1_data() {
    QTest::addColumn<bool>("includeMidi");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("without MIDI songs, name without .txt") << false << "without"
                                                           << "without.txt";
    QTest::newRow("with MIDI songs, name with .txt") << true << "with.txt"
                                                     << "with.txt";
    QTest::newRow("upper-case .TXT kept") << false << "LIST.TXT"
                                          << "LIST.TXT";
}

void TestDialogSongListFiles::songListWithF1() {
    QFETCH(bool, includeMidi);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QVERIFY(disk->addRow(1, "0012", "cherry", "c"));
    QVERIFY(disk->addRow(2, "0002", "apple", "a", "0001"));
    QVERIFY(disk->addRow(800002, "0001", "Banana", "b", "0002"));
    reload();
    QTemporaryDir folder;
    const QString file = folder.filePath(saved);
    ModalAnswerer answerer;
    answerer.messageBox(QString(), "Download Song List?", "Download")
        .withCheckBox(includeMidi)
        .fileDialog(folder.filePath(typed))
        .messageBox("Song List", "Song list saved:\n" + QDir::toNativeSeparators(file));
    QTest::keyClick(dialog, Qt::Key_F1);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    // The box says what is written: pipe-separated text, not a spreadsheet.
    QVERIFY(answerer.seen().first().informative.contains('|'));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{saved});
    // The rows follow their titles regardless of case (apple, Banana, cherry), not their numbers;
    // lines end in CRLF.
    QByteArray expected = "SongNo|Title|Singer|Country|SongType\r\n"
                          "2|apple|a|Vietnam|MTV\r\n";
    if (includeMidi)
        expected += "800002|Banana|b|China|MIDI\r\n";
    expected += "1|cherry|c|English|CDG\r\n";
    QCOMPARE(readFile(file), expected);
}

void TestDialogSongListFiles::songListCancelled() {
    QVERIFY(disk->addRow(1, "0012"));
    ModalAnswerer answerer;
    // Cancelling the question must end F1 with no file chooser.
    answerer.messageBox(QString(), "Download Song List?", "Cancel");
    QTest::keyClick(dialog, Qt::Key_F1);
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QCOMPARE(answerer.seen().size(), 1); // no file chooser
}

QTEST_MAIN(TestDialogSongListFiles)
#include "test_dialogsonglist_files.moc"
