/*
 * Maps the core disk session's results onto the tool's exit statuses, and keeps the core's copy
 * progress in copyPercent.
 */
#include "device.h"

#include "progress.h"

namespace {

// Receives the core's progress values and only stores them.
void storeProgress(int value) {
    copyPercent.store(value);
}

} // namespace

int DeviceSession::resolveDisk(const QString &disk, bool needKaraoke, QString *root,
                               QString *message) {
    return resolveRoot(disk, needKaraoke, root, message) ? kCliOk : kCliUsage;
}

int DeviceSession::open(const QString &disk, bool withDatabase, QString *message, Access access) {
    // A failed open, whatever its cause, becomes kCliUsage.
    if (!DiskSession::open(disk, access, QStringLiteral("zephra-hdd-cli"), storeProgress, message))
        return kCliUsage;
    return withDatabase ? openDatabase(message) : kCliOk;
}

int DeviceSession::openDatabase(QString *message) {
    return openBook(message) ? kCliOk : kCliUsage;
}
