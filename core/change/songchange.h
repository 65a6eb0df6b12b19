// The change owner: every change that touches a song's files and its row goes
// through here (a copy over a number or onto a free one, a renumber, a
// deletion of one song or a range, a rewrite of the header's texts, a group of
// such changes). Its parts live beside this file: journal.cpp (the records),
// songfiles.cpp (a song's files, paths, the quarantine), rows.cpp (the book's
// rows), copy.cpp, edits.cpp (renumber, header, groups), deletion.cpp,
// recovery.cpp, seam.cpp (the test seam), bookwriter.h (many rows at once
// from their headers: a rebuilt book, the check's missing rows), songtrash.h
// (removed songs moved into the disk's trash, and restored from it) and
// bookrestore.h (a snapshot of the book put back).
//
// Invariants
// ----------
//  1. A number holds one whole song whose row matches it, or no song and no
//     row. Every change keeps this at each of its steps, or leaves a record
//     (2) from which the next open restores it.
//  2. A change that moves or removes more than one file first writes a record
//     into <root>/KARAOKE/Changes/ naming what it does, and removes it only
//     once its row is committed. The files are the truth, the row follows
//     them: files first, row last.
//  3. New files are written under a temporary name (<final>.tmp) and moved
//     into place only when complete. A move never replaces a file of another
//     song.
//  4. A song's data goes before its header when it is placed, and its header
//     goes before its data when it is removed: no header ever lies on the
//     disk without the data it describes.
//  5. A record is never written in place. A single record or a group's record
//     is written whole under another name, flushed, and renamed into place;
//     the copy log is created the same way and then grows by appended blocks.
//     Every record and every block ends in its end line ("end=1"); one
//     without it was cut and is never acted on.
//  6. Every record is checked before anything acts on it: a known operation,
//     numbers in 1..999999 (a renumber's two numbers different and its target
//     free), file names that are only the named number's own song files, the
//     record's name agreeing with its numbers, whole (5), and no larger than
//     a record can be. A record that fails is never acted on and never
//     deleted: it is moved to <root>/KARAOKE/Quarantine/ and reported by name.
//  7. Nothing a record names leads outside the disk: every path is built from
//     the numbers below the disk's own SONG and MTV folders, and a folder
//     that leads elsewhere (a link) refuses the record.
//  8. While a record names number N, no temporary of N is removed by anything
//     but the recovery; the change may still need it.
//  9. The recovery (songchange_Recover) runs once per open of a disk that is
//     to be changed, before any other change; it finishes or undoes each
//     record and removes it, or leaves it where it cannot (it stays waiting).
//     A command that only reads never runs it and never writes to the disk;
//     it lists what waits (songchange_Waiting).
// 10. No number is named by two changes of one group, so each entry of a
//     group's record is finished or undone alone, in any order.
// 11. Every value enters the book as a bound parameter, inside a transaction
//     that either commits whole or leaves the rows as they were.
//
// Intent records
// --------------
// A change that moves or removes more than one file writes a small record
// before its first move and removes it once the row is committed:
//
//   <root>/KARAOKE/Changes/NNNNNN.chg          a change of song NNNNNN
//   <root>/KARAOKE/Changes/NNNNNN-MMMMMM.chg   a renumber NNNNNN -> MMMMMM, or
//                                              a range deletion NNNNNN..MMMMMM
//
// A group of changes (see songchange_ApplyGroup) has one record:
//
//   <root>/KARAOKE/Changes/group.chg           one entry per change
//
// Any other record's name starts with the six-digit number the change is
// about; the file holds "key=value" lines (what the change is, the numbers,
// the song type, and for a copy or a header rewrite the texts its row gets).
// It is flushed to the disk before the first move.
//
// Rule for every repair: while a record in KARAOKE/Changes/ names number N
// (songchange_RecordNames), no leftover temporary of N (NNNNNN.ORV.tmp,
// NNNNNN.BMV.tmp) is removed by anything but songchange_Recover; the change
// may still need it.
//
// songchange_Recover, run right after a disk's database is opened, finishes or
// undoes what each leftover record names, so that after a kill at any point
// every number holds one whole song whose row matches it, or no song and no
// row:
//   copy      the new song's files were complete when the record was written:
//             the moves are finished, an overwritten song's other files
//             removed, the row and the video's extension entered. A copy onto
//             a free number ("overwrite=0") is finished the same way (its
//             moves never replace a file, and the header must carry the
//             number); when it cannot be, the number's files go to the
//             quarantine folder and only the copy's own temporaries are removed
//   renumber  once the new number's header is in place the old files go and
//             the row moves; before that the moved data goes back and the
//             temporaries are removed
//   header    a complete temporary is moved into place and the row updated;
//             a header already rewritten gets its row; otherwise nothing
//             changed and the temporary goes
//   delete    a move into the trash (songtrash.h) whose entry holds its
//             rows is finished: the files left go into the entry and the
//             row is deleted; one whose entry does not is undone (a range:
//             each song whose entry was begun). An older record without a
//             trash entry: the files left are removed and the row deleted
//   restore   a song back from the trash whose header is in place gets its
//             row and its entry goes; otherwise its data returns to the entry
//
// Calling sequence: the core is started on the disk (songfile_DeviceRoot is
// its root); songchange_RewriteHeader and songchange_Renumber work below that
// root, songchange_DeleteSong and songchange_Recover below the root they are
// given. Every call runs in the caller's thread and returns what happened; it
// shows nothing.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>

