#include "newdbdialog.h"

NewDBDialog::NewDBDialog(const CoreInit &coreInit, sqlite3 *&database, QWidget *parent)
    : QDialog(parent), coreInit_(coreInit), database_(database) {
    setWindowTitle(QStringLiteral("New DB"));
}
