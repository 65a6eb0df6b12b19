#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "appearance.h"
#include "booksnapshot.h"
#include "dialogsafety.h"
#include "errorlog.h"
#include "newdbdialog.h"
#include "pf_drives.h"
#include "progress.h"
#include "startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <cstring>

void onCopyProgress(int value) {
    qDebug("Percent : %d", value);
    copyPercent.store(value);
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow), coreInit() {
    ui->setupUi(this);
    ui->NewDB_Button->setStyleSheet(QStringLiteral("background:rgb(255, 255, 255)"));
    setStyleSheet(QStringLiteral("background:rgb(224, 255, 219)"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowIcon(app_Icon());
    connect(ui->comboBox_device, &DeviceComboBox::PopupSignal, this, &MainWindow::RefreshComboBox);
    ui->comboBox_device->addItem(QStringLiteral("NONE"));
    ui->comboBox_device->setStyleSheet(whiteComboStyleSheet());
    ui->pushButton_confirm->setEnabled(false);
    ui->pushButton_list->setEnabled(false);
    ui->NewDB_Button->setEnabled(false);
    // A drive path cut by the combo's width is shown whole in its tooltip.
    connect(ui->comboBox_device, &QComboBox::currentTextChanged, ui->comboBox_device,
            [this](const QString &text) { ui->comboBox_device->setToolTip(text); });
    connect(&RunActivity::instance(), &RunActivity::activeChanged, this,
            &MainWindow::runActivityChanged);
    connect(&importDialog_, &QDialog::finished, this, [this]() { setManagerOpen(false); });
}

void MainWindow::runActivityChanged(bool active) {
    if (active) {
        offDuringRun_.clear();
        for (QWidget *w : {static_cast<QWidget *>(ui->pushButton_confirm),
                           static_cast<QWidget *>(ui->NewDB_Button),
                           static_cast<QWidget *>(ui->comboBox_device)}) {
            if (!w->isEnabled())
                continue;
            w->setEnabled(false);
            offDuringRun_.append(w);
        }
        return;
    }
    for (QWidget *w : offDuringRun_)
        w->setEnabled(true);
    offDuringRun_.clear();
    // NONE chosen during the run keeps CONFIRM off.
    if (!isDriveEntry(ui->comboBox_device->currentIndex()))
        ui->pushButton_confirm->setEnabled(false);
    if (quitAfterRun_) {
        quitAfterRun_ = false;
        QApplication::quit();
    }
}

MainWindow::~MainWindow() {
    // The worker is stopped whenever it was started, also after a CONFIRM
    // whose database open failed: a worker left waiting for jobs would keep
    // the process from ending.
    if (connection() || coreStarted)
        ORV_Karaoke_Terminate();
    closeDatabase();
    session_.reset();
    delete ui;
}

void MainWindow::closeDatabase() {
    if (!connection())
        return;
    // The core and the dialogs hold copies of the connection: none of them may
    // use it once it is closed.
    ORV_Karaoke_AttachDB(nullptr);
    importDialog_.database = nullptr;
    songListDialog_.setDatabase(nullptr);
    session_->closeBook();
}

void MainWindow::confirmFailed(const QString &text) {
    // Without an open database the song manager and the rebuild have nothing
    // to work on.
    ui->pushButton_list->setEnabled(false);
    ui->NewDB_Button->setEnabled(false);
    QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Ok);
    ErrorLog(text);
}

void MainWindow::RefreshComboBox() {
    QComboBox *combo = ui->comboBox_device;
    // The refill keeps the entry that was chosen (when that drive is still
    // there) and asks nothing: only the operator's own choice of another
    // entry counts as a choice.
    const QString chosen = combo->currentIndex() > 0 ? combo->currentText() : QString();
    {
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItem(QStringLiteral("NONE"));
        const QIcon driveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
        for (const QString &drive : pf_drives()) {
            combo->addItem(driveIcon, drive);
            combo->setItemData(combo->count() - 1, drive, Qt::ToolTipRole);
        }
        const int again = chosen.isEmpty() ? -1 : combo->findText(chosen);
        combo->setCurrentIndex(again > 0 ? again : 0);
    }
    combo->setToolTip(combo->currentIndex() > 0 ? combo->currentText() : QString());
    // A chosen drive that went away leaves nothing to confirm.
    if (combo->currentIndex() <= 0)
        ui->pushButton_confirm->setEnabled(false);
}

bool MainWindow::isDriveEntry(int index) const {
    const QComboBox *combo = ui->comboBox_device;
    if (index <= 0 || index >= combo->count())
        return false;
    const QString text = combo->itemText(index);
    return !text.isEmpty() && pf_drives().contains(text) && QFileInfo(text).isDir();
}

void MainWindow::on_comboBox_device_currentIndexChanged(const QString &text) {
    // NONE (or an entry that is no drive) has nothing to confirm; the drive
    // confirmed before stays open for the song manager and New DB.
    if (!isDriveEntry(ui->comboBox_device->currentIndex())) {
        ui->pushButton_confirm->setEnabled(false);
        return;
    }
    karaokePath = text + QStringLiteral("KARAOKE");
    if (QFileInfo::exists(karaokePath)) {
        ui->pushButton_confirm->setEnabled(true);
        return;
    }
    folderDialog_.rootPath = text;
    // CONFIRM opens the drive chosen now: a drive whose folder tree was not
    // made leaves it off, also when an earlier drive had turned it on.
    ui->pushButton_confirm->setEnabled(folderDialog_.exec() == QDialog::Accepted);
}

void MainWindow::confirmRefused(const QString &text) {
    QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Ok);
    ErrorLog(text);
}

