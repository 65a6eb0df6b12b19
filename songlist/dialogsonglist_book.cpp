// The song book dialog's Ctrl+P: the printable song book (PDF), or the page
// for phones (HTML), of the songs the dialog's country, title and singer
// filters select. The files are made by songbookpdf.h and songbookhtml.h; this
// file asks for the file name and tells the outcome.
#include "dialogsonglist.h"
#include "ui_dialogsonglist.h"

#include "errorlog.h"
#include "runcontrol.h"
#include "songbook.h"
#include "songbookhtml.h"
#include "songbookpdf.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

void DialogSongList::saveSongBook() {
    if (fileWorkRunning_)
        return;
    const QString pageFilter = QStringLiteral("Page for phones (*.html)");
    QString filter;
    QString name =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the song book"),
                                     QDir(exportDir.isEmpty() ? QDir::currentPath() : exportDir)
                                         .filePath(QStringLiteral("SongBook.pdf")),
                                     QStringLiteral("PDF (*.pdf);;") + pageFilter, &filter);
    if (name.isEmpty())
        return;
    // The name's extension chooses the form; a bare name takes the filter's.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix.isEmpty() && filter == pageFilter)
        name += QStringLiteral(".html");
    const bool html = suffix == QLatin1String("html") || suffix == QLatin1String("htm") ||
                      (suffix.isEmpty() && filter == pageFilter);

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
    bool written = false, stopped = false, unread = false;
    if (html) {
        const SongBookHtmlResult page = songbookhtml_Write(database_, name, options, hooks);
        written = page.status == SongBookHtmlResult::Written;
        stopped = page.status == SongBookHtmlResult::Stopped;
        unread = page.status == SongBookHtmlResult::QueryFailed;
    } else {
        const SongBookResult result = songbookpdf_Write(database_, name, options, hooks);
        written = result.status == SongBookResult::Written;
        stopped = result.status == SongBookResult::Stopped;
        unread = result.status == SongBookResult::QueryFailed;
    }
    restoreCursor();
    stopRequested = false;
    fileWorkRunning_ = false;
    if (written) {
        QMessageBox::information(
            this, QStringLiteral("Song Book"),
            QStringLiteral("Song book saved:\n") + QDir::toNativeSeparators(name), QMessageBox::Ok);
        return;
    }
    if (stopped)
        return;
    const QString why = unread ? QStringLiteral("the song book could not be read")
                               : QStringLiteral("the file could not be written");
    QMessageBox::critical(this, QStringLiteral("Error"),
                          QStringLiteral("Failed to save the song book (%1):\n%2")
                              .arg(why, QDir::toNativeSeparators(name)),
                          QMessageBox::Ok);
    ErrorLog(QStringLiteral("Failed to save the song book ") + name);
}
