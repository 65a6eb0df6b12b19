#include "dialogfilelist.h"

DialogFileList::DialogFileList(QWidget *parent) : QDialog(parent) {
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("SONG MANAGER"));
}

void DialogFileList::initSourceTree() {}
