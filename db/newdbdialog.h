// Rebuilds the song database from the song container headers on the disk.
#pragma once

#include "core_api.h"

#include <QDialog>

struct sqlite3;

class NewDBDialog : public QDialog {
    Q_OBJECT
public:
    NewDBDialog(const CoreInit &coreInit, sqlite3 *&database, QWidget *parent = nullptr);

private:
    CoreInit coreInit_;
    sqlite3 *&database_;
};
