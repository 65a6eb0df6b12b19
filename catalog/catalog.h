// Catalogs kept in a spreadsheet: a sheet of corrections applied to the
// songs on a disk (titles, singers, countries, numbers), and a sheet of media
// files imported at given numbers. Everything here works without a window:
//
//   readChangeSheet / readImportSheet  the CSV's columns and values, with
//                                      every fault and its line;
//   planChanges                        the sheet against the book and the
//                                      song files: what is wrong, what will
//                                      be cut, and the ordered steps;
//   runChanges                         the steps, one whole change at a
//                                      time, through ChangeHooks;
//   checkImportSheet                   the import sheet against the disk.
//
// Nothing here writes to the disk before runChanges; a plan with errors is
// never run.
#pragma once

#include "runcontrol.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

struct sqlite3;

namespace catalog {

// ---- Problems ----------------------------------------------------------------

struct Problem {
    enum Severity { Error, Warning } severity = Error;
    int line = 0; // the sheet's line (from 1); 0 for the sheet as a whole
    QString message;
};

int errorCount(const QVector<Problem> &problems);
// "line N: error: message" (or "warning:"), one problem a line.
QString problemText(const Problem &problem);

// ---- Texts -----------------------------------------------------------------------

// What a song header keeps of a text: at most 32 UTF-16 code units, each
// character beyond U+FFFF stored as U+FFFF.
QString headerForm(const QString &text);
// An error for a text the song text rule refuses (songtext.h; unless
// !checkFault), else a warning when the header keeps less than the text.
// `what` is "title" or "singer".
void checkText(const QString &what, const QString &text, int line, QVector<Problem> &problems,
               bool checkFault = true);

// A song number column value: 1..999999, digits only (spaces around allowed).
bool parseNumber(const QString &text, int *number);

// ---- Sheet of changes ------------------------------------------------------------

// The columns a change sheet may have; "number" is required.
QStringList changeColumns();

struct ChangeLine {
    int line = 0;
    int songNo = 0;
    int newSongNo = 0; // 0: the number stays
    bool hasTitle = false, hasSinger = false, hasCountry = false;
    QString title, singer;
    int nationalCode = -1;
    QString type; // as the list shows it; empty when the sheet has no such column
};

struct ChangeSheet {
    QVector<ChangeLine> lines;
    QVector<Problem> problems; // of the text alone (not yet of the disk)
    QByteArray digest;         // identifies the sheet's moves (number -> new number)
};

ChangeSheet readChangeSheet(const QByteArray &bytes);

// ---- Plan --------------------------------------------------------------------------

// One change: a header and row rewrite, or a move to another number.
struct Step {
    enum Kind { Rewrite, Move } kind = Rewrite;
    int line = 0; // the sheet line it serves
    int songNo = 0;
    int newSongNo = 0; // Move
    QString title, singer;
    int nationalCode = 0; // Rewrite
    bool parking = false; // Move: to a free number, to break a cycle
};

struct ChangePlan {
    QVector<Problem> problems; // the sheet's and the disk's, by line
    QVector<Step> steps;       // in the order they are to run
    int retitled = 0, renumbered = 0, unchanged = 0;
    int parkingNo = 0; // the free number through which cycles go; 0 when none is needed
    // The moves made for this sheet by earlier runs (from its journal), in
    // their order: where the sheet's songs are now.
    QVector<QPair<int, int>> madeMoves;
    // "N retitled, M renumbered, K unchanged"
    QString summary() const;
};

// The record of the moves made for a sheet while its run is unfinished, in
// the disk's KARAOKE folder: a rerun of the same sheet after a stop, a
// failure or a kill starts from where the songs are now. It is removed when
// the sheet is done; without it, the book tells whether the sheet's moves
// were made.
QString journalPath(const QString &diskRoot);

// Checks the sheet against the book and the song files of the disk at
// diskRoot and orders its steps: new texts first, then the moves, chains
// from their free end, cycles through a number free in the book and on the
// disk. A line whose song already has its target state gives no step.
ChangePlan planChanges(sqlite3 *db, const QString &diskRoot, const ChangeSheet &sheet);

// ---- Run ---------------------------------------------------------------------------

enum class ChangeResult {
    Done,
    Taken,         // the book lists the new number; nothing changed
    FilesInUse,    // files of the new number are on the disk; nothing changed
    MoveFailed,    // the files could not be moved; the song stays whole as it was
    RowNotMoved,   // the files moved but the row did not follow
    RowNotWritten, // the header has the new texts, the row not yet
    Failed,        // anything else: the song stays as it was
};
QString changeResultText(ChangeResult result);

// What became of a group of changes: the first `done` are made whole; when
// that is less than the group, `result` says why the next one was not.
struct GroupResult {
    int done = 0;
    ChangeResult result = ChangeResult::Done;
};

// The run's hooks: progress counts the changes finished whole against the
// plan's steps, told after each change (or group); the stop request is
// looked at before each change (or group).
struct ChangeHooks : RunHooks {
    // Rewrites the header and the row of a song with new texts and country.
    std::function<ChangeResult(int songNo, const QString &title, const QString &singer,
                               int nationalCode)>
        rewriteHeader;
    // Gives a song a free number (its files, then its row).
    std::function<ChangeResult(int oldNo, int newNo)> renumber;
    // Makes several changes at once (each whole on its own, their rows
    // committed together); when set, the run hands it groups of steps in
    // which no number appears twice, else it makes one step at a time.
    std::function<GroupResult(const QVector<Step> &steps)> applyGroup;
};

struct ChangeOptions {
    ChangePlan plan; // without errors
    ChangeSheet sheet;
    QString diskRoot;
};

// The summary counts changes: stored, those finished whole; failed, the one
// that ended the run (or whose group's record could not be written); done,
// both together; stopped, a stop request ended the run before the plan's end.
struct RunOutcome {
    enum Status { Completed, Stopped, Failed } status = Completed;
    RunSummary summary;
    int total = 0;                            // the plan's steps
    Step failedStep;                          // Failed
    ChangeResult result = ChangeResult::Done; // Failed
    QString journalError; // Failed: the record could not be written; Completed: not removed
};

// Runs the plan's steps in order, in groups when the hooks make groups. The
// moves of each group are written to the journal, and flushed to the disk,
// before the group starts, for a rerun of the same sheet.
RunOutcome runChanges(const ChangeOptions &options, const ChangeHooks &hooks);

// ---- Sheet of imports ------------------------------------------------------------

QStringList importColumns();

struct ImportLine {
    int line = 0;
    int songNo = 0;
    QString title, singer;
    int nationalCode = 12;
    QString file;       // as written in the sheet
    QString sourcePath; // absolute, the file as found (any letter case)
    bool cdg = false;
};

struct ImportSheet {
    QVector<ImportLine> lines;
    QVector<Problem> problems;
};

// Reads the sheet; files are looked for relative to baseFolder (the
// sheet's folder) unless absolute, in any letter case; a CDG file needs its
// MP3 beside it. A line without a country gets defaultNationalCode.
ImportSheet readImportSheet(const QByteArray &bytes, const QString &baseFolder,
                            int defaultNationalCode);

// The lines whose number is taken on the disk (a row or song files) with the
// song there ("Title - Singer", or "song files" without a row).
struct TakenNumber {
    int line = 0;
    int songNo = 0;
    QString occupant;
    bool listed = true; // false: files that the book does not list
};
QVector<TakenNumber> takenImportNumbers(sqlite3 *db, const QString &diskRoot,
                                        const ImportSheet &sheet);

// ---- Disk ---------------------------------------------------------------------------

// True when a song file of the number (.ORV or .BMV, any letter case) is on
// the disk at diskRoot.
bool songFilesExist(const QString &diskRoot, int songNo);

// The extension of each video song in the book (ORV_Extension).
QHash<int, QString> videoExtensions(sqlite3 *db);

} // namespace catalog