struct sqlite3;

// The folder of the intent records, relative to the disk's root.
extern const char kChangesFolder[]; // "KARAOKE/Changes"

// ---- Song numbers ------------------------------------------------------------

// Whether a song number is taken. It is taken when the book lists it, or when
// a file of it (its .ORV or .BMV, any letter case) lies below the disk's
// root, even without a row: nothing may put another song there. A book that
// cannot be read never makes a number free.
enum class NumberUse {
    Free,      // no row and no song file
    Listed,    // the book has a row of the number
    FilesOnly, // no row, but song files of the number lie on the disk
    NotRead,   // the book could not be read
};
NumberUse songchange_NumberUse(sqlite3 *db, const QString &root, int songNo);
// The files half of songchange_NumberUse, for a caller that walks the rows
// itself: a file of the number lies below root. False outside 1..999999.
bool songchange_NumberHasFiles(const QString &root, int songNo);

// ---- Renumber ---------------------------------------------------------------

enum class RenumberResult {
    Done,        // files and row carry the new number
    Taken,       // the book lists the new number; nothing changed
    FilesInUse,  // files of the new number exist (any letter case); nothing changed
    MoveFailed,  // the files could not be moved; the song stays whole under the old number
    RowNotMoved, // the files moved but the row did not; the record stays, the next open moves it
    NoSong,      // the book has no row of the old number
    NotMovable,  // the song is neither a CDG nor a video song
    Invalid,     // a number outside 1..999999, or both the same
    BookNotRead, // the book could not be read; nothing changed
};

// Moves song oldNo (its files, its row, a video's extension row) to newNo.
// A CDG container is rewritten under a temporary name and moved into place
// without replacing anything; a video's data moves first, its header last.
RenumberResult songchange_Renumber(sqlite3 *db, int oldNo, int newNo);

// ---- Header rewrite -----------------------------------------------------------

enum class HeaderEditResult {
    Done,             // header (when the song has one) and row rewritten
    NoSong,           // the book has no row of that number
    HeaderNotWritten, // the header could not be read or rewritten; the row is unchanged
    RowNotWritten,    // the header is rewritten, the row not; the next open finishes it
    Invalid,          // a number outside 1..999999
    BookNotRead,      // the book could not be read; nothing changed
};

// Rewrites the texts of song songNo: its header (title, singer, their length
// bytes, the national code; texts longer than the header's 64 bytes cut there
// as every header write cuts them, every other byte kept) through a temporary
// file and a final move, then its row (full texts, national code as four
// digits, the first character of title and singer as initials). A song that
// is neither CDG nor video has no header; only its row changes.
HeaderEditResult songchange_RewriteHeader(sqlite3 *db, int songNo, const QString &title,
                                          const QString &singer, int nationalCode);

