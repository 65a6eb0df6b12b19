#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "appearance.h"
#include "db_sql.h"
#include "dialogsafety.h"
#include "errorlog.h"
#include "newdbdialog.h"
#include "pf_drives.h"
#include "progress.h"
#include "songchange.h"
#include "startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStyle>
#include <cstring>

void onCopyProgress(int value) {
    qDebug("Percent : %d", value);
    copyPercent.store(value);
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), coreInit(), database(nullptr) {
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
}

MainWindow::~MainWindow() {
    // The worker is stopped whenever it was started, also after a CONFIRM
    // whose database open failed: a worker left waiting for jobs would keep
    // the process from ending.
    if (database || coreStarted)
        ORV_Karaoke_Terminate();
    closeDatabase();
    delete ui;
}

void MainWindow::closeDatabase() {
    if (!database)
        return;
    // The core and the dialogs hold copies of the connection: none of them may
    // use it once it is closed.
    ORV_Karaoke_AttachDB(nullptr);
    importDialog_.database = nullptr;
    songListDialog_.setDatabase(nullptr);
    ORV_Karaoke_CloseDB(database);
    database = nullptr;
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
    combo->clear();
    combo->addItem(QStringLiteral("NONE"));
    const QIcon driveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const QString &drive : pf_drives()) {
        combo->addItem(driveIcon, drive);
        combo->setItemData(combo->count() - 1, drive, Qt::ToolTipRole);
    }
}

void MainWindow::on_comboBox_device_currentIndexChanged(const QString &text) {
    if (ui->comboBox_device->currentIndex() == 0 || text.isEmpty())
        return;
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

void MainWindow::on_pushButton_confirm_clicked() {
    // One program per disk: the drive is held before the core or the database
    // touch it. A drive without a KARAOKE folder has nothing to hold (its
    // database open fails below).
    const QString drive = ui->comboBox_device->currentText();
    if (!QFileInfo(drive + QStringLiteral("KARAOKE")).isDir()) {
        diskLock.release();
    } else if (diskLock.acquire(drive, QStringLiteral("Zephra Media HDD Manager")) !=
               DiskLock::Taken) {
        // The drive confirmed before is let go: nothing of it stays open.
        closeDatabase();
        QString text = diskLock.message();
        text[0] = text.at(0).toUpper();
        confirmFailed(text);
        return;
    }

    std::memset(&coreInit, 0, sizeof coreInit);
    const QByteArray root = ui->comboBox_device->currentText().toUtf8().left(1023);
    std::memcpy(coreInit.rootPath, root.constData(), size_t(root.size()));
    coreInit.progress = onCopyProgress;

    if (ORV_Karaoke_Initialize(&coreInit) != 0) {
        confirmFailed(QStringLiteral("Initialize is fail"));
        return;
    }
    coreStarted = true;

    // A repeated CONFIRM closes the connection of the previous one first: an
    // open handle would keep the disk from being unmounted.
    closeDatabase();
    char path[2048] = {0};
    std::memcpy(path, root.constData(), size_t(root.size()));
    const std::int32_t opened = ORV_Karaoke_OpenDB(path, &database);
    if (opened != 0) {
        // A connection the failed open left behind stays until the next
        // CONFIRM or the end, which close it. A database another program
        // keeps locked is in use, not broken.
        confirmFailed(opened == DB_ERR_BUSY
                          ? QStringLiteral("DB Open is fail: the song database is in use by "
                                           "another program")
                          : QStringLiteral("DB Open is fail"));
        return;
    }

    QMessageBox::information(this, QStringLiteral("SUCCESS"), QStringLiteral("DB Opened"),
                             QMessageBox::Ok);
    ORV_Karaoke_AttachDB(database);
    // Changes a killed program left half done are finished or undone first.
    for (const QString &line : songchange_Recover(database, QString::fromUtf8(root)).lines)
        ErrorLog(line);
    ui->pushButton_confirm->setEnabled(true);
    ui->pushButton_list->setEnabled(true);
    ui->NewDB_Button->setEnabled(true);
}

void MainWindow::on_pushButton_list_clicked() {
    const QString drive = ui->comboBox_device->currentText();
    const Qt::WindowFlags flags = windowFlags() | Qt::WindowMinimizeButtonHint;

    importDialog_.currentPath = drive;
    importDialog_.initSourceTree();
    importDialog_.database = database;
    importDialog_.setWindowFlags(flags);
    importDialog_.show();
    importDialog_.songListDialog = &songListDialog_;

    songListDialog_.deviceRoot = drive;
    songListDialog_.setDatabase(database);
    songListDialog_.setWindowFlags(flags);
}

void MainWindow::on_NewDB_Button_clicked() {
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
    QApplication::quit();
}
