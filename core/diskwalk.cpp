#include "diskwalk.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>
#ifdef _WIN32
#include <filesystem>
namespace fs = std::filesystem;
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

QString diskwalk_ShowName(const char *bytes, int size, bool *valid) {
    bool ascii = true;
    for (int i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii) {
        *valid = true;
        return QString::fromLatin1(bytes, size);
    }
    // A decoding that gives back the same bytes when encoded again: anything
    // else (a stray byte, an overlong form, an encoded surrogate) was replaced.
    const QString text = QString::fromUtf8(bytes, size);
    const QByteArray again = text.toUtf8();
    if (again.size() == size && std::equal(again.begin(), again.end(), bytes)) {
        *valid = true;
        return text;
    }
    *valid = false;
    QString shown;
    for (int i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F)
            shown += QLatin1Char(char(b));
        else
            shown += QStringLiteral("\\x") +
                     QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return shown;
}

namespace {

QString reasonOf(const std::error_code &error) {
    return QString::fromLocal8Bit(error.message().c_str());
}

bool byRel(const DiskFile &a, const DiskFile &b) {
    return a.rel < b.rel;
}

} // namespace

#ifdef _WIN32

namespace {

struct Pending {
    fs::path path;
    QString rel;
    bool utf8;
};

} // namespace

DiskListing diskwalk_List(const QString &root, const QString &folder,
                          const std::function<bool(const QString &)> &keep,
                          const std::function<bool()> &stopRequested) {
    DiskListing listing;
    const QString base =
        root.endsWith(QLatin1Char('/')) || root.isEmpty() ? root : root + QLatin1Char('/');
    const fs::path start((base + folder).toStdWString());
    QVector<Pending> pending{{start, folder, true}};
    while (!pending.isEmpty()) {
        if (stopRequested && stopRequested()) {
            listing.stopped = true;
            break;
        }
        const Pending dir = pending.takeLast();
        std::error_code error;
        fs::directory_iterator it(dir.path, error);
        // The directory entries' own types are used (no stat per file).
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
            std::error_code typeError;
            if (it->is_symlink(typeError))
                continue;
            const QString name = QString::fromStdWString(it->path().filename().wstring());
            const QString rel = dir.rel + QLatin1Char('/') + name;
            if (it->is_directory(typeError)) {
                pending.push_back({it->path(), rel, true});
            } else if (it->is_regular_file(typeError)) {
                if (keep && !keep(name))
                    continue;
                listing.files.push_back({rel, base + rel, true});
            }
        }
        // A tree that is not there at all holds no files; any other failure
        // is reported.
        if (error && !(dir.path == start && error == std::errc::no_such_file_or_directory))
            listing.unreadable.push_back({dir.rel, reasonOf(error)});
    }
    std::sort(listing.files.begin(), listing.files.end(), byRel);
    std::sort(listing.unreadable.begin(), listing.unreadable.end(),
              [](const DiskFolderError &a, const DiskFolderError &b) { return a.rel < b.rel; });
    return listing;
}

#else

namespace {

// A file or folder met and not yet taken: folders are listed when taken,
// files listed. Each folder's entries are taken in the order of their paths,
// so the files come out sorted by path without a sort of the whole list.
struct Pending {
    QString rel;
    std::string native; // folders: the path to open
    bool utf8 = true;
    bool folder = false;
    QString key; // the name, "/" ended for a folder: the order within a folder
};

// The reason of a system error number, as std::filesystem words it.
QString reasonOf(int error) {
    return reasonOf(std::error_code(error, std::generic_category()));
}

// Whether the entry is a folder or a regular file (a symbolic link is
// neither): the entry's own type when the file system gives one, else the
// file's status (not following a link).
void entryType(DIR *dir, const dirent *entry, bool *folder, bool *regular) {
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    *folder = type == DT_DIR;
    *regular = type == DT_REG;
}

} // namespace

DiskListing diskwalk_List(const QString &root, const QString &folder,
                          const std::function<bool(const QString &)> &keep,
                          const std::function<bool()> &stopRequested) {
    DiskListing listing;
    const QString base =
        root.endsWith(QLatin1Char('/')) || root.isEmpty() ? root : root + QLatin1Char('/');
    std::vector<Pending> pending;
    pending.push_back({folder, QFile::encodeName(base + folder).toStdString(), true, true, {}});
    std::vector<Pending> entries;
    bool first = true;
    while (!pending.empty()) {
        Pending item = std::move(pending.back());
        pending.pop_back();
        if (!item.folder) {
            listing.files.push_back({item.rel, item.utf8 ? base + item.rel : QString(), item.utf8});
            continue;
        }
        if (stopRequested && stopRequested()) {
            // The files already met are listed; no more folders are.
            listing.stopped = true;
            for (const Pending &rest : pending)
                if (!rest.folder)
                    listing.files.push_back(
                        {rest.rel, rest.utf8 ? base + rest.rel : QString(), rest.utf8});
            break;
        }
        const bool start = first;
        first = false;
        DIR *dir = ::opendir(item.native.c_str());
        if (!dir) {
            // A tree that is not there at all holds no files; any other
            // failure is reported.
            const int error = errno;
            if (!(start && error == ENOENT))
                listing.unreadable.push_back({item.rel, reasonOf(error)});
            continue;
        }
        entries.clear();
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    listing.unreadable.push_back({item.rel, reasonOf(errno)});
                break;
            }
            const char *raw = entry->d_name;
            if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
                continue;
            bool isFolder = false, isFile = false;
            entryType(dir, entry, &isFolder, &isFile);
            if (!isFolder && !isFile)
                continue;
            bool valid = true;
            const int size = int(std::strlen(raw));
            QString name = diskwalk_ShowName(raw, size, &valid);
            if (isFile && keep && !keep(name))
                continue;
            Pending next;
            next.rel = item.rel + QLatin1Char('/') + name;
            next.utf8 = item.utf8 && valid;
            next.folder = isFolder;
            if (isFolder) {
                next.native = item.native + '/' + raw;
                name += QLatin1Char('/');
            }
            next.key = std::move(name);
            entries.push_back(std::move(next));
        }
        ::closedir(dir);
        // Taken from the back: the last in path order goes in first.
        std::sort(entries.begin(), entries.end(),
                  [](const Pending &a, const Pending &b) { return b.key < a.key; });
        for (Pending &entry : entries)
            pending.push_back(std::move(entry));
    }
    // Sorted already as walked; the check costs one comparison per file.
    if (!std::is_sorted(listing.files.begin(), listing.files.end(), byRel))
        std::sort(listing.files.begin(), listing.files.end(), byRel);
    std::sort(listing.unreadable.begin(), listing.unreadable.end(),
              [](const DiskFolderError &a, const DiskFolderError &b) { return a.rel < b.rel; });
    return listing;
}

#endif