// ---- Grouped changes ----------------------------------------------------------
//
// A bulk edit makes thousands of header rewrites and renumbers; made one by
// one, each would flush its own record and commit its own row. A group makes
// each change's files exactly as songchange_RewriteHeader and
// songchange_Renumber do (temporary, final move), but shares the rest:
//
//   1. every change is checked, and each header rewrite's temporary written;
//   2. one record naming every change of the group (Changes/group.chg) is
//      written under another name, flushed, moved into place, and the
//      Changes folder flushed: the record is whole on the disk before the
//      group's first move (one flush of one file instead of one per change;
//      a record that is not flushed could come back empty or cut after a
//      power loss, even where the folder's flush kept its name);
//   3. the moves of each change, in order;
//   4. the rows of every change that moved, in one transaction;
//   5. the record removed and the folder flushed again, so that the record
//      of a finished group never comes back after a power loss to undo or
//      redo a later change of its numbers.
//
// The group's record holds the same entries as the changes' own records
// would, and songchange_Recover handles each entry as it handles such a
// record. That is sound because no number is named by two changes of one
// group: a change never touches a file that another change of its group
// moved or will move, so each entry is finished or undone alone, in any
// order. A change that fails at its move cuts the group there: the record is
// first written anew without that change and those after it, then their
// temporaries go, then the rows of the changes before it are committed.

// One change of a group: a renumber when newSongNo is set, else a rewrite of
// the header's and the row's texts.
struct SongChange {
    int songNo = 0;
    int newSongNo = 0;
    QString title, singer;
    int nationalCode = 0;
};

struct SongGroupOutcome {
    // The first `done` changes are made whole, files and rows.
    int done = 0;
    // When done is less than the group's size: what became of change [done]
    // (the field of its kind; the changes after it were not tried). A
    // failed commit leaves done at 0 with RowNotWritten or RowNotMoved: the
    // record stays and the next open finishes the group.
    HeaderEditResult header = HeaderEditResult::Done;
    RenumberResult renumber = RenumberResult::Done;
};

// Makes the changes as one group (see above). A change that names a number
// an earlier change of the group names is refused as Invalid; so is the
// group while the record of an earlier group is still there.
SongGroupOutcome songchange_ApplyGroup(sqlite3 *db, const QVector<SongChange> &changes);

// ---- Deletion -----------------------------------------------------------------

struct SongFileKept {
    QString path;
    QString reason;
};

struct SongDeletion {
    enum Status {
        Deleted,       // files gone, row deleted
        FilesKept,     // a file stayed (see kept); the row stays
        RowNotDeleted, // files gone, the row delete failed; the next open deletes it
        OutOfRange,    // a number outside 1..999999 names no files; nothing changed
        NothingDone,   // the row delete could not be prepared or the record not
                       // written; no file was removed
    } status = Deleted;
    QVector<SongFileKept> kept;
    QString statement; // the row delete with its number, for messages
};

// The files of song songNo of type songType below root, data before header
// (the order a copy places them; a deletion removes them the other way
// round): a CDG song (12) its .ORV, a video song (2) its .BMV then its .ORV,
// any other type its .BMV. Empty outside 1..999999.
QStringList songchange_FilesOf(const QString &root, int songNo, int songType);

// Removes the files of one song (header before data; a file found only under
// another letter case is the song's file; a missing one counts as removed).
// True when none is left; each that stays is appended to *kept.
bool songchange_RemoveFiles(const QString &root, int songNo, int songType,
                            QVector<SongFileKept> *kept);

// Deletes one song: record, files moved into the trash with its rows
// (songtrash.h), row (prepared before any file moves, its result checked),
// record removed. A file that cannot move takes back the ones that did.
SongDeletion songchange_DeleteSong(sqlite3 *db, const QString &root, int songNo, int songType);

// A range deletion writes one record for first..last before its first file
// goes and removes it after its rows are deleted. False when the record
// cannot be written (nothing may be removed then).
bool songchange_BeginRangeDelete(const QString &root, int first, int last);
void songchange_EndRangeDelete(const QString &root, int first, int last);

