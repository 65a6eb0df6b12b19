// The folder dialog and the rebuild dialog as the main window runs them: a
// drive without KARAOKE gets its tree from the folder dialog, CONFIRM opens
// the database, New DB rebuilds it from the song files and hands the main
// window the fresh connection (or none, when it cannot be opened again).
#include "mainwindow.h"

#include "makeforderdialog.h"
#include "modalanswerer.h"
#include "newdbdialog.h"
#include "pf_drives.h"
#include "rebuildfixtures.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Counts every folder below root at any depth, root itself not included; a tree built by the
// folder dialog gives 1226.
int folderCount(const QString &root) {
    int n = 0;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Presses a button of the modal dialog of type D as soon as it is shown.
template <class D> void pressInModal(std::function<QAbstractButton *(D *)> pick) {
    // Must be set up before the call that shows the dialog, because exec() blocks. The timer has
    // no parent so it outlives this function and polls every 5 ms inside the modal's event loop.
    // Once a dialog of type D is the active modal, it stops, deletes itself and clicks the chosen
    // button.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, pick]() {
        if (auto *d = qobject_cast<D *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            pick(d)->click();
        }
    });
    timer->start(5);
}

QAbstractButton *folderButton(MakeForderDialog *d, QDialogButtonBox::StandardButton which) {
    return d->findChild<QDialogButtonBox *>("buttonBox")->button(which);
}

} // namespace

// Each test gets a fresh working folder as the current directory, where log.txt lands, and a fresh
// disk folder offered as the only drive.
class TestDeviceDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void folderDialog_okBuildsTreeBeforeReturning();
    void folderDialog_cancelCreatesNothing();
    void folderDialog_namesDriveAndReturnCancels();
    void folderDialog_uncreatableFolderReportedAndRejected();
    void mainWindow_preparesDriveThenRebuilds();
    void mainWindow_failedReopenLeavesNoConnection();

private:
    QPushButton *button(MainWindow &w, const char *name) {
        return w.findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // Showing and hiding the popup refills the list from the drive provider, so the drive's entry
    // exists before it is chosen by its text.
    void chooseDrive(MainWindow &w) {
        auto *c = w.findChild<QComboBox *>("comboBox_device");
        c->showPopup();
        c->hidePopup();
        c->setCurrentIndex(c->findText(driveText));
    }
    // Presses New DB, then Create in the rebuild dialog; once the run is over
    // and its one message answered, closes the dialog with Cancel.
    void runNewDb(MainWindow &w, ModalAnswerer &answer) {
        // The closer is a local timer, but it lives long enough: the click below blocks in the
        // dialog's exec() until Cancel is pressed. Cancel comes only once the run is no longer
        // busy and exactly one message box has been answered, which is the run's own closing
        // message.
        pressInModal<NewDBDialog>(
            [](NewDBDialog *d) { return d->findChild<QPushButton *>("Create_Button"); });
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&]() {
            auto *d = qobject_cast<NewDBDialog *>(QApplication::activeModalWidget());
            if (d && !d->isBusy() && answer.seen().size() == 1)
                d->findChild<QPushButton *>("Cancel_Button")->click();
        });
        closer.start(5);
        button(w, "NewDB_Button")->click();
    }
    void confirm(MainWindow &w) {
        ModalAnswerer answer;
        answer.messageBox("SUCCESS", "DB Opened");
        button(w, "pushButton_confirm")->click();
        QVERIFY2(answer.done(), qPrintable(answer.report()));
    }

    // Both folders are owned here: created in init() and deleted in cleanup().
    QTemporaryDir *work = nullptr;
    QTemporaryDir *disk = nullptr;
    QString driveText;
    QString savedCwd;
};

void TestDeviceDialogs::init() {
    work = new QTemporaryDir;
    disk = new QTemporaryDir;
    savedCwd = QDir::currentPath();
    QDir::setCurrent(work->path());
    // The trailing slash makes the drive text match the entry the drive list shows and compares
    // against.
    driveText = disk->path() + "/";
    const QString drive = driveText;
    // The provider captures a copy of the drive text rather than the member.
    pf_setDriveProvider([drive]() { return QStringList{drive}; });
}

void TestDeviceDialogs::cleanup() {
    // The provider is reset and the old directory restored before the folders are deleted, so the
    // current directory is never a deleted folder.
    pf_setDriveProvider({});
    QDir::setCurrent(savedCwd);
    delete disk;
    delete work;
}

void TestDeviceDialogs::folderDialog_okBuildsTreeBeforeReturning() {
    MakeForderDialog d;
    QCOMPARE(d.windowTitle(), QString("Make KARAOKE FORDER"));
    d.rootPath = driveText;
    pressInModal<MakeForderDialog>(
        [](MakeForderDialog *m) { return folderButton(m, QDialogButtonBox::Ok); });
    QCOMPARE(d.exec(), int(QDialog::Accepted));
    // The count is checked right after exec() returns, so the whole tree must already exist when
    // the dialog accepts.
    QCOMPARE(folderCount(disk->path()), 1226);
}

void TestDeviceDialogs::folderDialog_cancelCreatesNothing() {
    MakeForderDialog d;
    d.rootPath = driveText;
    pressInModal<MakeForderDialog>(
        [](MakeForderDialog *m) { return folderButton(m, QDialogButtonBox::Cancel); });
    QCOMPARE(d.exec(), int(QDialog::Rejected));
    QVERIFY(QDir(disk->path()).isEmpty());
}

