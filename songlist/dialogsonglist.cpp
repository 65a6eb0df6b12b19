#include "dialogsonglist.h"
#include "ui_dialogsonglist.h"

#include "appearance.h"
#include "core_api.h"
#include "dialogsafety.h"
#include "errorlog.h"
#include "songbook.h"
#include "songchange.h"
#include "songfile_ops.h"
#include "songnumber.h"
#include "songtext.h"

#include <QComboBox>
#include <QDebug>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <cstring>
#include <functional>

namespace {

// The table's delegate, which also tells the dialog the cell whose editor is
// about to open, so that a rejected edit can put back the text the cell had
// when the edit began, whether it began with the mouse or the keyboard.
class EditStartDelegate : public QStyledItemDelegate {
public:
    EditStartDelegate(std::function<void(const QModelIndex &)> onEditStart, QObject *parent)
        : QStyledItemDelegate(parent), onEditStart_(std::move(onEditStart)) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override {
        onEditStart_(index);
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    std::function<void(const QModelIndex &)> onEditStart_;
};

constexpr int kNumberColumn = 0;
constexpr int kTitleColumn = 1;
constexpr int kSingerColumn = 2;
constexpr int kCountryColumn = 3;
constexpr int kTypeColumn = 4;

} // namespace

DialogSongList::DialogSongList(QWidget *parent) : QDialog(parent), ui(new Ui::DialogSongList) {
    ui->setupUi(this);

    connect(&progressTimer, &QTimer::timeout, this, &DialogSongList::updatePG);
    connect(ui->SongTableWidget, &QCheckBoxTableWidget::hoverIndexChanged, this,
            &DialogSongList::tableWidget_HoverIndexChanged);
    // A double-click opens the number's editor; the click before it is no tick.
    connect(ui->SongTableWidget, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) {
                if (column == kNumberColumn)
                    ui->SongTableWidget->revertClickOn(row);
            });
    installEventFilter(this);
    // Enter in the filters and the range fields must never reach DELETE.
    clearDefaultButtons(this);

    QTableWidget *table = ui->SongTableWidget;
    // The filter's and the rows' country lists keep their highlighted entry
    // readable.
    ui->comboBox_country->setStyleSheet(whiteComboStyleSheet());
    table->setStyleSheet(whiteComboStyleSheet());
    table->setRowCount(0);
    table->verticalHeader()->setVisible(false);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A cell is edited only on a double-click or the edit key: a key typed
    // while the table has focus never changes a song (typed letters move to
    // a row whose cell starts with them), and Tab leaves the table.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table->setTabKeyNavigation(false);
    // Every control in reading order: filters, table, ticks, pages, range,
    // DELETE, CANCEL, CLOSE.
    const QList<QWidget *> order{ui->comboBox_country,        ui->lineEdit_title,
                                 ui->lineEdit_singer,         table,
                                 ui->CheckBox_SelectAll,      ui->pushButton_pre_big,
                                 ui->pushButton_pre,          ui->pushButton_next_small,
                                 ui->pushButton_next_big,     ui->checkBox_delete,
                                 ui->lineEdit_start,          ui->lineEdit_end,
                                 ui->pushButton_check_delete, ui->pushButton_check_cancel,
                                 ui->pushButton_close};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    ui->checkBox_delete->setToolTip(
        QStringLiteral("DELETE and F8 work on the song numbers from the first field to the "
                       "second"));
    ui->checkBox_delete->setAccessibleName(QStringLiteral("Song number range"));
    // TRASH, top right above the table (the row of Select All has room).
    auto *trash = new QPushButton(QStringLiteral("TRASH"), this);
    trash->setObjectName(QStringLiteral("pushButton_trash"));
    trash->setStyleSheet(ui->pushButton_close->styleSheet());
    trash->setToolTip(QStringLiteral("Deleted songs: restore them or empty the trash"));
    trash->setAutoDefault(false);
    trash->setGeometry(ui->pushButton_close->x(), 0, ui->pushButton_close->width(),
                       ui->SongTableWidget->y() - 1);
    setTabOrder(ui->pushButton_check_cancel, trash);
    setTabOrder(trash, ui->pushButton_close);
    connect(trash, &QPushButton::clicked, this, &DialogSongList::openTrash);
    // DUPLICATES, left of TRASH: songs stored under several numbers.
    auto *duplicates = new QPushButton(QStringLiteral("DUPLICATES"), this);
    duplicates->setObjectName(QStringLiteral("pushButton_duplicates"));
    duplicates->setStyleSheet(ui->pushButton_close->styleSheet());
    duplicates->setToolTip(
        QStringLiteral("Songs stored under several numbers: find them, send copies to the trash"));
    duplicates->setAutoDefault(false);
    const int duplicatesWidth = duplicates->sizeHint().width();
    duplicates->setGeometry(trash->x() - duplicatesWidth - 6, 0, duplicatesWidth,
                            ui->SongTableWidget->y() - 1);
    setTabOrder(ui->pushButton_check_cancel, duplicates);
    setTabOrder(duplicates, trash);
    connect(duplicates, &QPushButton::clicked, this, &DialogSongList::openDuplicates);
    // Ctrl+P, the print key, saves the song book as PDF.
    auto *print = new QShortcut(QKeySequence::Print, this);
    connect(print, &QShortcut::activated, this, &DialogSongList::saveSongBook);
    table->setItemDelegate(new EditStartDelegate(
        [this](const QModelIndex &index) {
            if (index.column() != kNumberColumn && index.column() != kCountryColumn)
                cellTextBeforeEdit = index.data(Qt::DisplayRole).toString();
        },
        table));

