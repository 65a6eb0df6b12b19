// Rebuilds the song database from the song container headers on the disk:
// keeps the database under a backup name of its own (never replacing an
// earlier backup; a database that cannot be kept is not rebuilt), opens a
// fresh one in place of the main window's connection and enters a row for
// every header at its own path.
#pragma once

#include "core_api.h"

#include <QDialog>

struct sqlite3;

namespace Ui {
class NewDBDialog;
}

class NewDBDialog : public QDialog {
    Q_OBJECT
public:
    // database: the main window's connection, replaced by the fresh one (null
    // when the database could not be opened again).
    NewDBDialog(const CoreInit &coreInit, sqlite3 *&database, QWidget *parent = nullptr);
    ~NewDBDialog() override;

    bool isBusy() const { return busy_; }

public slots:
    // While a run is in progress, closing the dialog (Escape, the window's
    // close button) asks the run to stop instead.
    void reject() override;

private slots:
    void on_Create_Button_clicked();
    void on_Cancel_Button_clicked();

private:
    Ui::NewDBDialog *ui;
    CoreInit coreInit_;
    sqlite3 *&database_;
    bool busy_ = false;
    bool cancel_ = false;
};
