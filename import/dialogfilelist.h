// The song import dialog: a folder tree of the PC's drives, the importable
// media files of the selected folder in a check-box table, and the import of
// the ticked files into the player's disk. The listing, the numbering and the
// run itself live in the zephra_import library; this class shows them.
#pragma once

#include "importrun.h"

#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTimer>

struct sqlite3;
class DialogSongList;
class QFileInfo;

namespace Ui {
class DialogFileList;
}

class DialogFileList : public QDialog {
    Q_OBJECT
public:
    explicit DialogFileList(QWidget *parent = nullptr);
    ~DialogFileList() override;

    // Rebuilds the folder tree: "Source", then one item per drive.
    void initSourceTree();
    // Fills the table from the folder `path` (and its sub-folders when
    // "Include sub directorys" is ticked).
    void listFolder(const QString &path);

    bool includeSubDirs = false;
    QString currentPath;
    QStringList subDirList;
    sqlite3 *database = nullptr;
    // The conflict answers, numbers and copy request of the running import.
    ImportState importState;
    QTimer *progressTimer;
    DialogSongList *songListDialog = nullptr;

    // Share of the ticked files processed by the running import (0..100).
    int totalPercent = 0;
    // CANCEL was pressed; consumed by the running import.
    bool cancelRequested = false;
    // An import runs (a second COPY is refused meanwhile).
    bool isImporting() const { return importing; }

private slots:
    void on_pushButton_copy_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_EXIT_clicked();
    void updatePG();
    QString fullPath(QModelIndex index);
    void on_pushButton_modifyList_clicked();
    void on_treeWidget_itemSelectionChanged();
    void on_tableWidget_cellClicked(int row, int column);
    void tableWidget_HoverIndexChanged(int nRow);
    void on_CheckBox_Include_Sub_stateChanged(int arg1);
    void on_ChckBox_SelectAll_stateChanged(int arg1);

private:
    void endRun();
    ConflictDecision askConflict(const ConflictQuestion &question);
    void report(const ImportEvent &event);

    Ui::DialogFileList *ui;
    bool importing = false;
};