void MainWindow::on_pushButton_confirm_clicked() {
    // Only a drive of the list is opened; NONE never reaches the disk or
    // the working folder.
    if (!isDriveEntry(ui->comboBox_device->currentIndex())) {
        ui->pushButton_confirm->setEnabled(false);
        confirmRefused(QStringLiteral("Choose a drive in the DEVICE list first."));
        return;
    }
    const QString drive = ui->comboBox_device->currentText();
    if (!QFileInfo(drive + QStringLiteral("KARAOKE")).isDir()) {
        confirmRefused(QStringLiteral("DB Open is fail"));
        return;
    }
    // One program per disk: the drive is held (the disk session's lock)
    // before the core or the book touch it. The drive confirmed before stays
    // held and open until the new one is; a refused CONFIRM changes nothing.
    // The drive held already is opened again in its own session.
    const bool sameDrive = drive == confirmedDrive_ && session_;
    std::unique_ptr<DiskSession> next;
    QString message;
    if (!sameDrive) {
        next.reset(new DiskSession);
        if (!next->open(drive, DiskSession::Change, QStringLiteral("Zephra Media HDD Manager"),
                        nullptr, &message)) {
            QString text = next->failure() == DiskSession::Failure::Held
                               ? message
                               : QStringLiteral("DB Open is fail");
            text[0] = text.at(0).toUpper();
            confirmRefused(text);
            return;
        }
    } else {
        closeDatabase();
    }
    DiskSession &opening = sameDrive ? *session_ : *next;
    // The changing open settles what a killed program left (a rebuild's
    // book swap, interrupted changes) once, before the book is used.
    if (!opening.openBook(&message)) {
        // A database another program keeps locked is in use, not broken.
        if (sameDrive)
            confirmFailed(opening.failureLogLine());
        else
            confirmRefused(opening.failureLogLine());
        return;
    }

    const QByteArray root = drive.toUtf8().left(1023);
    CoreInit init;
    std::memset(&init, 0, sizeof init);
    std::memcpy(init.rootPath, root.constData(), size_t(root.size()));
    init.progress = onCopyProgress;
    // The connection of the previous CONFIRM is closed first: an open handle
    // would keep the disk from being unmounted, and the core must not keep
    // working on it with the new root. (The drive held already closed it
    // before its book was opened again.)
    if (!sameDrive)
        closeDatabase();
    coreInit = init;
    if (ORV_Karaoke_Initialize(&coreInit) != 0) {
        if (next)
            next->close();
        confirmedDrive_.clear();
        session_.reset();
        confirmFailed(QStringLiteral("Initialize is fail"));
        return;
    }
    coreStarted = true;
    if (next)
        session_ = std::move(next);
    confirmedDrive_ = drive;
    sqlite3 *const database = session_->db();

    QMessageBox::information(this, QStringLiteral("SUCCESS"), QStringLiteral("DB Opened"),
                             QMessageBox::Ok);
    ORV_Karaoke_AttachDB(database);
    importDialog_.database = database;
    songListDialog_.setDatabase(database);
    // What the open finished or undid of changes a killed program left.
    for (const QString &line : session_->recovery().lines)
        ErrorLog(line);
    ui->pushButton_confirm->setEnabled(true);
    ui->pushButton_list->setEnabled(true);
    ui->NewDB_Button->setEnabled(true);
}

