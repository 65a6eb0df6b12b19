/*
 * Runs the song import dialog: selecting a folder in the drive tree walks it through
 * listMediaFiles into a one-column check table, and COPY turns the ticked rows into ImportOptions,
 * asks for a start number and hands them to runImport. The run and the walk both call
 * processEvents through their hooks, so buttons and Escape still arrive; the flags importing,
 * listing_, listingStop_, cancelRequested and closeAfterRun_ carry those presses back to the
 * running loop. listFolder must fill listedFolder_ and subDirList before COPY, which builds each
 * file's path from them. While a run lasts, a 10 ms timer copies the progress values to the two
 * bars.
 */
#include "dialogfilelist.h"

#include "dupfind.h"
#include "ui_dialogfilelist.h"
#include "worker.h"

#include "appearance.h"
#include "dialogsafety.h"
#include "dialogsonglist.h"
#include "errorlog.h"
#include "folderlisting.h"
#include "pf_drives.h"
#include "progress.h"
#include "qfilelistitem.h"
#include "songimport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidgetItem>

namespace {

// White background for the controls that should not inherit the green dialog style set in the
// constructor.
const QString kWhite = QStringLiteral("background:rgb(255, 255, 255)");

// Shows `shape` as the application's cursor (one override at most).
void setCursorShape(Qt::CursorShape shape) {
    // Replacing the top override instead of pushing a new one keeps Qt's override stack at one
    // entry, however often the wait and arrow shapes alternate; nothing in this file pops it.
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(QCursor(shape));
    else
        QApplication::setOverrideCursor(QCursor(shape));
}

} // namespace

// progressTimer is parented to the dialog, so Qt deletes it with the dialog; ui is a raw pointer
// and the destructor deletes it.
DialogFileList::DialogFileList(QWidget *parent)
    : QDialog(parent), progressTimer(new QTimer(this)), ui(new Ui::DialogFileList) {
    ui->setupUi(this);
    // The timer is started by COPY and stopped by endRun or by a COPY that finds nothing to do.
    connect(progressTimer, &QTimer::timeout, this, &DialogFileList::updatePG);

    // The dialog's style cascades to every child widget; the lines after it give some controls a
    // white background again.
    setStyleSheet(QStringLiteral("background:rgb(224, 255, 219)"));
    ui->comboBox_country->setStyleSheet(whiteComboStyleSheet());
    ui->pushButton_cancel->setStyleSheet(kWhite);
    ui->pushButton_copy->setStyleSheet(kWhite);
    ui->pushButton_EXIT->setStyleSheet(kWhite);
    ui->treeWidget->setStyleSheet(kWhite);

    // One column, headers hidden: each row holds a single QFileListItem whose text is the file
    // name.
    QCheckBoxTableWidget *table = ui->tableWidget;
    table->setColumnCount(1);
    table->setRowCount(0);
    table->verticalHeader()->hide();
    table->horizontalHeader()->hide();
    table->setColumnWidth(0, 500);
    table->resizeColumnToContents(0);
    // The single column stretches to the view's width but never falls below 600 pixels.
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setDefaultSectionSize(600);
    table->horizontalHeader()->setMinimumSectionSize(600);
    // Rows are ticked, never renamed, and Tab leaves the table instead of moving between its
    // cells.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false);
    table->setDropIndicatorShown(false);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    QTreeWidget *tree = ui->treeWidget;
    tree->setHeaderHidden(true);
    tree->setColumnWidth(0, 500);
    tree->resizeColumnToContents(0);
    tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);

    // Hovering over a row reports its index, and the slot toggles that row's tick.
    connect(table, &QCheckBoxTableWidget::hoverIndexChanged, this,
            &DialogFileList::tableWidget_HoverIndexChanged);
    // Unticking a box that is already unticked emits no stateChanged, so the field is also set
    // directly to match.
    ui->CheckBox_Include_Sub->setChecked(false);
    includeSubDirs = false;
    subDirList.clear();
    // Enter never clicks COPY, EXIT or any other button.
    clearDefaultButtons(this);
}

