// The song book dialog's operations on song files: DELETE (a number range or
// the ticked rows), F8 export to media files and F1 song list file. The work
// itself is in songdelete.h, songexport.h and songlistfile.h; this file asks
// the questions, shows the progress and turns the results into messages.
#include "dialogsonglist.h"
#include "ui_dialogsonglist.h"

#include "dialogduplicates.h"
#include "dialogsafety.h"
#include "dialogtrash.h"
#include "errorlog.h"
#include "progress.h"
#include "songbook.h"
#include "songdelete.h"
#include "songexport.h"
#include "songfile_ops.h"
#include "songlistfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>

namespace {

// Songs the running deletion or export works on, and how far it got.
int jobTotal = 0;
// updatePG chooses between these two counters by the deleting flag, so each job's bar only ever
// shows its own count.
int deleteDone = 0;
int exportDone = 0;

// Columns of SongTableWidget: the number cell carries the tick box, the country cell can hold a
// combo widget, and the type cell holds the text that typeOfCell reads.
constexpr int kNumberColumn = 0;
constexpr int kCountryColumn = 3;
constexpr int kTypeColumn = 4;
// tickedRows looks only at the first kPageRows rows of the table.
constexpr int kPageRows = 100;

// Both messages come from the same failure. The box has no parent, so it is not tied to this
// dialog, and it blocks until OK is pressed.
void tellFailure(const QString &box, const QString &log) {
    QMessageBox::critical(nullptr, QStringLiteral("Error"), box, QMessageBox::Ok);
    ErrorLog(log);
}

// Song files that stayed on the disk: a log line for each, one message for all.
void tellFilesNotRemoved(QWidget *parent, const QVector<FileNotRemoved> &files) {
    // An empty list shows nothing, so callers may call this after every outcome.
    if (files.isEmpty())
        return;
    for (const FileNotRemoved &file : files)
        ErrorLog(songdelete_NotRemovedLogLine(file));
    // Three failures give "3 song file(s)" and only the first path; every path is in the log.
    QMessageBox::warning(parent, QStringLiteral("Delete"),
                         QStringLiteral("%1 song file(s) could not be removed; their songs stay "
                                        "in the list.\nFirst: %2")
                             .arg(files.size())
                             .arg(QDir::toNativeSeparators(files.first().path)),
                         QMessageBox::Ok);
}

// Rows numbered outside 1..999999 name no song files: they were not deleted.
void tellRefused(QWidget *parent, const QVector<int> &refused) {
    // An empty list shows nothing; otherwise each number is logged and one box names only the
    // first.
    if (refused.isEmpty())
        return;
    for (const int songNo : refused)
        ErrorLog(songdelete_RefusedText(songNo));
    QMessageBox::warning(parent, QStringLiteral("Delete"),
                         QStringLiteral("%1 song(s) numbered outside 1..999999 were not deleted; "
                                        "they stay in the list.\nFirst: No. %2")
                             .arg(refused.size())
                             .arg(refused.first()),
                         QMessageBox::Ok);
}

// Only an explicit Yes returns true, so closing the box or pressing Escape counts as No.
bool askDelete(QWidget *parent, int songs) {
    // No is the default: an Enter meant for something else never deletes.
    return QMessageBox::question(
               parent, QStringLiteral("Delete"),
               QStringLiteral("Delete %1 song(s)?\nThey go to the disk's trash; TRASH puts "
                              "them back.")
                   .arg(songs),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// The type code of a row from its type cell: CDG songs lose their container,
// video songs data and header, any other type its data file.
int typeOfCell(const QString &text) {
    // The match is against the displayed names from songbook::typeName. An empty cell or any other
    // name gives 0.
    if (text == songbook::typeName(kSongTypeCdg))
        return kSongTypeCdg;
    if (text == songbook::typeName(kSongTypeVideo))
        return kSongTypeVideo;
    return 0;
}

} // namespace

// QApplication keeps a stack of override cursors. The flag makes repeated calls push only once, so
// one restoreCursor always clears it, and further restores do nothing.
void DialogSongList::showWaitCursor() {
    if (!waitCursor_)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursor_ = true;
}

void DialogSongList::restoreCursor() {
    if (waitCursor_)
        QApplication::restoreOverrideCursor();
    waitCursor_ = false;
}

void DialogSongList::updatePG() {
    // The per-file bar takes copyPercent as it is. The overall bar uses integer division, so 37
    // songs done of 250 gives 14.
    ui->progressBar_one->setValue(copyPercent);
    // With no total yet, the overall bar is left alone instead of dividing by zero.
    if (jobTotal != 0)
        ui->progressBar->setValue((deleting ? deleteDone : exportDone) * 100 / jobTotal);
}

// Collects only checked rows, from top to bottom. The song number is parsed from the number cell's
// text (0 when it is not a number), and the type text is empty when the row has no type item.
QVector<DialogSongList::TickedRow> DialogSongList::tickedRows() const {
    QVector<TickedRow> rows;
    const int count = qMin(ui->SongTableWidget->rowCount(), kPageRows);
    for (int row = 0; row < count; ++row) {
        const QTableWidgetItem *number = ui->SongTableWidget->item(row, kNumberColumn);
        if (!number || number->checkState() != Qt::Checked)
            continue;
        const QTableWidgetItem *type = ui->SongTableWidget->item(row, kTypeColumn);
        rows.append({row, number->text().toInt(), type ? type->text() : QString()});
    }
    return rows;
}

int DialogSongList::countSongsInRange(int first, int last) {
    QString statement;
    // A negative count means the query failed, and statement then holds the SQL for the messages.
    // Returning 0 afterwards makes callers treat a failure like an empty range.
    const int count = songlist_CountInRange(database_, first, last, &statement);
    if (count >= 0)
        return count;
    tellFailure(QStringLiteral("Get List query fail:") + statement,
                QStringLiteral("fail:") + statement);
    return 0;
}

// ---- DELETE ---------------------------------------------------------------------------------

void DialogSongList::setEditingEnabled(bool enabled) {
    QTableWidget *table = ui->SongTableWidget;
    // Enabling restores the triggers saved by the last disable, so the two calls must come in that
    // order.
    if (enabled) {
        table->setEditTriggers(savedEditTriggers_);
    } else {
        savedEditTriggers_ = table->editTriggers();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    // Cell widgets ignore edit triggers, so every row's country combo is switched separately.
    for (int row = 0; row < table->rowCount(); ++row)
        if (QWidget *combo = table->cellWidget(row, kCountryColumn))
            combo->setEnabled(enabled);
}

void DialogSongList::startRun(bool deletion) {
    // The flag goes up first. While processEvents runs inside the job, a second DELETE, F8, F1,
    // Trash or Duplicates request sees it and returns at once.
    fileWorkRunning_ = true;
    runGuard_.reset(new RunGuard);
    setEditingEnabled(false);
    editReady = false;
    deleting = deletion;
    stopRequested = false;
    (deletion ? deleteDone : exportDone) = 0;
    jobTotal = 0;
    // Both bars start every run at 0, whatever an earlier job left.
    copyPercent = 0;
    ui->progressBar_one->setValue(0);
    ui->progressBar->setValue(0);
    // The timer is started with a 10 ms interval and stopped in endRun.
    progressTimer.start(10);
}

void DialogSongList::endRun() {
    // Undoes startRun, so the cursor, timer, flags and edit triggers are back to normal even when
    // a job returned early without restoring them.
    restoreCursor();
    progressTimer.stop();
    deleting = false;
    stopRequested = false;
    editReady = true;
    fileWorkRunning_ = false;
    setEditingEnabled(true);
    runGuard_.reset();
}

RunHooks DialogSongList::runHooks(const std::function<void(int done)> &progress) {
    RunHooks hooks;
    // Processing events lets the dialog repaint and lets a CANCEL click set stopRequested, which
    // the stop hook reads back through this.
    hooks.keepResponsive = [] { QCoreApplication::processEvents(); };
    hooks.stopRequested = [this] { return stopRequested; };
    // Drops the total and narrows done to int before calling the one-argument callback.
    hooks.progress = [progress](std::int64_t done, std::int64_t) { progress(int(done)); };
    return hooks;
}

void DialogSongList::runFileWork(bool deletion) {
    // A second request during a running job, for example through processEvents, does nothing.
    if (fileWorkRunning_)
        return;
    startRun(deletion);
    // The same checkbox picks the number range from the start and end fields, or the ticked rows,
    // for both deletion and export.
    const bool range = ui->checkBox_delete->isChecked();
    if (deletion && range)
        deleteRange();
    else if (deletion)
        deleteTicked();
    else if (range)
        exportRange();
    else
        exportTicked();
    // Every branch returns here, including its early returns, so startRun and endRun always come
    // in pairs.
    endRun();
}

void DialogSongList::on_pushButton_check_delete_clicked() {
    runFileWork(true);
}

void DialogSongList::deleteRange() {
    const SongRange range =
        songlist_RangeFromFields(ui->lineEdit_start->text(), ui->lineEdit_end->text());
    jobTotal = countSongsInRange(range.first, range.last);
    // A count of 0, a failed count or a No answer ends the job before anything on the disk
    // changes.
    if (jobTotal < 1 || !askDelete(this, jobTotal))
        return;
    QThread::usleep(100);
    showWaitCursor();

    // This hook only stores the count and does not repaint the bar itself.
    const RunHooks hooks = runHooks([](int done) { deleteDone = done; });
    const DeleteResult result =
        songdelete_Range(database_, {deviceRoot, range.first, range.last, jobTotal}, hooks);
    // The final count in the result replaces whatever the last progress call stored.
    deleteDone = int(result.summary.done);

    // Cases that return here skip finishDeletion, so the table page is not reloaded.
    switch (result.status) {
    case DeleteResult::RecordNotWritten: {
        restoreCursor();
        QString text = result.statement;
        // The box shows the statement with its first character capitalised, and the log gets it
        // unchanged.
        text[0] = text.at(0).toUpper();
        tellFailure(text, result.statement);
        return;
    }
    case DeleteResult::QueryFailed:
        restoreCursor();
        tellFailure(QStringLiteral("Get List query fail:") + result.statement,
                    QStringLiteral("fail:") + result.statement);
        tellFilesNotRemoved(this, result.notRemoved);
        return;
    case DeleteResult::DeletePrepareFailed:
        restoreCursor();
        tellFailure(QStringLiteral("range items delete fail"),
                    QStringLiteral("fail:") + result.statement);
        tellFilesNotRemoved(this, result.notRemoved);
        return;
    case DeleteResult::DeleteStepFailed:
        restoreCursor();
        QMessageBox::information(nullptr, QStringLiteral("Error"),
                                 QStringLiteral("delete from ORV_SongData where songNo"),
                                 QMessageBox::Ok);
        ErrorLog(QStringLiteral("insert into ORV_SongData fial"));
        // Unlike the other failures, this one goes on to the normal end: the page is reloaded and
        // unremoved or refused songs are reported.
        break;
    default:
        break;
    }
    // -1 leaves the current cell at 0,0 after the reload and only keeps the scroll position.
    finishDeletion(-1);
    restoreCursor();
    tellFilesNotRemoved(this, result.notRemoved);
    tellRefused(this, result.refused);
}

void DialogSongList::deleteTicked() {
    const QVector<TickedRow> rows = tickedRows();
    jobTotal = rows.size();
    if (jobTotal < 1 || !askDelete(this, jobTotal))
        return;
    showWaitCursor();

    // Each song carries its number and the type code from its type cell, which decides which files
    // of that song are removed.
    QVector<PickedSong> songs;
    for (const TickedRow &row : rows)
        songs.append({row.songNo, typeOfCell(row.typeText)});
    // Unlike the range deletion, each progress call here repaints the bars at once.
    const RunHooks hooks = runHooks([this](int done) {
        deleteDone = done;
        updatePG();
    });
    const DeleteResult result = songdelete_Picked(database_, {deviceRoot, songs}, hooks);
    deleteDone = int(result.summary.done);
    if (result.status == DeleteResult::DeletePrepareFailed ||
        result.status == DeleteResult::DeleteStepFailed) {
        // The row stays; its files were kept unless they were gone already
        // (then the next open deletes the row).
        restoreCursor();
        tellFailure(QStringLiteral("delete item fail:") + result.filePath,
                    QStringLiteral("fail:") + result.statement);
        tellFilesNotRemoved(this, result.notRemoved);
        tellRefused(this, result.refused);
        return;
    }
    // The first ticked row is the top-most one, because tickedRows scans from the top, so the song
    // that moves up into its place becomes current.
    finishDeletion(rows.first().row);
    restoreCursor();
    tellFilesNotRemoved(this, result.notRemoved);
    tellRefused(this, result.refused);
}

void DialogSongList::openTrash() {
    // Not while a deletion or an export changes the disk.
    if (fileWorkRunning_ || !database_)
        return;
    // Runs modally. The page is reloaded only when the trash reports that something was restored.
    DialogTrash trash(database_, deviceRoot, this);
    trash.exec();
    if (trash.restoredAny())
        finishDeletion(-1);
}

void DialogSongList::openDuplicates() {
    if (fileWorkRunning_ || !database_)
        return;
    // The page is reloaded only when the dialog reports that it deleted something.
    DialogDuplicates duplicates(database_, deviceRoot, this);
    duplicates.exec();
    if (duplicates.deletedAny())
        finishDeletion(-1);
}

void DialogSongList::finishDeletion(int firstTicked) {
    QTableWidget *table = ui->SongTableWidget;
    // The scroll position is read before the reload and written back after it, so the view does
    // not jump to the top.
    const int scrolled = table->verticalScrollBar()->value();
    countryText = ui->comboBox_country->currentText();
    table->setCurrentCell(0, 0);
    // Reloads the same page with the country shown in the combo and the current title and singer
    // filters.
    loadSongPage(pageOffset, countryText, titleFilter, singerFilter);
    // The song after the first deleted one takes its place; the view stays.
    if (firstTicked >= 0 && table->rowCount() > 0)
        table->setCurrentCell(qMin(firstTicked, table->rowCount() - 1), 0);
    table->verticalScrollBar()->setValue(scrolled);
    // The overall bar ends at 100 after every reload done here, including those after the trash or
    // duplicates dialog.
    ui->progressBar->setValue(100);
}

// ---- F8: export -----------------------------------------------------------------------------

void DialogSongList::pushButton_check_Export_clicked() {
    runFileWork(false);
}

ExportHooks DialogSongList::exportHooks() {
    ExportHooks hooks;
    // Assigning to the RunHooks base sets only the three shared hooks; songFailed is set
    // separately below.
    static_cast<RunHooks &>(hooks) = runHooks([this](int done) {
        exportDone = done;
        updatePG();
    });
    // Each failed song opens its own modal error box and pauses the export until OK is pressed.
    hooks.songFailed = [](int songNo) {
        const QString text = songexport_FailureText(songNo);
        tellFailure(text, text);
    };
    return hooks;
}

bool DialogSongList::chooseExportDir(const QString &start) {
    // exportDir is overwritten even when the dialog is cancelled. A cancel leaves it empty, so the
    // next ticked export starts from the current directory.
    exportDir = QFileDialog::getExistingDirectory(this, tr("Open Directory"), start,
                                                  QFileDialog::ShowDirsOnly |
                                                      QFileDialog::DontResolveSymlinks);
    return !exportDir.isEmpty();
}

void DialogSongList::endExport(const ExportResult &result) {
    // exportDone holds the run's last count (a run of ticked rows ends at 0).
    restoreCursor();
    // A failed query returns after its error, with no completion box and without resetting
    // copyPercent.
    if (result.status == ExportResult::QueryFailed) {
        tellFailure(QStringLiteral("Get List query fail:") + result.statement,
                    QStringLiteral("fail:") + result.statement);
        return;
    }
    if (!result.refused.isEmpty()) {
        for (const int songNo : result.refused)
            ErrorLog(songexport_RefusedText(songNo));
        QMessageBox::warning(this, QStringLiteral("Export"),
                             QStringLiteral("%1 song(s) numbered outside 1..999999 were not "
                                            "exported.\nFirst: No. %2")
                                 .arg(result.refused.size())
                                 .arg(result.refused.first()),
                             QMessageBox::Ok);
    }
    // Reached also when some songs were refused, after their warning.
    QMessageBox done(QMessageBox::Information, QStringLiteral("Export"),
                     QStringLiteral("Export Complete"), QMessageBox::Ok);
    done.setInformativeText(QStringLiteral("Saved in ") + QDir::toNativeSeparators(exportDir));
    done.exec();
    // The per-file bar returns to 0 once the box is closed.
    copyPercent = 0;
    updatePG();
}

void DialogSongList::exportRange() {
    const SongRange range =
        songlist_RangeFromFields(ui->lineEdit_start->text(), ui->lineEdit_end->text());
    // A range that holds no song, or whose count fails, asks for no folder.
    if (countSongsInRange(range.first, range.last) < 1)
        return;
    QThread::usleep(100);
    // The total is the span of numbers, not the count: the range 1..500 gives 500, whatever the
    // count returned.
    jobTotal = range.last - range.first + 1;
    // Cancelling the folder dialog ends the job before the wait cursor is shown.
    if (jobTotal <= 0 || !chooseExportDir(QDir::currentPath()))
        return;
    showWaitCursor();
    endExport(songexport_Range(database_, {exportDir, range.first, range.last}, exportHooks()));
}

void DialogSongList::exportTicked() {
    const QVector<TickedRow> rows = tickedRows();
    jobTotal = rows.size();
    if (jobTotal < 1) {
        restoreCursor();
        // Nothing ticked gives only this notice; no folder is asked for.
        QMessageBox::about(nullptr, QStringLiteral("warning"),
                           QStringLiteral("Please select songs."));
        return;
    }
    // Starts in the last export folder when there is one, otherwise in the current directory.
    if (!chooseExportDir(exportDir.isEmpty() ? QDir::currentPath() : exportDir))
        return;
    showWaitCursor();
    QVector<int> numbers;
    for (const TickedRow &row : rows)
        numbers.append(row.songNo);
    endExport(songexport_Numbers(database_, {exportDir, numbers}, exportHooks()));
}

// ---- F1: song list file ---------------------------------------------------------------------

void DialogSongList::downloadSongList() {
    // Uses only the running flag: no progress timer, no counters and no edit lock. done clears the
    // flag and is the last step of every exit.
    if (fileWorkRunning_)
        return;
    fileWorkRunning_ = true;
    const auto done = [this] { fileWorkRunning_ = false; };

    QMessageBox ask;
    ask.setText(QStringLiteral("Download Song List?"));
    ask.setInformativeText(QStringLiteral("Text file, one song per line, fields separated by |"));
    QPushButton *download = ask.addButton(tr("Download"), QMessageBox::AcceptRole);
    // setCheckBox hands the box to the message box. It is read after exec, while ask is still in
    // scope.
    auto *includeMidi = new QCheckBox(QStringLiteral("Include MIDI songs."));
    ask.setCheckBox(includeMidi);
    ask.addButton(QMessageBox::Cancel);
    ask.exec();
    // Cancel, Escape or closing the window leaves clickedButton different from download.
    if (ask.clickedButton() != download)
        return done();

    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save file"), QString(),
                                                QStringLiteral("Text (*.txt)"));
    // A cancelled save dialog returns an empty name.
    if (name.isEmpty())
        return done();
    // A name typed with its .txt keeps it once.
    if (!name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        name += QStringLiteral(".txt");

    showWaitCursor();
    // Prints the song list query to the debug output before the file is written.
    qDebug().noquote() << songlistfile_Statement(includeMidi->isChecked());
    const SongListResult result = songlistfile_Write(database_, name, includeMidi->isChecked());
    restoreCursor();
    // Only the two failure statuses have their own messages; any other status is reported as
    // saved.
    if (result.status == SongListResult::QueryFailed)
        tellFailure(QStringLiteral("Failed to Get SongList"),
                    QStringLiteral("Failed to Get SongList"));
    else if (result.status == SongListResult::WriteFailed)
        tellFailure(QStringLiteral("Failed to write the song list file:\n") +
                        QDir::toNativeSeparators(name),
                    QStringLiteral("Failed to write the song list file ") + name);
    else
        QMessageBox::information(
            this, QStringLiteral("Song List"),
            QStringLiteral("Song list saved:\n") + QDir::toNativeSeparators(name), QMessageBox::Ok);
    done();
}
