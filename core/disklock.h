// The disk lock: one program per player's disk.
//
// A program that opens a disk holds the file KARAOKE/ZephraDevice.lock on it
// until it lets go. The file is created exclusively (it exists or it does
// not: no two programs can both create it), so it works on every file system
// the disks use (exFAT and NTFS through FUSE, tmpfs, ext4). It holds one
// "key=value" line each: the program's name, its process id, the host it
// runs on, when it took the disk, and the process's start time and the
// system's boot id, which tell a live holder from a process id reused later.
//
// Calling sequence:
//
//     DiskLock lock;
//     switch (lock.acquire(root, "zephra-hdd-cli")) {
//     case DiskLock::Taken:   ... work on the disk ...; lock.release();
//     case DiskLock::Held:    tell lock.message() (names the holder); stop
//     case DiskLock::Failed:  tell lock.message() (why the file could not be made)
//     }
//
// A lock whose holder is gone (same host and no such process, or a process
// that started at another time or before another boot) is taken over: the
// taker first creates KARAOKE/ZephraDevice.lock.takeover exclusively (one
// taker at a time), reads the lock again and removes it only when it is
// still the stale lock it judged, removes the takeover file, and then
// creates the lock exclusively as usual; so of several takers exactly one
// gets the disk. A lock written on another host is never taken over: its
// holder cannot be seen from here.
// Before creating the lock a program writes the same text, whole, to a claim
// of its own (KARAOKE/ZephraDevice.lock.<pid>-<n>.claim), removed once the
// lock is written or refused. A lock file that cannot be read as a lock (a
// holder still writing it, or one killed before it wrote) is judged by the
// claims beside it: a claim whose holder may be alive keeps it held; claims
// only of holders that are gone make it stale at once (and are removed);
// without any claim it counts as held for a few seconds after it was last
// written, then as stale.
//
// A disk mounted read-only cannot be changed through this mount: acquire()
// says Taken there without a file (held() stays false).
//
// release() removes the file only while it is still this holder's; the
// destructor releases.
#pragma once

#include <QDateTime>
#include <QString>

// Who holds a disk, as read from its lock file.
struct DiskLockHolder {
    QString program;
    qint64 pid = 0;
    QString host;
    QDateTime since;      // when the holder took the disk (UTC)
    qint64 startTime = 0; // the process's start, in clock ticks after boot
    QString bootId;
    bool readable = false; // false: the file held no complete lock text
};

class DiskLock {
public:
    enum Status { Taken, Held, Failed };

    DiskLock() = default;
    ~DiskLock();
    DiskLock(const DiskLock &) = delete;
    DiskLock &operator=(const DiskLock &) = delete;

    // Takes the disk whose root folder (holding KARAOKE) is `root` for the
    // program named `program`. Taking the disk this lock holds already is
    // Taken at once; taking another disk lets go of the one held first.
    Status acquire(const QString &root, const QString &program);
    // Lets go of the disk (removes the lock file while it is still ours).
    void release();

    bool held() const { return held_; }
    // The root whose lock is held (or was asked for last).
    const QString &root() const { return root_; }
    // KARAOKE/ZephraDevice.lock below `root`.
    static QString lockPath(const QString &root);
    // The holder that refused the last acquire (Held).
    const DiskLockHolder &holder() const { return holder_; }
    // The operator's text for the last Held or Failed: the holder (program,
    // process id, host, since when) and the lock file's path.
    const QString &message() const { return message_; }

    // Reads the lock file at `path` (false when it cannot be read at all).
    static bool readHolder(const QString &path, DiskLockHolder *holder);
    // This process as a holder of the named program.
    static DiskLockHolder self(const QString &program);
    // True when `holder` is certainly gone: on this host, and no process of
    // its id, start time and boot runs.
    static bool holderGone(const DiskLockHolder &holder);
    // A text read from a lock file as it may be printed: control and
    // bidirectional characters shown as \xNN or \uNNNN.
    static QString printable(const QString &text);

private:
    QString root_;
    QString path_;
    QByteArray written_; // the text of our lock file, to recognise it at release
    DiskLockHolder holder_;
    QString message_;
    bool held_ = false;
};
