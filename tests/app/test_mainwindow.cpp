// Main window: drive list, drive choice, CONFIRM and the error log, on the
// offscreen platform with a substituted drive list and temporary folders
// standing in for the player's disk.
#include "mainwindow.h"

#include "db_store.h"
#include "dialogsafety.h"
#include "disklock.h"
#include "errorlog.h"
#include "mediafixtures.h"
#include "modalanswerer.h"
#include "pf_drives.h"
#include "progress.h"
#include "testfiles.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <sqlite3.h>

#include <cstring>
#include <unistd.h>

namespace {

// How many handles this process holds on the file (its open descriptors).
int openHandles(const QString &file) {
    const QByteArray wanted = QFileInfo(file).canonicalFilePath().toLocal8Bit();
    int count = 0;
    const QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System);
    for (const QString &fd : fds) {
        char target[4096];
        const QByteArray link = ("/proc/self/fd/" + fd).toLocal8Bit();
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (!wanted.isEmpty() && n > 0 && QByteArray(target, int(n)) == wanted)
            ++count;
    }
    return count;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsWithOnlyExitEnabled();
    void refreshListsNoneThenDrives();
    void listNeverChangesTheConfirmedDisk();
    void exitDuringImportAsks_data();
    void exitDuringImportAsks();
    void driveChoiceEnablesConfirm_data();
    void driveChoiceEnablesConfirm();
    void declinedDriveDisablesConfirm();
    void confirmCreatesEncryptedDatabase();
    void confirmFailureShowsAndLogs();
    void songManagerHandsOverDriveAndConnection();
    void songManagerAndNewDbKeepSnapshots();
    void repeatedConfirmKeepsOneConnection();
    void runsTurnOffConfirmNewDbAndDrives();
    void failedConfirmClosesAndDisables();
    void confirmHoldsTheDiskOrIsRefused();
    void confirmOfABookInUse();
    void confirmSettlesAKilledRebuild_data();
    void confirmSettlesAKilledRebuild();
    void errorLogLineFormat();
    void unwritableLogShowsBox();
    void windowIconInEverySize();

private:
    QPushButton *button(MainWindow &w, const char *name) {
        return w.findChild<QPushButton *>(QString::fromLatin1(name));
    }
    QComboBox *combo(MainWindow &w) {
        return w.findChild<QComboBox *>(QStringLiteral("comboBox_device"));
    }
    // Opens the drive list (refilling it) and picks the entry with this text.
    void chooseDrive(MainWindow &w, const QString &drive) {
        QComboBox *c = combo(w);
        c->showPopup();
        c->hidePopup();
        const int index = c->findText(drive);
        QVERIFY(index > 0);
        c->setCurrentIndex(index);
    }

    QTemporaryDir *work = nullptr; // working directory (log.txt)
    QTemporaryDir *disk = nullptr; // the player's disk
    QString driveText;
    QString savedCwd;
};

void TestMainWindow::init() {
    work = new QTemporaryDir;
    disk = new QTemporaryDir;
    savedCwd = QDir::currentPath();
    QDir::setCurrent(work->path());
    driveText = disk->path() + QLatin1Char('/');
    const QString drive = driveText;
    pf_setDriveProvider([drive]() { return QStringList{QStringLiteral("/"), drive}; });
}

void TestMainWindow::cleanup() {
    pf_setDriveProvider({});
    QDir::setCurrent(savedCwd);
    delete disk;
    delete work;
}

void TestMainWindow::startsWithOnlyExitEnabled() {
    MainWindow w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Zephra Media HDD Manager"));
    QCOMPARE(w.size(), QSize(579, 197));
    QVERIFY(!button(w, "pushButton_confirm")->isEnabled());
    QVERIFY(!button(w, "pushButton_list")->isEnabled());
    QVERIFY(!button(w, "NewDB_Button")->isEnabled());
    QVERIFY(button(w, "pushButton_exit")->isEnabled());
    QCOMPARE(combo(w)->count(), 1);
    QCOMPARE(combo(w)->itemText(0), QStringLiteral("NONE"));
}

