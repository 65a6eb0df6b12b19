// The song book dialog: paged, filtered song table with editing, deletion and export.
#pragma once

#include <QDialog>
#include <QString>

struct sqlite3;

class DialogSongList : public QDialog {
    Q_OBJECT
public:
    explicit DialogSongList(QWidget *parent = nullptr);

    void setDatabase(sqlite3 *db) { database_ = db; }
    sqlite3 *database() const { return database_; }

    QString deviceRoot;

private:
    sqlite3 *database_ = nullptr;
};