    pageOffset = 0;
    editReady = false;
    stopRequested = false;
    deleting = false;
}

DialogSongList::~DialogSongList() {
    ui->SongTableWidget->clearContents();
    delete ui;
}

bool DialogSongList::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_F1)
            downloadSongList();
        else if (key == Qt::Key_F8)
            pushButton_check_Export_clicked();
        else if (key == Qt::Key_F2 &&
                 (ui->lineEdit_title->hasFocus() || ui->lineEdit_singer->hasFocus()))
            saveSongBook(); // F2 from a filter field; in the table it edits the cell
    }
    return QDialog::eventFilter(watched, event);
}

// The close button and Escape end here (a dialog's close rejects it).
void DialogSongList::reject() {
    if (fileWorkRunning_) {
        stopRequested = true;
        return;
    }
    QDialog::reject();
}

void DialogSongList::showEvent(QShowEvent *event) {
    // The bars belong to a run; an opened dialog has none yet.
    if (!fileWorkRunning_) {
        ui->progressBar_one->setValue(0);
        ui->progressBar->setValue(0);
    }
    QDialog::showEvent(event);
}

// ---- Page loading -------------------------------------------------------------------------

void DialogSongList::loadSongPage(qint64 offset, const QString &country, const QString &title,
                                  const QString &singer) {
    editReady = false;
    loading = true;
    QTableWidget *table = ui->SongTableWidget;
    table->clearContents();
    table->setRowCount(0);

    songbook::Filter filter;
    filter.nationalCode = songbook::codeOfCountryName(country);
    filter.title = title;
    filter.singer = singer;
    const songbook::Page page = songbook::loadPage(database_, filter, offset);
    qDebug().noquote() << page.sql;
    if (!page.prepared)
        editReady = true;

    table->setRowCount(page.rows.size());
    for (int row = 0; row < page.rows.size(); ++row) {
        const songbook::SongRow &song = page.rows.at(row);
        auto *number = new QTableWidgetItem(song.songNo);
        number->setFlags(number->flags() | Qt::ItemIsUserCheckable);
        number->setCheckState(Qt::Unchecked);
        table->setItem(row, kNumberColumn, number);
        // A text cut by the column's width is shown whole in its tooltip.
        auto *title = new QTableWidgetItem(song.title);
        title->setToolTip(song.title);
        table->setItem(row, kTitleColumn, title);
        auto *singer = new QTableWidgetItem(song.singer);
        singer->setToolTip(song.singer);
        table->setItem(row, kSingerColumn, singer);

        // The combo gets its index before it is connected, so filling the
        // table never counts as an edit; a code outside the table shows no
        // country.
        auto *combo = new QComboBox;
        combo->addItems(songbook::countryNames());
        combo->setCurrentIndex(songbook::countryIndexOfCode(song.nationalCode));
        combo->setEnabled(!fileWorkRunning_);
        // A hundred row combos are no stops for Tab.
        combo->setFocusPolicy(Qt::ClickFocus);
        table->setCellWidget(row, kCountryColumn, combo);
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &DialogSongList::EditCountry);

        table->setItem(row, kTypeColumn, new QTableWidgetItem(songbook::typeName(song.songType)));
        rowSongNo[row] = song.songNo.toInt();
        rowNationalCode[row] = song.nationalCode;
    }
    // A fresh page has no ticks, and "Select All" says so.
    {
        const QSignalBlocker block(ui->CheckBox_SelectAll);
        ui->CheckBox_SelectAll->setChecked(false);
    }
    if (page.rows.isEmpty())
        QMessageBox::warning(this, QStringLiteral("warning"), QStringLiteral("No such song."),
                             QMessageBox::Ok);

    // The counters count what the page shows: the page's own filters (the
    // import dialog loads the unfiltered first page while filters are stored).
    totalCount = songbook::countSongs(database_, filter);
    qDebug().noquote().nospace() << "offset : " << offset;
    qDebug().noquote().nospace() << "all : " << totalCount;
    const qint64 count = totalCount.toLongLong();
    ui->label_page->setText(songbook::pageLabel(offset, count));
    ui->label_page_big->setText(songbook::bigPageLabel(offset, count));

    loading = false;
    editReady = true;
}