void TestMainWindow::refreshListsNoneThenDrives() {
    MainWindow w;
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    chooseDrive(w, driveText);
    QCOMPARE(combo(w)->currentText(), driveText);
    // Opening the list again refills it and keeps the chosen drive.
    combo(w)->showPopup();
    combo(w)->hidePopup();
    QCOMPARE(combo(w)->count(), 3);
    QCOMPARE(combo(w)->itemText(0), QStringLiteral("NONE"));
    QVERIFY(combo(w)->itemIcon(0).isNull());
    QCOMPARE(combo(w)->itemText(1), QStringLiteral("/"));
    QCOMPARE(combo(w)->itemText(2), driveText);
    QVERIFY(!combo(w)->itemIcon(2).isNull());
    QCOMPARE(combo(w)->currentIndex(), 2);
    QVERIFY(button(w, "pushButton_confirm")->isEnabled());
    // Long mount points are cut in the middle, with a mark, in the list.
    QCOMPARE(combo(w)->view()->textElideMode(), Qt::ElideMiddle);
    // A drive that went away leaves NONE, and nothing to confirm.
    pf_setDriveProvider([]() { return QStringList{QStringLiteral("/")}; });
    combo(w)->showPopup();
    combo(w)->hidePopup();
    QCOMPARE(combo(w)->currentIndex(), 0);
    QVERIFY(!button(w, "pushButton_confirm")->isEnabled());
}

// The drive list shows one thing, the disk confirmed is another: refilling
// or reopening the list, or choosing NONE, never changes the confirmed disk,
// NONE never reaches CONFIRM, and the dialogs work on the confirmed disk.
void TestMainWindow::listNeverChangesTheConfirmedDisk() {
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    MainWindow w;
    chooseDrive(w, driveText);
    {
        ModalAnswerer answer;
        answer.messageBox(QStringLiteral("SUCCESS"), QStringLiteral("DB Opened"));
        button(w, "pushButton_confirm")->click();
        QVERIFY2(answer.done(), qPrintable(answer.report()));
    }
    sqlite3 *const opened = w.connection();
    const QString lock = DiskLock::lockPath(disk->path());
    QVERIFY(QFileInfo::exists(lock));

    // Reopened and closed (Escape) with no choice: the drive stays.
    combo(w)->showPopup();
    QTest::keyClick(combo(w)->view(), Qt::Key_Escape);
    combo(w)->hidePopup();
    QCOMPARE(combo(w)->currentText(), driveText);

    // NONE chosen: CONFIRM goes off, the confirmed disk stays open.
    combo(w)->setCurrentIndex(0);
    QVERIFY(!button(w, "pushButton_confirm")->isEnabled());
    QVERIFY(button(w, "pushButton_list")->isEnabled());
    QVERIFY(button(w, "NewDB_Button")->isEnabled());
    QCOMPARE(w.confirmedDrive(), driveText);

    // Even a CONFIRM reached with NONE opens nothing and keeps the disk.
    {
        ModalAnswerer answer;
        answer.messageBox(QStringLiteral("Error"),
                          QStringLiteral("Choose a drive in the DEVICE list first."));
        QMetaObject::invokeMethod(&w, "on_pushButton_confirm_clicked");
        QVERIFY2(answer.done(), qPrintable(answer.report()));
    }
    QCOMPARE(w.connection(), opened);
    QCOMPARE(core_AttachedDB(), opened);
    QVERIFY(QFileInfo::exists(lock));
    QVERIFY(!QFileInfo::exists(QStringLiteral("NONE")));
    QVERIFY(readFile(QStringLiteral("log.txt")).contains("Choose a drive"));

    // The song manager works on the confirmed disk, not on "NONE".
    button(w, "pushButton_list")->click();
    QCOMPARE(w.importDialog().currentPath, driveText);
    QCOMPARE(w.songListDialog().deviceRoot, driveText);
    QCOMPARE(w.songListDialog().database(), opened);
    w.importDialog().hide();
    QVERIFY(!QFileInfo::exists(QStringLiteral("NONE")));
}

