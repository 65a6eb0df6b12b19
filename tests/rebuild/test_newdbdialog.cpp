// The rebuild dialog's wiring: Create runs the rebuild on the disk and replaces
// the caller's connection, its messages, Cancel during and outside a run, and
// a second Create in the same dialog.
#include "newdbdialog.h"

#include "modalanswerer.h"
#include "modebits.h"
#include "rebuild.h"
#include "rebuildfixtures.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <sqlite3.h>

namespace {

// Runs `action` once, from the event processing of a running rebuild, when
// the status label shows `text`.
void whenLabelShows(QLabel *label, const QString &text, std::function<void()> action) {
    // Parented to the label, so the timer is deleted along with the dialog even if the text never
    // appears.
    auto *timer = new QTimer(label);
    // Captures label, timer, text and action by value, so the lambda stays valid after
    // whenLabelShows returns.
    QObject::connect(timer, &QTimer::timeout, label, [=]() {
        if (label->text() == text) {
            timer->stop();
            action();
        }
    });
    // A zero interval fires on each pass of event processing. Stopping the timer on the first
    // match makes the action run only once.
    timer->start(0);
}

} // namespace

// Every case gets a fresh disk and an open, attached database from init(), and cleanup() undoes
// all of it.
class TestNewDBDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void form();
    void create_rebuildsAndReplacesConnection();
    void create_reopenFailureShowsMessage();
    void cancel_duringRunStopsBeforeNextFile_data();
    void cancel_duringRunStopsBeforeNextFile();
    void cancel_whenIdleClosesDialog();
    void secondCreate_keepsFirstBackup();
    void create_readOnlyDiskRebuildsNothing();
    void create_headersNotTakenAreLogged();

private:
    // Finds a dialog button by its object name. The result is null when no button has that name.
    QPushButton *button(NewDBDialog &d, const char *name) {
        return d.findChild<QPushButton *>(QString::fromLatin1(name));
    }
    QLabel *label(NewDBDialog &d) { return d.findChild<QLabel *>("progress_label"); }
    QProgressBar *bar(NewDBDialog &d) { return d.findChild<QProgressBar *>("create_progressBar"); }
    // Writes songs 1..count with national and kind bytes 12 and the title "Song n". Calling it
    // again with a larger count rewrites the earlier files and adds the rest.
    void addSongs(int count) {
        for (int n = 1; n <= count; ++n)
            QVERIFY(writeFile(orvFile(disk->path(), n),
                              headerBytes(n, 12, 12, utf16le(QString("Song %1").arg(n)))));
    }

    // Working directory for the run, where log.txt is written.
    QTemporaryDir *work = nullptr;
    // Stands in for the karaoke disk root; its KARAOKE folder holds ZephraDevice.db and its
    // backups.
    QTemporaryDir *disk = nullptr;
    QString savedCwd;
    // Cleared in each init(), so that the root path copied in afterwards ends in a zero byte.
    CoreInit init_{};
    sqlite3 *db = nullptr;
};

void TestNewDBDialog::init() {
    work = new QTemporaryDir;
    disk = new QTemporaryDir;
    savedCwd = QDir::currentPath();
    QDir::setCurrent(work->path()); // log.txt
    QDir().mkpath(disk->path() + "/KARAOKE");
    // The memcpy calls below copy the path without its terminator, so zeroed memory has to supply
    // it. The path must stay shorter than both buffers.
    std::memset(&init_, 0, sizeof init_);
    const QByteArray root = (disk->path() + "/").toUtf8();
    std::memcpy(init_.rootPath, root.constData(), std::size_t(root.size()));
    char path[2048] = {0};
    std::memcpy(path, root.constData(), std::size_t(root.size()));
    // Opens the database under the disk's KARAOKE folder and makes it the connection the core
    // works on.
    QCOMPARE(ORV_Karaoke_OpenDB(path, &db), 0);
    ORV_Karaoke_AttachDB(db);
}

// db may already be null here after a failed reopen. The working directory is restored before the
// folders it points into are deleted.
void TestNewDBDialog::cleanup() {
    if (db)
        ORV_Karaoke_CloseDB(db);
    db = nullptr;
    ORV_Karaoke_AttachDB(nullptr);
    QDir::setCurrent(savedCwd);
    delete disk;
    delete work;
}

