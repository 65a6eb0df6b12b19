#include "device.h"

#include "core_api.h"
#include "db_sql.h"
#include "progress.h"
#include "rebuild.h"
#include "songchange.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>

namespace {

void storeProgress(int value) {
    copyPercent.store(value);
}

} // namespace

DeviceSession::~DeviceSession() {
    close();
}

int DeviceSession::resolveDisk(const QString &disk, bool needKaraoke, QString *root,
                               QString *message) {
    const QFileInfo info(disk);
    if (disk.isEmpty() || !info.isDir()) {
        *message = QStringLiteral("no disk folder '%1': give the root folder of the player's disk")
                       .arg(disk);
        return kCliUsage;
    }
    *root = QDir::cleanPath(info.absoluteFilePath());
    if (needKaraoke && !QFileInfo(QDir(*root).filePath(QStringLiteral("KARAOKE"))).isDir()) {
        *message = QStringLiteral("'%1' holds no KARAOKE folder: prepare the disk first "
                                  "(zephra-hdd-cli prepare %1)")
                       .arg(disk);
        return kCliUsage;
    }
    return kCliOk;
}

int DeviceSession::open(const QString &disk, bool withDatabase, QString *message, Access access) {
    close();
    failureLogLine_.clear();
    access_ = access;
    QString root;
    if (const int rc = resolveDisk(disk, true, &root, message))
        return rc;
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
            return kCliUsage;
        }
    } else if (lock_.acquire(root, QStringLiteral("zephra-hdd-cli")) != DiskLock::Taken) {
        *message = lock_.message();
        return kCliUsage;
    }
    const QByteArray rootUtf8 = root.toUtf8();
    CoreInit init;
    std::memset(&init, 0, sizeof init);
    if (rootUtf8.size() >= int(sizeof init.rootPath)) {
        *message = QStringLiteral("the disk path '%1' is too long").arg(root);
        return kCliUsage;
    }
    std::memcpy(init.rootPath, rootUtf8.constData(), std::size_t(rootUtf8.size()));
    init.progress = storeProgress;
    if (ORV_Karaoke_Initialize(&init) != 0) {
        failureLogLine_ = QStringLiteral("Initialize is fail");
        *message = QStringLiteral("the core could not start on '%1'").arg(root);
        return kCliUsage;
    }
    started_ = true;
    root_ = root;
    return withDatabase ? openDatabase(message) : kCliOk;
}

QString DeviceSession::databasePath() const {
    return QDir(root_).filePath(QStringLiteral("KARAOKE/ZephraDevice.db"));
}

int DeviceSession::openDatabase(QString *message) {
    // With no database open this only opens the disk's database and attaches
    // it to the core, as the desktop program does after CONFIRM.
    const ReopenResult opened = rebuild_ReopenDatabase(root_, db_);
    if (opened.status != ReopenStatus::Opened && opened.code == DB_ERR_BUSY) {
        failureLogLine_ = QStringLiteral("DB Open is fail: the song database is in use by "
                                         "another program");
        *message = QStringLiteral("the song database %1 is in use by another program (still "
                                  "locked after %2 seconds); try again when it has ended")
                       .arg(databasePath())
                       .arg(kDbBusyTimeoutMs / 1000);
        return kCliUsage;
    }
    if (opened.status != ReopenStatus::Opened) {
        failureLogLine_ = QStringLiteral("DB Open is fail");
        *message = QStringLiteral("the song database %1 cannot be read (status 0x%2): it is "
                                  "not this system's song database; move it aside, then "
                                  "'zephra-hdd-cli rebuild' makes a new one from the song files")
                       .arg(databasePath())
                       .arg(opened.code, 0, 16);
        return kCliUsage;
    }
    // Changes a killed program left half done are finished or undone first,
    // by a session that changes the disk; one that only reads lists them.
    recovery_ = RecoveryReport();
    waiting_.clear();
    if (access_ == Change)
        recovery_ = songchange_Recover(db_, root_);
    else
        waiting_ = songchange_Waiting(root_);
    return kCliOk;
}

void DeviceSession::close() {
    if (started_)
        ORV_Karaoke_Terminate();
    started_ = false;
    if (db_) {
        ORV_Karaoke_AttachDB(nullptr);
        ORV_Karaoke_CloseDB(db_);
    }
    db_ = nullptr;
    lock_.release();
}
