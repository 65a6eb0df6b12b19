// The folder listing of the import: which files of a folder (and, on request,
// of all its sub-folders) can be imported, how a CDG graphics file is paired
// with its MP3 audio, and where each listed file lies.
//
// Folders are read in the default order: files and folders together, hidden
// entries left out, sorted by name ignoring case. A folder that cannot be read
// lists nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// Folder index of a file that lies directly in the listed folder.
constexpr int kInListedFolder = -1;

struct ListedFile {
    QString name;    // the row text: the file name; a CDG file's name ends in "cdg"
    int subDirIndex; // index into FolderListing::subDirs, or kInListedFolder
};

struct FolderListing {
    // Paths, relative to the listed folder, of the sub-folders that hold a
    // listed file or lead to one, in the order of the walk ("Pop",
    // "Pop/Live", "Rock"). Folders without media are not kept, so a walk
    // over a whole drive needs memory for what it lists, not for what it saw.
    QStringList subDirs;
    QVector<ListedFile> files;
    // One log line per CDG file without an MP3 partner, per media name that
    // is not a regular file and per name that is not valid text, in listing
    // order.
    QStringList logLines;
    // The walk ended early on a stop request; the rest is what it had listed.
    bool stopped = false;
    int foldersSeen = 0;  // folders read, the listed one included
    qint64 filesSeen = 0; // entries that are not folders, listed or not
    // The log lines of the names refused as sources (not regular files, or
    // not valid text), also among logLines.
    QStringList refusedLines;
};

// What a walk asks of its caller, so that a dialog stays responsive and can
// stop it. Every member may be empty.
struct ListingHooks {
    // Called every few entries and at each folder: the dialog processes
    // pending events.
    std::function<void()> keepResponsive;
    // True once the walk should end (CANCEL, Escape, Ctrl-C).
    std::function<bool()> stopRequested;
    // Folders and files seen so far, at the same moments.
    std::function<void(int folders, qint64 files)> progress;
};

// Lists the importable files of `path`. With includeSubDirs the walk enters
// every sub-folder (depth first, in folder order), never following a folder
// link back into a folder it is already inside, and the files of all levels
// are then sorted by name (case-sensitive, equal names keep walk order);
// without it only the files of `path` itself are listed, in folder order.
//
// A file is listed when its name ends with one of MediaExtensions (see
// matchMediaExtension). A CDG file is listed only when its name contains a "-"
// and an entry named like it with "MP3" or "mp3" as its last three characters
// lies in the same folder; it is then listed with "cdg" as its last three
// characters. Without a partner it adds the log line "<name>.cdg Can't find a
// matching mp3 file"; without a "-" it is skipped silently.
//
// Only regular files (or links to them) are sources: a media name, or a CDG's
// MP3 partner, that is a device, FIFO, socket, folder or broken link is not
// listed and gets a log line. Names that the system's encoding cannot read
// are not listed either, and each gets a log line.
//
// The hooks are asked between entries; a stop keeps what was listed so far
// (still sorted) and sets `stopped`.
FolderListing listMediaFiles(const QString &path, bool includeSubDirs,
                             const ListingHooks &hooks = ListingHooks());

// Full path of a listed file: path + "/" + its sub-folder + "/" + name (the
// sub-folder part only for a file below the listed folder).
QString listedFilePath(const QString &path, const QStringList &subDirs, int subDirIndex,
                       const QString &name);

// Names of the sub-folders of `path` in folder order ("." and ".." left out),
// for the folder tree.
QStringList subFolderNames(const QString &path);