// EXIT during an import asks as the import's own EXIT does: Yes stops the
// copy and ends the program after the run, No lets the import finish.
void TestMainWindow::exitDuringImportAsks_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("stop and exit") << "Yes";
    QTest::newRow("go on") << "No";
}

void TestMainWindow::exitDuringImportAsks() {
    QFETCH(QString, answer);
    const bool stop = answer == "Yes";
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    QTemporaryDir media;
    // Real MP4s (the import judges each file before it copies it); the first
    // grown by a free box at its end so that its copy lasts.
    QString error;
    QVERIFY2(makeVideo(media.filePath("Small - Two.mp4"), "mp4", &error, 1), qPrintable(error));
    const QByteArray video = readFile(media.filePath("Small - Two.mp4"));
    QByteArray box((32 << 20) - video.size(), '\0');
    qToBigEndian<quint32>(quint32(box.size()), box.data());
    std::memcpy(box.data() + 4, "free", 4);
    QVERIFY(writeFile(media.filePath("Big - One.mp4"), video + box));
    MainWindow w;
    w.show();
    chooseDrive(w, driveText);
    {
        ModalAnswerer answer;
        answer.messageBox(QStringLiteral("SUCCESS"), QStringLiteral("DB Opened"));
        button(w, "pushButton_confirm")->click();
        QVERIFY2(answer.done(), qPrintable(answer.report()));
    }
    button(w, "pushButton_list")->click();
    DialogFileList &import = w.importDialog();
    // The song manager blocks nothing but leaves only EXIT on meanwhile.
    QCOMPARE(import.windowModality(), Qt::NonModal);
    for (const char *name : {"pushButton_confirm", "pushButton_list", "NewDB_Button"})
        QVERIFY2(!button(w, name)->isEnabled(), name);
    QVERIFY(!combo(w)->isEnabled());
    QVERIFY(button(w, "pushButton_exit")->isEnabled());
    import.listFolder(media.path());
    import.findChild<QCheckBox *>(QStringLiteral("ChckBox_SelectAll"))->setChecked(true);

    bool pressed = false;
    QTimer during;
    connect(&during, &QTimer::timeout, [&]() {
        const int percent = copyPercent.load();
        if (pressed || !import.isImporting() || QApplication::activeModalWidget() || percent <= 0 ||
            percent >= 100)
            return;
        pressed = true;
        button(w, "pushButton_exit")->click();
    });
    during.start(1);
    ModalAnswerer boxes;
    boxes.inputDialog(QStringLiteral("Start Copy Number"), QStringLiteral("5"));
    boxes.messageBox(QStringLiteral("Import"),
                     QStringLiteral("A copy is running. Stop it and close?"), answer,
                     QMessageBox::Question);
    if (!stop)
        boxes.messageBox(QStringLiteral("Information"), QStringLiteral("Copy Completed"));
    // The run inside an event loop, as in the program: quitting ends the loop.
    QEventLoop loop;
    QTimer::singleShot(0, [&]() {
        import.findChild<QPushButton *>(QStringLiteral("pushButton_copy"))->click();
        if (loop.isRunning())
            loop.exit(1);
    });
    const int ended = loop.exec();
    // A quit outside the application's own exec() leaves the application
    // marked as quitting, which would end every later modal box at once; one
    // pass of exec() clears the mark.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QVERIFY2(boxes.done(), qPrintable(boxes.report()));
    QVERIFY(pressed);
    QVERIFY(!import.isImporting());
    QCOMPARE(ended, stop ? 0 : 1);
    QCOMPARE(import.isVisible(), !stop);
    import.close();
    // Closed, the song manager gives the main window its controls back.
    for (const char *name : {"pushButton_confirm", "pushButton_list", "NewDB_Button"})
        QVERIFY2(button(w, name)->isEnabled(), name);
    QVERIFY(combo(w)->isEnabled());
}

