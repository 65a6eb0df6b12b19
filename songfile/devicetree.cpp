#include "devicetree.h"

#include "pf_file.h"

#include <QDir>

#include <algorithm>

namespace {

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

bool endsWithSeparator(const QString &path) {
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator());
}

// Creates the folder at path after its missing parents; true when it is a
// folder afterwards.
bool makeDirs(const QString &path) {
    if (pf_isDir(wide(path)))
        return true;
    if (pf_exists(wide(path)))
        return false; // a file stands where the folder belongs
    QString parent = path;
    while (endsWithSeparator(parent) && parent.size() > 1)
        parent.chop(1);
    const int cut =
        std::max(parent.lastIndexOf(QLatin1Char('/')), parent.lastIndexOf(QDir::separator()));
    if (cut > 0) {
        parent.truncate(cut);
        if (!makeDirs(parent))
            return false;
    }
    pf_mkdir(wide(path));
    return pf_isDir(wide(path));
}

} // namespace

QString deviceTree_Join(const QString &path, const QString &name) {
    if (endsWithSeparator(path))
        return path + name;
    return path + QDir::separator() + name;
}

bool ensureFolder(const QString &path, FolderTreeReport &report) {
    // One call in the common case: the folder is made, or it is there already.
    if (pf_mkdir(wide(path)) == 0) {
        ++report.created;
        return true;
    }
    if (pf_isDir(wide(path)))
        return true;
    // A file where the folder belongs is left alone, but the tree below it
    // cannot be made; a missing parent is made first.
    if (pf_exists(wide(path)) || !makeDirs(path)) {
        report.failed << path;
        return false;
    }
    ++report.created;
    return true;
}

void makeNumberFolders(const QString &parent, int width, FolderTreeReport &report) {
    if (width < 4)
        return;
    for (int d = 0; d <= 9; ++d) {
        QString name(width, QLatin1Char('0'));
        name[0] = QLatin1Char(char('0' + d));
        if (width == 4 && d == 0)
            name[width - 1] = QLatin1Char('1');
        const QString path = deviceTree_Join(parent, name);
        if (ensureFolder(path, report))
            makeNumberFolders(path, width - 1, report);
    }
}

FolderTreeReport buildFolderTree(const QString &rootPath) {
    FolderTreeReport report;
    if (rootPath.isEmpty())
        return report;
    const QString names[] = {QStringLiteral("KARAOKE"), QStringLiteral("SONG"),
                             QStringLiteral("USER")};
    for (const QString &name : names) {
        const QString path = deviceTree_Join(rootPath, name);
        if (!ensureFolder(path, report))
            continue;
        if (name == QLatin1String("SONG")) {
            makeNumberFolders(path, 6, report);
        } else if (name == QLatin1String("USER")) {
            makeNumberFolders(path, 5, report);
            for (const char *named : {"PHOTO", "UBGV", "BLUE"})
                ensureFolder(deviceTree_Join(path, QLatin1String(named)), report);
        }
    }
    return report;
}
