// A song's files: their paths, how they are found whatever their letter case,
// their removal and the one quarantine folder.
#include "change_private.h"

#include "songdata.h"
#include "songfile_ops.h"
#include "worker.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>

namespace change {

bool validNo(qint64 n) {
    return n >= 1 && n <= 999999;
}

QString withSlash(const QString &root) {
    if (root.isEmpty() || root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\')))
        return root;
    return root + QLatin1Char('/');
}

QString deviceRoot() {
    return QString::fromStdString(songfile_DeviceRoot());
}

QString digits(int songNo) {
    return QString::fromLatin1(num_Digits(songNo, 6));
}

QString orvOf(const QString &root, int songNo) {
    return songpath_Header(root, songNo);
}

QString bmvOf(const QString &root, int songNo) {
    return songpath_Data(root, songNo);
}

QString tempOf(const QString &path) {
    return path + QLatin1String(kCopyTempSuffix);
}

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

bool present(const QString &path) {
    return pf_existsAnyCase(wide(path));
}

// The names in the folder of `path` that differ from its own only in letter case.
QStringList caseVariants(const QString &path) {
    const QFileInfo info(path);
    QDir folder = info.dir();
    QStringList out;
    for (const QString &name :
         folder.entryList({info.fileName()},
                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        out << folder.filePath(name);
    return out;
}

// The file as it lies on the disk: its own name, or the one name in its folder
// that differs only in letter case (as Windows finds it). The path itself
// when there is none or more than one.
QString actualName(const QString &path) {
    if (pf_exists(wide(path)))
        return path;
    const QStringList variants = caseVariants(path);
    return variants.size() == 1 ? variants.first() : path;
}

void fail(QVector<SongFileKept> *kept, const QString &path, const QString &reason) {
    if (kept)
        kept->append({path, reason});
}

// One file: gone afterwards (or never there) is success.
bool removeOne(const QString &path, QVector<SongFileKept> *kept) {
    const pf_char *w = wide(path);
    if (!pf_exists(w)) {
        if (!pf_existsAnyCase(w))
            return true;
        const QStringList variants = caseVariants(path);
        if (variants.size() == 1 && variants.first() != path)
            return removeOne(variants.first(), kept);
        fail(kept, path, QStringLiteral("several files differ only in letter case"));
        return false;
    }
    QString reason;
    if (pf_isDir(w))
        reason = QStringLiteral("a folder is in the place of the file");
    else if (pf_remove(w) == 0)
        return true;
    else
        reason = QString::fromLocal8Bit(pf_lastErrorText().c_str());
    fail(kept, path, reason);
    return false;
}

bool numberHasFiles(const QString &root, int songNo) {
    return present(orvOf(root, songNo)) || present(bmvOf(root, songNo));
}

// The check's quarantine folder, relative to the root: files that belong to
// no song go there instead of being removed.
const char kQuarantine[] = "KARAOKE/Quarantine";

// Moves a file to the same path below the quarantine folder, never replacing
// a file there (a taken name gets "(2)", "(3)", ... before its extension).
QString quarantinePath(const QString &root, const QString &path, QString *error) {
    QString unused;
    QString &why = error ? *error : unused;
    const QString from = actualName(path);
    const QString rel = QDir(root).relativeFilePath(from);
    // KARAOKE in whatever letter case the disk has it.
    const QString karaoke = actualName(withSlash(root) + QStringLiteral("KARAOKE"));
    const QString target = karaoke + QLatin1Char('/') +
                           QLatin1String(kQuarantine).mid(int(std::strlen("KARAOKE/"))) +
                           QLatin1Char('/') + rel;
    if (!QDir().mkpath(QFileInfo(target).path())) {
        why = QStringLiteral("the quarantine folder cannot be made");
        return QString();
    }
    const int dot = target.lastIndexOf(QLatin1Char('.'));
    const int split = dot > target.lastIndexOf(QLatin1Char('/')) ? dot : target.size();
    for (int k = 1; k < 1000; ++k) {
        const QString to =
            k == 1 ? target
                   : target.left(split) + QStringLiteral("(%1)").arg(k) + target.mid(split);
        if (pf_rename(wide(from), wide(to)) == 0)
            return to;
        if (!pf_exists(wide(to))) {
            why = QString::fromLocal8Bit(pf_lastErrorText().c_str());
            return QString();
        }
    }
    why = QStringLiteral("no free name in the quarantine folder");
    return QString();
}

// The number the header at `path` carries; 0 when it cannot be read.
int headerNumber(const QString &path) {
    SongFileContext context;
    std::memset(&context, 0, sizeof context);
    if (worker_ReadHeader(&context, actualName(path).toUtf8().constData()) != 0)
        return 0;
    return context.header.songNumber;
}

void removeTemporaries(const QString &root, int songNo) {
    pf_remove(wide(tempOf(bmvOf(root, songNo))));
    pf_remove(wide(tempOf(orvOf(root, songNo))));
}

} // namespace change

using namespace change;

QStringList songchange_FilesOf(const QString &root, int songNo, int songType) {
    if (!validNo(songNo))
        return {};
    const QString orv = orvOf(root, songNo), bmv = bmvOf(root, songNo);
    if (songType == kSongTypeCdg)
        return {orv};
    if (songType == kSongTypeVideo)
        return {bmv, orv};
    return {bmv};
}

namespace change {

bool removeSongFiles(const QString &root, int songNo, int songType, QVector<SongFileKept> *kept,
                     bool *stopped) {
    const QStringList files = songchange_FilesOf(root, songNo, songType);
    // The header (last) goes before its data: the player lists a song by its
    // header, so a song is never a header without its data (data left
    // without a header is found by the check and set aside).
    for (int i = files.size() - 1; i >= 0; --i) {
        if (!removeOne(files[i], kept))
            return false;
        if (i > 0 && stopHere()) {
            *stopped = true;
            return false;
        }
    }
    return true;
}

} // namespace change

bool songchange_RemoveFiles(const QString &root, int songNo, int songType,
                            QVector<SongFileKept> *kept) {
    bool stopped = false;
    return removeSongFiles(root, songNo, songType, kept, &stopped);
}

QString songchange_Quarantine(const QString &root, const QString &rel, QString *error) {
    // Only a path inside the disk: nothing absolute, no "..".
    if (rel.isEmpty() || QDir::isAbsolutePath(rel) ||
        QDir::cleanPath(rel).startsWith(QLatin1String(".."))) {
        *error = QStringLiteral("not a path inside the disk");
        return QString();
    }
    const QString to = quarantinePath(root, withSlash(root) + rel, error);
    return to.isEmpty() ? QString() : QDir(root).relativeFilePath(to);
}

bool songchange_NumberHasFiles(const QString &root, int songNo) {
    return change::validNo(songNo) && change::numberHasFiles(root, songNo);
}