// The rows of a range deletion: the rows from..to and their extension rows,
// except the numbers in `kept` (ascending, the songs whose files stayed), all
// in one transaction or none.
struct RangeRowsDeletion {
    enum Status {
        Deleted,     // every row but the kept ones is gone
        NotPrepared, // the delete could not be prepared; no row changed
        NotDeleted,  // a delete or the commit failed; no row changed
    } status = Deleted;
    QString statement; // the statement that failed, with its numbers
};
RangeRowsDeletion songchange_DeleteRangeRows(sqlite3 *db, int from, int to,
                                             const QVector<int> &kept);

// ---- Copy ---------------------------------------------------------------------

// A copy (ORV_Karaoke_SongCopy) moves its files into place and enters a
// video's extension row before it reports 100; every copy (an overwrite or
// one onto a free number) writes its record before the first move. After the
// 100 the caller hands the song's texts here: the copy's end enters its row
// and then removes the record. A row that is not entered leaves the record,
// and the next open enters the row from it.

// The texts and codes of a copied song, as its row gets them.
struct CopiedSong {
    int songNo = 0;
    QString title, singer; // whole, as the operator gave them (the header keeps what fits)
    int nationalCode = 12;
    int songType = 2; // 2 a video song, 12 a CDG song
};

struct CopyFinish {
    bool ok = false;   // the row is in and the record gone
    QString statement; // the row's insert with its values written in, for the log
};

// Enters (or replaces) the row of song.songNo in ORV_SongData: number,
// title, singer, national code and song type as four digits, the import's
// initials of title and singer (songchange_ImportInitials), the volume code,
// 'Y' and '0001'; then removes the copy's record. Not ok for a number outside
// 1..999999 (nothing written) or a row the book did not take.
CopyFinish songchange_FinishCopy(sqlite3 *db, const CopiedSong &song);

// The initials an imported song's row gets: the upper-case letters of the
// text (A to Z, and code units above 127 of the category "letter, upper
// case"), in order.
QString songchange_ImportInitials(const QString &text);

// ---- Copy of a song as another disk holds it ----------------------------------

// One cell of a row as the engine stores it: its storage type (SQLITE_INTEGER
// 1, SQLITE_FLOAT 2, SQLITE_TEXT 3, SQLITE_BLOB 4, SQLITE_NULL 5) and its
// bytes (a number as its decimal text).
struct SongRowCell {
    int type = 5;
    QByteArray bytes;
    bool operator==(const SongRowCell &o) const { return type == o.type && bytes == o.bytes; }
    bool operator!=(const SongRowCell &o) const { return !(*this == o); }
};

// A song copied byte for byte from another disk: which of its two files it
// has, the row it gets (every column of ORV_SongData in the table's order)
// and its extension row.
struct SongCopyAsIs {
    int songNo = 0;
    bool hasData = false;   // a .BMV
    bool hasHeader = false; // a .ORV
    QVector<SongRowCell> row;
    bool hasExtension = false;
    SongRowCell extension;
    // The disk held no file of the number under any letter case when the
    // copy was planned (and the disk is locked since): the final moves take
    // the exact names and never replace, and the record is not flushed (a
    // power loss without it leaves files of a free number, which the check
    // settles; no song is lost).
    bool fresh = false;
};

// The records of the copies to one disk, in one file
// (root/KARAOKE/Changes/copies.chg) rather than a file per song: each state
// of each copy (staged, placed, dropped) is appended as a block ending in its
// own end line, and the last whole block of a number is in force. A file per
// song would cost the disk two creations and two removals per song, more
// than the copy of a small song itself. The log ends (its file goes) once the
// rows of every copy it names are committed; a run that does not get there
// leaves it, and the next open recovers every copy it names as it recovers a
// single record. A copy placed only in part gets a record file of its own,
// so that the log can end without it.
class SongCopyLog {
public:
    explicit SongCopyLog(QString root);
    ~SongCopyLog();
    SongCopyLog(const SongCopyLog &) = delete;
    SongCopyLog &operator=(const SongCopyLog &) = delete;

