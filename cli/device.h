// A player's disk opened for one command: the core's disk session
// (disksession.h) with the tool's exit statuses and the core started with a
// progress callback that keeps copyPercent.
#pragma once

#include "disksession.h"

#include <QString>

// Exit statuses of the command-line tool.
enum CliStatus {
    kCliOk = 0,       // done
    kCliProblems = 1, // some songs failed, or the check found problems
    kCliUsage = 2,    // wrong usage, a missing disk or an unreadable database
};

class DeviceSession : public DiskSession {
public:
    // The disk's root folder as the core gets it (absolute, no trailing "/"
    // except for the file system root). kCliUsage with *message when the
    // folder does not exist, or (needKaraoke) holds no KARAOKE folder.
    static int resolveDisk(const QString &disk, bool needKaraoke, QString *root, QString *message);

    // Opens the disk (the lock taken when the command changes it), starts
    // the core on it and, with openDatabase, opens its book. kCliOk, or
    // kCliUsage with *message (another program holding the disk is named in
    // it).
    int open(const QString &disk, bool openDatabase, QString *message, Access access = Change);
    // Opens the book after open(disk, false).
    int openDatabase(QString *message);

    QString databasePath() const { return bookPath(); }
};
