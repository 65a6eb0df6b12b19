#include "dupfind.h"

#include "db_statement.h"
#include "dupnames.h"
#include "mediaaudio.h"
#include "songchange.h"
#include "songdata.h"
#include "songfile_ops.h"
#include "songnumber.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chromaprint.h>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <xxhash.h>

namespace {

constexpr qint64 kCacheMaxBytes = qint64(1) << 30; // a cache larger than this is not read
constexpr int kReadChunk = 1 << 20;

// ---- Files -----------------------------------------------------------------

// The file under `path`, or under the one name in its folder that differs
// from it only in letter case (as Windows finds it). Empty when none is there.
QString realName(const QString &path) {
    if (QFileInfo(path).isFile())
        return path;
    const QFileInfo info(path);
    const QDir dir = info.dir();
    QString found;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0) {
            if (!found.isEmpty())
                return {};
            found = dir.filePath(name);
        }
    }
    return found;
}

struct Stat {
    qint64 size = -1;
    qint64 mtimeNs = 0;
};

Stat statOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct Fd {
    int fd = -1;
    explicit Fd(const QString &path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    bool readAt(void *out, qint64 at, qint64 n) const {
        auto *p = static_cast<unsigned char *>(out);
        qint64 got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, p + got, size_t(n - got), off_t(at + got));
            if (r <= 0)
                return false;
            got += r;
        }
        return true;
    }
};

QString hexOf(XXH128_hash_t h) {
    return QString::asprintf("%016llx%016llx", static_cast<unsigned long long>(h.high64),
                             static_cast<unsigned long long>(h.low64));
}

// Hashes `length` bytes of `fd` from `at` into `state`; `transform` is applied
// to each chunk with its offset in the window.
template <typename Transform>
bool hashWindow(const Fd &fd, qint64 at, qint64 length, XXH3_state_t *state,
                const std::function<bool()> &stop, Transform transform) {
    std::vector<unsigned char> buffer(kReadChunk);
    for (qint64 done = 0; done < length;) {
        if (stop && stop())
            return false;
        const qint64 n = std::min<qint64>(kReadChunk, length - done);
        if (!fd.readAt(buffer.data(), at + done, n))
            return false;
        transform(buffer.data(), n, done);
        XXH3_128bits_update(state, buffer.data(), size_t(n));
        done += n;
    }
    return true;
}

// The hash of a stored song's media data, as its source files had it.
QString hashStored(const QString &path, bool cdg, const std::function<bool()> &stop) {
    Fd fd(path);
    const Stat st = statOf(path);
    if (fd.fd < 0 || st.size < 0)
        return {};
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                   &XXH3_freeState);
    XXH3_128bits_reset(state.get());
    if (!cdg) {
        const bool ok = hashWindow(fd, 0, st.size, state.get(), stop,
                                   [](unsigned char *p, qint64 n, qint64 offset) {
                                       if (offset == 0)
                                           songdata_UnshuffleHead(p, p, size_t(n));
                                   });
        return ok ? hexOf(XXH3_128bits_digest(state.get())) : QString();
    }
    unsigned char image[kSongHeaderSize];
    if (st.size < kSongHeaderSize || !fd.readAt(image, 0, kSongHeaderSize))
        return {};
    songdata_SwapHeader(image);
    SongHeader header;
    std::memcpy(&header, image, sizeof header);
    const qint64 mp3 = header.part1Size, graphics = header.part2Size;
    if (kSongHeaderSize + mp3 + graphics > st.size)
        return {};
    if (!hashWindow(fd, kSongHeaderSize, mp3, state.get(), stop,
                    [](unsigned char *, qint64, qint64) {}))
        return {};
    SongFileContext context{};
    context.songNumber = header.songNumber;
    songdata_MakeKey(&context);
    // Chunks are multiples of 4 bytes, so each chunk's XOR starts at key byte 0.
    if (!hashWindow(fd, kSongHeaderSize + mp3, graphics, state.get(), stop,
                    [&context](unsigned char *p, qint64 n, qint64) {
                        songdata_Scramble(&context, p, size_t(n));
                    }))
        return {};
    return hexOf(XXH3_128bits_digest(state.get()));
}

