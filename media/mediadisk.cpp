#include "mediadisk.h"

#include "songdata.h"
#include "songfile_ops.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>

#include <sys/stat.h>

namespace {

constexpr char kCacheName[] = "MediaCheck.cache";
constexpr char kCacheMagic[] = "zephra-media-cache 1";
// A cache larger than this is not read (a sane one holds about 200 bytes a song).
constexpr qint64 kCacheMaxBytes = 512LL * 1024 * 1024;

struct FileStamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = -1;
};

FileStamp stampOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// FNV-1a over 64-bit little-endian words (the tail bytes one by one): a
// header hashed per song must cost next to nothing.
std::uint64_t fnv1a(const QByteArray &bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    const int words = bytes.size() / 8;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (int i = 0; i < words; ++i) {
        std::uint64_t w = 0;
        for (int b = 7; b >= 0; --b)
            w = w << 8 | p[i * 8 + b];
        h ^= w;
        h *= 1099511628211ULL;
    }
    for (int i = words * 8; i < bytes.size(); ++i) {
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return h;
}

// One song's line: its key fields (settings, container size and time, header
// hash, data size and time) as the text they are written in, so that a
// lookup compares one text, and the verdict as read.
struct Entry {
    QByteArray stamp;
    QByteArray reason;
    QByteArray sentence;
};

// The child of `parent` named `name` in any letter case; `name` itself when none.
QString childAnyCase(const QString &parent, const QString &name) {
    if (QFileInfo::exists(parent + QLatin1Char('/') + name))
        return parent + QLatin1Char('/') + name;
    for (const QString &entry :
         QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return parent + QLatin1Char('/') + entry;
    return parent + QLatin1Char('/') + name;
}

// The data file of video song n (MTV<n / 100000>, the number's folders, then
// nnnnnn.BMV), each part found whatever its letter case.
QString dataFileOf(const QString &root, std::int32_t n, FileStamp *stamp) {
    const QStringList parts = songpath_DataRel(n).split(QLatin1Char('/'));
    const QString exact = root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    *stamp = stampOf(exact);
    if (stamp->size >= 0)
        return exact;
    QString path = root;
    for (const QString &part : parts)
        path = childAnyCase(path, part);
    *stamp = stampOf(path);
    return path;
}

bool validReason(const QString &reason) {
    static const QRegularExpression code(QStringLiteral("^[a-z0-9-]{0,40}$"));
    return code.match(reason).hasMatch();
}

QHash<QString, Entry> readCache(const QString &path) {
    QHash<QString, Entry> entries;
    QFile file(path);
    if (file.size() > kCacheMaxBytes || !file.open(QIODevice::ReadOnly))
        return entries;
    const QByteArray all = file.readAll();
    const int firstEnd = all.indexOf('\n');
    if (firstEnd < 0 || all.left(firstEnd) != kCacheMagic)
        return entries;
    entries.reserve(all.count('\n'));
    for (int at = firstEnd + 1; at < all.size();) {
        const int end = all.indexOf('\n', at);
        if (end < 0)
            break; // a cut last line: that song is judged again
        // The eight tabs of a whole line.
        int tabs[8];
        int found = 0;
        for (int i = at; i < end && found <= 8; ++i)
            if (all[i] == '\t') {
                if (found < 8)
                    tabs[found] = i;
                ++found;
            }
        const int line = at;
        at = end + 1;
        if (found != 8)
            continue; // a cut or foreign line: that song is judged again
        Entry e;
        e.stamp = all.mid(tabs[0] + 1, tabs[6] - tabs[0] - 1);
        e.reason = all.mid(tabs[6] + 1, tabs[7] - tabs[6] - 1);
        e.sentence = all.mid(tabs[7] + 1, std::min(end - tabs[7] - 1, 1000));
        if (!validReason(QString::fromLatin1(e.reason)))
            continue;
        entries.insert(QString::fromUtf8(all.constData() + line, tabs[0] - line), e);
    }
    return entries;
}

QString oneLine(QString text) {
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// Writes the cache as a temporary beside it, then puts it in the old one's
// place (removed first: a rename on the player's file systems never replaces).
QString writeCache(const QString &path, const QHash<QString, Entry> &entries) {
    const QString temp = path + QStringLiteral(".tmp");
    // A leftover temporary, or a link a disk brought under its name, goes
    // first; the temporary is then made new, never written through a link.
    QFile::remove(temp);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return file.errorString();
    QByteArray out;
    out.reserve(int(entries.size()) * 120 + 64);
    out += kCacheMagic;
    out += '\n';
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const Entry &e = it.value();
        out += oneLine(it.key()).toUtf8() + '\t' + e.stamp + '\t' + e.reason + '\t' +
               oneLine(QString::fromUtf8(e.sentence)).toUtf8() + '\n';
    }
    const bool written = file.write(out) == out.size() && file.flush();
    file.close();
    if (!written) {
        QFile::remove(temp);
        return QStringLiteral("cannot write %1").arg(temp);
    }
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        return QStringLiteral("cannot move %1 into place").arg(temp);
    }
    return QString();
}

QByteArray settingsOf(const MediaOptions &options) {
    const QByteArray key =
        (options.deep ? QByteArrayLiteral("deep\n") : QByteArrayLiteral("fast\n")) +
        options.profile.text.toUtf8();
    return QByteArray::number(qulonglong(fnv1a(key)), 16);
}

} // namespace

