/*
 * Lists the duplicate groups that dup_Find reports and sends the ticked songs to the trash through
 * songdelete_Picked. FIND runs the search on the GUI thread and keeps the window live through the
 * hooks, so CANCEL and CLOSE can set stop_ while it runs. The result is held in groups_, and
 * fill() rebuilds the whole table from it. Each group gets a bold heading row across all columns,
 * then one row per song whose tick cell carries the song's number and type. After a deletion,
 * groups_ is trimmed to the songs still stored and the table is filled again.
 */
#include "dialogduplicates.h"

#include "songdelete.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// fill() writes the text cells at Number + c, so Number through Size must follow Tick in this
// order and match its cells list. ColumnCount is both the table's width and the span of a heading
// row.
enum Column { Tick, Number, Title, Singer, Kind, Size, ColumnCount };

// A negative size marks a song whose files are missing. Any other size is shown in C-locale,
// 1024-based units with one decimal: 1536 bytes becomes "1.5 KB".
QString sizeText(qint64 bytes) {
    if (bytes < 0)
        return QStringLiteral("files missing");
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

DialogDuplicates::DialogDuplicates(sqlite3 *db, QString root, QWidget *parent)
    : QDialog(parent), db_(db), root_(std::move(root)) {
    setWindowTitle(QStringLiteral("Duplicates"));
    resize(860, 520);
    auto *layout = new QVBoxLayout(this);
    auto *tiers = new QHBoxLayout;
    tiers->addWidget(new QLabel(QStringLiteral("Find songs with the same:"), this));
    bytes_ = new QCheckBox(QStringLiteral("media data"), this);
    recording_ = new QCheckBox(QStringLiteral("recording (reads every song's audio)"), this);
    name_ = new QCheckBox(QStringLiteral("title and singer"), this);
    bytes_->setChecked(true);
    name_->setChecked(true);
    for (QCheckBox *box : {bytes_, recording_, name_})
        tiers->addWidget(box);
    tiers->addStretch();
    layout->addLayout(tiers);

    table_ = new QTableWidget(0, ColumnCount, this);
    table_->setHorizontalHeaderLabels({QString(), QStringLiteral("No."), QStringLiteral("Title"),
                                       QStringLiteral("Singer"), QStringLiteral("Kind"),
                                       QStringLiteral("Size")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(Title, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(Singer, QHeaderView::Stretch);
    table_->setColumnWidth(Tick, 28);
    layout->addWidget(table_);

    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);

    auto *buttons = new QHBoxLayout;
    find_ = new QPushButton(QStringLiteral("FIND"), this);
    cancel_ = new QPushButton(QStringLiteral("CANCEL"), this);
    delete_ = new QPushButton(QStringLiteral("DELETE"), this);
    auto *close = new QPushButton(QStringLiteral("CLOSE"), this);
    cancel_->setEnabled(false);
    delete_->setEnabled(false);
    delete_->setToolTip(QStringLiteral("Moves the ticked songs into the trash"));
    for (QPushButton *b : {find_, cancel_, delete_, close}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // The stretch goes before the fourth button, so CLOSE stands apart on the right.
    buttons->insertStretch(3);
    layout->addLayout(buttons);
    connect(find_, &QPushButton::clicked, this, &DialogDuplicates::find);
    // CANCEL only raises the flag. The running search sees it through hooks.stopRequested and
    // returns what it has.
    connect(cancel_, &QPushButton::clicked, this, [this] { stop_ = true; });
    connect(delete_, &QPushButton::clicked, this, &DialogDuplicates::deleteTicked);
    // While a search runs, CLOSE only stops it: find() is still on the stack under processEvents,
    // so the dialog stays open. A second click after the search returns closes it.
    connect(close, &QPushButton::clicked, this, [this] {
        stop_ = true;
        if (!searching_)
            accept();
    });
    status_->setText(QStringLiteral("Press FIND to look for songs stored more than once."));
}

void DialogDuplicates::find() {
    // processEvents inside the search can deliver events to this dialog, so a second search must
    // never start inside the first.
    if (searching_)
        return;
    DupOptions options;
    options.bytes = bytes_->isChecked();
    options.recording = recording_->isChecked();
    options.name = name_->isChecked();
    searching_ = true;
    stop_ = false;
    find_->setEnabled(false);
    delete_->setEnabled(false);
    cancel_->setEnabled(true);
    status_->setText(QStringLiteral("Looking for duplicates..."));
    RunHooks hooks;
    hooks.stopRequested = [this] { return stop_.load(); };
    // Each call pumps the event queue. This is how clicks on CANCEL and CLOSE, and progress text,
    // get through while dup_Find blocks.
    hooks.keepResponsive = [] { QApplication::processEvents(); };
    hooks.progress = [this](std::int64_t done, std::int64_t total) {
        status_->setText(
            QStringLiteral("Looking for duplicates: %1 of %2 files read").arg(done).arg(total));
    };
    // Returns only when the search has finished, been stopped, or failed to read the book.
    const DupReport report = dup_Find(db_, root_, options, hooks);
    searching_ = false;
    cancel_->setEnabled(false);
    find_->setEnabled(true);
    // Clearing groups_ before fill() empties the table and disables DELETE.
    if (report.bookError) {
        groups_.clear();
        fill();
        status_->setText(QStringLiteral("The song book could not be read."));
        return;
    }
    // A stopped search still lists the groups in its report, with "Stopped." put before the count.
    groups_ = report.groups;
    fill();
    QString text = QStringLiteral("%1 group(s) of duplicates; the ticked songs would go to the "
                                  "trash, each group keeps its unticked song.")
                       .arg(groups_.size());
    if (report.stopped)
        text = QStringLiteral("Stopped. ") + text;
    if (!report.unreadable.isEmpty())
        text += QStringLiteral(" %1 song(s) could not be read.").arg(report.unreadable.size());
    status_->setText(text);
}

void DialogDuplicates::fill() {
    table_->setRowCount(0);
    QSet<int> tick;
    // Every song that dup_Plan would remove with DupKeep::Lowest starts ticked, so each group's
    // lowest number starts unticked.
    for (const DupRemoval &r : dup_Plan(groups_, DupKeep::Lowest))
        tick.insert(r.songNo);
    for (const DupGroup &group : groups_) {
        const int head = table_->rowCount();
        table_->insertRow(head);
        auto *title = new QTableWidgetItem(group.why);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        // The heading is enabled but neither checkable nor selectable. ticked() and deleteTicked()
        // skip it by testing ItemIsUserCheckable.
        title->setFlags(Qt::ItemIsEnabled);
        table_->setItem(head, Tick, title);
        table_->setSpan(head, Tick, 1, ColumnCount);
        for (const DupSong &song : group.songs) {
            const int row = table_->rowCount();
            table_->insertRow(row);
            auto *box = new QTableWidgetItem;
            box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            box->setCheckState(tick.contains(song.songNo) ? Qt::Checked : Qt::Unchecked);
            // The number and type stored here are what deleteTicked() sends to songdelete_Picked.
            // The visible cells are never read back.
            box->setData(Qt::UserRole, song.songNo);
            box->setData(Qt::UserRole + 1, song.songType);
            table_->setItem(row, Tick, box);
            const QStringList cells{QString::number(song.songNo), song.title, song.singer,
                                    song.kind, sizeText(song.size)};
            for (int c = 0; c < cells.size(); ++c) {
                auto *item = new QTableWidgetItem(cells[c]);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                table_->setItem(row, Number + c, item);
            }
        }
    }
    // DELETE is on exactly when some group is listed.
    delete_->setEnabled(!groups_.isEmpty());
}

// Returns each checked number once, in the order of its first row.
QVector<int> DialogDuplicates::ticked() const {
    QVector<int> out;
    QSet<int> seen; // a song in two groups is ticked once
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem *box = table_->item(row, Tick);
        if (box && (box->flags() & Qt::ItemIsUserCheckable) && box->checkState() == Qt::Checked) {
            const int no = box->data(Qt::UserRole).toInt();
            if (!seen.contains(no)) {
                seen.insert(no);
                out.push_back(no);
            }
        }
    }
    return out;
}

// Collects one PickedSong (number, type) per ticked number. seen then serves the all-ticked check
// and the trimming of groups after the deletion.
void DialogDuplicates::deleteTicked() {
    QVector<PickedSong> picked;
    QSet<int> seen;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem *box = table_->item(row, Tick);
        if (!box || !(box->flags() & Qt::ItemIsUserCheckable) || box->checkState() != Qt::Checked)
            continue;
        const int no = box->data(Qt::UserRole).toInt();
        if (seen.contains(no))
            continue;
        seen.insert(no);
        picked.push_back({no, box->data(Qt::UserRole + 1).toInt()});
    }
    if (picked.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Duplicates"),
                                 QStringLiteral("No song is ticked."));
        return;
    }
    // Every song of a group ticked would leave the group without its song.
    for (const DupGroup &group : groups_) {
        // A group counts as all ticked when each of its numbers is in seen. Only the first such
        // group is asked about. No ends the deletion; Yes goes on to the general question without
        // checking the other groups.
        const bool all = std::all_of(group.songs.cbegin(), group.songs.cend(),
                                     [&](const DupSong &s) { return seen.contains(s.songNo); });
        if (all) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Duplicates"),
                            QStringLiteral("Every song of a group is ticked."),
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setInformativeText(group.why + QStringLiteral("\nDelete them all the same?"));
            box.setDefaultButton(QMessageBox::No);
            if (box.exec() != QMessageBox::Yes)
                return;
            break;
        }
    }
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Delete?"),
                    QStringLiteral("Delete %1 song(s)?").arg(picked.size()),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setInformativeText(QStringLiteral("They go to the trash (KARAOKE/Trash); the song "
                                          "book's TRASH window brings them back."));
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    RunHooks hooks;
    hooks.keepResponsive = [] { QApplication::processEvents(); };
    const DeleteResult result = songdelete_Picked(db_, {root_, picked}, hooks);
    // Once set, deletedAny_ stays true for the dialog's life, even if a later deletion stores
    // nothing.
    deletedAny_ = deletedAny_ || result.summary.stored > 0;
    // The groups as they are now: the deleted songs leave them.
    for (DupGroup &group : groups_)
        group.songs.erase(std::remove_if(group.songs.begin(), group.songs.end(),
                                         [&](const DupSong &s) {
                                             // A song leaves its group only if it was picked and
                                             // is not among the rows the deletion kept. Songs that
                                             // failed to go remain listed.
                                             return seen.contains(s.songNo) &&
                                                    !result.keptRows.contains(s.songNo);
                                         }),
                          group.songs.end());
    // A group with fewer than two songs is no longer a duplicate. For example, a group of three
    // with two deleted keeps one song and is dropped.
    groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                                 [](const DupGroup &g) { return g.songs.size() < 2; }),
                  groups_.end());
    // fill() works out the ticks again from dup_Plan over the trimmed groups, so ticks the
    // operator changed on surviving rows are reset.
    fill();
    QString text = QStringLiteral("%1 song(s) moved to the trash.").arg(result.summary.stored);
    // The failure count is taken as picked minus stored. For example, 5 picked and 3 stored gives
    // "2 could not be deleted". It is shown when any deletion failed or the run did not finish.
    if (result.summary.failed > 0 || result.status != DeleteResult::Finished)
        text += QStringLiteral(" %1 could not be deleted (see log.txt).")
                    .arg(picked.size() - result.summary.stored);
    status_->setText(text);
}