// ---- Cache -----------------------------------------------------------------
// One line per file and kind, tab-separated:
//   <kind: h (hash) or f (fingerprint)> <path, percent-encoded> <size>
//   <mtime ns> <value>
// Read as outside input: a line that does not parse is passed over.
class Cache {
public:
    explicit Cache(QString path) : path_(std::move(path)) {
        QFile file(path_);
        if (file.size() > kCacheMaxBytes || !file.open(QIODevice::ReadOnly))
            return;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine(64 * 1024 * 1024).trimmed();
            const QList<QByteArray> f = line.split('\t');
            if (f.size() != 5 || f[0].size() != 1 || (f[0] != "h" && f[0] != "f"))
                continue;
            bool ok1 = false, ok2 = false;
            Entry e;
            e.size = f[2].toLongLong(&ok1);
            e.mtimeNs = f[3].toLongLong(&ok2);
            if (!ok1 || !ok2 || e.size < 0)
                continue;
            e.value = f[4];
            entries_.insert(
                key(f[0].at(0), QString::fromUtf8(QByteArray::fromPercentEncoding(f[1]))), e);
        }
    }

    bool find(char kind, const QString &file, const Stat &st, QByteArray *value) const {
        const auto it = entries_.constFind(key(kind, file));
        if (it == entries_.cend() || it->size != st.size || it->mtimeNs != st.mtimeNs)
            return false;
        *value = it->value;
        return true;
    }
    void put(char kind, const QString &file, const Stat &st, const QByteArray &value) {
        entries_.insert(key(kind, file), {st.size, st.mtimeNs, value});
        changed_ = true;
    }
    QString save() const {
        if (!changed_)
            return {};
        QDir().mkpath(QFileInfo(path_).absolutePath());
        QSaveFile out(path_);
        if (!out.open(QIODevice::WriteOnly))
            return out.errorString();
        QByteArray buffer;
        for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
            buffer += it.key().left(1).toLatin1() + '\t' +
                      it.key().mid(1).toUtf8().toPercentEncoding("/") + '\t' +
                      QByteArray::number(it->size) + '\t' + QByteArray::number(it->mtimeNs) + '\t' +
                      it->value + '\n';
            if (buffer.size() > (1 << 20)) {
                out.write(buffer);
                buffer.clear();
            }
        }
        out.write(buffer);
        return out.commit() ? QString() : out.errorString();
    }

private:
    struct Entry {
        qint64 size = 0, mtimeNs = 0;
        QByteArray value;
    };
    static QString key(char kind, const QString &file) { return QLatin1Char(kind) + file; }
    QString path_;
    QHash<QString, Entry> entries_;
    bool changed_ = false;
};

// ---- Fingerprints ------------------------------------------------------------

QByteArray encodeFingerprint(const QVector<std::uint32_t> &fp) {
    QByteArray raw(reinterpret_cast<const char *>(fp.constData()), int(fp.size() * 4));
    return raw.toBase64();
}

bool decodeFingerprint(const QByteArray &text, QVector<std::uint32_t> *fp) {
    const QByteArray raw = QByteArray::fromBase64(text);
    if (raw.size() % 4 != 0 || raw.size() > 64 * 1024 * 1024)
        return false;
    fp->resize(raw.size() / 4);
    std::memcpy(fp->data(), raw.constData(), size_t(raw.size()));
    return true;
}

// Chromaprint's items per second of audio (its default algorithm).
constexpr double kItemsPerSecond = 11025.0 / 1365.33;

// ---- Groups ------------------------------------------------------------------

struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(int n) : parent(size_t(n)) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int x) {
        while (parent[size_t(x)] != x)
            x = parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
        return x;
    }
    void join(int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b)
            parent[size_t(std::max(a, b))] = std::min(a, b);
    }
};

struct Song {
    DupSong info;
    int type = 0;
    QString file; // the media file: a video's data file, a CDG song's container
    Stat stat;
};

QVector<QVector<int>> groupsOf(UnionFind &uf, const QVector<int> &members) {
    std::map<int, QVector<int>> byRoot;
    for (int i : members)
        byRoot[uf.find(i)].push_back(i);
    QVector<QVector<int>> out;
    for (auto &[root, list] : byRoot)
        if (list.size() > 1)
            out.push_back(list);
    return out;
}