void TestMainWindow::driveChoiceEnablesConfirm_data() {
    QTest::addColumn<bool>("hasKaraoke");
    QTest::addColumn<int>("folderDialogAnswer"); // -1: must not appear
    QTest::addColumn<bool>("confirmEnabled");
    QTest::newRow("prepared drive") << true << -1 << true;
    QTest::newRow("new drive, prepared") << false << int(QDialog::Accepted) << true;
    QTest::newRow("new drive, cancelled") << false << int(QDialog::Rejected) << false;
}

void TestMainWindow::driveChoiceEnablesConfirm() {
    QFETCH(bool, hasKaraoke);
    QFETCH(int, folderDialogAnswer);
    QFETCH(bool, confirmEnabled);
    if (hasKaraoke)
        QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    MainWindow w;
    bool dialogShown = false;
    QString dialogRoot;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&]() {
        if (w.folderDialog().isVisible()) {
            dialogShown = true;
            dialogRoot = w.folderDialog().rootPath;
            w.folderDialog().done(folderDialogAnswer);
        }
    });
    answer.start(5);
    chooseDrive(w, driveText);
    QCOMPARE(dialogShown, folderDialogAnswer != -1);
    if (dialogShown)
        QCOMPARE(dialogRoot, driveText);
    QCOMPARE(button(w, "pushButton_confirm")->isEnabled(), confirmEnabled);
    QVERIFY(!button(w, "pushButton_list")->isEnabled());
}

// A prepared drive enables CONFIRM; choosing next a drive whose folder tree
// the operator declines must not leave CONFIRM pointing at that drive.
void TestMainWindow::declinedDriveDisablesConfirm() {
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    QTemporaryDir blank;
    const QString blankText = blank.path() + QLatin1Char('/');
    const QString drive = driveText;
    pf_setDriveProvider([drive, blankText]() { return QStringList{drive, blankText}; });
    MainWindow w;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&]() {
        if (w.folderDialog().isVisible())
            w.folderDialog().done(QDialog::Rejected);
    });
    answer.start(5);
    chooseDrive(w, driveText);
    QVERIFY(button(w, "pushButton_confirm")->isEnabled());
    chooseDrive(w, blankText);
    QVERIFY(!button(w, "pushButton_confirm")->isEnabled());
    QVERIFY(!QFileInfo::exists(blank.filePath(QStringLiteral("KARAOKE"))));
}

void TestMainWindow::confirmCreatesEncryptedDatabase() {
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    MainWindow w;
    chooseDrive(w, driveText);
    ModalAnswerer answer;
    answer.messageBox(QStringLiteral("SUCCESS"), QStringLiteral("DB Opened"), QStringLiteral("OK"),
                      QMessageBox::Information);
    button(w, "pushButton_confirm")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QVERIFY(w.connection() != nullptr);
    QVERIFY(button(w, "pushButton_confirm")->isEnabled());
    QVERIFY(button(w, "pushButton_list")->isEnabled());
    QVERIFY(button(w, "NewDB_Button")->isEnabled());

    const QByteArray head = readFile(disk->path() + QStringLiteral("/KARAOKE/ZephraDevice.db"));
    QVERIFY(head.size() >= 1024);
    QVERIFY(!head.startsWith("SQLite format 3"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("log.txt")));
}

void TestMainWindow::confirmFailureShowsAndLogs() {
    // KARAOKE exists but is a file: the drive can be confirmed, the database
    // inside it cannot be opened.
    QVERIFY(writeFile(disk->path() + QStringLiteral("/KARAOKE"), "not a folder"));
    MainWindow w;
    chooseDrive(w, driveText);
    QVERIFY(button(w, "pushButton_confirm")->isEnabled());
    ModalAnswerer answer;
    answer.messageBox(QStringLiteral("Error"), QStringLiteral("DB Open is fail"),
                      QStringLiteral("OK"), QMessageBox::Critical);
    button(w, "pushButton_confirm")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QVERIFY(!button(w, "pushButton_list")->isEnabled());
    QVERIFY(!button(w, "NewDB_Button")->isEnabled());
    const QString log = QString::fromLocal8Bit(readFile(QStringLiteral("log.txt")));
    QVERIFY2(QRegularExpression(
                 QStringLiteral(
                     "^\\[\\d{4}-\\d{2}-\\d{2}\\]\\[\\d{2}:\\d{2}:\\d{2}\\]=>DB Open is fail\\n$"))
                 .match(log)
                 .hasMatch(),
             qPrintable(log));
}