// Widgets that setupUi created are children of the dialog and go with it; only the Ui object
// itself is deleted here.
DialogFileList::~DialogFileList() {
    delete ui;
}

void DialogFileList::initSourceTree() {
    QTreeWidget *tree = ui->treeWidget;
    tree->clear();
    // No folder is selected in the new tree, so no file of an earlier
    // folder stays listed for COPY.
    QCheckBoxTableWidget *table = ui->tableWidget;
    table->clearContents();
    table->setRowCount(0);
    // With listedFolder_ empty, COPY refuses to start until a folder is listed again.
    listedFolder_.clear();
    subDirList.clear();
    {
        // Blocking the box's signals keeps on_ChckBox_SelectAll_stateChanged from running for a
        // change made by code.
        const QSignalBlocker block(ui->ChckBox_SelectAll);
        ui->ChckBox_SelectAll->setChecked(false);
    }
    // During an import the bars show the run, so they are left alone.
    if (!importing) {
        ui->progressBar_File->setValue(0);
        ui->progressBar_Total->setValue(0);
    }
    // Drives are top-level items, so fullPath of a drive's sub-folder starts with that drive's
    // text.
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("Source")}));
    const QIcon driveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const QString &drive : pf_drives()) {
        auto *item = new QTreeWidgetItem(QStringList{drive});
        item->setIcon(0, driveIcon);
        item->setToolTip(0, drive);
        tree->addTopLevelItem(item);
    }
}

// Climbs from the item through its parents, prepending "/" and each text, then drops the first
// slash: items "a" > "b" > "c" give "/a/b/c", then "a/b/c"; an invalid index gives an empty
// string.
QString DialogFileList::fullPath(QModelIndex index) {
    QString path;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        path.prepend(QLatin1Char('/') + i.data().toString());
    path.remove(0, 1);
    qDebug().noquote() << "path : " + path;
    return path;
}

void DialogFileList::on_treeWidget_itemSelectionChanged() {
    const QModelIndex index = ui->treeWidget->currentIndex();
    QTreeWidgetItem *item = ui->treeWidget->currentItem();
    // A tree being emptied selects nothing: an empty path would list the
    // working folder.
    if (!item || listing_)
        return;
    // listFolder sets currentPath again; it is set here first because the children below are named
    // from it.
    currentPath = fullPath(index);
    subDirList.clear();
    listFolder(currentPath);
    // Sub-folders are added only the first time an item is selected; selecting it again relists
    // its files without duplicating its children.
    if (!item || item->childCount() > 0)
        return;
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const QString &name : subFolderNames(currentPath)) {
        auto *child = new QTreeWidgetItem(item);
        // The tree has a single column, so index.column() is 0; the tooltip carries the child's
        // full path.
        child->setText(index.column(), name);
        child->setIcon(index.column(), folderIcon);
        child->setToolTip(index.column(), currentPath + QLatin1Char('/') + name);
    }
}

// Both controls change together, so no walk or run can start from a new folder choice.
void DialogFileList::setFolderChoiceEnabled(bool enabled) {
    ui->treeWidget->setEnabled(enabled);
    ui->CheckBox_Include_Sub->setEnabled(enabled);
}