bool readBook(sqlite3 *db, QVector<Song> *songs, bool midi) {
    QHash<int, QString> extensions;
    {
        DbStatement rows(db, "SELECT songNo, Extension FROM ORV_Extension");
        if (rows.prepared())
            while (rows.next() == DbStep::Row)
                extensions.insert(int(sqlite3_column_int64(rows.get(), 0)),
                                  rows.text(1).trimmed().toLower());
    }
    DbStatement rows(db, "SELECT songNo, Index_Title, Index_Singer, SongType FROM ORV_SongData "
                         "ORDER BY songNo");
    if (!rows.prepared())
        return false;
    DbStep step;
    while ((step = rows.next()) == DbStep::Row) {
        const qint64 no = sqlite3_column_int64(rows.get(), 0);
        if (!songno_Valid(no) || (!midi && no >= kFirstMidiSongNo))
            continue;
        Song s;
        s.info.songNo = int(no);
        s.info.title = rows.text(1);
        s.info.singer = rows.text(2);
        s.type = QByteArray(rows.utf8(3)).trimmed().toInt();
        s.info.songType = s.type;
        if (s.type == kSongTypeCdg) {
            s.info.kind = QStringLiteral("cdg");
        } else {
            const QString ext = extensions.value(s.info.songNo);
            s.info.kind = ext.isEmpty() ? QStringLiteral("video") : QStringLiteral("video ") + ext;
        }
        songs->push_back(s);
    }
    return step == DbStep::Done;
}

// Fills each song's media file and its size.
void findFiles(const QString &root, QVector<Song> &songs) {
    for (Song &s : songs) {
        const QStringList files = songchange_FilesOf(root, s.info.songNo, s.type);
        if (files.isEmpty())
            continue;
        s.file = realName(files.first());
        if (s.file.isEmpty())
            continue;
        s.stat = statOf(s.file);
        if (s.stat.size < 0)
            s.file.clear();
        else
            s.info.size = s.type == kSongTypeCdg
                              ? std::max<qint64>(0, s.stat.size - kSongHeaderSize)
                              : s.stat.size;
    }
}

QString listOf(const QVector<Song> &songs, const QVector<int> &members) {
    QStringList numbers;
    for (int i : members)
        numbers << QString::number(songs[i].info.songNo);
    return numbers.join(QStringLiteral(", "));
}

DupGroup makeGroup(const char *by, const QVector<Song> &songs, const QVector<int> &members,
                   const QString &why) {
    DupGroup g;
    g.by = QLatin1String(by);
    for (int i : members)
        g.songs.push_back(songs[i].info);
    std::sort(g.songs.begin(), g.songs.end(),
              [](const DupSong &a, const DupSong &b) { return a.songNo < b.songNo; });
    g.why = why;
    return g;
}

} // namespace

QString dup_DefaultCachePath(const QString &root) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QByteArray id =
        QCryptographicHash::hash(QDir(root).absolutePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    return base + QStringLiteral("/zephra-hdd-manager/duplicates-") + QString::fromLatin1(id) +
           QStringLiteral(".cache");
}

double dup_Similarity(const QVector<std::uint32_t> &a, const QVector<std::uint32_t> &b,
                      int *overlapOut) {
    if (overlapOut)
        *overlapOut = 0;
    if (a.isEmpty() || b.isEmpty())
        return 0;
    // Offsets at which equal items line up, the most common first.
    std::unordered_map<std::uint32_t, std::vector<int>> positions;
    for (int i = 0; i < a.size(); ++i)
        positions[a[i]].push_back(i);
    std::unordered_map<int, int> offsets;
    for (int j = 0; j < b.size(); ++j) {
        const auto it = positions.find(b[j]);
        if (it == positions.end() || it->second.size() > 8)
            continue;
        for (int i : it->second)
            ++offsets[i - j];
    }
    std::vector<std::pair<int, int>> ranked(offsets.begin(), offsets.end());
    std::sort(ranked.begin(), ranked.end(),
              [](const auto &x, const auto &y) { return x.second > y.second; });
    if (ranked.size() > 4)
        ranked.resize(4);
    if (ranked.empty())
        ranked.push_back({0, 0});
    double best = 0;
    int bestOverlap = 0;
    for (const auto &[offset, votes] : ranked) {
        (void)votes;
        const int from = std::max(0, offset), to = std::min(a.size(), b.size() + offset);
        const int overlap = to - from;
        if (overlap <= 0)
            continue;
        std::int64_t errors = 0;
        for (int i = from; i < to; ++i)
            errors += __builtin_popcount(a[i] ^ b[i - offset]);
        const double similarity = 1.0 - double(errors) / (32.0 * overlap);
        if (similarity > best) {
            best = similarity;
            bestOverlap = overlap;
        }
    }
    if (overlapOut)
        *overlapOut = bestOverlap;
    return best;
}