void TestMainWindow::songManagerHandsOverDriveAndConnection() {
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    MainWindow w;
    chooseDrive(w, driveText);
    // CONFIRM twice: the second open replaces the connection the dialogs get.
    for (int press = 0; press < 2; ++press) {
        ModalAnswerer answer;
        answer.messageBox(QStringLiteral("SUCCESS"), QStringLiteral("DB Opened"));
        button(w, "pushButton_confirm")->click();
        QVERIFY2(answer.done(), qPrintable(answer.report()));
    }
    button(w, "pushButton_list")->click();
    QVERIFY(w.importDialog().isVisible());
    QCOMPARE(w.importDialog().currentPath, driveText);
    QCOMPARE(w.importDialog().database, w.connection());
    QCOMPARE(w.importDialog().songListDialog, &w.songListDialog());
    QVERIFY(!w.songListDialog().isVisible());
    QCOMPARE(w.songListDialog().deviceRoot, driveText);
    QCOMPARE(w.songListDialog().database(), w.connection());
    QVERIFY(w.importDialog().windowFlags() & Qt::WindowMinimizeButtonHint);
    w.importDialog().hide();
}

// Opening the song manager (which imports, deletes and edits) and New DB
// first copy the book into KARAOKE/Snapshots/, the newest five kept; the
// setting snapshots/kept changes the count.
void TestMainWindow::songManagerAndNewDbKeepSnapshots() {
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    const QString folder = disk->path() + QStringLiteral("/KARAOKE/Snapshots");
    const auto count = [&folder]() {
        return QDir(folder).entryList({QStringLiteral("ZephraDevice-*.db")}, QDir::Files).size();
    };
    MainWindow w;
    chooseDrive(w, driveText);
    {
        ModalAnswerer answer;
        answer.messageBox(QStringLiteral("SUCCESS"), QStringLiteral("DB Opened"));
        button(w, "pushButton_confirm")->click();
        QVERIFY2(answer.done(), qPrintable(answer.report()));
    }
    QCOMPARE(count(), 0); // CONFIRM only opens
    for (int open = 1; open <= 7; ++open) {
        button(w, "pushButton_list")->click();
        QVERIFY(w.importDialog().isVisible());
        w.importDialog().reject();
        QCOMPARE(count(), std::min(open, 5));
    }
    QSettings settings(QStringLiteral("Zephra"), QStringLiteral("HDD Manager"));
    settings.setValue(QStringLiteral("snapshots/kept"), 2);
    settings.sync();
    button(w, "pushButton_list")->click();
    w.importDialog().reject();
    settings.remove(QStringLiteral("snapshots/kept"));
    QCOMPARE(count(), 2);
}

// Every CONFIRM closes the connection of the one before: the disk holds one
// handle, the core uses the open connection, and none is left after the window.
// While any dialog's run works on the database, nothing on the main window
// may replace or reopen it; afterwards each control is as it was.
void TestMainWindow::runsTurnOffConfirmNewDbAndDrives() {
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    MainWindow w;
    chooseDrive(w, driveText);
    ModalAnswerer answer;
    answer.messageBox(QStringLiteral("SUCCESS"), QStringLiteral("DB Opened"));
    button(w, "pushButton_confirm")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    button(w, "NewDB_Button")->setEnabled(false); // off before the runs: stays off
    const auto states = [&] {
        return QVector<bool>{button(w, "pushButton_confirm")->isEnabled(),
                             button(w, "NewDB_Button")->isEnabled(), combo(w)->isEnabled(),
                             button(w, "pushButton_list")->isEnabled()};
    };
    QCOMPARE(states(), (QVector<bool>{true, false, true, true}));
    {
        const RunGuard first;
        QCOMPARE(states(), (QVector<bool>{false, false, false, true}));
        {
            const RunGuard second; // runs overlap: off until the last ends
        }
        QCOMPARE(states(), (QVector<bool>{false, false, false, true}));
    }
    QCOMPARE(states(), (QVector<bool>{true, false, true, true}));
}

