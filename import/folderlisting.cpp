#include "folderlisting.h"

#include "mediaextensions.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {

// The default listing of a folder: files and folders (with "." and ".."),
// no hidden entries, by name ignoring case.
QFileInfoList defaultListing(const QString &path) {
    return QDir(path).entryInfoList(QDir::AllEntries, QDir::Name | QDir::IgnoreCase);
}

// A sub-folder is numbered (entered in subDirs) only once a file below it is
// listed.
constexpr int kNotNumbered = -2;

// How many entries are read between two looks at the hooks.
constexpr int kEntriesPerLook = 128;

class Walk {
public:
    Walk(bool includeSubDirs, const ListingHooks &hooks)
        : includeSubDirs_(includeSubDirs), hooks_(hooks) {}

    // Lists one folder; `relative` is its path below the listed folder
    // (empty for the listed folder itself).
    void listFolder(const QString &path, const QString &relative) {
        chain_.append({relative, relative.isEmpty() ? kInListedFolder : kNotNumbered});
        ++result.foldersSeen;
        look();
        const QFileInfoList entries = stopped() ? QFileInfoList() : defaultListing(path);
        // Every name of the folder, for the CDG partner look-up: the folder is
        // read once, however many CDG files it holds.
        QSet<QString> names;
        names.reserve(entries.size());
        for (const QFileInfo &entry : entries)
            names.insert(entry.fileName());
        for (const QFileInfo &entry : entries) {
            if (stopped())
                break;
            addEntry(entry, path, relative, names);
        }
        chain_.removeLast();
    }

    FolderListing result;
    QStringList ancestors; // canonical paths of the folders being walked

private:
    struct Level {
        QString relative;
        int index; // kInListedFolder, kNotNumbered or the index in subDirs
    };

    bool stopped() const { return result.stopped; }

    // Reports progress, keeps the caller responsive and takes a stop.
    void look() {
        if (hooks_.progress)
            hooks_.progress(result.foldersSeen, result.filesSeen);
        if (hooks_.keepResponsive)
            hooks_.keepResponsive();
        if (hooks_.stopRequested && hooks_.stopRequested())
            result.stopped = true;
    }

    // The folder index of the folder being read, numbering it (and the
    // folders above it that are not numbered yet, in walk order) first.
    int folderIndex() {
        for (Level &level : chain_) {
            if (level.index != kNotNumbered)
                continue;
            level.index = result.subDirs.size();
            result.subDirs.append(level.relative);
            qDebug().noquote() << "sub Dir [" << level.index << "]" << level.relative;
        }
        return chain_.last().index;
    }

    // The decision for one entry of a folder: walk into it, list it, or
    // leave it.
    void addEntry(const QFileInfo &entry, const QString &folder, const QString &relative,
                  const QSet<QString> &names) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (!includeSubDirs_ || name == QLatin1String(".") || name == QLatin1String(".."))
                return;
            const QString canonical = entry.canonicalFilePath();
            // A link back into a folder of the current walk would never end.
            if (canonical.isEmpty() || ancestors.contains(canonical))
                return;
            const QString sub = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
            ancestors.append(canonical);
            listFolder(entry.filePath(), sub);
            ancestors.removeLast();
            return;
        }
        if (++result.filesSeen % kEntriesPerLook == 0)
            look();
        const int ext = matchMediaExtension(name);
        if (ext < 0)
            return;
        if (ext != MediaExtensionCdg) {
            result.files.append({name, folderIndex()});
            return;
        }
        if (!name.contains(QLatin1Char('-')))
            return;
        const QString stem = name.left(name.size() - 3);
        const QString upper = stem + QLatin1String("MP3");
        qDebug().noquote() << "file name : " + upper;
        qDebug().noquote() << "file Path : " + folder;
        if (names.contains(upper) || names.contains(stem + QLatin1String("mp3")))
            result.files.append({stem + QLatin1String("cdg"), folderIndex()});
        else
            result.logLines.append(stem + QLatin1String("cdg Can't find a matching mp3 file"));
    }

    bool includeSubDirs_;
    const ListingHooks &hooks_;
    QVector<Level> chain_; // the folders being read, the listed one first
};

} // namespace

FolderListing listMediaFiles(const QString &path, bool includeSubDirs, const ListingHooks &hooks) {
    Walk walk(includeSubDirs, hooks);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        walk.ancestors.append(canonical);
    walk.listFolder(path, QString());
    if (includeSubDirs)
        std::stable_sort(walk.result.files.begin(), walk.result.files.end(),
                         [](const ListedFile &a, const ListedFile &b) {
                             return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
                         });
    if (hooks.progress)
        hooks.progress(walk.result.foldersSeen, walk.result.filesSeen);
    return walk.result;
}

QString listedFilePath(const QString &path, const QStringList &subDirs, int subDirIndex,
                       const QString &name) {
    QString full = path + QLatin1Char('/');
    if (subDirIndex >= 0 && subDirIndex < subDirs.size())
        full += subDirs.at(subDirIndex) + QLatin1Char('/');
    return full + name;
}

QStringList subFolderNames(const QString &path) {
    QStringList out;
    for (const QFileInfo &entry : defaultListing(path))
        if (entry.isDir() && !entry.fileName().endsWith(QLatin1Char('.')))
            out.append(entry.fileName());
    return out;
}