bool dup_Fingerprint(const QString &path, std::int64_t base, std::int64_t length,
                     bool unshuffleHead, QVector<std::uint32_t> *fingerprint, QString *error,
                     const std::function<bool()> &stopRequested) {
    std::unique_ptr<ChromaprintContext, decltype(&chromaprint_free)> ctx(
        chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT), &chromaprint_free);
    bool started = false;
    MediaAudioFile file{path, base, length, unshuffleHead};
    const bool ok = media_DecodeAudio(
        file, kDupFingerprintSeconds,
        [&](const std::int16_t *samples, int count, int rate) {
            if (!started) {
                if (!chromaprint_start(ctx.get(), rate, 1))
                    return false;
                started = true;
            }
            return chromaprint_feed(ctx.get(), samples, count) == 1;
        },
        error, stopRequested);
    if (!ok || !started)
        return false;
    std::uint32_t *raw = nullptr;
    int size = 0;
    if (!chromaprint_finish(ctx.get()) ||
        !chromaprint_get_raw_fingerprint(ctx.get(), &raw, &size) || size <= 0) {
        if (raw)
            chromaprint_dealloc(raw);
        if (error)
            *error = QStringLiteral("the audio is too short for a fingerprint");
        return false;
    }
    fingerprint->resize(size);
    std::memcpy(fingerprint->data(), raw, size_t(size) * 4);
    chromaprint_dealloc(raw);
    return true;
}

QString dup_HashSourceFiles(const QStringList &paths, QString *error) {
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                   &XXH3_freeState);
    XXH3_128bits_reset(state.get());
    for (const QString &path : paths) {
        Fd fd(path);
        const Stat st = statOf(path);
        if (fd.fd < 0 || st.size < 0 ||
            !hashWindow(fd, 0, st.size, state.get(), {}, [](unsigned char *, qint64, qint64) {})) {
            if (error)
                *error = QStringLiteral("%1 cannot be read").arg(path);
            return {};
        }
    }
    return hexOf(XXH3_128bits_digest(state.get()));
}

namespace {

// Runs work(k) for k in 0..count-1 on a few threads (reading and decoding
// songs is where the time goes), while the calling thread passes progress
// on and looks at the stop request; work is not started after a stop.
void parallelEach(int count, const std::function<void(int)> &work, const RunHooks &hooks,
                  RunPacer &pacer, std::int64_t &done, bool *stopped) {
    std::atomic<int> next{0}, finished{0}, running{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable wake;
    const int threads = std::min(std::clamp(QThread::idealThreadCount(), 1, 4), count);
    running = threads;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int k; !stop && (k = next++) < count;) {
                work(k);
                ++finished;
                wake.notify_one();
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                --running;
            }
            wake.notify_one();
        });
    const std::int64_t start = done;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock);
            if (running == 0)
                break;
            wake.wait_for(hold, std::chrono::milliseconds(30));
        }
        if (!stop && hooks.stopRequested && hooks.stopRequested()) {
            stop = true;
            *stopped = true;
        }
        done = start + finished;
        pacer.step(done);
    }
    for (std::thread &t : pool)
        t.join();
    done = start + finished;
}

// Hashes (through the cache) the songs at `members`; returns hash per index.
QHash<int, QString> hashSongs(const QVector<Song> &songs, const QVector<int> &members, Cache &cache,
                              DupReport &report, RunPacer &pacer, std::int64_t &done,
                              const RunHooks &hooks) {
    QVector<QString> results(members.size());
    QVector<char> read(members.size(), 0);
    parallelEach(
        members.size(),
        [&](int k) {
            const Song &s = songs[members[k]];
            QByteArray value;
            if (cache.find('h', s.file, s.stat, &value)) {
                results[k] = QString::fromLatin1(value);
                return;
            }
            read[k] = 1;
            results[k] = hashStored(s.file, s.type == kSongTypeCdg, hooks.stopRequested);
        },
        hooks, pacer, done, &report.stopped);
    QHash<int, QString> hashes;
    for (int k = 0; k < members.size(); ++k) {
        const Song &s = songs[members[k]];
        if (read[k]) {
            ++report.read;
            if (results[k].isEmpty()) {
                if (!report.stopped)
                    report.unreadable
                        << QStringLiteral("%1: %2 cannot be read").arg(s.info.songNo).arg(s.file);
                continue;
            }
            cache.put('h', s.file, s.stat, results[k].toLatin1());
        } else if (!results[k].isEmpty()) {
            ++report.fromCache;
        } else {
            continue; // not reached before a stop
        }
        hashes.insert(members[k], results[k]);
    }
    return hashes;
}

} // namespace