QString media_CachePath(const QString &root) {
    QString base = root;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return childAnyCase(base, QStringLiteral("KARAOKE")) + QLatin1Char('/') +
           QLatin1String(kCacheName);
}

MediaDiskReport media_CheckSongs(const QString &root, const QVector<StoredSong> &songs,
                                 const MediaOptions &options, const RunHooks &hooks) {
    MediaDiskReport report;
    QString base = root;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString cachePath = media_CachePath(base);
    const QHash<QString, Entry> cached = readCache(cachePath);
    QHash<QString, Entry> next;
    next.reserve(songs.size());
    const QByteArray settings = settingsOf(options);
    MediaOptions judging = options;
    RunPacer pacer(hooks, songs.size());
    judging.stopRequested = [&pacer] { return pacer.stop(); };
    std::int64_t done = 0;

    for (const StoredSong &song : songs) {
        pacer.step(done);
        if (pacer.stop()) {
            report.stopped = true;
            break;
        }
        ++done;
        const bool cdg = song.kind == kSongKindCdg;
        FileStamp data;
        const QString dataPath = cdg ? QString() : dataFileOf(base, song.songNo, &data);
        if (!cdg && data.size < 0)
            continue; // no data file: the disk check reports it
        const QString judgedRel = cdg ? song.rel : dataPath.mid(base.size() + 1);
        const FileStamp container = stampOf(song.abs);
        if (container.size < 0)
            continue; // gone since the walk (a fix moved it aside)
        Entry e;
        e.stamp = settings + '\t' + QByteArray::number(qlonglong(container.size)) + '\t' +
                  QByteArray::number(qlonglong(container.mtimeNs)) + '\t' +
                  QByteArray::number(qulonglong(fnv1a(song.header)), 16) + '\t' +
                  QByteArray::number(qlonglong(data.size)) + '\t' +
                  QByteArray::number(qlonglong(data.mtimeNs));

        const auto hit = cached.constFind(song.rel);
        if (hit != cached.constEnd() && hit->stamp == e.stamp) {
            ++report.fromCache;
            e.reason = hit->reason;
            e.sentence = hit->sentence;
        } else {
            const MediaVerdict v = cdg ? media_JudgeStoredCdg(song.abs, judging)
                                       : media_JudgeStoredVideo(dataPath, judging);
            if (v.reason() == QLatin1String(MediaReason::Stopped)) {
                report.stopped = true;
                break; // not a verdict: nothing kept for this song
            }
            ++report.judged;
            e.reason = v.reason().toLatin1();
            QStringList sentences;
            for (const MediaFinding &f : v.findings)
                sentences << f.sentence;
            e.sentence = sentences.join(QStringLiteral("; ")).toUtf8();
        }
        if (!e.reason.isEmpty())
            report.unplayable.push_back({song.songNo, judgedRel, QString::fromLatin1(e.reason),
                                         QString::fromUtf8(e.sentence)});
        next.insert(song.rel, e);
    }
    pacer.finish(done);
    // Songs not reached after a stop keep their cached verdicts.
    if (report.stopped)
        for (auto it = cached.constBegin(); it != cached.constEnd(); ++it)
            if (!next.contains(it.key()))
                next.insert(it.key(), it.value());
    // Unchanged (every verdict from the cache, no song gone): nothing to write.
    const bool unchanged = report.judged == 0 && next.size() == cached.size();
    if (!unchanged && QFileInfo(cachePath).dir().exists())
        report.cacheError = writeCache(cachePath, next);
    else if (!unchanged)
        report.cacheError = QStringLiteral("no KARAOKE folder on the disk");
    return report;
}