void TestNewDBDialog::form() {
    NewDBDialog d(init_, db);
    QCOMPARE(d.windowTitle(), QString("New Database"));
    QCOMPARE(d.findChild<QLabel *>("CreateNewDB_label")->text(), QString("Create a new Database?"));
    // Cancel is the default and Create is not auto-default, so Return presses Cancel and not
    // Create.
    QVERIFY(button(d, "Cancel_Button")->isDefault());
    QVERIFY(!button(d, "Create_Button")->autoDefault());
    QCOMPARE(bar(d)->value(), 0);
    QVERIFY(label(d)->text().isEmpty());
}

void TestNewDBDialog::create_rebuildsAndReplacesConnection() {
    addSongs(3);
    NewDBDialog d(init_, db);
    d.show();
    // "Read files..." is shown (events run) before the walk begins.
    bool readShown = false;
    // Armed before the click, because the checks right after the click expect the whole run to be
    // over.
    whenLabelShows(label(d), "Read files...", [&]() { readShown = true; });
    ModalAnswerer answer;
    // Answers the completion box with OK. answer.done() then confirms that exactly this box
    // appeared.
    answer.messageBox("Information", "Completed.", "OK", QMessageBox::Information);
    button(d, "Create_Button")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QVERIFY(readShown);
    QVERIFY(db);
    // After a successful run, the core works on the same new connection that the dialog left in
    // db.
    QCOMPARE(core_AttachedDB(), db);
    QCOMPARE(songRows(db), 3);
    // The old database is kept under the first backup name before the new one is created.
    QVERIFY(QFile::exists(disk->path() + "/KARAOKE/ZephraDevice.db.Bak"));
    // The end reads as an end: 100% beside the count, and Close.
    QCOMPARE(label(d)->text(), QString("3 / 3"));
    QCOMPARE(bar(d)->value(), 100);
    QCOMPARE(button(d, "Cancel_Button")->text(), QString("Close"));
    QVERIFY(button(d, "Create_Button")->isEnabled());
    QVERIFY(!d.isBusy());
}

void TestNewDBDialog::create_reopenFailureShowsMessage() {
    addSongs(2);
    // With KARAOKE gone, the old database can be set aside but no new one can be opened.
    QVERIFY(QDir(disk->path() + "/KARAOKE").removeRecursively());
    NewDBDialog d(init_, db);
    d.show();
    ModalAnswerer answer;
    answer.messageBox("Error", "DB Open is fail", "OK", QMessageBox::Critical);
    button(d, "Create_Button")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QCOMPARE(db, static_cast<sqlite3 *>(nullptr)); // never left pointing at a closed database
    QCOMPARE(core_AttachedDB(), static_cast<sqlite3 *>(nullptr));
    QVERIFY(button(d, "Create_Button")->isEnabled());
    QCOMPARE(bar(d)->value(), 0);
    // The failure is also written at the end of log.txt in the working directory.
    QVERIFY(readFile(work->path() + "/log.txt").endsWith("=>DB Open is fail\n"));
}

void TestNewDBDialog::cancel_duringRunStopsBeforeNextFile_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape (dialog reject)") << true;
}

void TestNewDBDialog::cancel_duringRunStopsBeforeNextFile() {
    QFETCH(bool, escape);
    addSongs(10);
    // Every file told, so that the cancel comes after the third one.
    const auto savedInterval = RunPacer::interval();
    // A zero interval makes every file report progress; the saved interval is put back once Create
    // returns.
    RunPacer::interval() = std::chrono::milliseconds(0);
    NewDBDialog d(init_, db);
    d.show();
    whenLabelShows(label(d), "3 / 10", [&]() {
        // Three of ten files done gives 30 on the bar.
        QCOMPARE(bar(d)->value(), 30);
        if (escape)
            d.reject();
        else
            button(d, "Cancel_Button")->click();
    });
    ModalAnswerer answer; // no box may appear
    button(d, "Create_Button")->click();
    RunPacer::interval() = savedInterval;
    QVERIFY2(answer.done(100), qPrintable(answer.report()));
    QVERIFY(answer.seen().isEmpty());
    // The cancel takes effect before the fourth file, so exactly the three rows written so far
    // stay.
    QCOMPARE(songRows(db), 3);     // the rows so far stay
    QCOMPARE(bar(d)->value(), 30); // where the run stopped
    // A cancel during a run, even through reject(), stops the run but leaves the dialog open.
    QVERIFY(d.isVisible());
    QVERIFY(button(d, "Create_Button")->isEnabled());
}

