/*
 * Lists what songtrash_List finds under the disk root, newest first, and lets the user restore the
 * selected songs or empty the whole trash. RESTORE sends every selected Id to
 * songtrash_RestoreMany in one call, then asks, song by song, for a new number wherever the old
 * one is taken and retries with songtrash_Restore. Every action ends in reload, so the table, the
 * size label and the two buttons match the disk again. restoredAny_ becomes true after the first
 * successful restore, and the caller reads it after exec to know the song book page must be
 * reloaded.
 */
#include "dialogtrash.h"

#include "errorlog.h"
#include "songtrash.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Divides by 2^20 and keeps one decimal: 5767168 bytes gives "5.5 MiB", and 0 gives "0.0 MiB".
QString mib(qint64 bytes) {
    return QString::number(double(bytes) / (1 << 20), 'f', 1) + QStringLiteral(" MiB");
}

// Why a song did not come back, in a line of the closing message.
QString refusal(const TrashRestore &r, int songNo) {
    // Taken and any status not listed here show the problem text from the restore. The other two
    // statuses have a fixed explanation that does not read r.problem.
    switch (r.status) {
    case TrashRestore::Taken:
        return QStringLiteral("No. %1: %2").arg(songNo).arg(r.problem);
    case TrashRestore::NotRenumbered:
        return QStringLiteral("No. %1: a video song goes back only under its own number")
            .arg(songNo);
    case TrashRestore::RowNotEntered:
        return QStringLiteral("No. %1: its files are back, its row is entered when the disk is "
                              "opened next")
            .arg(songNo);
    default:
        return QStringLiteral("No. %1: %2").arg(songNo).arg(r.problem);
    }
}

} // namespace