QVector<int> dup_SongsWithData(sqlite3 *db, const QString &root, std::int64_t size,
                               const QString &hash, const DupOptions &options) {
    QVector<Song> songs;
    if (!readBook(db, &songs, true))
        return {};
    if (songdata_KeySeed() == 0)
        songdata_InitKeySeed();
    findFiles(root, songs);
    QVector<int> members;
    for (int i = 0; i < songs.size(); ++i)
        if (!songs[i].file.isEmpty() && songs[i].info.size == size)
            members.push_back(i);
    Cache cache(options.cachePath.isEmpty() ? dup_DefaultCachePath(root) : options.cachePath);
    DupReport report;
    RunPacer pacer({}, members.size());
    std::int64_t done = 0;
    const QHash<int, QString> hashes = hashSongs(songs, members, cache, report, pacer, done, {});
    cache.save();
    QVector<int> out;
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it)
        if (it.value() == hash)
            out.push_back(songs[it.key()].info.songNo);
    std::sort(out.begin(), out.end());
    return out;
}

DupReport dup_Find(sqlite3 *db, const QString &root, const DupOptions &options,
                   const RunHooks &hooks) {
    DupReport report;
    QVector<Song> songs;
    if (!readBook(db, &songs, options.midi)) {
        report.bookError = true;
        return report;
    }
    report.songs = songs.size();
    // The CDG graphics' key needs the seed; made once before any thread reads.
    if (songdata_KeySeed() == 0)
        songdata_InitKeySeed();
    if (options.bytes || options.recording)
        findFiles(root, songs);
    Cache cache(options.cachePath.isEmpty() ? dup_DefaultCachePath(root) : options.cachePath);

    // Files of equal size (and kind) are the only ones the bytes tier reads.
    QVector<int> toHash;
    if (options.bytes) {
        QHash<QPair<bool, qint64>, QVector<int>> bySize;
        for (int i = 0; i < songs.size(); ++i)
            if (!songs[i].file.isEmpty())
                bySize[{songs[i].type == kSongTypeCdg, songs[i].info.size}].push_back(i);
        for (const QVector<int> &same : bySize)
            if (same.size() > 1)
                toHash += same;
        std::sort(toHash.begin(), toHash.end());
    }
    QVector<int> toPrint;
    if (options.recording)
        for (int i = 0; i < songs.size(); ++i)
            if (!songs[i].file.isEmpty())
                toPrint.push_back(i);
    RunPacer pacer(hooks, toHash.size() + toPrint.size());
    std::int64_t done = 0;

    if (options.bytes) {
        const QHash<int, QString> hashes =
            hashSongs(songs, toHash, cache, report, pacer, done, hooks);
        QHash<QString, QVector<int>> byHash;
        for (int i : toHash)
            if (hashes.contains(i))
                byHash[(songs[i].type == kSongTypeCdg ? QStringLiteral("c") : QStringLiteral("v")) +
                       hashes.value(i)]
                    .push_back(i);
        QVector<DupGroup> groups;
        for (const QVector<int> &same : byHash)
            if (same.size() > 1)
                groups.push_back(
                    makeGroup(DupBy::Bytes, songs, same,
                              QStringLiteral("songs %1 hold the same %2 bytes of media data")
                                  .arg(listOf(songs, same))
                                  .arg(songs[same.first()].info.size)));
        std::sort(groups.begin(), groups.end(), [](const DupGroup &a, const DupGroup &b) {
            return a.songs.first().songNo < b.songs.first().songNo;
        });
        report.groups += groups;
    }

    if (options.recording && !report.stopped) {
        QVector<QVector<std::uint32_t>> prints(songs.size());
        QVector<char> state(toPrint.size(), 0); // 1 from the cache, 2 read, 3 read and failed
        QVector<QString> errors(toPrint.size());
        parallelEach(
            toPrint.size(),
            [&](int k) {
                const int i = toPrint[k];
                const Song &s = songs[i];
                QByteArray value;
                if (cache.find('f', s.file, s.stat, &value) &&
                    decodeFingerprint(value, &prints[i])) {
                    state[k] = 1;
                    return;
                }
                MediaAudioFile file;
                if (!media_StoredAudio(s.file, s.type == kSongTypeCdg, &file) ||
                    !dup_Fingerprint(file.path, file.base, file.length, file.unshuffleHead,
                                     &prints[i], &errors[k], hooks.stopRequested)) {
                    prints[i].clear();
                    state[k] = 3;
                    return;
                }
                state[k] = 2;
            },
            hooks, pacer, done, &report.stopped);
        QVector<int> printed;
        for (int k = 0; k < toPrint.size(); ++k) {
            const int i = toPrint[k];
            const Song &s = songs[i];
            if (state[k] == 1) {
                ++report.fromCache;
            } else if (state[k] >= 2) {
                ++report.read;
                if (state[k] == 3)
                    report.unreadable
                        << QStringLiteral("%1: no fingerprint (%2)")
                               .arg(s.info.songNo)
                               .arg(errors[k].isEmpty() ? QStringLiteral("the audio cannot be read")
                                                        : errors[k]);
                // An empty fingerprint is kept too, so that a second run does
                // not decode again a song whose audio does not decode. A run
                // that was stopped keeps nothing it may have cut short.
                if (!report.stopped || state[k] == 2)
                    cache.put('f', s.file, s.stat, encodeFingerprint(prints[i]));
            }
            if (!prints[i].isEmpty())
                printed.push_back(i);
        }
        // Candidates: songs that share fingerprint items; items shared by
        // very many songs (silence, a common tone) tell nothing.
        std::unordered_map<std::uint32_t, std::vector<int>> index;
        for (int i : printed) {
            std::vector<std::uint32_t> items(prints[i].begin(), prints[i].end());
            std::sort(items.begin(), items.end());
            items.erase(std::unique(items.begin(), items.end()), items.end());
            for (std::uint32_t item : items)
                index[item].push_back(i);
        }
        const size_t common = std::max<size_t>(50, size_t(printed.size() / 100));
        UnionFind uf(songs.size());
        const int minOverlap = int(kDupMinOverlapSeconds * kItemsPerSecond);
        for (int i : printed) {
            std::unordered_map<int, int> shared;
            std::vector<std::uint32_t> items(prints[i].begin(), prints[i].end());
            std::sort(items.begin(), items.end());
            items.erase(std::unique(items.begin(), items.end()), items.end());
            for (std::uint32_t item : items) {
                const auto &list = index[item];
                if (list.size() > common)
                    continue;
                for (int j : list)
                    if (j > i)
                        ++shared[j];
            }
            for (const auto &[j, count] : shared) {
                if (count < 3 || uf.find(i) == uf.find(j))
                    continue;
                int overlap = 0;
                const double similarity = dup_Similarity(prints[i], prints[j], &overlap);
                if (similarity >= options.minSimilarity &&
                    overlap >= std::min(minOverlap, std::min(prints[i].size(), prints[j].size())))
                    uf.join(i, j);
            }
        }
        for (const QVector<int> &same : groupsOf(uf, printed))
            report.groups.push_back(makeGroup(
                DupBy::Recording, songs, same,
                QStringLiteral("songs %1 have the same recording").arg(listOf(songs, same))));
    }

    if (options.name) {
        QHash<QString, QVector<int>> byKey;
        for (int i = 0; i < songs.size(); ++i) {
            const QString title = dup_TitleKey(songs[i].info.title);
            if (title.isEmpty())
                continue;
            byKey[title + QChar(0x1f) + dup_SingerKey(songs[i].info.singer)].push_back(i);
        }
        QVector<DupGroup> groups;
        for (const QVector<int> &same : byKey)
            if (same.size() > 1)
                groups.push_back(makeGroup(DupBy::Name, songs, same,
                                           QStringLiteral("songs %1 have the same title and singer")
                                               .arg(listOf(songs, same))));
        std::sort(groups.begin(), groups.end(), [](const DupGroup &a, const DupGroup &b) {
            return a.songs.first().songNo < b.songs.first().songNo;
        });
        report.groups += groups;
    }
    pacer.finish(done);
    report.cacheError = cache.save();
    return report;
}

