#include "dialogsonglist.h"

DialogSongList::DialogSongList(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("SONG LIST"));
}