// Builds a table of six read-only columns and a button row, then fills the table through reload.
// Column 5 holds the Id that restoreSelected passes to songtrash, and column 1 holds the number it
// offers again.
DialogTrash::DialogTrash(sqlite3 *db, QString root, QWidget *parent)
    : QDialog(parent), db_(db), root_(std::move(root)) {
    setWindowTitle(QStringLiteral("Trash"));
    setObjectName(QStringLiteral("DialogTrash"));
    resize(760, 420);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(
        QStringLiteral("Deleted songs wait here, files and rows, until the trash is emptied. "
                       "The player does not see them; their numbers are free."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    table_ = new QTableWidget(0, 6, this);
    table_->setObjectName(QStringLiteral("tableTrash"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Deleted"), QStringLiteral("No."),
                                       QStringLiteral("Title"), QStringLiteral("Singer"),
                                       QStringLiteral("Size"), QStringLiteral("Id")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    layout->addWidget(table_);
    auto *buttons = new QHBoxLayout;
    size_ = new QLabel(this);
    size_->setObjectName(QStringLiteral("labelTrashSize"));
    restore_ = new QPushButton(QStringLiteral("RESTORE"), this);
    restore_->setObjectName(QStringLiteral("pushButton_restore"));
    restore_->setToolTip(QStringLiteral("Puts the selected songs back under their numbers"));
    empty_ = new QPushButton(QStringLiteral("EMPTY"), this);
    empty_->setObjectName(QStringLiteral("pushButton_empty"));
    empty_->setToolTip(QStringLiteral("Removes every song in the trash for good"));
    auto *close = new QPushButton(QStringLiteral("CLOSE"), this);
    close->setObjectName(QStringLiteral("pushButton_close"));
    // Without auto-default, Enter in the dialog presses none of these buttons, so it cannot start
    // RESTORE or EMPTY by accident.
    for (QPushButton *b : {restore_, empty_, close})
        b->setAutoDefault(false);
    buttons->addWidget(size_, 1);
    buttons->addWidget(restore_);
    buttons->addWidget(empty_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(restore_, &QPushButton::clicked, this, &DialogTrash::restoreSelected);
    connect(empty_, &QPushButton::clicked, this, &DialogTrash::emptyTrash);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // RESTORE is usable only while at least one cell is selected.
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            [this] { restore_->setEnabled(!table_->selectedItems().isEmpty()); });
    reload();
}

// Clearing the row count first discards the old items before the table is sized for the new list.
// Restore is switched off again, because a fresh table has no selection.
void DialogTrash::reload() {
    const QVector<TrashEntry> entries = songtrash_List(root_);
    table_->setRowCount(0);
    table_->setRowCount(entries.size());
    // Newest first: the song just deleted is at the top.
    for (int i = 0; i < entries.size(); ++i) {
        // The index counts backwards: with three entries, row 0 shows entries[2] and row 2 shows
        // entries[0].
        const TrashEntry &e = entries[entries.size() - 1 - i];
        const QStringList cells{
            e.when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QString::number(e.songNo),
            e.title,
            e.singer,
            mib(e.size),
            e.id};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // An entry with a problem is still listed, and each of its cells carries the reason as
            // a tooltip.
            if (!e.problem.isEmpty())
                item->setToolTip(QStringLiteral("Cannot be restored: %1").arg(e.problem));
            table_->setItem(i, c, item);
        }
    }
    size_->setText(
        QStringLiteral("%1 song(s), %2").arg(entries.size()).arg(mib(songtrash_Size(root_))));
    restore_->setEnabled(false);
    // EMPTY is usable only when the trash holds something.
    empty_->setEnabled(!entries.isEmpty());
}

void DialogTrash::restoreSelected() {
    // selectedItems returns one item per selected cell, so the set reduces them to one entry per
    // row.
    QSet<int> rows;
    for (const QTableWidgetItem *item : table_->selectedItems())
        rows.insert(item->row());
    // The selected songs go back at once (one record, one transaction);
    // one whose number is taken is asked for a free one afterwards.
    QVector<int> picked;
    QStringList ids;
    // Walking the table in order keeps picked[i] and ids[i] on the same row and in top-down order,
    // and outcomes are matched to them by that index.
    for (int row = 0; row < table_->rowCount(); ++row)
        if (rows.contains(row)) {
            picked << row;
            ids << table_->item(row, 5)->text();
        }
    const QVector<TrashRestore> outcomes = songtrash_RestoreMany(db_, root_, ids);
    QStringList failures;
    int restored = 0;
    for (int i = 0; i < picked.size(); ++i) {
        const int row = picked[i];
        const QString &id = ids[i];
        const int songNo = table_->item(row, 1)->text().toInt();
        // value(i) yields a default-constructed TrashRestore when outcomes has fewer entries than
        // ids.
        TrashRestore r = outcomes.value(i);
        if (r.status == TrashRestore::Taken) {
            // Another song has the number now: a free one may be given.
            bool ok = false;
            // The old number is offered first, and any value from 1 to 999999 is accepted. If the
            // dialog is cancelled, r stays Taken and the song is counted as a failure.
            const int asNo =
                QInputDialog::getInt(this, QStringLiteral("Restore"),
                                     QStringLiteral("No. %1 is taken. Restore \"%2\" as No.:")
                                         .arg(songNo)
                                         .arg(table_->item(row, 2)->text()),
                                     songNo, 1, 999999, 1, &ok);
            if (ok)
                r = songtrash_Restore(db_, root_, id, asNo);
        }
        if (r.status == TrashRestore::Restored) {
            ++restored;
            continue;
        }
        failures << refusal(r, songNo);
        ErrorLog(QStringLiteral("Restore of %1 failed: %2").arg(id, failures.last()));
    }
    // Once true, the flag stays true through later restores in the same dialog, even ones that
    // bring nothing back.
    restoredAny_ = restoredAny_ || restored > 0;
    // The table is reloaded before the summary appears, so the box is shown over the trash as it
    // now is.
    reload();
    if (failures.isEmpty())
        QMessageBox::information(this, QStringLiteral("Restore"),
                                 QStringLiteral("%1 song(s) restored.").arg(restored));
    else
        QMessageBox::warning(this, QStringLiteral("Restore"),
                             QStringLiteral("%1 song(s) restored; %2 not:\n%3")
                                 .arg(restored)
                                 .arg(failures.size())
                                 .arg(failures.join(QLatin1Char('\n'))));
}

void DialogTrash::emptyTrash() {
    // The question counts the rows that reload last listed. The closing message counts what
    // songtrash_EmptyOlderThan reports as removed, and the two numbers can differ.
    const int count = table_->rowCount();
    // No is the default: an Enter meant for something else never empties it.
    if (QMessageBox::question(this, QStringLiteral("Empty trash"),
                              QStringLiteral("Remove the %1 song(s) in the trash for good?\n"
                                             "They cannot be restored afterwards.")
                                  .arg(count),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
        return;
    const QStringList removed = songtrash_EmptyOlderThan(root_, QDateTime());
    reload();
    QMessageBox::information(this, QStringLiteral("Empty trash"),
                             QStringLiteral("%1 song(s) removed for good.").arg(removed.size()));
}
