#include "newdbdialog.h"
#include "ui_newdbdialog.h"

#include "errorlog.h"
#include "rebuild.h"

#include <QApplication>
#include <QMessageBox>

NewDBDialog::NewDBDialog(const CoreInit &coreInit, sqlite3 *&database, QWidget *parent)
    : QDialog(parent), ui(new Ui::NewDBDialog), coreInit_(coreInit), database_(database) {
    ui->setupUi(this);
}

NewDBDialog::~NewDBDialog() {
    delete ui;
}

void NewDBDialog::reject() {
    if (busy_) {
        cancel_ = true;
        return;
    }
    QDialog::reject();
}

void NewDBDialog::on_Create_Button_clicked() {
    busy_ = true;
    cancel_ = false;
    ui->Create_Button->setEnabled(false);
    const auto finish = [this]() {
        busy_ = false;
        ui->Create_Button->setEnabled(true);
        ui->create_progressBar->setValue(0);
    };

    // The dialog's own root path stays as it is for later runs.
    const QString root = QString::fromUtf8(coreInit_.rootPath);
    const ReopenResult reopened = rebuild_ReopenDatabase(root, database_);
    if (reopened.status != ReopenStatus::Opened) {
        finish();
        const QString text = reopened.status == ReopenStatus::CloseFailed
                                 ? QStringLiteral("DB Close is fail")
                                 : QStringLiteral("DB Open is fail");
        QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Ok);
        ErrorLog(text);
        return;
    }

    ui->progress_label->setText(QStringLiteral("Read files..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RebuildHooks hooks;
    hooks.progress = [this](std::int64_t done, std::int64_t total) {
        ui->progress_label->setText(QString::asprintf("%u / %u", unsigned(done), unsigned(total)));
        ui->create_progressBar->setValue(int(100 * done / total));
    };
    hooks.keepResponsive = []() { QCoreApplication::processEvents(); };
    hooks.stopRequested = [this]() { return cancel_; };
    const RebuildResult result = rebuild_Run(database_, root, hooks);
    QApplication::restoreOverrideCursor();

    finish();
    if (result.stopped)
        return;
    if (result.failedRows > 0) {
        const QString text = QStringLiteral("%1 of %2 songs could not be entered in the database.")
                                 .arg(result.failedRows)
                                 .arg(result.total);
        QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Ok);
        ErrorLog(text);
        return;
    }
    QMessageBox::information(this, QStringLiteral("Information"), QStringLiteral("Completed."),
                             QMessageBox::Ok);
}

void NewDBDialog::on_Cancel_Button_clicked() {
    if (busy_) {
        cancel_ = true;
        return;
    }
    cancel_ = false;
    close();
}
