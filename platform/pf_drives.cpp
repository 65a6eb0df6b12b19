/*
 * Gives the drive list from a provider installed by pf_setDriveProvider when one is set, calling
 * it under the lock, and otherwise from the system.
 */
#include "pf_drives.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStorageInfo>

namespace {
QMutex providerLock;
std::function<QStringList()> &provider() {
    static std::function<QStringList()> p;
    return p;
}

QStringList systemDrives() {
    QStringList out;
#ifdef Q_OS_WIN
    for (const QFileInfo &fi : QDir::drives())
        out << fi.absolutePath();
#else
    out << QStringLiteral("/");
    for (const QStorageInfo &vol : QStorageInfo::mountedVolumes()) {
        if (!vol.isValid() || !vol.isReady())
            continue;
        QString root = vol.rootPath();
        // "/" is already first in the list, so the root volume is skipped rather than listed
        // twice; other roots get a trailing slash and duplicates are dropped.
        if (root == QLatin1String("/"))
            continue;
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        if (!out.contains(root))
            out << root;
    }
#endif
    return out;
}
} // namespace

QStringList pf_drives() {
    {
        QMutexLocker lock(&providerLock);
        // An empty function counts as no provider.
        if (provider())
            return provider()();
    }
    return systemDrives();
}

void pf_setDriveProvider(std::function<QStringList()> p) {
    QMutexLocker lock(&providerLock);
    provider() = std::move(p);
}
