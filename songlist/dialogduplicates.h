// The Duplicates window, opened from the song book: the groups of songs
// stored under several numbers (dupfind.h), each song with a tick; DELETE
// moves the ticked songs into the disk's trash, from where the Trash window
// brings them back. The search and the choice of ticks are dupfind.h's; this
// window shows and asks.
#pragma once

#include "dupfind.h"

#include <QDialog>
#include <QVector>

#include <atomic>

struct sqlite3;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

class DialogDuplicates : public QDialog {
    Q_OBJECT
public:
    DialogDuplicates(sqlite3 *db, QString root, QWidget *parent = nullptr);

    // Songs were deleted: the song book's page is out of date.
    bool deletedAny() const { return deletedAny_; }
    // The numbers ticked now, in table order.
    QVector<int> ticked() const;

public slots:
    // FIND: searches with the tiers ticked, then lists the groups with every
    // song but the one each group keeps (the lowest number) ticked.
    void find();
    // DELETE: asks, then moves the ticked songs into the trash.
    void deleteTicked();

private:
    void fill();

    sqlite3 *db_;
    QString root_;
    QCheckBox *bytes_, *recording_, *name_;
    QTableWidget *table_;
    QLabel *status_;
    QPushButton *find_, *cancel_, *delete_;
    QVector<DupGroup> groups_;
    bool searching_ = false, deletedAny_ = false;
    // Set by CANCEL or CLOSE; read by the search's reading threads too.
    std::atomic<bool> stop_{false};
};