void DialogSongList::showAllSongs() {
    titleFilter.clear();
    singerFilter.clear();
    ui->lineEdit_title->clear();
    ui->lineEdit_singer->clear();
    {
        const QSignalBlocker block(ui->comboBox_country);
        ui->comboBox_country->setCurrentIndex(0);
    }
    countryText = ui->comboBox_country->currentText();
    pageOffset = 0;
    loadSongPage(0, countryText, QString(), QString());
}

QString DialogSongList::countSongs(int code) {
    songbook::Filter filter;
    filter.nationalCode = code;
    filter.title = titleFilter;
    filter.singer = singerFilter;
    const QString count = songbook::countSongs(database_, filter);
    if (!count.isEmpty())
        totalCount = count;
    return count;
}

// ---- Navigation and filters -------------------------------------------------------------

void DialogSongList::navigateTo(qint64 offset) {
    pageOffset = offset;
    countryText = ui->comboBox_country->currentText();
    ui->SongTableWidget->setCurrentCell(0, 0);
    loadSongPage(pageOffset, countryText, titleFilter, singerFilter);
    ui->CheckBox_SelectAll->setChecked(false);
}

bool DialogSongList::pageClickAllowed() {
    if (editReady)
        return true;
    editReady = true;
    return false;
}

qint64 DialogSongList::countSelectedCountry() {
    return countSongs(songbook::codeOfFilterIndex(ui->comboBox_country->currentIndex()))
        .toLongLong();
}

void DialogSongList::on_pushButton_pre_clicked() {
    if (!pageClickAllowed())
        return;
    editReady = false;
    const qint64 next = songbook::offsetBack(pageOffset);
    if (next != pageOffset)
        navigateTo(next);
    editReady = true;
}

void DialogSongList::on_pushButton_pre_big_clicked() {
    if (!pageClickAllowed())
        return;
    editReady = false;
    navigateTo(songbook::offsetBackBig(pageOffset));
    editReady = true;
}

void DialogSongList::on_pushButton_next_small_clicked() {
    if (!pageClickAllowed())
        return;
    if (loading)
        return;
    editReady = false;
    const qint64 count = countSelectedCountry();
    const qint64 next = songbook::offsetForward(pageOffset, count);
    if (next != pageOffset)
        navigateTo(next);
    editReady = true;
}

void DialogSongList::on_pushButton_next_big_clicked() {
    if (!pageClickAllowed())
        return;
    editReady = false;
    const qint64 count = countSelectedCountry();
    navigateTo(songbook::offsetForwardBig(pageOffset, count));
    editReady = true;
}