    const QString &root() const { return root_; }
    // Appends a block (made in songchange.cpp); flushed to the disk, with
    // the folder the first time, when asked. False when it cannot be written.
    bool append(const QByteArray &block, bool flushed);
    // Every copy it names is settled: its file goes.
    void end();

private:
    QString root_;
    struct Open;
    Open *open_ = nullptr;
};

// Calling sequence, per song and disk (each disk with its own log, so that
// several disks can be written at once); the record holds the whole row:
//   songchange_StageCopy     a block saying the song's temporaries are being
//                            written (a kill then leaves nothing but them, and
//                            the next open removes them); the caller then
//                            writes <final>.tmp of each file the song has
//   songchange_PlaceCopy     the block of the whole change, flushed to the
//                            disk unless the copy is fresh; the final moves
//                            (data first, header last, replacing the old
//                            song's file); the old song's file that the new
//                            one lacks removed
//   songchange_BeginCopyRows the transaction the rows of several songs share
//   songchange_EnterCopyRow  the row and the extension row, inside it
//   songchange_CommitCopyRows the rows committed, then the log ended
//                            (SongCopyLog::end); rolled back on failure, the
//                            log kept for the next open
//   songchange_DropCopy      the files could not be written: the temporaries
//                            removed, the old song untouched
// Recovery finishes a placed copy from its record (the moves left, the old
// song's other file, the row) and undoes a staged one.
struct SongCopyPlacement {
    enum Status {
        Placed,     // the new song's files are in place
        NotPlaced,  // nothing moved: temporaries removed, the old song whole
        Unfinished, // moved in part; the record stays and the next open finishes it
        Stopped,    // the test seam ended the change as a kill would
    } status = Placed;
    QString problem; // what failed, in words (also for a file of the old song left behind)
};

// Placed here: the temporaries may be written.
SongCopyPlacement songchange_StageCopy(SongCopyLog &log, const SongCopyAsIs &copy);
SongCopyPlacement songchange_PlaceCopy(SongCopyLog &log, const SongCopyAsIs &copy);
bool songchange_BeginCopyRows(sqlite3 *db);
bool songchange_EnterCopyRow(sqlite3 *db, const SongCopyAsIs &copy);
// False with *error (the engine's words) when the commit failed: the rows
// are rolled back and the log stays for the next open to settle.
bool songchange_CommitCopyRows(SongCopyLog &log, sqlite3 *db, QString *error);
void songchange_DropCopy(SongCopyLog &log, int songNo);

// ---- An import's copies, in the caller's thread ------------------------------
//
// The import copies its files one after the other in its own thread and
// shares the durable steps among many songs, as the copies from another disk
// do: each copy's records go to the disk's copy log (SongCopyLog), its row
// goes into the transaction the rows of several songs share
// (songchange_BeginCopyRows), and the log ends with their commit
// (songchange_CommitCopyRows). Per song:
//   1. a block saying that the number's temporaries are being written (not
//      flushed: a kill leaves nothing but them, and the next open removes
//      them); a number that holds files is refused unless overwritten;
//   2. the transfer writes <final>.tmp of each file and closes them;
//   3. the block of the whole copy (number, type, texts, extension, overwrite
//      flag: what the next open needs to finish it), flushed to the disk for
//      an overwrite only (a copy onto a free number that a power cut loses
//      leaves files of a free number, which the check settles; no song is
//      lost);
//   4. the final moves (data first, header last; an overwrite replaces the
//      old song's files), then an overwritten video's data when a CDG song
//      takes its number;
//   5. songchange_EnterImportRow: the row and the video's extension row (or
//      the removal of an overwritten video's), inside the shared transaction.
// A copy moved only in part, or whose row the book did not take, gets a
// record file of its own (songchange_KeepImportRecord), so that the log can
// end without it.

// One file to copy onto a number and the row it gets.
struct ImportedSong {
    int songNo = 0;
    int songType = 2; // 2 a video song, 12 a CDG song (its MP3 lies beside it)
    int nationalCode = 12;
    QString title, singer;  // whole, as the operator gave them (the header keeps what fits)
    QString source;         // the media file (a CDG song: its .cdg)
    bool overwrite = false; // the number's files may be replaced
    // The caller found no file of the number (in any letter case) just
    // before, on a disk it holds locked: the copy does not look again.
    bool numberFree = false;
};