void TestMainWindow::repeatedConfirmKeepsOneConnection() {
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    const QString dbFile = disk->path() + QStringLiteral("/KARAOKE/ZephraDevice.db");
    auto *w = new MainWindow;
    chooseDrive(*w, driveText);
    for (int press = 0; press < 3; ++press) {
        ModalAnswerer answer;
        answer.messageBox(QStringLiteral("SUCCESS"), QStringLiteral("DB Opened"));
        button(*w, "pushButton_confirm")->click();
        QVERIFY2(answer.done(), qPrintable(answer.report()));
        QCOMPARE(openHandles(dbFile), 1);
        QVERIFY(w->connection() != nullptr);
        QCOMPARE(core_AttachedDB(), w->connection());
    }
    button(*w, "pushButton_list")->click();
    w->importDialog().hide();
    delete w;
    QCOMPARE(openHandles(dbFile), 0);
    QCOMPARE(core_AttachedDB(), static_cast<sqlite3 *>(nullptr));
}

// A CONFIRM that cannot open the database changes nothing: the disk
// confirmed before stays open, attached and usable; without one nothing
// usable is enabled.
void TestMainWindow::failedConfirmClosesAndDisables() {
    QTemporaryDir badDisk;
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    QVERIFY(writeFile(badDisk.path() + QStringLiteral("/KARAOKE"), "not a folder"));
    const QString good = driveText, bad = badDisk.path() + QLatin1Char('/');
    pf_setDriveProvider([good, bad]() { return QStringList{good, bad}; });
    const QString dbFile = disk->path() + QStringLiteral("/KARAOKE/ZephraDevice.db");

    MainWindow w;
    const auto confirm = [&](const QString &drive, const QString &title, const QString &text) {
        chooseDrive(w, drive);
        ModalAnswerer answer;
        answer.messageBox(title, text);
        button(w, "pushButton_confirm")->click();
        return answer.done();
    };
    QVERIFY(confirm(bad, QStringLiteral("Error"), QStringLiteral("DB Open is fail")));
    QVERIFY(!button(w, "pushButton_list")->isEnabled());
    QVERIFY(!button(w, "NewDB_Button")->isEnabled());
    QCOMPARE(w.connection(), static_cast<sqlite3 *>(nullptr));

    QVERIFY(confirm(good, QStringLiteral("SUCCESS"), QStringLiteral("DB Opened")));
    QCOMPARE(openHandles(dbFile), 1);
    sqlite3 *const opened = w.connection();

    QVERIFY(confirm(bad, QStringLiteral("Error"), QStringLiteral("DB Open is fail")));
    QVERIFY(button(w, "pushButton_list")->isEnabled());
    QVERIFY(button(w, "NewDB_Button")->isEnabled());
    QVERIFY(button(w, "pushButton_confirm")->isEnabled());
    QCOMPARE(w.connection(), opened);
    QCOMPARE(core_AttachedDB(), opened);
    QCOMPARE(w.confirmedDrive(), good);
    QCOMPARE(openHandles(dbFile), 1);
    QVERIFY(QFileInfo::exists(DiskLock::lockPath(disk->path())));

    QVERIFY(confirm(good, QStringLiteral("SUCCESS"), QStringLiteral("DB Opened")));
    QVERIFY(button(w, "pushButton_list")->isEnabled());
    QCOMPARE(core_AttachedDB(), w.connection());
    QCOMPARE(openHandles(dbFile), 1);
}