void DialogFileList::listFolder(const QString &path) {
    // The walk processes events, so a selection change during it can call back in; the call is
    // dropped.
    if (listing_)
        return;
    QCheckBoxTableWidget *table = ui->tableWidget;
    table->clearContents();
    table->setRowCount(0);
    currentPath = path;
    listedFolder_ = path;
    subDirList.clear();
    // A fresh listing has no ticks, and "Select All" says so.
    {
        const QSignalBlocker block(ui->ChckBox_SelectAll);
        ui->ChckBox_SelectAll->setChecked(false);
    }
    // A cancel pressed while no import ran is not meant for this listing; one
    // pressed during an import is left for the import.
    if (!importing)
        cancelRequested = false;
    setCursorShape(Qt::WaitCursor);

    // While the walk runs, the TOTAL bar tells how far it got; COPY and the
    // folder choice wait for it.
    listing_ = true;
    listingStop_ = false;
    // Turning the tree off moves the focus away from it; an operator who
    // browses the folders with the keys gets it back after the walk.
    const bool treeHadFocus = ui->treeWidget->hasFocus();
    // COPY is switched off for the walk and returned to the state it had, not simply switched on.
    const bool copyWasEnabled = ui->pushButton_copy->isEnabled();
    ui->pushButton_copy->setEnabled(false);
    setFolderChoiceEnabled(false);
    QProgressBar *bar = ui->progressBar_Total;
    // The progress hook rewrites the bar's format text, so format and value are saved and restored
    // once the walk returns.
    const QString barFormat = bar->format();
    const int barValue = bar->value();
    ListingHooks hooks;
    // processEvents lets CANCEL, Escape and EXIT reach their slots, which set listingStop_;
    // stopRequested reads it between steps of the walk.
    hooks.keepResponsive = []() { QApplication::processEvents(); };
    hooks.stopRequested = [this]() { return listingStop_; };
    hooks.progress = [bar](int folders, qint64 files) {
        bar->setFormat(QStringLiteral("%1 folders, %2 files seen").arg(folders).arg(files));
    };
    const FolderListing listing = listMediaFiles(path, includeSubDirs, hooks);
    bar->setFormat(barFormat);
    bar->setValue(barValue);
    listing_ = false;
    ui->pushButton_copy->setEnabled(copyWasEnabled);
    // If an import is running, the folder choice stays off; endRun turns it back on.
    setFolderChoiceEnabled(!importing);
    if (treeHadFocus && ui->treeWidget->isEnabled())
        ui->treeWidget->setFocus(Qt::OtherFocusReason);

    // Each file's subDirIndex points into this list, and COPY rebuilds the file's path from the
    // same list.
    subDirList = listing.subDirs;
    for (const QString &line : listing.logLines)
        ErrorLog(line);
    // Rows are made before items are placed, one per listed file in the listing's order.
    table->setRowCount(listing.files.size());
    int row = 0;
    for (const ListedFile &file : listing.files) {
        auto *item = new QFileListItem(file.name, file.subDirIndex);
        // Items start unticked, matching the unticked "Select All" box.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        table->setItem(row++, 0, item);
    }
    setCursorShape(Qt::ArrowCursor);
}

void DialogFileList::on_tableWidget_cellClicked(int row, int) {
    // A press on the check box itself is left to the table; other clicks only change the
    // selection.
    if (ui->tableWidget->isPressedOnCheck())
        return;
    ui->tableWidget->applyClickToSelection(row);
}

void DialogFileList::tableWidget_HoverIndexChanged(int nRow) {
    ui->tableWidget->toggleRowCheck(nRow);
}

void DialogFileList::on_CheckBox_Include_Sub_stateChanged(int arg1) {
    // Only a full tick counts; the choice is read by the next listFolder, and the rows already
    // listed stay as they are.
    includeSubDirs = arg1 == Qt::Checked;
}

void DialogFileList::on_ChckBox_SelectAll_stateChanged(int arg1) {
    // Any state but unticked, a partial one included, ticks every row.
    ui->tableWidget->setAllChecks(arg1 != 0);
}

void DialogFileList::on_pushButton_modifyList_clicked() {
    // songListDialog stays null until it is set from outside; until then the button does nothing.
    if (!songListDialog)
        return;
    // The unfiltered first page, with empty filter fields to say so.
    songListDialog->loading = true;
    songListDialog->showAllSongs();
    songListDialog->show();
}

void DialogFileList::on_pushButton_EXIT_clicked() {
    close();
}

// EXIT and the close button end here too (a dialog's close rejects it).
void DialogFileList::reject() {
    // A walk is stopped first, and the dialog stays open with what it has listed.
    if (listing_) {
        listingStop_ = true;
        return;
    }
    // During an import the dialog does not close here; endRun closes it once the run has ended, if
    // the operator chose to stop.
    if (importing) {
        askStopImport();
        return;
    }
    QDialog::reject();
}