void DialogSongList::on_comboBox_country_currentIndexChanged(const QString &text) {
    countryText = text;
    loadSongPage(0, countryText, titleFilter, singerFilter);
    pageOffset = 0;
}

void DialogSongList::on_lineEdit_title_editingFinished() {
    titleFilter = ui->lineEdit_title->text();
}

void DialogSongList::on_lineEdit_singer_editingFinished() {
    singerFilter = ui->lineEdit_singer->text();
}

void DialogSongList::on_lineEdit_title_returnPressed() {
    titleFilter = ui->lineEdit_title->text();
    countryText = ui->comboBox_country->currentText();
    pageOffset = 0;
    loadSongPage(0, countryText, titleFilter, singerFilter);
}

void DialogSongList::on_lineEdit_singer_returnPressed() {
    singerFilter = ui->lineEdit_singer->text();
    countryText = ui->comboBox_country->currentText();
    pageOffset = 0;
    loadSongPage(0, countryText, titleFilter, singerFilter);
}

void DialogSongList::on_pushButton_close_clicked() {
    if (fileWorkRunning_) {
        reject();
        return;
    }
    ui->comboBox_country->setCurrentIndex(0);
    pageOffset = 0;
    ui->SongTableWidget->clearContents();
    ui->SongTableWidget->setRowCount(0);
    close();
}

// ---- Ticks --------------------------------------------------------------------------------

void DialogSongList::on_SongTableWidget_cellClicked(int row, int column) {
    if (column != kNumberColumn || ui->SongTableWidget->isPressedOnCheck())
        return;
    ui->SongTableWidget->applyClickToSelection(row);
}

void DialogSongList::tableWidget_HoverIndexChanged(int nRow) {
    ui->SongTableWidget->toggleRowCheck(nRow);
}

void DialogSongList::on_CheckBox_SelectAll_stateChanged(int state) {
    ui->SongTableWidget->setAllChecks(state != 0);
}

// ---- Editing ------------------------------------------------------------------------------

// Why the song text rule refuses a title or singer typed into a cell; empty
// when it does not.
QString DialogSongList::cellTextFault(int column, const QString &text) {
    const bool title = column == kTitleColumn;
    const QString fault =
        songtext_Fault(text, title ? SongTextField::Title : SongTextField::Singer);
    return fault.isEmpty()
               ? QString()
               : QStringLiteral("the %1 %2")
                     .arg(title ? QStringLiteral("title") : QStringLiteral("singer"), fault);
}

void DialogSongList::on_SongTableWidget_cellPressed(int row, int column) {
    if (column == kTitleColumn || column == kSingerColumn || column == kTypeColumn)
        cellTextBeforeEdit = cellText(row, column);
}

QString DialogSongList::cellText(int row, int column) const {
    const QTableWidgetItem *item = ui->SongTableWidget->item(row, column);
    return item ? item->text() : QString();
}

void DialogSongList::putBack(int row, int column, const QString &text) {
    QTableWidgetItem *item = ui->SongTableWidget->item(row, column);
    if (!item)
        return;
    const QSignalBlocker block(ui->SongTableWidget);
    item->setText(text);
}

int DialogSongList::rowCountryCode(int row) const {
    const auto *combo =
        qobject_cast<const QComboBox *>(ui->SongTableWidget->cellWidget(row, kCountryColumn));
    if (combo && combo->currentIndex() >= 0)
        return songbook::codeOfCountryIndex(combo->currentIndex());
    // No country shown: the stored code stays (an unknown one as it was).
    if (row >= 0 && row < 100 && rowNationalCode[row] >= 0)
        return rowNationalCode[row];
    return songbook::kDefaultCountry;
}

