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

class Walk {
public:
    Walk(bool includeSubDirs) : includeSubDirs_(includeSubDirs) {}

    // Lists one folder; `relative` is its path below the listed folder
    // (empty for the listed folder itself) and `index` its folder index.
    void listFolder(const QString &path, const QString &relative, int index) {
        const QFileInfoList entries = defaultListing(path);
        // Every name of the folder, for the CDG partner look-up: the folder is
        // read once, however many CDG files it holds.
        QSet<QString> names;
        names.reserve(entries.size());
        for (const QFileInfo &entry : entries)
            names.insert(entry.fileName());
        for (const QFileInfo &entry : entries)
            addEntry(entry, path, relative, index, names);
    }

    FolderListing result;
    QStringList ancestors; // canonical paths of the folders being walked

private:
    void addEntry(const QFileInfo &entry, const QString &folder, const QString &relative, int index,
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
            const int subIndex = result.subDirs.size();
            result.subDirs.append(sub);
            qDebug().noquote() << "sub Dir [" << subIndex << "]" << sub;
            ancestors.append(canonical);
            listFolder(entry.filePath(), sub, subIndex);
            ancestors.removeLast();
            return;
        }
        const int ext = matchMediaExtension(name);
        if (ext < 0)
            return;
        if (ext != MediaExtensionCdg) {
            result.files.append({name, index});
            return;
        }
        if (!name.contains(QLatin1Char('-')))
            return;
        const QString stem = name.left(name.size() - 3);
        const QString upper = stem + QLatin1String("MP3");
        qDebug().noquote() << "file name : " + upper;
        qDebug().noquote() << "file Path : " + folder;
        if (names.contains(upper) || names.contains(stem + QLatin1String("mp3")))
            result.files.append({stem + QLatin1String("cdg"), index});
        else
            result.logLines.append(stem + QLatin1String("cdg Can't find a matching mp3 file"));
    }

    bool includeSubDirs_;
};

} // namespace

FolderListing listMediaFiles(const QString &path, bool includeSubDirs) {
    Walk walk(includeSubDirs);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        walk.ancestors.append(canonical);
    walk.listFolder(path, QString(), kInListedFolder);
    if (includeSubDirs)
        std::stable_sort(walk.result.files.begin(), walk.result.files.end(),
                         [](const ListedFile &a, const ListedFile &b) {
                             return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
                         });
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
