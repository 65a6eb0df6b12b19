// The song book dialog's Ctrl+P: the printable song book (PDF) of the songs the
// dialog's country, title and singer filters select. The pages are made by
// songbookpdf.h; this file asks for the file name and tells the outcome.
#include "dialogsonglist.h"
#include "ui_dialogsonglist.h"

#include "errorlog.h"
#include "runcontrol.h"
#include "songbook.h"
#include "songbookpdf.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

void DialogSongList::saveSongBook() {
    if (fileWorkRunning_)
        return;
    const QString name =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the song book"),
                                     QDir(exportDir.isEmpty() ? QDir::currentPath() : exportDir)
                                         .filePath(QStringLiteral("SongBook.pdf")),
                                     QStringLiteral("PDF (*.pdf)"));
    if (name.isEmpty())
        return;

    SongBookOptions options;
    options.filter.nationalCode = songbook::codeOfFilterIndex(ui->comboBox_country->currentIndex());
    options.filter.title = titleFilter;
    options.filter.singer = singerFilter;
    options.paper = songbookpdf_DefaultPaper(QLocale::system());
    options.locale = QLocale::system();

    // CANCEL stops the run; nothing is left under the name then.
    fileWorkRunning_ = true;
    stopRequested = false;
    showWaitCursor();
    RunHooks hooks;
    hooks.keepResponsive = [] { QCoreApplication::processEvents(); };
    hooks.stopRequested = [this] { return stopRequested; };
    hooks.progress = [this](int done, int total) {
        ui->progressBar->setValue(total > 0 ? int(qint64(done) * 100 / total) : 100);
    };
    const SongBookResult result = songbookpdf_Write(database_, name, options, hooks);
    restoreCursor();
    stopRequested = false;
    fileWorkRunning_ = false;
    if (result.status == SongBookResult::Written) {
        QMessageBox::information(
            this, QStringLiteral("Song Book"),
            QStringLiteral("Song book saved:\n") + QDir::toNativeSeparators(name), QMessageBox::Ok);
        return;
    }
    if (result.status == SongBookResult::Stopped)
        return;
    const QString why = result.status == SongBookResult::QueryFailed
                            ? QStringLiteral("the song book could not be read")
                            : QStringLiteral("the file could not be written");
    QMessageBox::critical(this, QStringLiteral("Error"),
                          QStringLiteral("Failed to save the song book (%1):\n%2")
                              .arg(why, QDir::toNativeSeparators(name)),
                          QMessageBox::Ok);
    ErrorLog(QStringLiteral("Failed to save the song book ") + name);
}