bool DialogFileList::askStopImport() {
    // A second request while a stop is already pending answers yes without asking again.
    if (closeAfterRun_)
        return true; // already stopping
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Import"),
                    QStringLiteral("A copy is running. Stop it and close?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setDefaultButton(QMessageBox::No);
    // exec runs a nested event loop in which the run may end, so importing is checked again after
    // the answer.
    if (ask.exec() != QMessageBox::Yes || !importing)
        return false;
    // If the core refuses to cancel, the run goes on and the dialog stays.
    if (!stopImport())
        return false;
    closeAfterRun_ = true;
    return true;
}

void DialogFileList::updatePG() {
    // copyPercent is read with load(), as an atomic; totalPercent is set by the run's progress
    // hook.
    ui->progressBar_File->setValue(copyPercent.load());
    ui->progressBar_Total->setValue(totalPercent);
}

bool DialogFileList::stopImport() {
    // The flag is set before the core is asked, so runImport's stopRequested sees it even when the
    // core's cancel fails.
    cancelRequested = true;
    if (ORV_Karaoke_CancelCopy() != 0) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Cancel Fail"));
        ErrorLog(QStringLiteral("Cancel Fail"));
        return false;
    }
    return true;
}

void DialogFileList::on_pushButton_cancel_clicked() {
    // During a walk CANCEL stops the walk; the files found so far stay listed.
    if (listing_) {
        listingStop_ = true;
        return;
    }
    // CANCEL with no walk running goes to the core, whether or not an import runs.
    if (!stopImport())
        return;
    QMessageBox::information(this, QStringLiteral("Information"), QStringLiteral("Cancel!"));
    ui->pushButton_modifyList->setEnabled(true);
}

// Clears the state of a run, in every way COPY can end after importing was set.
void DialogFileList::endRun() {
    setCursorShape(Qt::ArrowCursor);
    ui->pushButton_modifyList->setEnabled(true);
    progressTimer->stop();
    // importing is cleared before close(), so reject() passes on to QDialog::reject instead of
    // asking again; closeAfterRun_ is cleared first for the same reason.
    importing = false;
    setFolderChoiceEnabled(true);
    runGuard_.reset();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
    }
}

void DialogFileList::tellRunEnd(const ImportResult &result, int files) {
    const RunSummary &summary = result.summary;
    const bool completed = result.outcome == ImportOutcome::Completed;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                    completed ? QStringLiteral("Copy Completed") : QStringLiteral("Copy Stopped"),
                    QMessageBox::Ok, this);
    QString counts =
        QStringLiteral("%1 song(s) imported, %2 failed").arg(summary.stored).arg(summary.failed);
    // Files left out at a taken number, and those the run never reached.
    const qint64 leftOut = summary.skipped + qMax<qint64>(0, files - summary.done);
    if (leftOut > 0)
        counts += QStringLiteral(", %1 left out").arg(leftOut);
    // Of those, the files skipped because they will not play.
    if (result.unplayable > 0)
        counts += QStringLiteral(" (%1 will not play)").arg(result.unplayable);
    if (result.duplicates > 0)
        counts += QStringLiteral(" (%1 already on the disk)").arg(result.duplicates);
    if (summary.failed > 0)
        counts += QStringLiteral(" (see log.txt)");
    // Where old songs went: replaced ones into the trash, the oldest
    // trashed ones out of it when the disk was short of room.
    if (result.trashed > 0)
        counts += QStringLiteral("\n%1 replaced song(s) moved to the trash").arg(result.trashed);
    if (result.emptied > 0)
        counts += QStringLiteral("\n%1 song(s) removed from the trash for good to make room "
                                 "(see log.txt)")
                      .arg(result.emptied);
    box.setInformativeText(counts);
    box.exec();
}

