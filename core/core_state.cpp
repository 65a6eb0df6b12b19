#include "core_api.h"
#include "core_lock.h"
#include "db_store.h"
#include "worker.h"

#include <cstdio>
#include <cstring>

namespace {
sqlite3 *attachedDb = nullptr; // guarded by the core lock
} // namespace

QMutex &core_Lock() {
    static QMutex lock;
    return lock;
}

std::int32_t ORV_Karaoke_Initialize(const CoreInit *init) {
    if (!init || init->rootPath[0] == '\0' || !init->progress)
        return 1;
    char root[sizeof init->rootPath];
    std::memcpy(root, init->rootPath, sizeof root);
    root[sizeof root - 1] = '\0';
    const std::int32_t rc = worker_Start(root);
    if (rc != 0)
        return rc;
    {
        QMutexLocker lock(&core_Lock());
        core_SettleCopyExtension(true);
        attachedDb = nullptr;
    }
    worker_SetProgressCallback(init->progress);
    return 0;
}

std::int32_t ORV_Karaoke_Terminate() {
    worker_Stop();
    QMutexLocker lock(&core_Lock());
    core_SettleCopyExtension(false); // the worker has ended: the outcome is known
    return 0;
}

std::int32_t ORV_Karaoke_OpenDB(char *path, sqlite3 **conn) {
    QMutexLocker lock(&core_Lock());
    if (!path)
        return 1;
    char dbPath[2048];
    path[2047] = '\0';
    std::snprintf(dbPath, sizeof dbPath, "%s/%s/%s%s", path, "KARAOKE", "Zephra", "Device.db");
    std::memcpy(path, dbPath, sizeof dbPath);
    if (path[0] == '\0' || !conn)
        return 1;
    // Opens the book file as it stands: a rebuild that a kill ended is
    // settled by the disk session's changing open (disksession.h), never by
    // a plain open, so a program that only reads renames nothing.
    return db_Open(path, conn);
}

std::int32_t ORV_Karaoke_CloseDB(sqlite3 *conn) {
    QMutexLocker lock(&core_Lock());
    if (conn && conn == attachedDb)
        core_SettleCopyExtension(true);
    return db_Close(conn);
}

std::int32_t ORV_Karaoke_AttachDB(sqlite3 *conn) {
    QMutexLocker lock(&core_Lock());
    if (conn != attachedDb)
        core_SettleCopyExtension(true);
    attachedDb = conn;
    return 0;
}

sqlite3 *core_AttachedDB() {
    return attachedDb;
}

std::int32_t core_OpenAttachedBook(const char *rootUtf8, sqlite3 *&database) {
    char path[2048] = {0};
    std::strncpy(path, rootUtf8 ? rootUtf8 : "", 1023);
    sqlite3 *opened = nullptr;
    const std::int32_t code = ORV_Karaoke_OpenDB(path, &opened);
    if (code != 0) {
        // A failed table creation leaves the connection open: close it, so
        // that no one is handed a database the open did not accept.
        if (opened)
            ORV_Karaoke_CloseDB(opened);
        ORV_Karaoke_AttachDB(nullptr);
        database = nullptr;
        return code;
    }
    database = opened;
    ORV_Karaoke_AttachDB(database);
    return 0;
}