struct ImportCopyResult {
    enum Status {
        Stored,  // the song's files are in place
        Refused, // the number holds files and the copy may not replace them
        Failed,  // the files could not be written or moved; the number keeps what it had
        Stopped, // the stop request ended the copy; its temporaries are removed
        Killed,  // the test seam ended the change as a kill would
    } status = Failed;
    // The stop request came once the files were in place: the row is
    // entered all the same, then the caller stops.
    bool stopRequested = false;
};

// Copies one file onto its number (steps 1-4). `progress` gets 0..99 while the
// transfer runs and 100 once the files are in place; `stop` is asked after
// each chunk. Both may be empty.
ImportCopyResult songchange_ImportCopy(SongCopyLog &log, const ImportedSong &song,
                                       const std::function<void(int)> &progress,
                                       const std::function<bool()> &stop);
// Step 5 inside the caller's transaction; false when the book did not take
// the row (then *statement still holds the row's insert with its values).
bool songchange_EnterImportRow(sqlite3 *db, const ImportedSong &song, QString *statement);
// Writes the record of a stored copy to a file of its own (flushed): the next
// open finishes it although the log has ended.
bool songchange_KeepImportRecord(const QString &root, const ImportedSong &song);
// Removes that record once the song's row is committed after all.
void songchange_DropImportRecord(const QString &root, int songNo);

// ---- The check's repairs -------------------------------------------------------
// The check decides from a song's header what its row should hold; these
// write it, and move files that belong to no song aside.

// Moves the file at `rel` (relative to root) to the same path below the
// quarantine folder, never replacing a file there (a taken name gets "(2)",
// "(3)", ... before its extension). The new path relative to root, or an
// empty text with *error.
QString songchange_Quarantine(const QString &root, const QString &rel, QString *error);

// The parts of one row to be set from its header (only the flagged ones).
struct RowRepair {
    int songNo = 0;
    bool type = false, national = false, title = false, singer = false;
    QByteArray songType, nationalCode;
    QByteArray titleText, titleInitials, titleAlphabet;
    QByteArray singerText, singerInitials, singerAlphabet;
};

// Sets the flagged parts of each row, all in one transaction. *held gets,
// per repair in order, whether every statement of it held. False when the
// transaction could not be begun or committed (then no row changed).
bool songchange_RepairRows(sqlite3 *db, const QVector<RowRepair> &repairs, QVector<bool> *held);

// Sets the extension row of songNo (there already) to `extension`.
bool songchange_SetExtension(sqlite3 *db, int songNo, const QByteArray &extension);
// Enters the missing extension row of video song songNo.
bool songchange_AddExtension(sqlite3 *db, int songNo, const QByteArray &extension);

// ---- Recovery -----------------------------------------------------------------

struct RecoveryReport {
    int finished = 0;
    int undone = 0;
    int failed = 0;
    int setAside = 0;  // records that could not be trusted, moved to the quarantine folder
    QStringList lines; // one line per change handled or record set aside, for the log
};

// Finishes or undoes every change a record in root/KARAOKE/Changes names
// (see above); a record that was handled is removed, one that failed stays.
RecoveryReport songchange_Recover(sqlite3 *db, const QString &root);

// What waits in root/KARAOKE/Changes, for a command that only reads: one
// line per interrupted change and per record that cannot be trusted, and one
// per record set aside before (below KARAOKE/Quarantine). Writes nothing.
QStringList songchange_Waiting(const QString &root);

// True while a record in root/KARAOKE/Changes that can be trusted names song
// number songNo (a renumber names both its numbers, a range deletion its two
// ends).
bool songchange_RecordNames(const QString &root, int songNo);

// ---- Test seam ----------------------------------------------------------------

// For tests: asked before each step of a change (record written, each move,
// each removal, the row); returning true ends the change right there as a
// kill would, with nothing cleaned up and nothing reported. The copy's steps
// run on the worker thread. Empty function: off.
void songchange_SetStepSeamForTests(std::function<bool(int step)> seam);