// The question names the drive (whole in its tooltip), and Return answers
// Cancel: a disk is prepared only by a deliberate OK.
void TestDeviceDialogs::folderDialog_namesDriveAndReturnCancels() {
    MakeForderDialog d;
    d.rootPath = driveText;
    QString text, tip;
    // The timer is parented to the dialog and goes with it. It acts only when this dialog is the
    // active modal, so its label is read while shown.
    auto *timer = new QTimer(&d);
    QObject::connect(timer, &QTimer::timeout, [&]() {
        if (QApplication::activeModalWidget() != &d)
            return;
        timer->stop();
        auto *label = d.findChild<QLabel *>("label");
        text = label->text();
        tip = label->toolTip();
        QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Return);
    });
    timer->start(5);
    QCOMPARE(d.exec(), int(QDialog::Rejected));
    QVERIFY2(text.startsWith("MAKE THE KARAOKE DEVICE?"), qPrintable(text));
    // The label carries at least the last eight characters of the native drive path; the whole
    // path is in the tooltip.
    QVERIFY2(text.contains(QDir::toNativeSeparators(driveText).right(8)), qPrintable(text));
    QCOMPARE(tip, QDir::toNativeSeparators(driveText));
    QVERIFY(QDir(disk->path()).isEmpty());
}

void TestDeviceDialogs::folderDialog_uncreatableFolderReportedAndRejected() {
    // A file named USER stands where a folder must go, so creating that folder fails.
    QVERIFY(writeFile(driveText + "USER", "a file where the folder belongs"));
    MakeForderDialog d;
    d.rootPath = driveText;
    ModalAnswerer answer;
    answer.messageBox("Error", "Cannot create the folder " + driveText + "USER", "OK",
                      QMessageBox::Critical);
    pressInModal<MakeForderDialog>(
        [](MakeForderDialog *m) { return folderButton(m, QDialogButtonBox::Ok); });
    QCOMPARE(d.exec(), int(QDialog::Rejected));
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    // Other folders are still made after the failure, e.g. SONG/900000/90000/9000 below.
    QCOMPARE(answer.seen().size(), 1); // once, not once per missing folder
    QVERIFY(readFile(work->path() + "/log.txt")
                .endsWith("=>Cannot create the folder " + driveText.toUtf8() + "USER\n"));
    QVERIFY(QFileInfo(driveText + "SONG/900000/90000/9000").isDir());
}

void TestDeviceDialogs::mainWindow_preparesDriveThenRebuilds() {
    MainWindow w;
    // Armed before chooseDrive, because choosing a drive without KARAOKE opens the folder dialog
    // modally inside that call.
    pressInModal<MakeForderDialog>(
        [](MakeForderDialog *m) { return folderButton(m, QDialogButtonBox::Ok); });
    chooseDrive(w);
    QVERIFY(button(w, "pushButton_confirm")->isEnabled());
    QCOMPARE(folderCount(disk->path()), 1226);

    confirm(w);
    sqlite3 *first = w.connection();
    QVERIFY(first);
    // Each header goes under folder 0001 below 1000, otherwise 1000, named with six padded digits:
    // 1234 gives SONG/000000/00000/1000/001234.ORV.
    for (int n : {1, 2, 1234})
        QVERIFY(writeFile(QString(driveText + "SONG/000000/00000/%1/%2.ORV")
                              .arg(n < 1000 ? "0001" : "1000")
                              .arg(n, 6, 10, QChar('0')),
                          headerBytes(n, 12, 12, utf16le(QString("Song %1").arg(n)))));

    ModalAnswerer answer;
    answer.messageBox("Information", "Completed.");
    runNewDb(w, answer);
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QVERIFY(w.connection());
    // The rebuild finds exactly the three headers written above; the book it replaced stays beside
    // it as .Bak.
    QCOMPARE(songRows(w.connection()), 3);
    QVERIFY(QFile::exists(driveText + "KARAOKE/ZephraDevice.db.Bak"));
    QVERIFY(button(w, "pushButton_list")->isEnabled());
}

void TestDeviceDialogs::mainWindow_failedReopenLeavesNoConnection() {
    // KARAOKE exists beforehand, so choosing the drive opens no folder dialog.
    QDir().mkpath(driveText + "KARAOKE");
    MainWindow w;
    chooseDrive(w);
    confirm(w);
    QVERIFY(w.connection());
    // The database folder goes away: the reopen cannot create the database.
    QVERIFY(QDir(driveText + "KARAOKE").removeRecursively());

    ModalAnswerer answer;
    answer.messageBox("Error", "DB Open is fail", "OK", QMessageBox::Critical);
    runNewDb(w, answer);
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    // With no reopened connection, list and New DB go off while CONFIRM stays on, so the drive can
    // be confirmed again.
    QCOMPARE(w.connection(), static_cast<sqlite3 *>(nullptr));
    QVERIFY(!button(w, "pushButton_list")->isEnabled());
    QVERIFY(!button(w, "NewDB_Button")->isEnabled());
    QVERIFY(button(w, "pushButton_confirm")->isEnabled());
}

QTEST_MAIN(TestDeviceDialogs)
#include "test_devicedialogs.moc"
