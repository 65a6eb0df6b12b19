// A walk over one folder tree of the player's disk that misses nothing: every
// regular file (symbolic links are neither listed nor followed), every name
// kept as the disk stores it, and every folder that cannot be read reported
// instead of ending the walk in silence.
//
// Names that are not valid UTF-8 (written by another system in an 8-bit code
// page) are listed too, marked, and shown with their odd bytes as "\xNN", so
// that a report names them instead of skipping or mangling them. Such a file
// is never opened through its shown path.
#pragma once

#include <QString>
#include <QVector>

#include <functional>

struct DiskFile {
    QString rel;      // relative to the disk root, "/" separated
    QString abs;      // the full path (meaningful when utf8 is true)
    bool utf8 = true; // the name and every folder name above it are valid UTF-8
    QString name() const { return rel.section(QLatin1Char('/'), -1); }
};

struct DiskFolderError {
    QString rel;    // the folder, relative to the disk root
    QString reason; // the system's words
};

struct DiskListing {
    QVector<DiskFile> files; // sorted by rel
    QVector<DiskFolderError> unreadable;
    bool stopped = false;
};

// Lists the files below root/folder (folder relative to the root, e.g.
// "SONG"); `keep`, when given, decides by the shown file name which files are
// listed. Stops early, with what it found so far, when stopRequested says so
// (asked once per folder).
DiskListing diskwalk_List(const QString &root, const QString &folder,
                          const std::function<bool(const QString &name)> &keep = {},
                          const std::function<bool()> &stopRequested = {});

// The name of a raw file name: its UTF-8 text, or (for bytes that are not
// valid UTF-8) the ASCII bytes as they are and every other byte as "\xNN".
// `valid` tells which.
QString diskwalk_ShowName(const char *bytes, int size, bool *valid);