// CONFIRM takes the disk's lock: a disk another program holds is refused with
// the holder named, and nothing of it is opened; the window holds the disk it
// opened until another drive is confirmed or the window goes.
void TestMainWindow::confirmHoldsTheDiskOrIsRefused() {
    QTemporaryDir second;
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    QVERIFY(QDir(second.path()).mkdir(QStringLiteral("KARAOKE")));
    const QString first = driveText, other = second.path() + QLatin1Char('/');
    pf_setDriveProvider([first, other]() { return QStringList{first, other}; });
    const QString firstLock = DiskLock::lockPath(disk->path());
    const QString secondLock = DiskLock::lockPath(second.path());

    auto *w = new MainWindow;
    const auto confirm = [&](const QString &drive, const QString &title, const QString &text) {
        chooseDrive(*w, drive);
        ModalAnswerer answer;
        answer.messageBox(title, text);
        button(*w, "pushButton_confirm")->click();
        return answer.done();
    };
    QVERIFY(confirm(first, QStringLiteral("SUCCESS"), QStringLiteral("DB Opened")));
    DiskLockHolder holder;
    QVERIFY(DiskLock::readHolder(firstLock, &holder));
    QCOMPARE(holder.program, QStringLiteral("Zephra Media HDD Manager"));

    // Another program holds the second disk.
    DiskLock otherProgram;
    QCOMPARE(otherProgram.acquire(second.path(), QStringLiteral("other program")), DiskLock::Taken);
    DiskLock probe;
    QCOMPARE(probe.acquire(second.path(), QStringLiteral("probe")), DiskLock::Held);
    QString refusal = probe.message();
    refusal[0] = refusal.at(0).toUpper();
    QVERIFY(refusal.contains(QStringLiteral("other program (process ")));
    sqlite3 *const firstDb = w->connection();
    QVERIFY(confirm(other, QStringLiteral("Error"), refusal));
    QVERIFY(!QFileInfo::exists(second.path() + QStringLiteral("/KARAOKE/ZephraDevice.db")));
    // The refused CONFIRM changes nothing: the drive confirmed before stays
    // held and open.
    QVERIFY(button(*w, "pushButton_list")->isEnabled());
    QVERIFY(button(*w, "NewDB_Button")->isEnabled());
    QVERIFY(button(*w, "pushButton_confirm")->isEnabled());
    QCOMPARE(w->connection(), firstDb);
    QCOMPARE(w->confirmedDrive(), first);
    QVERIFY(QFileInfo::exists(firstLock));
    QVERIFY(readFile(QStringLiteral("log.txt")).contains(refusal.toUtf8()));

    // Once the other program lets go, the disk is the window's.
    otherProgram.release();
    QVERIFY(confirm(other, QStringLiteral("SUCCESS"), QStringLiteral("DB Opened")));
    QVERIFY(button(*w, "pushButton_list")->isEnabled());
    QVERIFY(QFileInfo::exists(secondLock));
    QVERIFY(!QFileInfo::exists(firstLock)); // let go once the second is confirmed
    delete w;
    QVERIFY(!QFileInfo::exists(secondLock));
}

// A book another program keeps locked is waited for, then reported as in use.
void TestMainWindow::confirmOfABookInUse() {
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    const QByteArray dbFile = (disk->path() + QStringLiteral("/KARAOKE/ZephraDevice.db")).toUtf8();
    sqlite3 *other = nullptr;
    QCOMPARE(db_Open(dbFile.constData(), &other), 0);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    MainWindow w;
    chooseDrive(w, driveText);
    const QString text =
        QStringLiteral("DB Open is fail: the song database is in use by another program");
    ModalAnswerer answer;
    answer.messageBox(QStringLiteral("Error"), text, QStringLiteral("OK"), QMessageBox::Critical);
    button(w, "pushButton_confirm")->click();
    const bool answered = answer.done(15000);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    db_Close(other);
    QVERIFY2(answered, qPrintable(answer.report()));
    QCOMPARE(w.connection(), static_cast<sqlite3 *>(nullptr));
    QVERIFY(!button(w, "pushButton_list")->isEnabled());
    QVERIFY(!button(w, "NewDB_Button")->isEnabled());
    QVERIFY(readFile(QStringLiteral("log.txt")).endsWith("]=>" + text.toUtf8() + "\n"));
}