void MainWindow::on_pushButton_list_clicked() {
    // The dialogs work on the confirmed drive, not on the list's entry.
    const QString drive = confirmedDrive_;
    sqlite3 *const database = connection();
    if (drive.isEmpty() || !database)
        return;
    const Qt::WindowFlags flags = windowFlags() | Qt::WindowMinimizeButtonHint;

    // The song manager imports, deletes and edits: the book as it is now is
    // kept first, so that whatever it does can be undone.
    snapshotBook();
    importDialog_.currentPath = drive;
    importDialog_.initSourceTree();
    importDialog_.database = database;
    importDialog_.setWindowFlags(flags);
    // The song manager leaves the main window's EXIT reachable (a modal
    // dialog would block it, during an import too); everything else there
    // waits until the song manager is closed.
    importDialog_.setWindowModality(Qt::NonModal);
    setManagerOpen(true);
    importDialog_.show();
    importDialog_.songListDialog = &songListDialog_;

    songListDialog_.deviceRoot = drive;
    songListDialog_.setDatabase(database);
    songListDialog_.setWindowFlags(flags);
}

void MainWindow::snapshotBook() {
    // The count is the setting "snapshots/kept" of Zephra/HDD Manager
    // (default 5, 0: none).
    const int keep = std::clamp(QSettings(QStringLiteral("Zephra"), QStringLiteral("HDD Manager"))
                                    .value(QStringLiteral("snapshots/kept"), kSnapshotsKeptDefault)
                                    .toInt(),
                                0, kSnapshotsKeptMax);
    const BookSnapshot snapshot = booksnapshot_Take(connection(), confirmedDrive_, keep);
    if (keep > 0 && !snapshot.taken)
        ErrorLog(QStringLiteral("No snapshot of the book was made: %1").arg(snapshot.error));
}

void MainWindow::setManagerOpen(bool open) {
    if (open) {
        if (!offWhileManagerOpen_.isEmpty())
            return;
        for (QWidget *w :
             {static_cast<QWidget *>(ui->pushButton_confirm),
              static_cast<QWidget *>(ui->pushButton_list), static_cast<QWidget *>(ui->NewDB_Button),
              static_cast<QWidget *>(ui->comboBox_device)}) {
            if (!w->isEnabled())
                continue;
            w->setEnabled(false);
            offWhileManagerOpen_.append(w);
        }
        return;
    }
    for (QWidget *w : offWhileManagerOpen_)
        w->setEnabled(true);
    offWhileManagerOpen_.clear();
}

void MainWindow::on_NewDB_Button_clicked() {
    if (confirmedDrive_.isEmpty() || !connection())
        return;
    snapshotBook();
    sqlite3 *&database = session_->dbHandle();
    NewDBDialog dialog(coreInit, database);
    {
        // The rebuild replaces the database the other windows work on.
        const RunGuard rebuilding;
        dialog.exec();
    }
    // The rebuild closed the connection the dialogs were handed: they get the
    // fresh one (or none).
    importDialog_.database = database;
    songListDialog_.setDatabase(database);
    // A database that could not be opened again leaves no connection: the
    // song manager and New DB wait for the next CONFIRM.
    if (!database) {
        ui->pushButton_list->setEnabled(false);
        ui->NewDB_Button->setEnabled(false);
    }
}

void MainWindow::on_pushButton_exit_clicked() {
    // During an import EXIT asks as the import's own EXIT does; stopping
    // ends the program once the run has ended, so that no copy is cut off.
    if (importDialog_.isImporting()) {
        if (importDialog_.askStopImport())
            quitAfterRun_ = true;
        return;
    }
    if (RunActivity::instance().active()) {
        // A deletion or an export of the song book: it is stopped as its
        // CANCEL does, and the program ends after it.
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Exit"),
                        QStringLiteral("A run is in progress. Stop it and exit?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        ask.setDefaultButton(QMessageBox::No);
        if (ask.exec() != QMessageBox::Yes || !RunActivity::instance().active())
            return;
        songListDialog_.stopRequested = true;
        quitAfterRun_ = true;
        return;
    }
    QApplication::quit();
}