bool dup_ParseKeep(const QString &text, DupKeep *keep) {
    static const QHash<QString, DupKeep> names{{QStringLiteral("lowest"), DupKeep::Lowest},
                                               {QStringLiteral("highest"), DupKeep::Highest},
                                               {QStringLiteral("largest"), DupKeep::Largest},
                                               {QStringLiteral("video"), DupKeep::Video},
                                               {QStringLiteral("cdg"), DupKeep::Cdg}};
    const auto it = names.constFind(text);
    if (it == names.cend())
        return false;
    *keep = *it;
    return true;
}

QVector<DupRemoval> dup_Plan(const QVector<DupGroup> &groups, DupKeep keep) {
    // Better first: the song kept is the first of the group in this order.
    auto better = [keep](const DupSong &a, const DupSong &b) {
        const bool aCdg = a.kind == QLatin1String("cdg"), bCdg = b.kind == QLatin1String("cdg");
        switch (keep) {
        case DupKeep::Highest:
            return a.songNo > b.songNo;
        case DupKeep::Largest:
            if (a.size != b.size)
                return a.size > b.size;
            break;
        case DupKeep::Video:
            if (aCdg != bCdg)
                return !aCdg;
            break;
        case DupKeep::Cdg:
            if (aCdg != bCdg)
                return aCdg;
            break;
        case DupKeep::Lowest:
            break;
        }
        return a.songNo < b.songNo;
    };
    // Songs linked by any group are one song: one is kept of each such set.
    QHash<int, DupSong> songs;
    QHash<int, int> slot;
    for (const DupGroup &group : groups)
        for (const DupSong &song : group.songs)
            if (!slot.contains(song.songNo)) {
                slot.insert(song.songNo, slot.size());
                songs.insert(song.songNo, song);
            }
    UnionFind uf(slot.size());
    for (const DupGroup &group : groups)
        for (const DupSong &song : group.songs)
            uf.join(slot.value(group.songs.first().songNo), slot.value(song.songNo));
    std::map<int, QVector<DupSong>> sets;
    for (auto it = songs.cbegin(); it != songs.cend(); ++it)
        sets[uf.find(slot.value(it.key()))].push_back(it.value());
    // The tier that ties a removed song to the kept one: a group holding
    // both, else the first group of the removed song.
    auto tie = [&groups](int removedNo, int keptNo) {
        QString first;
        for (const DupGroup &group : groups) {
            bool hasRemoved = false, hasKept = false;
            for (const DupSong &song : group.songs) {
                hasRemoved = hasRemoved || song.songNo == removedNo;
                hasKept = hasKept || song.songNo == keptNo;
            }
            if (hasRemoved && hasKept)
                return group.by;
            if (hasRemoved && first.isEmpty())
                first = group.by;
        }
        return first;
    };
    QVector<DupRemoval> plan;
    for (auto &[root, members] : sets) {
        (void)root;
        std::sort(members.begin(), members.end(), better);
        for (int i = 1; i < members.size(); ++i)
            plan.push_back(
                {members[i].songNo, members[0].songNo, tie(members[i].songNo, members[0].songNo)});
    }
    std::sort(plan.begin(), plan.end(), [](const DupRemoval &a, const DupRemoval &b) {
        return a.keptNo != b.keptNo ? a.keptNo < b.keptNo : a.songNo < b.songNo;
    });
    return plan;
}

