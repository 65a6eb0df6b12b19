/*
 * Names and moves the files of a book rebuild. The unfinished book is bookPath.building, a
 * finished one waiting for its place is bookPath.new, and replaced books become bookPath.Bak,
 * .Bak2 and so on. bookswap_PutInPlace moves the current book to a free backup name and renames
 * the ready book into place. bookswap_Settle finishes or discards what an interrupted rebuild
 * left, while bookswap_ReadablePath and bookswap_Waiting only look.
 */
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

// k of 1 or less gives .Bak; k 3 gives .Bak3.
QString bookswap_BackupPath(const QString &bookPath, int k) {
    return bookPath + (k <= 1 ? QStringLiteral(".Bak") : QStringLiteral(".Bak%1").arg(k));
}

bool bookswap_MoveToBackup(const QString &bookPath, QString *backup, QString *error) {
    // Tries .Bak, .Bak2 and so on in turn; with .Bak and .Bak2 taken, the book becomes .Bak3. Any
    // error other than a taken name ends the search.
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
    // A missing book is not an error: the ready book simply takes the empty place, and *backup
    // stays empty.
    if (pf_exists(wide(bookPath)) && !bookswap_MoveToBackup(bookPath, backup, error))
        return false;
    // If the rename back also fails, *backup still names the file where the old book lies.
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

QString bookswap_Settle(const QString &bookPath) {
    QString line;
    const QString building = bookswap_BuildingPath(bookPath);
    if (pf_exists(wide(building))) {
        // The unfinished book is removed first; when a ready book also waits, the message about
        // putting it in place replaces this one.
        removeBook(building);
        line = QStringLiteral("gave up the interrupted rebuild's unfinished book %1; the book "
                              "stays as it was")
                   .arg(QFileInfo(building).fileName());
    }
    if (pf_exists(wide(bookswap_ReadyPath(bookPath)))) {
        QString backup, error;
        if (bookswap_PutInPlace(bookPath, &backup, &error))
            line = backup.isEmpty()
                       ? QStringLiteral("finished the interrupted rebuild: the rebuilt book is "
                                        "in place")
                       : QStringLiteral("finished the interrupted rebuild: the rebuilt book is "
                                        "in place, the old one kept as %1")
                             .arg(QFileInfo(backup).fileName());
        else
            line = QStringLiteral("the interrupted rebuild could not be finished: %1").arg(error);
    }
    // Empty when neither file was found.
    return line;
}

QString bookswap_ReadablePath(const QString &bookPath) {
    const QString ready = bookswap_ReadyPath(bookPath);
    // A waiting ready book is read in preference to the current one, without moving anything.
    return pf_exists(wide(ready)) ? ready : bookPath;
}

QString bookswap_Waiting(const QString &bookPath) {
    if (pf_exists(wide(bookswap_ReadyPath(bookPath))))
        return QStringLiteral("an interrupted rebuild waits: the rebuilt book %1 takes the "
                              "book's place at the next open that changes the disk")
            .arg(QFileInfo(bookswap_ReadyPath(bookPath)).fileName());
    if (pf_exists(wide(bookswap_BuildingPath(bookPath))))
        return QStringLiteral("an interrupted rebuild left the unfinished book %1; the next "
                              "open that changes the disk removes it")
            .arg(QFileInfo(bookswap_BuildingPath(bookPath)).fileName());
    return QString();
}
