// The main window: drive choice, CONFIRM (disk lock, core start and database open),
// SONG MANAGER, New DB and EXIT.
#pragma once

#include "core_api.h"
#include "dialogfilelist.h"
#include "dialogsonglist.h"
#include "disksession.h"
#include "makeforderdialog.h"

#include <QMainWindow>
#include <QString>
#include <memory>

struct sqlite3;

namespace Ui {
class MainWindow;
}

// The progress callback registered at CONFIRM; stores the value in copyPercent.
void onCopyProgress(int value);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    sqlite3 *connection() const { return session_ ? session_->db() : nullptr; }
    // The drive the last successful CONFIRM opened (empty before): the song
    // manager and New DB work on it, whatever the drive list shows since.
    QString confirmedDrive() const { return confirmedDrive_; }
    MakeForderDialog &folderDialog() { return folderDialog_; }
    DialogFileList &importDialog() { return importDialog_; }
    DialogSongList &songListDialog() { return songListDialog_; }

public slots:
    void RefreshComboBox();

private slots:
    void on_comboBox_device_currentIndexChanged(const QString &text);
    void on_pushButton_confirm_clicked();
    void on_pushButton_list_clicked();
    void on_NewDB_Button_clicked();
    void on_pushButton_exit_clicked();
    // A run (import, deletion, export, rebuild) began or the last one ended:
    // CONFIRM, New DB and the drive list are off meanwhile.
    void runActivityChanged(bool active);

private:
    // Detaches the connection from the core and the dialogs and closes it.
    void closeDatabase();
    // The song manager opened (true) or closed: meanwhile only EXIT is on.
    void setManagerOpen(bool open);
    // Copies the open book into KARAOKE/Snapshots/ before the song manager
    // or New DB may change it (booksnapshot.h).
    void snapshotBook();
    // The list's entry at `index` is a drive (not NONE, and still there).
    bool isDriveEntry(int index) const;
    // Reports a CONFIRM that was refused; what was confirmed before stays.
    void confirmRefused(const QString &text);
    // Reports a failed CONFIRM and disables what needs an open database.
    void confirmFailed(const QString &text);

    // Declared first: constructed before the widget set, destroyed after it
    // in reverse order (song list, import, folder).
    MakeForderDialog folderDialog_;
    DialogFileList importDialog_;
    DialogSongList songListDialog_;

    Ui::MainWindow *ui;
    QString karaokePath;
    QString confirmedDrive_;
    // EXIT was answered during a run: the program ends when the run has.
    bool quitAfterRun_ = false;
    CoreInit coreInit;
    bool coreStarted = false; // ORV_Karaoke_Initialize succeeded at least once
    // The confirmed drive's session (its lock and its book), held from
    // CONFIRM until another drive is confirmed or the window goes.
    std::unique_ptr<DiskSession> session_;
    // What runActivityChanged turned off, to be turned on again after.
    QList<QWidget *> offDuringRun_;
    // What setManagerOpen turned off, to be turned on again after.
    QList<QWidget *> offWhileManagerOpen_;
};