// A rebuild killed before its end left its new book beside the book: CONFIRM
// settles it before the book is used (a whole new book takes the book's
// place, the old one kept as a backup; an unfinished one is given up) and
// logs what it finished.
void TestMainWindow::confirmSettlesAKilledRebuild_data() {
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<bool>("rebuiltBook");
    QTest::newRow("whole new book") << QStringLiteral(".new") << true;
    QTest::newRow("unfinished new book") << QStringLiteral(".building") << false;
}

void TestMainWindow::confirmSettlesAKilledRebuild() {
    QFETCH(QString, leftover);
    QFETCH(bool, rebuiltBook);
    QVERIFY(QDir(disk->path()).mkdir(QStringLiteral("KARAOKE")));
    const QString book = disk->path() + QStringLiteral("/KARAOKE/ZephraDevice.db");
    for (const QString &path : {book, book + leftover}) {
        sqlite3 *db = nullptr;
        QCOMPARE(db_Open(QFile::encodeName(path).constData(), &db), 0);
        if (path != book)
            QCOMPARE(sqlite3_exec(db,
                                  "INSERT INTO ORV_SongData (songNo, Index_Title, SongType) "
                                  "VALUES (3, 'Rebuilt', '0012')",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
        QCOMPARE(db_Close(db), 0);
    }
    MainWindow w;
    chooseDrive(w, driveText);
    {
        ModalAnswerer answer;
        answer.messageBox(QStringLiteral("SUCCESS"), QStringLiteral("DB Opened"));
        button(w, "pushButton_confirm")->click();
        QVERIFY2(answer.done(), qPrintable(answer.report()));
    }
    QVERIFY(w.connection() != nullptr);
    sqlite3_stmt *st = nullptr;
    QCOMPARE(
        sqlite3_prepare_v2(w.connection(), "SELECT count(*) FROM ORV_SongData", -1, &st, nullptr),
        SQLITE_OK);
    QCOMPARE(sqlite3_step(st), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(st, 0), rebuiltBook ? 1 : 0);
    sqlite3_finalize(st);
    QVERIFY(!QFileInfo::exists(book + leftover));
    QCOMPARE(QFileInfo::exists(book + QStringLiteral(".Bak")), rebuiltBook);
    QVERIFY(readFile(QStringLiteral("log.txt")).contains("interrupted rebuild"));
}

void TestMainWindow::errorLogLineFormat() {
    ErrorLog(QStringLiteral("first"));
    ErrorLog(QStringLiteral("second line"));
    const QByteArray log = readFile(QStringLiteral("log.txt"));
    const QList<QByteArray> lines = log.split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty rest after the last LF
    QVERIFY(!log.contains('\r'));
    const QRegularExpression line(
        QStringLiteral("^\\[(\\d{4}-\\d{2}-\\d{2})\\]\\[(\\d{2}:\\d{2}:\\d{2})\\]=>(.*)$"));
    const auto first = line.match(QString::fromLatin1(lines[0]));
    QVERIFY(first.hasMatch());
    QVERIFY(QDateTime::fromString(first.captured(1) + first.captured(2), "yyyy-MM-ddHH:mm:ss")
                .isValid());
    QCOMPARE(first.captured(3), QStringLiteral("first"));
    QCOMPARE(line.match(QString::fromLatin1(lines[1])).captured(3), QStringLiteral("second line"));
}

void TestMainWindow::unwritableLogShowsBox() {
    // A folder in the way of log.txt makes the log unwritable even for root.
    QVERIFY(QDir().mkdir(QStringLiteral("log.txt")));
    ModalAnswerer answer;
    answer.messageBox(QStringLiteral("error"), QString(), QStringLiteral("OK"),
                      QMessageBox::Information);
    ErrorLog(QStringLiteral("lost"));
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QVERIFY(!answer.seen().first().text.isEmpty());
}

void TestMainWindow::windowIconInEverySize() {
    // The icon's pictures are a resource of the window's static library; a
    // resource that is never registered leaves the window without an icon.
    MainWindow w;
    const QList<QSize> sizes = w.windowIcon().availableSizes();
    for (const int size : {16, 32, 48, 64, 128, 256})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    QCOMPARE(w.windowIcon().pixmap(48).size(), QSize(48, 48));
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
