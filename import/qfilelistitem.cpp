/*
 * Builds a table cell showing the file name and keeping its folder index.
 */
#include "qfilelistitem.h"

QFileListItem::QFileListItem(const QString &text, int subDirIndex)
    : QTableWidgetItem(text), subDirIndex_(subDirIndex) {}