void DialogFileList::on_pushButton_copy_clicked() {
    // Events are processed during a run, so COPY can be pressed again; the
    // worker has a single job slot, so a second run must not start.
    if (importing || listing_)
        return;
    // Every run starts from cleared flags and empty bars.
    closeAfterRun_ = false;
    cancelRequested = false;
    copyPercent.store(0);
    totalPercent = 0;
    ui->progressBar_File->setValue(0);
    ui->progressBar_Total->setValue(0);
    progressTimer->start(10);

    ImportOptions options;
    // The country combo's current text picks the national code for the whole run.
    options.nationalCode = nationalCodeOf(ui->comboBox_country->currentText());

    // The ticked rows, with their full paths, as they are now.
    QVector<ImportFile> &files = options.files;
    QCheckBoxTableWidget *table = ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Rows whose item is not a QFileListItem, or is unticked, are not imported.
        auto *item = dynamic_cast<QFileListItem *>(table->item(row, 0));
        if (!item || item->checkState() != Qt::Checked)
            continue;
        const int index = item->subDirIndex();
        // Only an index inside subDirList is logged; the index goes to listedFilePath as it is, in
        // range or not.
        if (index >= 0 && index < subDirList.size())
            qDebug().noquote() << "Sub Dir [" + QString::number(index) +
                                      "] : " + subDirList.at(index);
        files.append(
            {item->text(), listedFilePath(listedFolder_, subDirList, index, item->text())});
    }
    // importing is not yet set here, so undoing the timer and cursor is enough and endRun is not
    // needed.
    if (files.isEmpty() || listedFolder_.isEmpty()) {
        setCursorShape(Qt::ArrowCursor);
        progressTimer->stop();
        return;
    }
    // Set before any box below runs its event loop, so a second COPY meanwhile returns at once.
    importing = true;
    runGuard_.reset(new RunGuard);
    setFolderChoiceEnabled(false);
    ui->pushButton_modifyList->setEnabled(false);

    // A failed query ends the run before the operator is asked for a number.
    const StartNumber start = defaultStartNumber(database);
    if (!start.ok) {
        QMessageBox::critical(nullptr, QStringLiteral("Error"),
                              QStringLiteral("Get List query fail:") + start.statement);
        ErrorLog(QStringLiteral("fail:") + start.statement);
        endRun();
        return;
    }

    // The input box needs the arrow cursor; the wait cursor returns just before the run.
    setCursorShape(Qt::ArrowCursor);
    QInputDialog input;
    input.setWindowTitle(QStringLiteral("Start Copy Number"));
    input.setLabelText(QStringLiteral("Start Copy Number"));
    input.setOkButtonText(QStringLiteral("Copy"));
    input.setTextValue(QString::number(start.number));
    const bool accepted = input.exec() == QDialog::Accepted;
    // Closing or cancelling the number box ends the run with nothing imported.
    if (!accepted) {
        endRun();
        return;
    }
    int number = 0;
    // checkStartNumber parses the text into number and reports whether it falls outside the
    // allowed range.
    switch (checkStartNumber(input.textValue(), &number)) {
    case StartCheck::TooSmall:
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("Check the song number you have entered."));
        endRun();
        return;
    case StartCheck::TooLarge:
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("the song number limit is 799999"));
        endRun();
        return;
    case StartCheck::Accepted:
        break;
    }
    options.firstSongNo = number;

    setCursorShape(Qt::WaitCursor);
    ImportHooks hooks;
    hooks.keepResponsive = []() { QApplication::processEvents(); };
    hooks.stopRequested = [this]() { return cancelRequested; };
    hooks.decide = [this](const NumberTaken &q) { return askConflict(q); };
    hooks.notify = [this](const ImportEvent &event) { report(event); };
    hooks.unplayable = [this](const ImportEvent &event) { return askUnplayable(event); };
    // Each file is compared with the songs on the disk (by its media data).
    DupDiskIndex duplicates(database, QString::fromUtf8(worker_RootPath()));
    options.duplicates = &duplicates;
    hooks.duplicate = [this](const ImportEvent &event) { return askDuplicate(event); };
    hooks.progress = [this](std::int64_t done, std::int64_t total) {
        // done 3 of total 8 gives 300 / 8 = 37 per cent; a total of 0 gives 0 instead of a
        // division by zero.
        totalPercent = total > 0 ? int(done * 100 / total) : 0;
        updatePG();
    };
    // runImport returns only when the run has ended; the hooks call back into this dialog
    // meanwhile.
    const ImportResult result = runImport(database, options, hooks);

    setCursorShape(Qt::ArrowCursor);
    // "Cancel" for all leaves out every remaining file: the run has decided
    // about all of them.
    if (result.outcome == ImportOutcome::ConflictCancelAll)
        totalPercent = 100;
    updatePG();
    // Every end of a run is told with its counts, but never over the main
    // window once the operator has left the dialog.
    if (!closeAfterRun_ && isVisible())
        tellRunEnd(result, options.files.size());
    endRun();
}

