#include "disksession.h"

#include "bookswap.h"
#include "core_api.h"
#include "db_sql.h"
#include "db_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

DiskSession::~DiskSession() {
    close();
}

bool DiskSession::resolveRoot(const QString &disk, bool needKaraoke, QString *root,
                              QString *message) {
    const QFileInfo info(disk);
    if (disk.isEmpty() || !info.isDir()) {
        *message = QStringLiteral("no disk folder '%1': give the root folder of the player's disk")
                       .arg(disk);
        return false;
    }
    *root = QDir::cleanPath(info.absoluteFilePath());
    if (needKaraoke && !QFileInfo(QDir(*root).filePath(QStringLiteral("KARAOKE"))).isDir()) {
        *message = QStringLiteral("'%1' holds no KARAOKE folder: prepare the disk first "
                                  "(zephra-hdd-cli prepare %1)")
                       .arg(disk);
        return false;
    }
    return true;
}

bool DiskSession::open(const QString &disk, Access access, const QString &program,
                       void (*coreProgress)(int), QString *message) {
    close();
    failureLogLine_.clear();
    failure_ = Failure::None;
    access_ = access;
    QString root;
    if (!resolveRoot(disk, true, &root, message)) {
        failure_ = Failure::NoDisk;
        return false;
    }
    if (access == ReadOnly) {
        // A reader writes no lock file, but it does not read a disk that a
        // live program is changing.
        DiskLockHolder holder;
        const QString lockFile = DiskLock::lockPath(root);
        if (QFileInfo::exists(lockFile) && DiskLock::readHolder(lockFile, &holder) &&
            holder.readable && !DiskLock::holderGone(holder)) {
            *message = QStringLiteral("the disk is in use by %1 (process %2 on %3 since %4); "
                                      "try again when it has ended (lock file %5)")
                           .arg(DiskLock::printable(holder.program))
                           .arg(holder.pid)
                           .arg(DiskLock::printable(holder.host),
                                holder.since.toString(Qt::ISODate), lockFile);
            failure_ = Failure::Held;
            return false;
        }
    } else if (lock_.acquire(root, program) != DiskLock::Taken) {
        *message = lock_.message();
        failure_ = Failure::Held;
        return false;
    }
    if (coreProgress) {
        const QByteArray rootUtf8 = root.toUtf8();
        CoreInit init;
        std::memset(&init, 0, sizeof init);
        if (rootUtf8.size() >= int(sizeof init.rootPath)) {
            *message = QStringLiteral("the disk path '%1' is too long").arg(root);
            failure_ = Failure::NoDisk;
            lock_.release();
            return false;
        }
        std::memcpy(init.rootPath, rootUtf8.constData(), std::size_t(rootUtf8.size()));
        init.progress = coreProgress;
        if (ORV_Karaoke_Initialize(&init) != 0) {
            failureLogLine_ = QStringLiteral("Initialize is fail");
            *message = QStringLiteral("the core could not start on '%1'").arg(root);
            failure_ = Failure::CoreFailed;
            lock_.release();
            return false;
        }
        started_ = true;
    }
    root_ = root;
    return true;
}

QString DiskSession::bookPath() const {
    return QDir(root_).filePath(QStringLiteral("KARAOKE/ZephraDevice.db"));
}

bool DiskSession::openBook(QString *message) {
    closeBook();
    recovery_ = RecoveryReport();
    waiting_.clear();
    const QString book = bookPath();
    QString path = book;
    if (access_ == Change) {
        // A rebuild a kill ended is settled under the lock, before the book
        // is read: the book is then the whole one.
        const QString settled = bookswap_Settle(book);
        if (!settled.isEmpty())
            recovery_.lines << settled;
    } else {
        // Renames nothing: the book that is whole by the swap's state.
        path = bookswap_ReadablePath(book);
        const QString pending = bookswap_Waiting(book);
        if (!pending.isEmpty())
            waiting_ << pending;
        // A disk without a book yet is read as an empty book held in memory:
        // opening the file would create it, and a reading session writes
        // nothing.
        if (!QFileInfo::exists(path)) {
            path = QStringLiteral(":memory:");
            waiting_ << QStringLiteral("the disk holds no song book yet (KARAOKE/ZephraDevice.db): "
                                       "it is read as an empty one; the next command that changes "
                                       "the disk creates it");
        }
    }
    sqlite3 *opened = nullptr;
    const std::int32_t code = db_Open(QFile::encodeName(path).constData(), &opened);
    if (code != 0) {
        // A failed table creation leaves the connection open: close it, so
        // that no one is handed a book the open did not accept.
        if (opened)
            db_Close(opened);
        if (code == DB_ERR_BUSY) {
            failure_ = Failure::BookBusy;
            failureLogLine_ = QStringLiteral("DB Open is fail: the song database is in use by "
                                             "another program");
            *message = QStringLiteral("the song database %1 is in use by another program (still "
                                      "locked after %2 seconds); try again when it has ended")
                           .arg(book)
                           .arg(kDbBusyTimeoutMs / 1000);
        } else {
            failure_ = Failure::BookUnreadable;
            failureLogLine_ = QStringLiteral("DB Open is fail");
            *message = QStringLiteral("the song database %1 cannot be read (status 0x%2): it is "
                                      "not this system's song database; move it aside, then "
                                      "'zephra-hdd-cli rebuild' makes a new one from the song "
                                      "files")
                           .arg(book)
                           .arg(code, 0, 16);
        }
        return false;
    }
    db_ = opened;
    // The core works on the book of the session that started it.
    if (started_)
        ORV_Karaoke_AttachDB(db_);
    // Changes a killed program left half done are finished or undone once,
    // by a session that changes the disk; one that only reads lists them.
    if (access_ == Change) {
        const RecoveryReport recovered = songchange_Recover(db_, root_);
        const QStringList settled = recovery_.lines;
        recovery_ = recovered;
        recovery_.lines = settled + recovered.lines;
    } else {
        waiting_ += songchange_Waiting(root_);
    }
    return true;
}

void DiskSession::closeBook() {
    if (db_ && core_AttachedDB() == db_) {
        ORV_Karaoke_AttachDB(nullptr);
        ORV_Karaoke_CloseDB(db_);
    } else if (db_) {
        db_Close(db_);
    }
    db_ = nullptr;
}

void DiskSession::close() {
    if (started_)
        ORV_Karaoke_Terminate();
    started_ = false;
    closeBook();
    lock_.release();
}