void DialogSongList::on_SongTableWidget_cellChanged(int row, int column) {
    // While a deletion or an export runs nothing reaches the book or the
    // disk: the cell shows the book's value again.
    if (fileWorkRunning_ && !loading) {
        if (row >= 0 && row < 100) {
            if (column == kNumberColumn)
                putBack(row, column, QString::number(rowSongNo[row]));
            else if (column == kTitleColumn || column == kSingerColumn || column == kTypeColumn)
                putBack(row, column, cellTextBeforeEdit);
        }
        return;
    }
    if (!editReady || loading || deleting) {
        editReady = true;
        return;
    }
    if (row < 0 || row >= 100)
        return;
    editReady = false;
    previousSongNo = QString::number(rowSongNo[row]);
    rowSongNo[row] = cellText(row, kNumberColumn).toInt();

    if (QString::number(rowSongNo[row]) != previousSongNo) {
        renumberRow(row);
    } else if (column == kTitleColumn || column == kSingerColumn) {
        previousSongNo = cellText(row, kNumberColumn);
        const QString fault = cellTextFault(column, cellText(row, column));
        if (fault.isEmpty()) {
            writeSongInfo(cellText(row, kNumberColumn), cellText(row, kTitleColumn),
                          cellText(row, kSingerColumn), rowCountryCode(row));
        } else {
            QMessageBox::critical(nullptr, QStringLiteral("Error"),
                                  QStringLiteral("Modify item info fail: ") + fault,
                                  QMessageBox::Ok);
            putBack(row, column, cellTextBeforeEdit);
        }
    } else if (column == kTypeColumn) {
        // The type never changes through the table.
        putBack(row, column, cellTextBeforeEdit);
    }
    editReady = true;
}

void DialogSongList::restoreSongNo(int row, const QString &songNo) {
    rowSongNo[row] = songNo.toInt();
    putBack(row, kNumberColumn, songNo);
}

void DialogSongList::renumberRow(int row) {
    const QString newNumberText = cellText(row, kNumberColumn);
    const QString typeText = cellText(row, kTypeColumn);
    const QString oldSongNo = previousSongNo;

    int songType = 0;
    if (typeText == QLatin1String("CDG"))
        songType = 12;
    else if (typeText == QLatin1String("MTV"))
        songType = 2;
    if (songType == 0) {
        QMessageBox::information(this, QStringLiteral("Error"),
                                 QStringLiteral("Not CDG OR MTV Type"), QMessageBox::Ok);
        restoreSongNo(row, oldSongNo);
        return;
    }

    bool numeric = false;
    const int newSongNo = newNumberText.toInt(&numeric);
    // From 800000 up are the MIDI songs' numbers, which the import never
    // gives a video song: one moved there would drop out of the list.
    if (songType == kSongTypeVideo && newSongNo >= kFirstMidiSongNo) {
        QMessageBox::critical(
            this, QStringLiteral("Error"),
            QStringLiteral("the song number limit is %1").arg(kFirstMidiSongNo - 1),
            QMessageBox::Ok);
        restoreSongNo(row, oldSongNo);
        return;
    }
    // Moving a song renames its files: the operator says so first (a number
    // no song can have is refused below without asking).
    if (numeric && newSongNo >= 1 && newSongNo <= 999999 &&
        QMessageBox::question(this, QStringLiteral("Song No"),
                              QStringLiteral("Move song %1 to %2?").arg(oldSongNo).arg(newSongNo),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes) {
        restoreSongNo(row, oldSongNo);
        return;
    }
    const auto refuseTaken = [&]() {
        QMessageBox::critical(
            this, QStringLiteral("Error"),
            QStringLiteral("No. %1 is already a song number assigned.").arg(newSongNo),
            QMessageBox::Ok);
        restoreSongNo(row, oldSongNo);
    };
    // Another song has the number (a row, or files the book does not list):
    // nothing is moved, so that neither song's files nor rows are replaced.
    switch (songchange_Renumber(database_, oldSongNo.toInt(), newSongNo)) {
    case RenumberResult::Done:
        return;
    case RenumberResult::Taken:
    case RenumberResult::FilesInUse:
        refuseTaken();
        return;
    case RenumberResult::NotMovable:
        QMessageBox::information(this, QStringLiteral("Error"),
                                 QStringLiteral("Not CDG OR MTV Type"), QMessageBox::Ok);
        restoreSongNo(row, oldSongNo);
        return;
    case RenumberResult::RowNotMoved:
        // The files carry the new number; the next open moves the row.
        QMessageBox::information(nullptr, QStringLiteral("Error"), QStringLiteral("edit fail"),
                                 QMessageBox::Ok);
        ErrorLog(QStringLiteral("update into ORV_SongData fial: song %1 to %2")
                     .arg(oldSongNo)
                     .arg(newSongNo));
        return;
    default:
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Edit SongNo Fail"),
                              QMessageBox::Ok);
        ErrorLog(QStringLiteral("ORV_Karaoke_EditSong() Fail"));
        restoreSongNo(row, oldSongNo);
        return;
    }
}