namespace {

// Notes an Escape pressed in a box: Escape leaves the one file out, whatever
// the "for all" box says.
class EscapeWatcher : public QObject {
public:
    // Stays false unless an Escape key press reaches the box.
    bool escaped = false;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            escaped = true;
        // Returning false lets the key go on to the box, which still presses its escape button.
        return false;
    }
};

} // namespace

RunDecision DialogFileList::askConflict(const NumberTaken &q) {
    setCursorShape(Qt::ArrowCursor);
    QMessageBox box;
    box.setText(QStringLiteral("<font size = 4>No. %1 is already a song number assigned.</font>")
                    .arg(q.songNo));
    // A number whose song files lie on the disk without a row is named as such.
    const QString existing = q.filesWithoutRow
                                 ? QStringLiteral("song files on the disk that the song list "
                                                  "does not show")
                                 : q.existingTitle + QLatin1Char('-') + q.existingSinger;
    box.setInformativeText(QStringLiteral("New: ") + q.newName + QStringLiteral("\nExisting : ") +
                           existing +
                           QStringLiteral("\n\nDo you want to overwrite or assign the next "
                                          "number?"));
    // Buttons are told apart by their pointers after exec, not by their roles.
    QPushButton *overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::AcceptRole);
    QPushButton *next = box.addButton(QStringLiteral("Next No."), QMessageBox::AcceptRole);
    QPushButton *skip = box.addButton(QStringLiteral("Skip"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::AcceptRole);
    // Return keeps the existing song; Escape leaves this file out.
    box.setDefaultButton(next);
    box.setEscapeButton(cancel);
    // QMessageBox takes ownership of the check box, which is read below while the box still
    // exists.
    auto *forAll = new QCheckBox(QStringLiteral("Do this for all conflicts"));
    box.setCheckBox(forAll);
    EscapeWatcher escape;
    box.installEventFilter(&escape);
    box.exec();
    box.removeEventFilter(&escape);
    setCursorShape(Qt::WaitCursor);

    RunDecision decision;
    // The "for all" tick is taken as it stands, then dropped below for a cancel made by Escape or
    // by closing the box.
    decision.forAll = forAll->isChecked();
    if (box.clickedButton() == overwrite) {
        decision.answer = RunAnswer::Overwrite;
    } else if (box.clickedButton() == next) {
        decision.answer = RunAnswer::NextNo;
    } else if (box.clickedButton() == skip) {
        decision.answer = RunAnswer::Skip;
    } else {
        decision.answer = RunAnswer::Cancel;
        if (escape.escaped || box.clickedButton() != cancel)
            decision.forAll = false;
    }
    return decision;
}

UnplayableAnswer DialogFileList::askUnplayable(const ImportEvent &event) {
    return askImportAnyway(
        QMessageBox::Warning, QStringLiteral("%1 will not play.").arg(event.name),
        event.sentence + QStringLiteral(" (") + event.reason + QStringLiteral(")\n") + event.path);
}

DuplicateAnswer DialogFileList::askDuplicate(const ImportEvent &event) {
    return askImportAnyway(
        QMessageBox::Question, QStringLiteral("%1 is already on the disk.").arg(event.name),
        event.sentence + QStringLiteral(" (the same media data)\n") + event.path);
}

