/*
 * Runs a rebuild of the song database under the disk root when Create is clicked, and reports how
 * it ended. The handler hands rebuild_Book callbacks for progress, event pumping and stop checks,
 * and rebuild_Book swaps the main window's connection through the held reference. busy_ and
 * cancel_ are shared with the cancel paths: while a run is going, Cancel, Escape or closing the
 * window only set cancel_, which the run polls. Afterwards it reports a failed reopen first, then
 * logs each problem, then shows an error, warning or completion message.
 */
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

// Returning without QDialog::reject keeps the dialog open, so the run can unwind and report before
// it closes.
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
    // Disabling Create keeps the handler from starting again while keepResponsive pumps all events
    // during the run.
    ui->Create_Button->setEnabled(false);
    ui->Cancel_Button->setText(QStringLiteral("Cancel"));
    ui->create_progressBar->setValue(0);
    // The bar and the count stay as the run left them: a finished run reads
    // 100% beside its count, and the button that is left closes the dialog.
    const auto finish = [this]() {
        busy_ = false;
        ui->Create_Button->setEnabled(true);
        ui->Cancel_Button->setText(QStringLiteral("Close"));
    };

    // The dialog's own root path stays as it is for later runs.
    const QString root = QString::fromUtf8(coreInit_.rootPath);
    ui->progress_label->setText(QStringLiteral("Read files..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Shown before the walk begins: its first part tells nothing for a while.
    repaint();
    // User input is held back here so a click cannot act before the run's hooks are set.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    RunHooks hooks;
    hooks.progress = [this](std::int64_t done, std::int64_t total) {
        ui->progress_label->setText(QString::asprintf("%u / %u", unsigned(done), unsigned(total)));
        // 100 * done is taken in 64 bits before dividing: done 3, total 8 gives 37; a total of 0
        // shows 0 instead of dividing by zero.
        ui->create_progressBar->setValue(total > 0 ? int(100 * done / total) : 0);
    };
    hooks.keepResponsive = []() { QCoreApplication::processEvents(); };
    hooks.stopRequested = [this]() { return cancel_; };
    // The old book is kept under a backup name of its own; the fresh book
    // replaces the main window's connection.
    const RebuildOutcome outcome = rebuild_Book(database_, {root}, hooks);
    QApplication::restoreOverrideCursor();

    const ReopenResult &reopened = outcome.reopen;
    // A run that never reached Opened has no usable counts, so only the reopen status is reported.
    if (reopened.status != ReopenStatus::Opened) {
        finish();
        ui->progress_label->clear();
        QString text;
        if (reopened.status == ReopenStatus::BackupFailed)
            text = QStringLiteral("The database could not be kept as a backup (%1): nothing "
                                  "was rebuilt.")
                       .arg(reopened.error);
        else
            text = reopened.status == ReopenStatus::CloseFailed ? QStringLiteral("DB Close is fail")
                                                                : QStringLiteral("DB Open is fail");
        QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Ok);
        ErrorLog(text);
        return;
    }

    const RebuildResult &result = outcome.run;
    finish();
    for (const RebuildProblem &p : result.problems)
        ErrorLog(diskproblem_Line(p.kind, p.songNo, p.path, p.detail));
    // A stopped run shows no message, but its problems are still logged above.
    if (result.summary.stopped)
        return;
    if (result.failedRows > 0) {
        const QString text = QStringLiteral("%1 of %2 songs could not be entered in the database.")
                                 .arg(result.failedRows)
                                 .arg(result.total);
        QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Ok);
        ErrorLog(text);
        return;
    }
    if (!result.problems.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("Completed. %1 song files were not taken and %2 "
                                            "folders could not be read: see log.txt.")
                                 .arg(result.unreadable + result.notTaken)
                                 .arg(result.unreadableFolders),
                             QMessageBox::Ok);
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
    // cancel_ is cleared so a stop asked for after a run has ended does not carry into the next
    // run.
    cancel_ = false;
    close();
}
