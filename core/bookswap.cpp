#include "bookswap.h"

#include "durable.h"
#include "pf_file.h"

#include <QFileInfo>
#include <cerrno>

namespace {

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

// A book and the rollback journal the store may leave beside it.
void removeBook(const QString &path) {
    pf_remove(wide(path));
    pf_remove(wide(path + QStringLiteral("-journal")));
}

} // namespace

QString bookswap_BuildingPath(const QString &bookPath) {
    return bookPath + QStringLiteral(".building");
}

QString bookswap_ReadyPath(const QString &bookPath) {
    return bookPath + QStringLiteral(".new");
}

QString bookswap_BackupPath(const QString &bookPath, int k) {
    return bookPath + (k <= 1 ? QStringLiteral(".Bak") : QStringLiteral(".Bak%1").arg(k));
}

bool bookswap_MoveToBackup(const QString &bookPath, QString *backup, QString *error) {
    for (int k = 1; k < 10000; ++k) {
        const QString name = bookswap_BackupPath(bookPath, k);
        // pf_rename never replaces: a name that is taken fails with EEXIST.
        if (pf_rename(wide(bookPath), wide(name)) == 0) {
            *backup = name;
            return true;
        }
        if (errno != EEXIST) {
            *error = QString::fromLocal8Bit(pf_lastErrorText().c_str());
            return false;
        }
    }
    *error = QStringLiteral("no free backup name");
    return false;
}

bool bookswap_PutInPlace(const QString &bookPath, QString *backup, QString *error) {
    backup->clear();
    if (pf_exists(wide(bookPath)) && !bookswap_MoveToBackup(bookPath, backup, error))
        return false;
    if (pf_rename(wide(bookswap_ReadyPath(bookPath)), wide(bookPath)) != 0) {
        *error = QString::fromLocal8Bit(pf_lastErrorText().c_str());
        // The old book comes back: a disk is never left without its book.
        if (!backup->isEmpty() && pf_rename(wide(*backup), wide(bookPath)) == 0)
            backup->clear();
        return false;
    }
    durable_FlushFolder(QFileInfo(bookPath).absolutePath());
    return true;
}

void bookswap_Settle(const QString &bookPath) {
    const QString building = bookswap_BuildingPath(bookPath);
    if (pf_exists(wide(building)))
        removeBook(building);
    if (pf_exists(wide(bookswap_ReadyPath(bookPath)))) {
        QString backup, error;
        bookswap_PutInPlace(bookPath, &backup, &error);
    }
}