namespace {

// A source file's media: the files whose bytes a stored song keeps (a
// video; a CDG file's MP3 then the CDG) and their total size.
struct SourceMedia {
    QStringList paths;
    qint64 size = -1;
    bool cdg = false;
};

SourceMedia sourceMedia(const QString &sourcePath) {
    SourceMedia m;
    const QFileInfo info(sourcePath);
    m.cdg = info.suffix().compare(QLatin1String("cdg"), Qt::CaseInsensitive) == 0;
    if (m.cdg) {
        const QString mp3 = realName(info.path() + QLatin1Char('/') + info.completeBaseName() +
                                     QStringLiteral(".mp3"));
        if (mp3.isEmpty())
            return m;
        m.paths = QStringList{mp3, sourcePath};
    } else {
        m.paths = QStringList{sourcePath};
    }
    qint64 total = 0;
    for (const QString &path : m.paths) {
        const Stat st = statOf(path);
        if (st.size < 0)
            return {};
        total += st.size;
    }
    m.size = total;
    return m;
}

} // namespace

struct DupDiskIndex::Data {
    QString root;
    QVector<Song> songs;
    QMultiHash<QPair<bool, qint64>, int> bySize; // song indexes by (cdg, data size)
    QHash<int, QString> hashes;                  // song index -> data hash
    Cache cache;
    double minSimilarity = kDupMinSimilarity;
    bool printed = false;
    QVector<QVector<std::uint32_t>> prints;
    // Files stored in this run, by (cdg, data size): their source path and
    // number (hashed or fingerprinted only when a later file asks).
    QMultiHash<QPair<bool, qint64>, QPair<QString, int>> storedFiles;
    QHash<QString, QPair<QString, QVector<std::uint32_t>>> sourceCache; // path -> hash, print

    explicit Data(const QString &cachePath) : cache(cachePath) {}

    QString sourceHash(const QString &path, const SourceMedia &m) {
        auto &known = sourceCache[path];
        if (known.first.isEmpty())
            known.first = dup_HashSourceFiles(m.paths, nullptr);
        return known.first;
    }
    QVector<std::uint32_t> sourcePrint(const QString &path, const SourceMedia &m) {
        auto &known = sourceCache[path];
        if (known.second.isEmpty() && !m.paths.isEmpty())
            dup_Fingerprint(m.paths.first(), 0, -1, false, &known.second, nullptr);
        return known.second;
    }
};

