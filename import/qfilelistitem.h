// A row of the import dialog's file table: the file name, and the folder the
// file lies in as an index into the dialog's list of sub-folders.
#pragma once

#include <QTableWidgetItem>

class QFileListItem : public QTableWidgetItem {
public:
    explicit QFileListItem(const QString &text, int subDirIndex = -1);

    // Index of the file's folder in the last listing's sub-folders; -1 for a
    // file lying directly in the listed folder.
    int subDirIndex() const { return subDirIndex_; }

private:
    int subDirIndex_;
};
