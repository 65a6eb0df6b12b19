// Export of songs to ordinary media files without widgets: the songs of a
// number range (read in one statement, in number order) or of a list of
// numbers are handed one at a time to the core's export (ORV_Karaoke_SongExport)
// and each job is waited for (core_WaitForJob) before the next is queued.
#pragma once

#include "runcontrol.h"

#include <QString>
#include <QVector>
#include <functional>

struct sqlite3;

struct ExportHooks : RunHooks {
    // The worker reported failure (101) for this song, or the core refused to
    // queue its export; the run goes on.
    std::function<void(int songNo)> songFailed;
};

struct ExportResult {
    enum Status {
        Finished,   // ran to its end, or left it when every job had ended
        Stopped,    // a stop request ended the loop
        QueryFailed // a song query could not be prepared (or read)
    };
    Status status = Finished;
    // done: songs whose job ended (done, failed or no longer waited for) and
    // rows refused; stored: jobs that reported 100; skipped: rows refused;
    // failed: jobs that reported 101, and exports the core refused.
    RunSummary summary;
    int total = 0;        // what the progress is measured against
    QVector<int> refused; // rows numbered outside 1..999999: not exported
    QString statement;    // the statement that failed
};

// The message and error log line of a song whose export failed.
QString songexport_FailureText(int songNo);

// The message of a row refused because its number is outside 1..999999.
QString songexport_RefusedText(int songNo);

// The text of the song query for one number, as shown in messages.
QString songexport_SongStatement(int songNo);

// The songs numbered first..last, exported into folder.
struct ExportRangeOptions {
    QString folder;
    int first = 0;
    int last = 0;
};

// The songs of the given numbers (ticked rows), in order, exported into folder.
struct ExportNumbersOptions {
    QString folder;
    QVector<int> numbers;
};

// Exports every CDG (12) and video (2) song of the range; other types are
// skipped. Progress counts one per exported song against the count of
// numbers last - first + 1.
ExportResult songexport_Range(sqlite3 *db, const ExportRangeOptions &options,
                              const ExportHooks &hooks);

// Exports the songs of the numbers in order. Progress counts against the
// number of entries; when every entry's job has ended the count starts again
// at 0.
ExportResult songexport_Numbers(sqlite3 *db, const ExportNumbersOptions &options,
                                const ExportHooks &hooks);
