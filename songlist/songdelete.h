// Song deletion without widgets: the count of a number range, the files of a
// song, their removal, and the two deletion runs (every song of a number
// range, or a list of picked songs) that remove the files and then the rows.
//
// A song keeps its row whenever one of its files is still on the disk and
// could not be removed, so the book never loses a song that the disk still
// holds; a file that is already missing is not an error. The files are
// removed through the core's song change module (songchange.h), which keeps
// an intent record while a deletion is in flight. A row numbered outside
// 1..999999 names no song files: it is refused (listed in `refused`) and kept.
#pragma once

#include "runcontrol.h"
#include "songchange.h"

#include <QString>
#include <QStringList>
#include <QVector>

struct sqlite3;

// The number range of the two range fields: the start raised to 1 when it is
// below 1; a field that is not a number counts as 0.
struct SongRange {
    int first;
    int last;
};
SongRange songlist_RangeFromFields(const QString &start, const QString &end);

// Number of songs whose number lies in first..last (bound values), or -1 when
// the statement cannot be prepared. *statement (when given) receives the
// statement text with the two numbers, for messages and the error log.
int songlist_CountInRange(sqlite3 *db, int first, int last, QString *statement = nullptr);

// The files a deletion removes for song songNo of type code songType, below the
// device root (such as "E:/"), in the order they are removed:
//   CDG song (12):   its container, SONG/d00000/d0000/f3/nnnnnn.ORV
//   video song (2):  its data file MTVd/d0000/f3/nnnnnn.BMV, then its
//                    header-only .ORV (else a rebuild would list it again)
//   any other type:  the data file path MTVd/d0000/f3/nnnnnn.BMV
// Empty for a number outside 1..999999.
QStringList songdelete_FilesOf(const QString &root, int songNo, int songType);

// A file that exists but could not be removed, with the system's reason.
using FileNotRemoved = SongFileKept;

// The error log line of a file that stayed on the disk.
QString songdelete_NotRemovedLogLine(const FileNotRemoved &file);

struct DeleteResult {
    enum Status {
        Finished,            // every song handled, rows deleted
        Stopped,             // stopped at lastHandled, rows up to it deleted
        QueryFailed,         // the song query could not be prepared; no row deleted
        RecordNotWritten,    // the run's change record could not be written (a
                             // read-only disk): nothing deleted, `statement` says why
        DeletePrepareFailed, // a row delete could not be prepared
        DeleteStepFailed,    // a row delete was prepared but did not complete
    };
    Status status = Finished;
    // done: songs handled; stored: songs whose files and row are gone;
    // skipped: rows refused (numbered outside 1..999999); failed: songs whose
    // row stays because a file stayed or the row delete failed.
    RunSummary summary;
    int lastHandled = 0;   // number of the last song handled
    QString statement;     // the statement that failed
    QString filePath;      // the first file of the song whose row delete failed
    QVector<int> keptRows; // songs whose row stays because a file stayed
    QVector<FileNotRemoved> notRemoved;
    QVector<int> refused; // rows numbered outside 1..999999: nothing removed, row kept
};

// The message of a row that was refused because its number is outside 1..999999.
QString songdelete_RefusedText(int songNo);

// Deletes every song numbered first..last. The songs are read in one
// statement in number order; for each, its files removed and progress
// (done, total) told by time; a stop request after a song ends the loop
// there. Then the rows from first up to the last number handled (last itself
// when the loop ran to its end) are deleted in one transaction, except those
// in keptRows.
struct DeleteRangeOptions {
    QString root; // the disk's root folder
    int first = 0;
    int last = 0;
    int total = 0; // what the progress is measured against
};
DeleteResult songdelete_Range(sqlite3 *db, const DeleteRangeOptions &options,
                              const RunHooks &hooks);

// A song picked in the table: its number and its type code (12 CDG, 2 video,
// anything else a data file only).
struct PickedSong {
    int songNo;
    int songType;
};

// Deletes the picked songs one by one: files, then the row (kept when a file
// stayed). The stop request is looked at before and after each song. A row
// delete that fails ends the run at that song (lastHandled), whose files are
// gone while its row stays.
struct DeletePickedOptions {
    QString root; // the disk's root folder
    QVector<PickedSong> songs;
};
DeleteResult songdelete_Picked(sqlite3 *db, const DeletePickedOptions &options,
                               const RunHooks &hooks);
