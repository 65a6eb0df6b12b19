// The Trash window, opened from the song book: the songs removed from the
// disk (KARAOKE/Trash), put back by RESTORE or removed for good by EMPTY.
// The work is songtrash.h's; this window lists and asks.
#pragma once

#include <QDialog>
#include <QString>

struct sqlite3;
class QLabel;
class QPushButton;
class QTableWidget;

class DialogTrash : public QDialog {
    Q_OBJECT
public:
    DialogTrash(sqlite3 *db, QString root, QWidget *parent = nullptr);

    // Songs were restored: the song book's page is out of date.
    bool restoredAny() const { return restoredAny_; }
    // Reads the trash again.
    void reload();

private slots:
    void restoreSelected();
    void emptyTrash();

private:
    sqlite3 *db_;
    QString root_;
    QTableWidget *table_;
    QLabel *size_;
    QPushButton *restore_, *empty_;
    bool restoredAny_ = false;
};
