// One open of a player's disk, shared by every command of the tool, each
// side of a sync and the desktop program's CONFIRM:
//
//   open      the disk's root checked; for a session that changes the disk
//             its lock taken (one program per disk), for one that only
//             reads none taken (a live holder refuses it all the same)
//   book      the song book opened and attached to the core. A changing
//             session first settles a rebuild a kill ended (bookswap.h),
//             then finishes or undoes the interrupted changes once
//             (songchange_Recover) and keeps what it did in recovery().
//             A reading session renames and writes nothing: it opens the
//             book that is whole by the swap's state and lists what waits
//             in waiting().
//   close     the core stopped (when this session started it), the book
//             closed, the lock let go.
#pragma once

#include "disklock.h"
#include "songchange.h"

#include <QString>
#include <QStringList>

struct sqlite3;

class DiskSession {
public:
    enum Access { Change, ReadOnly };
    // Why an open failed (Opened when it did not).
    enum class Failure { None, NoDisk, Held, CoreFailed, BookBusy, BookUnreadable };

    DiskSession() = default;
    ~DiskSession();
    DiskSession(const DiskSession &) = delete;
    DiskSession &operator=(const DiskSession &) = delete;

    // The disk's root folder (absolute, no trailing "/" except for the file
    // system root). False with *message when the folder does not exist or
    // (needKaraoke) holds no KARAOKE folder.
    static bool resolveRoot(const QString &disk, bool needKaraoke, QString *root, QString *message);

    // Checks the disk and, for a changing session, takes its lock in the
    // name of `program`; with a progress callback the core is started on the
    // disk with it (the core is one per process: a sync's sides start none).
    // False with *message (another program holding the disk is named in it).
    bool open(const QString &disk, Access access, const QString &program, void (*coreProgress)(int),
              QString *message);
    // Opens the book after open() (see above). False with *message.
    bool openBook(QString *message);
    // Stops the core when this session started it, closes the book, lets go
    // of the lock.
    void close();
    // Closes the book and detaches it, leaving the rest of the session.
    void closeBook();

    Access access() const { return access_; }
    const QString &root() const { return root_; }
    sqlite3 *db() const { return db_; }
    // The handle itself, for a call that replaces the book (the rebuild).
    sqlite3 *&dbHandle() { return db_; }
    bool coreStarted() const { return started_; }
    // KARAOKE/ZephraDevice.db below the root.
    QString bookPath() const;
    Failure failure() const { return failure_; }
    // The error log's line for the failure of the last open (the desktop
    // program's words), or empty.
    const QString &failureLogLine() const { return failureLogLine_; }
    // What a changing open finished or undid of changes interrupted before
    // (a rebuild's swap among them).
    const RecoveryReport &recovery() const { return recovery_; }
    // For a reading session: the interrupted changes (and the records set
    // aside, and a rebuild's swap) that wait on the disk, one line each.
    const QStringList &waiting() const { return waiting_; }

private:
    QString root_;
    sqlite3 *db_ = nullptr;
    bool started_ = false;
    Access access_ = Change;
    Failure failure_ = Failure::None;
    QString failureLogLine_;
    DiskLock lock_;
    RecoveryReport recovery_;
    QStringList waiting_;
};
