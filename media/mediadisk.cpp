#include "mediadisk.h"

#include "mediacache.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QDir>
#include <QFile>

#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr char kCacheName[] = "MediaCheck.cache";

// The longest key text: two 64-bit hex numbers, four decimal ones, five tabs.
constexpr int kStampMax = 2 * 16 + 4 * 21 + 5;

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

// The key fields of a song as the cache holds them (settings, container
// size and time, header hash, data size and time), written into `out`;
// returns their length.
int stampText(std::uint64_t settings, const FileStamp &container, std::uint64_t headerHash,
              const FileStamp &data, char (&out)[kStampMax]) {
    char *p = out;
    char *const end = out + kStampMax;
    const auto field = [&](auto value, int base) {
        if (p != out && p < end)
            *p++ = '\t';
        p = std::to_chars(p, end, value, base).ptr;
    };
    field(settings, 16);
    field(container.size, 10);
    field(container.mtimeNs, 10);
    field(headerHash, 16);
    field(data.size, 10);
    field(data.mtimeNs, 10);
    return int(p - out);
}

std::uint64_t settingsOf(const MediaOptions &options) {
    const QByteArray key =
        (options.deep ? QByteArrayLiteral("deep\n") : QByteArrayLiteral("fast\n")) +
        options.profile.text.toUtf8();
    return media_HeaderHash(key.constData(), std::size_t(key.size()));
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
    const MediaCache cached = media_ReadCache(cachePath);
    // Each song's verdict in turn: the cache's entry when it still holds
    // (most songs of a disk checked before), else the one just judged.
    struct Kept {
        const QString *rel;
        const MediaCacheEntry *entry;
    };
    QVector<Kept> kept;
    kept.reserve(songs.size());
    std::vector<std::unique_ptr<MediaCacheEntry>> judgedEntries;
    const std::uint64_t settings = settingsOf(options);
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
        const FileStamp container = stampOf(song.abs);
        if (container.size < 0)
            continue; // gone since the walk (a fix moved it aside)
        char stamp[kStampMax];
        const int stampSize = stampText(settings, container, song.headerHash, data, stamp);

        const MediaCacheEntry *entry = nullptr;
        const auto hit = cached.constFind(song.rel);
        if (hit != cached.constEnd() && hit->stamp.size() == stampSize &&
            std::memcmp(hit->stamp.constData(), stamp, std::size_t(stampSize)) == 0) {
            ++report.fromCache;
            entry = &hit.value();
        } else {
            const MediaVerdict v = cdg ? media_JudgeStoredCdg(song.abs, judging)
                                       : media_JudgeStoredVideo(dataPath, judging);
            if (v.reason() == QLatin1String(MediaReason::Stopped)) {
                report.stopped = true;
                break; // not a verdict: nothing kept for this song
            }
            ++report.judged;
            auto e = std::make_unique<MediaCacheEntry>();
            e->stamp = QByteArray(stamp, stampSize);
            e->reason = v.reason().toLatin1();
            QStringList sentences;
            for (const MediaFinding &f : v.findings)
                sentences << f.sentence;
            e->sentence = sentences.join(QStringLiteral("; "));
            entry = e.get();
            judgedEntries.push_back(std::move(e));
        }
        if (!entry->reason.isEmpty()) {
            const QString judgedRel = cdg ? song.rel : dataPath.mid(base.size() + 1);
            report.unplayable.push_back(
                {song.songNo, judgedRel, QString::fromLatin1(entry->reason), entry->sentence});
        }
        kept.push_back({&song.rel, entry});
    }
    pacer.finish(done);
    // Unchanged (every verdict from the cache, no song gone): nothing to write.
    if (report.judged == 0 && kept.size() == cached.size())
        return report;
    MediaCache next;
    next.reserve(kept.size());
    for (const Kept &k : kept)
        next.insert(*k.rel, *k.entry);
    // Songs not reached after a stop keep their cached verdicts.
    if (report.stopped)
        for (auto it = cached.constBegin(); it != cached.constEnd(); ++it)
            if (!next.contains(it.key()))
                next.insert(it.key(), it.value());
    if (QFileInfo(cachePath).dir().exists())
        report.cacheError = media_WriteCache(cachePath, next);
    else
        report.cacheError = QStringLiteral("no KARAOKE folder on the disk");
    return report;
}