UnplayableAnswer DialogFileList::askImportAnyway(QMessageBox::Icon icon, const QString &text,
                                                 QString informative) {
    setCursorShape(Qt::ArrowCursor);
    QMessageBox box(icon, QStringLiteral("Import"), text, QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    // The first letter is raised to a capital: "file x ..." becomes "File x ...".
    if (!informative.isEmpty())
        informative[0] = informative[0].toUpper();
    box.setInformativeText(informative + QStringLiteral("\n\nImport it anyway or leave it out?"));
    QPushButton *import = box.addButton(QStringLiteral("Import anyway"), QMessageBox::AcceptRole);
    // Both skip buttons take the reject role, so any way of leaving the box without "Import
    // anyway" leaves the file out.
    QPushButton *skip = box.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
    QPushButton *skipAll =
        box.addButton(QStringLiteral("Skip all such files"), QMessageBox::RejectRole);
    // Return and Escape both leave this one file out: importing it takes a
    // click on its button.
    box.setDefaultButton(skip);
    box.setEscapeButton(skip);
    box.exec();
    setCursorShape(Qt::WaitCursor);
    if (box.clickedButton() == import)
        return UnplayableAnswer::Import;
    if (box.clickedButton() == skipAll)
        return UnplayableAnswer::SkipAll;
    // Skip, Escape and closing the box all end here.
    return UnplayableAnswer::Skip;
}

void DialogFileList::report(const ImportEvent &event) {
    const QString error = QStringLiteral("Error");
    // Boxes show the arrow cursor, and the wait cursor comes back after them, as the run goes on.
    setCursorShape(Qt::ArrowCursor);
    switch (event.kind) {
    case ImportEvent::ConflictQueryFailed:
        QMessageBox::critical(nullptr, error,
                              QStringLiteral("Get List query fail:") + event.statement);
        break;
    case ImportEvent::FreeNumberQueryFailed:
        QMessageBox::critical(nullptr, error, QStringLiteral("Count song no. fail"));
        break;
    case ImportEvent::FreeNumberNotInteger:
        QMessageBox::critical(nullptr, error, QStringLiteral("Count data No. fail"));
        break;
    case ImportEvent::NoExtension:
        QMessageBox::information(nullptr, error,
                                 QStringLiteral("Not found file extension : ") + event.name);
        break;
    case ImportEvent::RequestFailed:
        QMessageBox::information(nullptr, error, QStringLiteral("Song Copy Fail:") + event.path);
        break;
    case ImportEvent::CopyFailed: {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("error"));
        box.setText(QStringLiteral("Song Copy Fail:") + event.path);
        box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
        box.exec();
        break;
    }
    case ImportEvent::InsertFailed:
        QMessageBox::information(nullptr, error,
                                 QStringLiteral("insert into ORV_SongData DB fail:") +
                                     event.escapedTitle + QLatin1Char('/') + event.escapedSinger);
        break;
    case ImportEvent::TextRefused:
        QMessageBox::information(
            nullptr, error, QStringLiteral("Not imported: %1: %2").arg(event.name, event.reason));
        break;
    case ImportEvent::Unplayable:
        // The operator has just answered the question about this file: the
        // skip is only logged.
        break;
    case ImportEvent::Duplicate:
        // Asked about just now, as a file that will not play: only logged.
        break;
    case ImportEvent::Trashed:
    case ImportEvent::TrashEmptied:
        // Where an old song went: logged, and counted in the run's summary.
        break;
    case ImportEvent::NotTrashed:
        QMessageBox::information(nullptr, error,
                                 QStringLiteral("Not imported: No. %1 could not be moved to the "
                                                "trash (%2): %3")
                                     .arg(event.songNo)
                                     .arg(event.reason, event.path));
        break;
    }
    // Every event is logged, those with no box included, so log.txt records what the summary
    // counts.
    ErrorLog(importEventLogLine(event));
    setCursorShape(Qt::WaitCursor);
}