DupDiskIndex::DupDiskIndex(sqlite3 *db, const QString &root, const DupOptions &options)
    : d(new Data(options.cachePath.isEmpty() ? dup_DefaultCachePath(root) : options.cachePath)) {
    d->root = root;
    d->minSimilarity = options.minSimilarity;
    if (songdata_KeySeed() == 0)
        songdata_InitKeySeed();
    if (readBook(db, &d->songs, true))
        findFiles(root, d->songs);
    for (int i = 0; i < d->songs.size(); ++i)
        if (!d->songs[i].file.isEmpty())
            d->bySize.insert({d->songs[i].type == kSongTypeCdg, d->songs[i].info.size}, i);
}

DupDiskIndex::~DupDiskIndex() {
    d->cache.save();
    delete d;
}

QVector<int> DupDiskIndex::sameData(const QString &sourcePath) {
    const SourceMedia m = sourceMedia(sourcePath);
    if (m.size < 0)
        return {};
    QVector<int> out;
    const auto candidates = d->bySize.values({m.cdg, m.size});
    const auto storedAlike = d->storedFiles.values({m.cdg, m.size});
    if (candidates.isEmpty() && storedAlike.isEmpty())
        return out;
    const QString hash = d->sourceHash(sourcePath, m);
    if (hash.isEmpty())
        return out;
    for (int i : candidates) {
        if (!d->hashes.contains(i)) {
            const Song &s = d->songs[i];
            QByteArray value;
            if (!d->cache.find('h', s.file, s.stat, &value)) {
                value = hashStored(s.file, s.type == kSongTypeCdg, {}).toLatin1();
                if (!value.isEmpty())
                    d->cache.put('h', s.file, s.stat, value);
            }
            d->hashes.insert(i, QString::fromLatin1(value));
        }
        if (d->hashes.value(i) == hash)
            out.push_back(d->songs[i].info.songNo);
    }
    // A file stored by this run was hashed when it was compared itself: its
    // hash is known without looking at the file again.
    for (const auto &[path, no] : storedAlike) {
        const auto known = d->sourceCache.constFind(path);
        const QString other = known != d->sourceCache.constEnd() && !known->first.isEmpty()
                                  ? known->first
                                  : d->sourceHash(path, sourceMedia(path));
        if (other == hash)
            out.push_back(no);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QVector<int> DupDiskIndex::sameRecording(const QString &sourcePath) {
    const SourceMedia m = sourceMedia(sourcePath);
    // A CDG song's audio is its MP3 (the first path).
    const QVector<std::uint32_t> print = d->sourcePrint(sourcePath, m);
    if (print.isEmpty())
        return {};
    if (!d->printed) {
        d->printed = true;
        d->prints.resize(d->songs.size());
        for (int i = 0; i < d->songs.size(); ++i) {
            const Song &s = d->songs[i];
            if (s.file.isEmpty())
                continue;
            QByteArray value;
            if (d->cache.find('f', s.file, s.stat, &value) &&
                decodeFingerprint(value, &d->prints[i]))
                continue;
            MediaAudioFile file;
            if (media_StoredAudio(s.file, s.type == kSongTypeCdg, &file))
                dup_Fingerprint(file.path, file.base, file.length, file.unshuffleHead,
                                &d->prints[i], nullptr);
            d->cache.put('f', s.file, s.stat, encodeFingerprint(d->prints[i]));
        }
    }
    const int minOverlap = int(kDupMinOverlapSeconds * kItemsPerSecond);
    auto matches = [&](const QVector<std::uint32_t> &other) {
        int overlap = 0;
        return !other.isEmpty() && dup_Similarity(print, other, &overlap) >= d->minSimilarity &&
               overlap >= std::min(minOverlap, std::min(print.size(), other.size()));
    };
    QVector<int> out;
    for (int i = 0; i < d->prints.size(); ++i)
        if (matches(d->prints[i]))
            out.push_back(d->songs[i].info.songNo);
    for (const auto &[path, no] : d->storedFiles)
        if (matches(d->sourcePrint(path, sourceMedia(path))))
            out.push_back(no);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void DupDiskIndex::stored(const QString &sourcePath, int songNo) {
    const SourceMedia m = sourceMedia(sourcePath);
    if (m.size >= 0)
        d->storedFiles.insert({m.cdg, m.size}, {sourcePath, songNo});
}
