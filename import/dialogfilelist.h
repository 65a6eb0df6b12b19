// The song manager window: browses the PC's folders and imports media files.
#pragma once

#include <QDialog>
#include <QString>

struct sqlite3;
class DialogSongList;

class DialogFileList : public QDialog {
    Q_OBJECT
public:
    explicit DialogFileList(QWidget *parent = nullptr);

    // Rebuilds the source folder tree from the PC's drives.
    void initSourceTree();

    QString currentPath;
    sqlite3 *database = nullptr;
    DialogSongList *songListDialog = nullptr;
};