// Outside a run, Cancel closes the dialog as Rejected and no backup is made.
void TestNewDBDialog::cancel_whenIdleClosesDialog() {
    NewDBDialog d(init_, db);
    d.show();
    button(d, "Cancel_Button")->click();
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(!QFile::exists(disk->path() + "/KARAOKE/ZephraDevice.db.Bak"));
}

void TestNewDBDialog::secondCreate_keepsFirstBackup() {
    addSongs(2);
    NewDBDialog d(init_, db);
    d.show();
    ModalAnswerer answer;
    // Queues two completion boxes, one for each Create.
    answer.messageBox("Information", "Completed.").messageBox("Information", "Completed.");
    button(d, "Create_Button")->click();
    const QString bak = disk->path() + "/KARAOKE/ZephraDevice.db.Bak";
    // The backup made by the first Create, compared again after the second.
    const QByteArray firstBackup = readFile(bak);
    QVERIFY(!firstBackup.isEmpty());
    // Four song files are now on the disk. The second Create must keep .Bak as it was and set the
    // book it replaces aside as .Bak2.
    addSongs(4);
    button(d, "Create_Button")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QCOMPARE(readFile(bak), firstBackup);
    QVERIFY(QFile::exists(disk->path() + "/KARAOKE/ZephraDevice.db.Bak2"));
    QCOMPARE(songRows(db), 4);
}

void TestNewDBDialog::create_readOnlyDiskRebuildsNothing() {
    addSongs(2);
    const QString karaoke = disk->path() + "/KARAOKE";
    // The owner may only list and enter the folder, so no backup can be written there.
    QVERIFY(QFile::setPermissions(karaoke, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    NewDBDialog d(init_, db);
    d.show();
    bool readOnly = false;
    ModalAnswerer answer;
    {
        ModeBitsObeyed obeyed;
        QFile probe(karaoke + "/probe");
        // Probes whether the mode bits are obeyed at all; when they are not, the Create is not
        // attempted.
        readOnly = !probe.open(QIODevice::WriteOnly);
        if (readOnly) {
            answer.messageBox("Error",
                              "The database could not be kept as a backup (Permission denied): "
                              "nothing was rebuilt.",
                              "OK", QMessageBox::Critical);
            button(d, "Create_Button")->click();
        }
    }
    // Write permission is restored before QSKIP or any check, so the temporary folder can still be
    // removed.
    QFile::setPermissions(karaoke,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!readOnly)
        QSKIP("this system lets the tests write any folder");
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QVERIFY(db); // the old book, open again
    QCOMPARE(core_AttachedDB(), db);
    // The reopened old book is the empty one from init(), so no rows show that nothing was
    // rebuilt.
    QCOMPARE(songRows(db), 0);
    QVERIFY(button(d, "Create_Button")->isEnabled());
    QVERIFY(!QFile::exists(karaoke + "/ZephraDevice.db.Bak"));
}

void TestNewDBDialog::create_headersNotTakenAreLogged() {
    addSongs(2);
    // Song 1's header placed as song 9 as well.
    QVERIFY(QFile::copy(orvFile(disk->path(), 1), orvFile(disk->path(), 9)));
    NewDBDialog d(init_, db);
    d.show();
    ModalAnswerer answer;
    answer.messageBox("Warning",
                      "Completed. 1 song files were not taken and 0 folders could not be "
                      "read: see log.txt.",
                      "OK", QMessageBox::Warning);
    button(d, "Create_Button")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    // Only songs 1 and 2 get rows.
    QCOMPARE(songRows(db), 2);
    QVERIFY(readFile(work->path() + "/log.txt")
                .endsWith("=>number-mismatch 000009 SONG/000000/00000/0001/000009.ORV: the "
                          "header says song 1\n"));
}

// QTEST_MAIN here, unlike the other tests, because the dialog needs a widget application.
QTEST_MAIN(TestNewDBDialog)
#include "test_newdbdialog.moc"
