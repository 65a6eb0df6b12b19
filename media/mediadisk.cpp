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

std::uint64_t fnv1a(const QByteArray &bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const char c : bytes) {
        h ^= std::uint8_t(c);
        h *= 1099511628211ULL;
    }
    return h;
}

struct Entry {
    QString settings;
    FileStamp container;
    QString headerHash;
    FileStamp data;
    QString reason;
    QString sentence;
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
QString dataFileOf(const QString &root, std::int32_t n) {
    char folders[kSongPathSize] = {0};
    if (path_NumberFolders(n, 5, folders, sizeof folders) != 0)
        return QString();
    QStringList parts{QStringLiteral("MTV%1").arg(n / 100000)};
    parts += QString::fromUtf8(folders).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts << QStringLiteral("%1.BMV").arg(n, 6, 10, QLatin1Char('0'));
    const QString exact = root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    if (QFileInfo::exists(exact))
        return exact;
    QString path = root;
    for (const QString &part : parts)
        path = childAnyCase(path, part);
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
    if (file.readLine(64).trimmed() != kCacheMagic)
        return entries;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine(64 * 1024);
        const QList<QByteArray> f =
            raw.endsWith('\n') ? raw.chopped(1).split('\t') : QList<QByteArray>();
        if (f.size() != 9)
            continue; // a cut or foreign line: that song is judged again
        Entry e;
        bool ok[4] = {};
        e.settings = QString::fromLatin1(f[1]);
        e.container = {f[2].toLongLong(&ok[0]), f[3].toLongLong(&ok[1])};
        e.headerHash = QString::fromLatin1(f[4]);
        e.data = {f[5].toLongLong(&ok[2]), f[6].toLongLong(&ok[3])};
        e.reason = QString::fromUtf8(f[7]);
        e.sentence = QString::fromUtf8(f[8]).left(1000);
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !validReason(e.reason))
            continue;
        entries.insert(QString::fromUtf8(f[0]), e);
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
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    QByteArray out;
    out.reserve(int(entries.size()) * 120 + 64);
    out += kCacheMagic;
    out += '\n';
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const Entry &e = it.value();
        out += oneLine(it.key()).toUtf8() + '\t' + e.settings.toLatin1() + '\t' +
               QByteArray::number(qlonglong(e.container.size)) + '\t' +
               QByteArray::number(qlonglong(e.container.mtimeNs)) + '\t' + e.headerHash.toLatin1() +
               '\t' + QByteArray::number(qlonglong(e.data.size)) + '\t' +
               QByteArray::number(qlonglong(e.data.mtimeNs)) + '\t' + e.reason.toUtf8() + '\t' +
               oneLine(e.sentence).toUtf8() + '\n';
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

QString settingsOf(const MediaOptions &options) {
    const QByteArray key =
        (options.deep ? QByteArrayLiteral("deep\n") : QByteArrayLiteral("fast\n")) +
        options.profile.text.toUtf8();
    return QString::number(fnv1a(key), 16);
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
    const QString settings = settingsOf(options);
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
        Entry e;
        e.settings = settings;
        e.container = stampOf(song.abs);
        e.headerHash = QString::number(fnv1a(song.header), 16);
        const QString dataPath = cdg ? QString() : dataFileOf(base, song.songNo);
        if (!cdg)
            e.data = stampOf(dataPath);
        if (!cdg && e.data.size < 0)
            continue; // no data file: the disk check reports it
        const QString judgedRel = cdg ? song.rel : dataPath.mid(base.size() + 1);

        const auto hit = cached.constFind(song.rel);
        if (hit != cached.constEnd() && hit->settings == e.settings &&
            hit->container.size == e.container.size &&
            hit->container.mtimeNs == e.container.mtimeNs && hit->headerHash == e.headerHash &&
            hit->data.size == e.data.size && hit->data.mtimeNs == e.data.mtimeNs) {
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
            e.reason = v.reason();
            QStringList sentences;
            for (const MediaFinding &f : v.findings)
                sentences << f.sentence;
            e.sentence = sentences.join(QStringLiteral("; "));
        }
        if (!e.reason.isEmpty())
            report.unplayable.push_back({song.songNo, judgedRel, e.reason, e.sentence});
        next.insert(song.rel, e);
    }
    pacer.finish(done);
    // Songs not reached after a stop keep their cached verdicts.
    if (report.stopped)
        for (auto it = cached.constBegin(); it != cached.constEnd(); ++it)
            if (!next.contains(it.key()))
                next.insert(it.key(), it.value());
    if (QFileInfo(cachePath).dir().exists())
        report.cacheError = writeCache(cachePath, next);
    else
        report.cacheError = QStringLiteral("no KARAOKE folder on the disk");
    return report;
}
