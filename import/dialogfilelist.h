// The song import dialog: a folder tree of the PC's drives, the importable
// media files of the selected folder in a check-box table, and the import of
// the ticked files into the player's disk. The listing, the numbering and the
// run itself live in the zephra_import library; this class shows them.
#pragma once

#include "importrun.h"

#include <QDialog>
#include <QMessageBox>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

struct sqlite3;
class DialogSongList;
class QFileInfo;
class RunGuard;

namespace Ui {
class DialogFileList;
}

class DialogFileList : public QDialog {
    Q_OBJECT
public:
    explicit DialogFileList(QWidget *parent = nullptr);
    ~DialogFileList() override;

    // Rebuilds the folder tree: "Source", then one item per drive. The file
    // list empties with it (no folder is selected) and the bars go to 0.
    void initSourceTree();
    // Fills the table from the folder `path` (and its sub-folders when
    // "Include sub directorys" is ticked). The walk keeps the dialog
    // responsive, shows the folders and files seen on the TOTAL bar and
    // stops at CANCEL or Escape, listing what it found so far.
    void listFolder(const QString &path);
    // The folder whose files the table lists (empty when it lists none).
    QString listedFolder() const { return listedFolder_; }
    // A sub-folder walk is running.
    bool isListing() const { return listing_; }

    // Escape, EXIT and the close button: during a walk they stop the walk
    // (the dialog stays with what was listed); during an import they ask
    // whether to stop it, and stopping ends it as CANCEL does and closes the
    // dialog once the run has ended.
    void reject() override;

    bool includeSubDirs = false;
    QString currentPath;
    QStringList subDirList;
    sqlite3 *database = nullptr;
    QTimer *progressTimer;
    DialogSongList *songListDialog = nullptr;

    // Share of the ticked files processed by the running import (0..100).
    int totalPercent = 0;
    // CANCEL was pressed; the running import looks at it.
    bool cancelRequested = false;
    // An import runs (a second COPY is refused meanwhile).
    bool isImporting() const { return importing; }
    // Asks whether to stop the running import; on Yes stops it and closes
    // the dialog once the run has ended. True when the operator chose to
    // stop (the main window's EXIT then ends the program after the run).
    bool askStopImport();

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
    // Stops the running copy as CANCEL does. False when the core refused.
    bool stopImport();
    // The tree and the listing option are off while a walk or an import runs.
    void setFolderChoiceEnabled(bool enabled);
    // The closing box of a run, with its counts: "Copy Completed" when every
    // file was handled, "Copy Stopped" when the run ended early.
    void tellRunEnd(const ImportResult &result, int files);
    RunDecision askConflict(const NumberTaken &question);
    // "Import anyway / Skip / Skip all such files" for a file that will not
    // play (Return and Escape skip it).
    UnplayableAnswer askUnplayable(const ImportEvent &event);
    DuplicateAnswer askDuplicate(const ImportEvent &event);
    // The question of both: a warning or question box with Import anyway,
    // Skip (the default, and Escape) and Skip all such files.
    UnplayableAnswer askImportAnyway(QMessageBox::Icon icon, const QString &text,
                                     QString informative);
    void report(const ImportEvent &event);

    Ui::DialogFileList *ui;
    bool importing = false;
    bool listing_ = false;
    bool listingStop_ = false;
    // The operator chose to stop the run and leave: close when it has ended.
    bool closeAfterRun_ = false;
    QString listedFolder_;
    std::unique_ptr<RunGuard> runGuard_;
};
