// The folder tree of a prepared player's disk, built below the disk root:
//
//   KARAOKE                      (receives the song database)
//   SONG/<6 digits>/<5 digits>/<4 digits>   (10 + 100 + 1000 folders)
//   USER/<5 digits>/<4 digits>   (10 + 100 folders), USER/PHOTO, USER/UBGV, USER/BLUE
//
// A numbered level of width w holds one folder per digit d: d followed by
// w - 1 zeros, except "0001" in place of "0000" at width 4. It is the digit
// scheme by which the song files of a number are placed (songfile_ops.h).
// 1,226 folders in all. Levels are joined with the system's separator, so
// the tree lies directly below the root on every system.
//
// No widgets: the folder dialog and the command-line tool both use it.
#pragma once

#include <QString>
#include <QStringList>

// What a build did: the folders it created and those it could not create.
// Below a folder that could not be created nothing is tried, so each failure
// is reported once, at the top of what is missing.
struct FolderTreeReport {
    int created = 0;
    QStringList failed;
};

// The number of folders of a complete tree.
constexpr int kDeviceTreeFolderCount = 1226;

// Joins a folder name to a path with the system's separator; a path that
// already ends with a separator ("E:/", "/mnt/disk/") gets none added.
QString deviceTree_Join(const QString &path, const QString &name);

// Builds the whole tree below rootPath; an empty rootPath does nothing.
// Folders that exist already stay as they are, with their content.
FolderTreeReport buildFolderTree(const QString &rootPath);

// Below parent: the numbered levels from width w down to 4 (nothing for w < 4),
// depth-first in digit order.
void makeNumberFolders(const QString &parent, int width, FolderTreeReport &report);

// Leaves an existing folder as it is; otherwise creates the folder with its
// missing parents. False (and the path added to report.failed) when it cannot,
// also when a file stands at the path (the file is left alone).
bool ensureFolder(const QString &path, FolderTreeReport &report);