bool DialogSongList::writeSongInfo(const QString &songNo, const QString &title,
                                   const QString &singer, int nationalCode) {
    // The header first, then the row: a rebuild from the headers keeps the edit.
    const HeaderEditResult result =
        songchange_RewriteHeader(database_, songNo.toInt(), title, singer, nationalCode);
    switch (result) {
    case HeaderEditResult::Done:
    case HeaderEditResult::NoSong:
        return true;
    case HeaderEditResult::HeaderNotWritten:
        QMessageBox::critical(nullptr, QStringLiteral("Error"),
                              QStringLiteral("The song file's header could not be rewritten; "
                                             "the song is unchanged."),
                              QMessageBox::Ok);
        ErrorLog(QStringLiteral("Failed to rewrite the header of song %1").arg(songNo));
        return false;
    case HeaderEditResult::RowNotWritten:
        QMessageBox::information(nullptr, QStringLiteral("Error"), QStringLiteral("edit fail"),
                                 QMessageBox::Ok);
        ErrorLog(QStringLiteral("update into ORV_SongData fial: song %1").arg(songNo));
        return false;
    case HeaderEditResult::Invalid:
    case HeaderEditResult::BookNotRead:
        break;
    }
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Modify item info fail"),
                          QMessageBox::Ok);
    ErrorLog(QStringLiteral("fail: song %1").arg(songNo));
    return false;
}

void DialogSongList::EditSongInfo(const QString &songNo, const QString &title,
                                  const QString &singer, const QString &country,
                                  const QString &songType) {
    Q_UNUSED(songType);
    if (fileWorkRunning_)
        return;
    editReady = false;
    writeSongInfo(songNo, title, singer, songbook::codeOfCountryName(country));
    editReady = true;
}

void DialogSongList::EditCountry() {
    if (fileWorkRunning_) {
        // A combo changed during a run goes back to the book's country.
        auto *combo = qobject_cast<QComboBox *>(sender());
        const QModelIndex index =
            combo ? ui->SongTableWidget->indexAt(combo->pos()) : QModelIndex();
        if (index.isValid() && index.row() < 100) {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(songbook::countryIndexOfCode(rowNationalCode[index.row()]));
        }
        return;
    }
    if (!editReady)
        return;
    editReady = false;
    QTableWidget *table = ui->SongTableWidget;

    int ticked = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, kNumberColumn);
        if (item && item->checkState() == Qt::Checked)
            ++ticked;
    }
    auto *combo = qobject_cast<QComboBox *>(sender());
    const QModelIndex index = combo ? table->indexAt(combo->pos()) : QModelIndex();
    if (!index.isValid()) {
        editReady = true;
        return;
    }

    if (ticked > 0 && index.column() == kCountryColumn) {
        const int code = songbook::codeOfCountryIndex(combo->currentIndex());
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem *item = table->item(row, kNumberColumn);
            if (!item || item->checkState() != Qt::Checked)
                continue;
            previousSongNo = cellText(row, kNumberColumn);
            writeSongInfo(cellText(row, kNumberColumn), cellText(row, kTitleColumn),
                          cellText(row, kSingerColumn), code);
        }
        loadSongPage(pageOffset, ui->comboBox_country->currentText(), titleFilter, singerFilter);
    } else {
        const int row = index.row();
        previousSongNo = cellText(row, kNumberColumn);
        if (writeSongInfo(cellText(row, kNumberColumn), cellText(row, kTitleColumn),
                          cellText(row, kSingerColumn), rowCountryCode(row)) &&
            row < 100)
            rowNationalCode[row] = rowCountryCode(row);
    }
    editReady = true;
}

// ---- Deletion, export and the song list file ------------------------------------------------

// DELETE, F8, F1 and updatePG are in dialogsonglist_files.cpp.

void DialogSongList::on_pushButton_check_cancel_clicked() {
    stopRequested = true;
}
