#include "folderlisting.h"

#include "mediaextensions.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextCodec>
#include <algorithm>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

// The default listing of a folder: files and folders (with "." and ".."),
// no hidden entries, by name ignoring case. Devices, FIFOs, sockets and
// broken links are listed too, so that a media name among them is reported
// rather than left out in silence.
QFileInfoList defaultListing(const QString &path) {
    return QDir(path).entryInfoList(QDir::AllEntries | QDir::System, QDir::Name | QDir::IgnoreCase);
}

// A source must be a regular file, directly or through a link: a device is
// read without end (a link to /dev/zero fills the disk) and a FIFO blocks.
// The log line for a listed name that is something else (or a broken link);
// empty for a regular file.
QString notRegularFileLine(const QFileInfo &entry, const QString &name) {
    if (entry.isFile())
        return QString();
    return name + QLatin1String(" is not a regular file (a device, pipe, socket, folder or "
                                "broken link): not listed");
}

// Names in the folder that the system's text encoding cannot read (Latin-1
// names on a UTF-8 system): the folder listing leaves them out without a
// word. Each media name among them, and each folder when sub-folders are
// walked, gets a log line here, its unreadable bytes shown as "?".
QStringList unreadableNameLines(const QString &path, bool includeSubDirs) {
    QStringList lines;
#ifndef _WIN32
    const QByteArray native = QFile::encodeName(path);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return lines;
    QTextCodec *codec = QTextCodec::codecForLocale();
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue; // hidden, as in the listing
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        QString text = codec->toUnicode(name.constData(), name.size(), &state);
        if (state.invalidChars == 0 && state.remainingChars == 0)
            continue;
        text.replace(QChar(QChar::ReplacementCharacter), QLatin1Char('?'));
        if (state.remainingChars > 0)
            text += QLatin1Char('?'); // a sequence cut off by the name's end
        struct stat info;
        const bool folder = includeSubDirs &&
                            ::stat((native + '/' + name).constData(), &info) == 0 &&
                            S_ISDIR(info.st_mode);
        if (matchMediaExtension(text) < 0 && !folder)
            continue;
        lines.append(text + QLatin1String(" has a name that is not valid text (UTF-8): not "
                                          "listed; rename it to import it"));
    }
    ::closedir(dir);
    lines.sort();
#else
    Q_UNUSED(path)
    Q_UNUSED(includeSubDirs)
#endif
    return lines;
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
        if (!stopped()) {
            const QStringList unreadable = unreadableNameLines(path, includeSubDirs_);
            result.logLines += unreadable;
            result.refusedLines += unreadable;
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
        if (refuseNonFile(entry, name))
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
        const QString lower = stem + QLatin1String("mp3");
        if (names.contains(upper) || names.contains(lower)) {
            const QString mp3 = names.contains(upper) ? upper : lower;
            if (!refuseNonFile(QFileInfo(QDir(folder), mp3), mp3))
                result.files.append({stem + QLatin1String("cdg"), folderIndex()});
        } else {
            result.logLines.append(stem + QLatin1String("cdg Can't find a matching mp3 file"));
        }
    }

    // Logs and counts a listed name that is not a regular file.
    bool refuseNonFile(const QFileInfo &entry, const QString &name) {
        const QString line = notRegularFileLine(entry, name);
        if (line.isEmpty())
            return false;
        result.logLines.append(line);
        result.refusedLines.append(line);
        return true;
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
