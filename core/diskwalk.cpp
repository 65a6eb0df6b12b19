#include "diskwalk.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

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

struct Pending {
    fs::path path;
    QString rel;
    bool utf8;
};

QString shownName(const fs::path &name, bool *valid) {
#ifdef _WIN32
    *valid = true;
    return QString::fromStdWString(name.wstring());
#else
    const std::string &bytes = name.native();
    return diskwalk_ShowName(bytes.data(), int(bytes.size()), valid);
#endif
}

QString reasonOf(const std::error_code &error) {
    return QString::fromLocal8Bit(error.message().c_str());
}

} // namespace

DiskListing diskwalk_List(const QString &root, const QString &folder,
                          const std::function<bool(const QString &)> &keep,
                          const std::function<bool()> &stopRequested) {
    DiskListing listing;
    const QString base =
        root.endsWith(QLatin1Char('/')) || root.isEmpty() ? root : root + QLatin1Char('/');
#ifdef _WIN32
    const fs::path start((base + folder).toStdWString());
#else
    const fs::path start(QFile::encodeName(base + folder).toStdString());
#endif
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
            bool valid = true;
            const QString name = shownName(it->path().filename(), &valid);
            const QString rel = dir.rel + QLatin1Char('/') + name;
            const bool utf8 = dir.utf8 && valid;
            if (it->is_directory(typeError)) {
                pending.push_back({it->path(), rel, utf8});
            } else if (it->is_regular_file(typeError)) {
                if (keep && !keep(name))
                    continue;
                listing.files.push_back({rel, utf8 ? base + rel : QString(), utf8});
            }
        }
        // A tree that is not there at all holds no files; any other failure
        // is reported.
        if (error && !(dir.path == start && error == std::errc::no_such_file_or_directory))
            listing.unreadable.push_back({dir.rel, reasonOf(error)});
    }
    std::sort(listing.files.begin(), listing.files.end(),
              [](const DiskFile &a, const DiskFile &b) { return a.rel < b.rel; });
    std::sort(listing.unreadable.begin(), listing.unreadable.end(),
              [](const DiskFolderError &a, const DiskFolderError &b) { return a.rel < b.rel; });
    return listing;
}
