// A player's disk opened for one command, as the desktop program opens it:
// the disk's lock taken (one program per disk), the core started on the disk
// root with a progress callback that keeps copyPercent, the song database
// opened through the core and attached to it. Closing stops the core, closes
// the database and lets go of the lock.
#pragma once

#include "disklock.h"
#include "songchange.h"

#include <QString>

struct sqlite3;

// Exit statuses of the command-line tool.
enum CliStatus {
    kCliOk = 0,       // done
    kCliProblems = 1, // some songs failed, or the check found problems
    kCliUsage = 2,    // wrong usage, a missing disk or an unreadable database
};

class DeviceSession {
public:
    // What the command does with the disk. A command that only reads takes
    // no lock (the lock is a file on the disk), runs no recovery and writes
    // nothing to the disk; it lists the interrupted changes that wait.
    enum Access { Change, ReadOnly };

    DeviceSession() = default;
    ~DeviceSession();
    DeviceSession(const DeviceSession &) = delete;
    DeviceSession &operator=(const DeviceSession &) = delete;

    // The disk's root folder as the core gets it (absolute, no trailing "/"
    // except for the file system root). kCliUsage with *message when the
    // folder does not exist, or (needKaraoke) holds no KARAOKE folder.
    static int resolveDisk(const QString &disk, bool needKaraoke, QString *root, QString *message);

    // Takes the disk's lock, starts the core on the disk and, with
    // openDatabase, opens and attaches its database. kCliOk, or kCliUsage with
    // *message (another program holding the disk is named in it).
    int open(const QString &disk, bool openDatabase, QString *message, Access access = Change);
    // Opens and attaches the database after open(disk, false).
    int openDatabase(QString *message);
    void close();

    const QString &root() const { return root_; }
    sqlite3 *db() const { return db_; }
    // The handle itself, for a call that replaces the database (the rebuild).
    sqlite3 *&dbHandle() { return db_; }
    QString databasePath() const;
    // The error log's line for the failure of the last open (the desktop
    // program's words), or empty.
    const QString &failureLogLine() const { return failureLogLine_; }
    // What the open finished or undid of changes interrupted before.
    const RecoveryReport &recovery() const { return recovery_; }
    // For a read-only session: the interrupted changes (and the records set
    // aside) that wait on the disk, one line each (songchange_Waiting).
    const QStringList &waiting() const { return waiting_; }

private:
    QString root_;
    sqlite3 *db_ = nullptr;
    bool started_ = false;
    QString failureLogLine_;
    DiskLock lock_;
    RecoveryReport recovery_;
    QStringList waiting_;
    Access access_ = Change;
};
