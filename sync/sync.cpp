#include "sync.h"

#include "db_statement.h"
#include "db_store.h"
#include "db_thread.h"
#include "headerreads.h"
#include "songchange.h"
#include "songfile_ops.h"
#include "songnumber.h"
#include "songtrash.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int kHeaderBytes = 2048;

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f)
            pf_fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Modification times this far apart count as the same: FAT keeps them to
// two seconds.
constexpr std::int64_t kSameTimeWindow = 2;

// Files that look the same (the quick check): both missing, or both
// readable with the same size, the same modification time and the same
// first bytes. A copy keeps its source's time (keepTime), so an edit of the
// source since the last sync shows in the time even where size and header
// stayed.
bool looksSame(const HeaderRead &a, const HeaderRead &b) {
    return a.exists == b.exists &&
           (!a.exists || (a.readable && b.readable && a.size == b.size && a.head == b.head &&
                          std::llabs(a.mtime - b.mtime) < kSameTimeWindow));
}

// Gives a finished temporary its source's modification time; the move into
// place keeps it. False (errno set) when the time cannot be set.
bool keepTime(std::FILE *source, const QString &temp) {
#ifdef __linux__
    struct stat info;
    if (::fstat(::fileno(source), &info) != 0)
        return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    const std::string native = pf_toNative(wide(temp));
    return ::utimensat(AT_FDCWD, native.c_str(), times, 0) == 0;
#else
    (void)source;
    (void)temp;
    return true;
#endif
}

// True when both files hold the same bytes, every one of them.
bool sameContent(const QString &a, const QString &b) {
    File fa(pf_fopen(wide(a), "rb")), fb(pf_fopen(wide(b), "rb"));
    if (!fa || !fb)
        return false;
    QByteArray ba(kSyncBufferSize / 2, '\0'), bb(kSyncBufferSize / 2, '\0');
    for (;;) {
        const std::size_t na = pf_fread(ba.data(), 1, std::size_t(ba.size()), fa.get());
        const std::size_t nb = pf_fread(bb.data(), 1, std::size_t(bb.size()), fb.get());
        if (na != nb || std::memcmp(ba.constData(), bb.constData(), na) != 0)
            return false;
        if (na < std::size_t(ba.size()))
            return std::ferror(fa.get()) == 0 && std::ferror(fb.get()) == 0;
    }
}

QByteArray fileHash(const QString &path, bool *ok) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    File f(pf_fopen(wide(path), "rb"));
    *ok = f != nullptr;
    if (!f)
        return QByteArray();
    QByteArray buffer(kSyncBufferSize / 4, '\0');
    std::size_t n;
    while ((n = pf_fread(buffer.data(), 1, std::size_t(buffer.size()), f.get())) > 0)
        hash.addData(buffer.constData(), int(n));
    *ok = std::ferror(f.get()) == 0;
    return hash.result();
}

// Appends one cell of a row to a song's packed block: its storage type, the
// length of its bytes (seven bits a byte, the last byte below 128) and the
// bytes (a number as its decimal text).
void packCell(QByteArray *out, int type, const char *data, int size) {
    char head[8];
    int n = 0;
    head[n++] = char(type);
    unsigned length = unsigned(size);
    while (length >= 0x80) {
        head[n++] = char(0x80 | (length & 0x7f));
        length >>= 7;
    }
    head[n++] = char(length);
    // One growth of the block per cell (a reserved block does not move).
    const int at = out->size();
    out->resize(at + n + size);
    char *to = out->data() + at;
    std::memcpy(to, head, std::size_t(n));
    if (size > 0)
        std::memcpy(to + n, data, std::size_t(size));
}

void packColumn(QByteArray *out, sqlite3_stmt *stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
        char text[24];
        const int n = std::snprintf(text, sizeof text, "%lld",
                                    static_cast<long long>(sqlite3_column_int64(stmt, column)));
        packCell(out, SQLITE_INTEGER, text, n);
        break;
    }
    case SQLITE_FLOAT: {
        const QByteArray text = QByteArray::number(sqlite3_column_double(stmt, column), 'g', 17);
        packCell(out, SQLITE_FLOAT, text.constData(), text.size());
        break;
    }
    case SQLITE_TEXT:
        packCell(out, SQLITE_TEXT,
                 reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                 sqlite3_column_bytes(stmt, column));
        break;
    case SQLITE_BLOB: {
        const int n = sqlite3_column_bytes(stmt, column);
        packCell(out, SQLITE_BLOB, static_cast<const char *>(sqlite3_column_blob(stmt, column)), n);
        break;
    }
    default:
        packCell(out, SQLITE_NULL, nullptr, 0);
    }
}

// The cell that starts at *at in a packed block; *at moves past it. A
// block ending early gives NULL cells.
SyncCell unpackCell(const QByteArray &packed, int *at) {
    SyncCell cell;
    if (*at >= packed.size())
        return cell;
    cell.type = uchar(packed[(*at)++]);
    unsigned length = 0;
    for (int shift = 0; *at < packed.size(); shift += 7) {
        const uchar b = uchar(packed[(*at)++]);
        length |= unsigned(b & 0x7f) << shift;
        if (b < 0x80)
            break;
    }
    const int n = int(std::min<unsigned>(length, unsigned(packed.size() - *at)));
    cell.bytes = packed.mid(*at, n);
    *at += n;
    return cell;
}

QString columnList() {
    QStringList names;
    for (int i = 0; i < kSongDataTable.columnCount; ++i)
        names << QString::fromLatin1(kSongDataTable.columns[i].name);
    return names.join(QStringLiteral(", "));
}

// The two files of a song in the order they are moved into place.
QStringList songPaths(const QString &root, int songNo) {
    return {sync_DataPath(root, songNo), sync_HeaderPath(root, songNo)};
}

// Rows are committed in groups: a commit is flushed to the disk, and one per
// song would cost more than the copy of a small song. The copy records of a
// group stay until its commit, so a kill before it still ends with every
// song whole and its row entered by the next open. A commit also waits for
// the disk to write the data copied before it (ext4 writes the blocks it
// has placed before its journal's commit), which stalls the copies of large
// files: groups of large files are spaced by ten seconds.
constexpr int kGroupSongs = 256;
constexpr qint64 kGroupMs = 10000;

// A target while the run writes to it.
struct TargetRun {
    const SyncDisk *disk = nullptr;
    SyncTargetReport *report = nullptr;
    QSet<int> copy, replace, rowOnly;
    // Replaced songs whose old song went into the trash: their numbers are
    // free, so the copy lays the new song down as onto a free number.
    QSet<int> trashed;
    int done = 0, total = 0;
    bool ended = false; // failed or stopped
    // The records of the copies to this target (see SongCopyLog).
    std::shared_ptr<SongCopyLog> log;
    // The song whose temporaries are being written (0: none).
    int staged = 0;
    // The open transaction of the rows entered since the last commit, and
    // the songs whose records its commit lets go.
    bool inGroup = false;
    QElapsedTimer groupClock;
    QVector<int> pending;
};

QString engineText(sqlite3 *db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Commits the open group of rows and removes its songs' records; counts
// them as done. On failure the rows are rolled back and the records stay
// for the next open. False with *error then.
bool commitGroup(TargetRun &t, QString *error) {
    if (!t.inGroup) {
        // No row waits: every copy the log names was dropped.
        t.log->end();
        return true;
    }
    t.inGroup = false;
    QString why;
    if (!songchange_CommitCopyRows(*t.log, t.disk->db, &why)) {
        *error = QStringLiteral("the rows could not be committed: %1").arg(why);
        t.pending.clear();
        return false;
    }
    for (int n : t.pending) {
        if (t.replace.contains(n))
            ++t.report->replaced;
        else
            ++t.report->added;
    }
    t.pending.clear();
    return true;
}

void failTarget(TargetRun &t, const QString &why);

// Commits the open groups of several targets at once, each in a thread of
// its own (the first in the calling thread): a commit waits for its disk to
// flush, and the disks flush side by side rather than one after another. A
// target whose commit fails fails.
void commitGroups(const QVector<TargetRun *> &due) {
    if (due.isEmpty())
        return;
    std::vector<char> ok(std::size_t(due.size()), 0);
    std::vector<QString> errors(std::size_t(due.size()));
    std::vector<std::thread> threads;
    for (int k = 1; k < due.size(); ++k)
        threads.emplace_back([&, k] {
            ok[std::size_t(k)] = commitGroup(*due[k], &errors[std::size_t(k)]);
            db_ReleaseThreadState();
        });
    ok[0] = commitGroup(*due[0], &errors[0]);
    for (std::thread &thread : threads)
        thread.join();
    for (int k = 0; k < due.size(); ++k)
        if (!ok[std::size_t(k)])
            failTarget(*due[k], errors[std::size_t(k)]);
}

void endTarget(TargetRun &t, SyncTargetReport::Status status, const QString &why) {
    if (t.staged)
        songchange_DropCopy(*t.log, t.staged);
    t.staged = 0;
    QString error;
    const bool committed = commitGroup(t, &error);
    t.ended = true;
    t.report->status = status;
    t.report->failure = why;
    if (!committed && status != SyncTargetReport::Failed) {
        t.report->status = SyncTargetReport::Failed;
        t.report->failure = error;
    }
}

void failTarget(TargetRun &t, const QString &why) {
    endTarget(t, SyncTargetReport::Failed, why);
}

QString systemText() {
    return QString::fromStdString(pf_lastErrorText());
}

enum class KernelCopy { Done, Unsupported, Failed, Stopped };

// One source file to one target in the kernel (no copy through this
// process, as cp does it): copy_file_range, or sendfile where the file
// systems differ, in chunks between which a stop is asked. The source is
// read at offsets of its own, never moving the descriptor's position, so
// several targets can copy from one descriptor at once. Unsupported when the
// kernel can do neither for these files (nothing written then); Failed with
// *error set.
KernelCopy copyInKernel(int from, int to, const std::function<bool()> &stop, int *error) {
#ifdef __linux__
    constexpr std::size_t kChunk = 8 << 20;
    loff_t offset = 0;
    bool any = false, viaSendfile = false;
    for (;;) {
        if (stop())
            return KernelCopy::Stopped;
        ssize_t n;
        if (!viaSendfile) {
            n = ::copy_file_range(from, &offset, to, nullptr, kChunk, 0);
            if (n < 0 && !any &&
                (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
                 errno == EBADF)) {
                viaSendfile = true;
                continue;
            }
        } else {
            off_t at = off_t(offset);
            n = ::sendfile(to, from, &at, kChunk);
            if (n > 0)
                offset = loff_t(at);
            if (n < 0 && !any && (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                return KernelCopy::Unsupported;
        }
        if (n == 0)
            return KernelCopy::Done;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return KernelCopy::Failed;
        }
        any = true;
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    Q_UNUSED(stop);
    Q_UNUSED(error);
    return KernelCopy::Unsupported;
#endif
}

// Writes the chunks of one file to several open files at once: a thread per
// file writes each chunk the reader posts, through two buffers, so that the
// reader fills one while the writers empty the other. A file of one chunk
// is written in the calling thread (a thread would cost more than it
// saves). A file whose write fails is written no more; its error is kept
// for the caller.
class ChunkWriters {
public:
    ChunkWriters(std::vector<std::FILE *> files, QByteArray &buffer, bool threaded)
        : files_(std::move(files)), written_(files_.size(), 0), errors_(files_.size()) {
        const std::size_t half = std::size_t(buffer.size()) / 2;
        buffers_[0] = buffer.data();
        buffers_[1] = buffer.data() + half;
        size_ = half;
        if (threaded)
            for (std::size_t k = 0; k < files_.size(); ++k)
                threads_.emplace_back([this, k] { write(k); });
    }
    ~ChunkWriters() { finish(); }
    ChunkWriters(const ChunkWriters &) = delete;
    ChunkWriters &operator=(const ChunkWriters &) = delete;

    std::size_t bufferSize() const { return size_; }

    // The buffer of the next chunk, once every writer is done with the
    // chunk it held before.
    char *freeBuffer() {
        std::unique_lock<std::mutex> guard(lock_);
        done_.wait(guard, [&] {
            for (long w : written_)
                if (w + 1 < posted_)
                    return false;
            return true;
        });
        return buffers_[posted_ % 2];
    }

    // The chunk just read into freeBuffer(), n bytes, to every file.
    void post(std::size_t n) {
        if (threads_.empty()) {
            for (std::size_t k = 0; k < files_.size(); ++k) {
                if (files_[k] && errors_[k].empty() &&
                    pf_fwrite(buffers_[posted_ % 2], 1, n, files_[k]) != n)
                    errors_[k] = pf_lastErrorText();
                ++written_[k];
            }
            ++posted_;
            return;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            sizes_[posted_ % 2] = n;
            ++posted_;
        }
        ready_.notify_all();
    }

    // Waits until every posted chunk is written, and ends the threads.
    void finish() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ending_ = true;
        }
        ready_.notify_all();
        for (std::thread &thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    bool failed(int k) const { return !errors_[std::size_t(k)].empty(); }
    const std::string &failure(int k) const { return errors_[std::size_t(k)]; }

private:
    void write(std::size_t k) {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            ready_.wait(guard, [&] { return written_[k] < posted_ || ending_; });
            if (written_[k] >= posted_)
                return; // ending, everything written
            const long chunk = written_[k];
            const char *data = buffers_[chunk % 2];
            const std::size_t n = sizes_[chunk % 2];
            guard.unlock();
            if (files_[k] && errors_[k].empty() && pf_fwrite(data, 1, n, files_[k]) != n)
                errors_[k] = pf_lastErrorText();
            guard.lock();
            ++written_[k];
            done_.notify_all();
        }
    }

    std::vector<std::FILE *> files_;
    char *buffers_[2] = {nullptr, nullptr};
    std::size_t size_ = 0;
    std::size_t sizes_[2] = {0, 0};
    long posted_ = 0;
    std::vector<long> written_;
    std::vector<std::string> errors_; // written by file k's thread only
    bool ending_ = false;
    std::mutex lock_;
    std::condition_variable ready_, done_;
    std::vector<std::thread> threads_;
};

// Copies one file of the source to the temporaries of every target in
// `writers` (each file's final path beside it). Reads the source once. A
// target whose temporary cannot be written fails as a whole.
void copyFile(const QString &sourcePath, QVector<TargetRun *> &writers, const QStringList &finals,
              bool verify, QByteArray &buffer, const std::function<bool()> &stop, bool *stopped,
              QString *sourceError) {
    File in(pf_fopen(wide(sourcePath), "rb"));
    if (!in) {
        *sourceError = QStringLiteral("%1 cannot be read: %2").arg(sourcePath, systemText());
        return;
    }
    std::vector<File> outs(std::size_t(writers.size()));
    QStringList temps;
    for (int i = 0; i < writers.size(); ++i) {
        const QString temp = finals[i] + QLatin1String(kCopyTempSuffix);
        temps << temp;
        // The song's folder is made only when it is missing.
        outs[std::size_t(i)].reset(pf_fopen(wide(temp), "wb"));
        if (!outs[std::size_t(i)] && errno == ENOENT) {
            file_MakeDirs(temp.left(temp.lastIndexOf(QLatin1Char('/'))).toUtf8().constData());
            outs[std::size_t(i)].reset(pf_fopen(wide(temp), "wb"));
        }
        if (!outs[std::size_t(i)])
            failTarget(*writers[i],
                       QStringLiteral("%1 cannot be created: %2").arg(temp, systemText()));
    }
    // Threads pay off once the file is longer than a chunk, or than a small
    // one when several targets are written at once.
    bool large = true;
#ifdef __linux__
    struct stat info;
    const std::uint64_t worth = writers.size() > 1 ? 256 << 10 : std::uint64_t(buffer.size() / 2);
    large = ::fstat(::fileno(in.get()), &info) != 0 || std::uint64_t(info.st_size) > worth;
#endif
    // One target: the kernel copies where it can (not with verify, which
    // reads the bytes to sum them). Several: the source is read once into
    // the buffers and the targets write from them side by side (a kernel
    // copy per target, each in a thread, measured no faster, and would ask
    // the source's disk once per target).
    std::vector<char> throughBuffers(outs.size(), 1);
    if (!verify && writers.size() == 1 && outs[0]) {
        int error = 0;
        const KernelCopy copied = copyInKernel(
            ::fileno(in.get()), ::fileno(outs[0].get()), [&] { return stop && stop(); }, &error);
        throughBuffers[0] = copied == KernelCopy::Unsupported;
        if (copied == KernelCopy::Stopped) {
            *stopped = true;
            return;
        }
        if (copied == KernelCopy::Failed) {
            outs[0].reset();
            failTarget(*writers[0],
                       QStringLiteral("%1 cannot be written: %2")
                           .arg(temps[0], QString::fromLocal8Bit(std::strerror(error))));
            return;
        }
        if (copied == KernelCopy::Done) {
            if (pf_fclose(outs[0].release()) != 0 || !keepTime(in.get(), temps[0]))
                failTarget(*writers[0],
                           QStringLiteral("%1 cannot be written: %2").arg(temps[0], systemText()));
            return;
        }
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The targets' writes of a chunk run side by side (the disks are
    // written at once, not one after another), while the next chunk is read
    // into the other buffer. Errors are told to the run after the file.
    std::vector<std::FILE *> files;
    for (std::size_t k = 0; k < outs.size(); ++k)
        files.push_back(outs[k] && throughBuffers[k] && !writers[int(k)]->ended ? outs[k].get()
                                                                                : nullptr);
    ChunkWriters chunks(files, buffer, large);
    for (;;) {
        char *into = chunks.freeBuffer();
        const std::size_t n = pf_fread(into, 1, chunks.bufferSize(), in.get());
        if (n == 0)
            break;
        // A stop inside a long file ends the copy here; the caller removes
        // the temporaries once they are closed.
        if (stop && stop()) {
            *stopped = true;
            chunks.finish();
            return;
        }
        if (verify)
            hash.addData(into, int(n));
        chunks.post(n);
    }
    chunks.finish();
    for (int i = 0; i < writers.size(); ++i)
        if (chunks.failed(i) && outs[std::size_t(i)]) {
            const QString why = QStringLiteral("%1 cannot be written: %2")
                                    .arg(temps[i], QString::fromStdString(chunks.failure(i)));
            outs[std::size_t(i)].reset();
            failTarget(*writers[i], why);
        }
    if (std::ferror(in.get())) {
        *sourceError = QStringLiteral("%1 cannot be read: %2").arg(sourcePath, systemText());
        return;
    }
    const QByteArray sum = hash.result();
    for (int i = 0; i < writers.size(); ++i) {
        File &out = outs[std::size_t(i)];
        if (!out || writers[i]->ended)
            continue;
        if (pf_fclose(out.release()) != 0 || !keepTime(in.get(), temps[i])) {
            failTarget(*writers[i],
                       QStringLiteral("%1 cannot be written: %2").arg(temps[i], systemText()));
            continue;
        }
        bool ok = true;
        if (verify && fileHash(temps[i], &ok) != sum)
            failTarget(*writers[i], QStringLiteral("%1 reads back other bytes than %2 holds")
                                        .arg(temps[i], sourcePath));
    }
}

SongCopyAsIs copyOf(const SyncSong &song, bool hasData, bool hasHeader) {
    SongCopyAsIs copy;
    copy.songNo = song.songNo;
    copy.hasData = hasData;
    copy.hasHeader = hasHeader;
    copy.row = song.row();
    copy.hasExtension = song.hasExtension;
    copy.extension = song.extension();
    return copy;
}

// The target's own count, and the run's over every target (by time).
void reportProgress(const SyncHooks &hooks, RunPacer &pacer, const QVector<TargetRun> &runs,
                    int index) {
    if (hooks.targetProgress)
        hooks.targetProgress(index, runs[index].done, runs[index].total);
    std::int64_t done = 0;
    for (const TargetRun &t : runs)
        done += t.done;
    pacer.step(done);
}

} // namespace

QString sync_HeaderPath(const QString &root, int songNo) {
    return songchange_FilesOf(root, songNo, kSongTypeVideo).value(1);
}

QString sync_DataPath(const QString &root, int songNo) {
    return songchange_FilesOf(root, songNo, kSongTypeVideo).value(0);
}

QVector<SyncCell> SyncSong::row() const {
    QVector<SyncCell> cells;
    cells.reserve(kSongDataTable.columnCount);
    int at = 0;
    for (int i = 0; i < kSongDataTable.columnCount; ++i)
        cells.push_back(unpackCell(packed, &at));
    return cells;
}

SyncCell SyncSong::extension() const {
    if (!hasExtension)
        return SyncCell();
    int at = 0;
    for (int i = 0; i < kSongDataTable.columnCount; ++i)
        unpackCell(packed, &at);
    return unpackCell(packed, &at);
}

QString SyncPlan::line() const {
    return QStringLiteral("%1 added, %2 replaced, %3 kept, %4 deleted, %5 same")
        .arg(added.size())
        .arg(replaced.size())
        .arg(kept.size())
        .arg(deleted.size())
        .arg(same.size());
}

namespace {

// One song of a book as it is read: its number, type, whether it has an
// extension row, and its packed block (a buffer reused for the next song).
using TakeSong =
    std::function<void(int songNo, int songType, bool hasExtension, const QByteArray &packed)>;

// The page cache of a connection held small while a book is read through
// once (a scan would fill the whole cache with pages read once), set back
// after.
class SmallCache {
public:
    explicit SmallCache(sqlite3 *db) : db_(db) {
        DbStatement read(db, "PRAGMA cache_size");
        if (read.prepared() && read.next() == DbStep::Row) {
            size_ = sqlite3_column_int64(read.get(), 0);
            known_ = sqlite3_exec(db, "PRAGMA cache_size = -1024", nullptr, nullptr, nullptr) ==
                     SQLITE_OK;
        }
    }
    ~SmallCache() {
        if (known_)
            sqlite3_exec(db_,
                         QStringLiteral("PRAGMA cache_size = %1").arg(size_).toUtf8().constData(),
                         nullptr, nullptr, nullptr);
    }
    SmallCache(const SmallCache &) = delete;
    SmallCache &operator=(const SmallCache &) = delete;

private:
    sqlite3 *db_;
    sqlite3_int64 size_ = 0;
    bool known_ = false;
};

bool readBook(sqlite3 *db, const TakeSong &take, QString *error, QVector<qint64> *outside) {
    if (outside)
        outside->clear();
    SmallCache cache(db);
    // Each extension as its packed cell in one block, found by number for
    // its song's block below (a number with several rows: the last read).
    QByteArray extensionCells;
    std::vector<std::pair<int, int>> extensions; // (number, offset of its cell)
    DbStatement ext(db, "SELECT songNo, Extension FROM ORV_Extension");
    if (!ext.prepared()) {
        *error = QStringLiteral("the extension rows cannot be read: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(db)));
        return false;
    }
    DbStep step;
    while ((step = ext.next()) == DbStep::Row) {
        const sqlite3_int64 songNo = sqlite3_column_int64(ext.get(), 0);
        if (!songno_Valid(songNo))
            continue;
        extensions.emplace_back(int(songNo), extensionCells.size());
        packColumn(&extensionCells, ext.get(), 1);
    }
    std::stable_sort(extensions.begin(), extensions.end(),
                     [](const std::pair<int, int> &x, const std::pair<int, int> &y) {
                         return x.first < y.first;
                     });
    DbStatement rows(
        db, QStringLiteral("SELECT %1 FROM ORV_SongData ORDER BY songNo").arg(columnList()));
    if (step == DbStep::Error || !rows.prepared()) {
        *error = QStringLiteral("the song book cannot be read: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(db)));
        return false;
    }
    // The connection's lock held over the whole read: each call below would
    // otherwise take and leave it once per cell. Nothing else uses this
    // connection while its book is read through.
    struct HeldLock {
        sqlite3_mutex *mutex;
        explicit HeldLock(sqlite3 *db) : mutex(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex); }
        ~HeldLock() { sqlite3_mutex_leave(mutex); }
    } held(db);
    int typeColumn = -1;
    for (int i = 0; i < kSongDataTable.columnCount; ++i)
        if (std::strcmp(kSongDataTable.columns[i].name, "SongType") == 0)
            typeColumn = i;
    QByteArray packed;
    packed.reserve(1024); // kept through resize(0): one block for every song
    while ((step = rows.next()) == DbStep::Row) {
        // The number is read whole: a value past the range of int must not
        // wrap into a valid one.
        const sqlite3_int64 songNo = sqlite3_column_int64(rows.get(), 0);
        if (!songno_Valid(songNo)) {
            if (outside)
                outside->push_back(songNo);
            continue;
        }
        packed.resize(0);
        for (int i = 0; i < kSongDataTable.columnCount; ++i)
            packColumn(&packed, rows.get(), i);
        int songType = 0;
        if (typeColumn >= 0) {
            const int bytes = sqlite3_column_bytes(rows.get(), typeColumn);
            const char *text =
                reinterpret_cast<const char *>(sqlite3_column_text(rows.get(), typeColumn));
            songType =
                QByteArray::fromRawData(text ? text : "", text ? bytes : 0).trimmed().toInt();
        }
        auto found =
            std::upper_bound(extensions.begin(), extensions.end(), int(songNo),
                             [](int n, const std::pair<int, int> &e) { return n < e.first; });
        const bool hasExtension = found != extensions.begin() && (found - 1)->first == songNo;
        if (hasExtension) {
            int at = (found - 1)->second;
            const SyncCell cell = unpackCell(extensionCells, &at);
            packCell(&packed, cell.type, cell.bytes.constData(), cell.bytes.size());
        }
        take(int(songNo), songType, hasExtension, packed);
    }
    if (step == DbStep::Error) {
        *error = QStringLiteral("the song book cannot be read: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(db)));
        return false;
    }
    return true;
}

} // namespace

bool sync_ReadBook(sqlite3 *db, QVector<SyncSong> *songs, QString *error,
                   QVector<qint64> *outside) {
    songs->clear();
    return readBook(
        db,
        [songs](int songNo, int songType, bool hasExtension, const QByteArray &packed) {
            SyncSong song;
            song.songNo = songNo;
            song.songType = songType;
            song.hasExtension = hasExtension;
            // A block of its own size: the buffer it was packed in is reused.
            song.packed = QByteArray(packed.constData(), packed.size());
            songs->push_back(std::move(song));
        },
        error, outside);
}

namespace {

// What the files of one song on one target are, against the source's.
struct FileFacts {
    bool targetHasFiles = false;
    bool filesSame = true;
    std::int64_t targetBytes = 0; // of the target's files whose sizes are known
};

// What a plan knows of one file of a song.
struct FileSeen {
    enum Kind : char {
        Missing, // no file of that name under any letter case
        Listed,  // a regular file under its exact name: size and time known
        Unsure,  // anything else: read the way a single file is read
    } kind = Missing;
    std::int64_t size = 0, seconds = 0, nanoseconds = 0;
};

// A song folder's names as a listing folded for letter case (ASCII names
// lowered; others folded as Windows would compare them).
QByteArray foldName(const char *name, std::size_t length) {
    QByteArray folded(name, int(length));
    for (char &c : folded) {
        if (uchar(c) >= 0x80)
            return QString::fromUtf8(name, int(length)).toCaseFolded().toUtf8();
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return folded;
}

// The files of song folders as one listing of each folder shows them: a
// plan learns whether each file of a song is there, and the size and time
// of each one that is, from one listing per folder and one status call per
// file found, never from an open of a file that is not there. The songs of
// a folder are asked in a row (a book's songs in number order are), so one
// listing is held at a time.
class FolderListing {
public:
    FolderListing() = default;
    ~FolderListing() { close(); }
    FolderListing(const FolderListing &) = delete;
    FolderListing &operator=(const FolderListing &) = delete;

    FileSeen look(const QString &path) {
        FileSeen seen;
#ifdef __linux__
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            seen.kind = FileSeen::Unsure;
            return seen;
        }
        const QStringRef folder = path.leftRef(slash);
        if (!listed_ || folder != folder_)
            list(folder.toString());
        if (state_ == Absent)
            return seen;
        if (state_ == Unknown) {
            seen.kind = FileSeen::Unsure;
            return seen;
        }
        const QByteArray name = path.midRef(slash + 1).toUtf8();
        const auto found = names_.constFind(foldName(name.constData(), std::size_t(name.size())));
        if (found == names_.constEnd())
            return seen;
        seen.kind = FileSeen::Unsure;
        struct stat info;
        // One name, exactly this one: its status. Other letter cases, several
        // names, or anything but a regular file are left to a full read.
        if (found->count == 1 && found->name == name &&
            ::fstatat(::dirfd(dir_), name.constData(), &info, 0) == 0 && S_ISREG(info.st_mode)) {
            seen.kind = FileSeen::Listed;
            seen.size = std::int64_t(info.st_size);
            seen.seconds = std::int64_t(info.st_mtim.tv_sec);
            seen.nanoseconds = std::int64_t(info.st_mtim.tv_nsec);
        }
#else
        (void)path;
        seen.kind = FileSeen::Unsure;
#endif
        return seen;
    }

private:
#ifdef __linux__
    void close() {
        if (dir_)
            ::closedir(dir_);
        dir_ = nullptr;
    }

    void list(const QString &folder) {
        close();
        names_.clear();
        folder_ = folder;
        listed_ = true;
        const std::string native = pf_toNative(wide(folder));
        dir_ = ::opendir(native.c_str());
        if (!dir_) {
            // A folder that is not there holds no file; one that cannot be
            // listed is left to the reads of its files.
            state_ = errno == ENOENT || errno == ENOTDIR ? Absent : Unknown;
            return;
        }
        state_ = Listed;
        errno = 0;
        while (const dirent *entry = ::readdir(dir_)) {
            const std::size_t length = std::strlen(entry->d_name);
            Name &n = names_[foldName(entry->d_name, length)];
            if (n.count++ == 0)
                n.name = QByteArray(entry->d_name, int(length));
        }
        if (errno != 0)
            state_ = Unknown;
    }

    struct Name {
        QByteArray name; // the first name of this fold
        int count = 0;   // names of this fold
    };
    enum State { Absent, Listed, Unknown } state_ = Absent;
    bool listed_ = false;
    QString folder_;
    DIR *dir_ = nullptr;
    QHash<QByteArray, Name> names_;
#else
    void close() {}
#endif
};

QString rootWithSlash(const QString &root) {
    return root.isEmpty() || root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'))
               ? root
               : root + QLatin1Char('/');
}

enum class Quick { Same, Differ, Unsettled };

// A file of the source against the same file of a target, from what the
// listings show.
Quick quickLook(const FileSeen &a, const FileSeen &b, bool verify) {
    if (a.kind == FileSeen::Missing || b.kind == FileSeen::Missing)
        return a.kind == b.kind ? Quick::Same : Quick::Differ;
    if (a.kind != FileSeen::Listed || b.kind != FileSeen::Listed)
        return Quick::Unsettled;
    if (a.size != b.size || std::llabs(a.seconds - b.seconds) >= kSameTimeWindow)
        return Quick::Differ;
    if (!verify && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds)
        return Quick::Same;
    return Quick::Unsettled;
}

// A row of a target's book as the plan needs it: whether it equals the
// source's row of the same number (and extension row), and its song type
// for a deletion. A target's book is judged as it is read, so no more than
// this is held of it.
struct TargetRow {
    int songNo = 0;
    int songType = 0;
    bool same = false;
};

// The books of the targets, each read in a thread of its own from the
// moment this is made: opening a book derives its key, which takes a while
// that the read of the source's book fills; the rows are read once the
// source's songs are there (setSource), each judged against the source's
// row of its number. A target without a book has an empty one.
class TargetBooks {
public:
    explicit TargetBooks(const QVector<const SyncDisk *> &targets)
        : rows_(targets.size()), outside_(targets.size()), errors_(targets.size()),
          read_(std::size_t(targets.size()), 1) {
        for (int t = 0; t < targets.size(); ++t)
            if (targets[t]->db)
                threads_.emplace_back([this, t, db = targets[t]->db] {
                    readTarget(t, db);
                    db_ReleaseThreadState();
                });
    }
    ~TargetBooks() {
        setSource(nullptr);
        wait();
    }
    TargetBooks(const TargetBooks &) = delete;
    TargetBooks &operator=(const TargetBooks &) = delete;

    // The source's songs, which outlive the reads (nullptr: no source, the
    // reads end unread). Only the first call counts.
    void setSource(const QVector<SyncSong> *songs) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (given_)
                return;
            given_ = true;
            source_ = songs;
            if (songs && !std::is_sorted(songs->begin(), songs->end(), byNumber)) {
                order_.resize(std::size_t(songs->size()));
                for (int k = 0; k < songs->size(); ++k)
                    order_[std::size_t(k)] = k;
                std::stable_sort(order_.begin(), order_.end(), [songs](int x, int y) {
                    return (*songs)[x].songNo < (*songs)[y].songNo;
                });
            }
        }
        sourceGiven_.notify_all();
    }

    void wait() {
        for (std::thread &thread : threads_)
            if (thread.joinable())
                thread.join();
    }
    // After wait(): the rows in number order.
    bool read(int t) const { return read_[std::size_t(t)]; }
    const std::vector<TargetRow> &rows(int t) const { return rows_[t]; }
    const QVector<qint64> &outside(int t) const { return outside_[t]; }
    const QString &error(int t) const { return errors_[t]; }
    // Whether the source has a song of this number.
    bool sourceHas(int songNo) const { return source_ && sourceSong(songNo); }

private:
    static bool byNumber(const SyncSong &a, const SyncSong &b) { return a.songNo < b.songNo; }

    // The source's song of a number, or null.
    const SyncSong *sourceSong(int songNo) const {
        const QVector<SyncSong> &songs = *source_;
        if (order_.empty()) {
            SyncSong key;
            key.songNo = songNo;
            const auto at = std::lower_bound(songs.begin(), songs.end(), key, byNumber);
            return at != songs.end() && at->songNo == songNo ? &*at : nullptr;
        }
        const auto at = std::lower_bound(order_.begin(), order_.end(), songNo,
                                         [&](int k, int n) { return songs[k].songNo < n; });
        return at != order_.end() && songs[*at].songNo == songNo ? &songs[*at] : nullptr;
    }

    void readTarget(int t, sqlite3 *db) {
        // The key is derived at the book's first read: here, while the
        // source's book is still being read.
        DbStatement(db, "SELECT count(*) FROM sqlite_master").next();
        {
            std::unique_lock<std::mutex> guard(lock_);
            sourceGiven_.wait(guard, [&] { return given_; });
        }
        if (!source_) {
            read_[std::size_t(t)] = false;
            errors_[t] = QStringLiteral("the source's book could not be read");
            return;
        }
        std::vector<TargetRow> &rows = rows_[t];
        read_[std::size_t(t)] = readBook(
            db,
            [&](int songNo, int songType, bool hasExtension, const QByteArray &packed) {
                const SyncSong *song = sourceSong(songNo);
                rows.push_back(
                    {songNo, songType,
                     song && song->hasExtension == hasExtension && song->packed == packed});
            },
            &errors_[t], &outside_[t]);
        std::sort(rows.begin(), rows.end(),
                  [](const TargetRow &a, const TargetRow &b) { return a.songNo < b.songNo; });
    }

    QVector<std::vector<TargetRow>> rows_;
    QVector<QVector<qint64>> outside_;
    QVector<QString> errors_;
    std::vector<char> read_;
    std::mutex lock_;
    std::condition_variable sourceGiven_;
    bool given_ = false;
    const QVector<SyncSong> *source_ = nullptr;
    std::vector<int> order_;
    std::vector<std::thread> threads_;
};

// The plans of several targets in one pass over the source's songs: the
// files of each song are read once on the source and once on each target
// (batches of songs, with many requests in flight) while the targets' books
// are still being read, then the songs are judged in order. ok[i] false
// with errors[i] where target i has no plan.
void planTargets(const SyncDisk &source, const QVector<SyncSong> &givenSongs,
                 const QVector<const SyncDisk *> &targets, TargetBooks &books,
                 const SyncOptions &options, QVector<SyncPlan> *plans, QVector<bool> *ok,
                 QStringList *errors) {
    const int count = targets.size();
    plans->fill(SyncPlan(), count);
    ok->fill(true, count);
    errors->clear();
    for (int t = 0; t < count; ++t)
        errors->append(QString());

    // A song numbered outside 1..999999 names no files: it is left out here
    // (each of its paths below is built from the number) and reported.
    QVector<SyncSong> validSongs;
    QVector<qint64> outsideAtSource;
    for (const SyncSong &song : givenSongs)
        if (!songno_Valid(song.songNo))
            outsideAtSource.push_back(song.songNo);
    if (!outsideAtSource.isEmpty())
        for (const SyncSong &song : givenSongs)
            if (songno_Valid(song.songNo))
                validSongs.push_back(song);
    const QVector<SyncSong> &sourceSongs = outsideAtSource.isEmpty() ? givenSongs : validSongs;
    books.setSource(&sourceSongs);
    for (SyncPlan &plan : *plans)
        plan.outsideAtSource = outsideAtSource;

    // The files, from one listing of each song folder on the source and on
    // each target. Two files of the same size and the very same time (a copy
    // keeps its source's, to the nanosecond where the file system keeps
    // them) are the same without a read. A pair the listings cannot settle
    // (times apart by less than FAT keeps them, a name in another letter
    // case, anything but a regular file, --verify) is read whole after the
    // pass, as looksSame and sameContent judge it.
    QVector<int> sourceFiles(sourceSongs.size());
    std::vector<std::int64_t> sourceBytes(std::size_t(sourceSongs.size()), 0);
    QVector<FileFacts> facts(sourceSongs.size() * count);
    QString sourceError;
    const QString sourceRoot = rootWithSlash(source.root);
    QStringList targetRoots;
    for (const SyncDisk *target : targets)
        targetRoots << rootWithSlash(target->root);
    // Each side (the source, each target) is looked at by a thread of its
    // own, a block of songs at a time, and the block is judged once every
    // side has seen it: the listings and status calls of the sides run side
    // by side. A side's listings are used by its own thread only.
    const int sides = count + 1;
    std::unique_ptr<FolderListing[]> listings(new FolderListing[std::size_t(2 * sides)]);
    constexpr int kBlock = 2048;
    std::vector<FileSeen> seen(std::size_t(kBlock) * 2 * std::size_t(sides));
    const auto seenAt = [&](int side, int inBlock, int i) -> FileSeen & {
        return seen[(std::size_t(side) * kBlock + std::size_t(inBlock)) * 2 + std::size_t(i)];
    };
    // The two paths of each song of the block below a root, data file first.
    std::vector<QString> rel(std::size_t(2 * kBlock));
    const auto lookSide = [&](int side, int first, int last) {
        const QString &root = side == 0 ? sourceRoot : targetRoots[side - 1];
        for (int k = first; k < last; ++k) {
            for (int i = 0; i < 2; ++i) {
                const QString path = root + rel[std::size_t(2 * (k - first) + i)];
                FileSeen &s = seenAt(side, k - first, i);
                s = listings[std::size_t(2 * side + i)].look(path);
                if (s.kind != FileSeen::Unsure)
                    continue;
                if (side > 0) {
                    if (!pf_existsAnyCase(wide(path)))
                        s.kind = FileSeen::Missing;
                    continue;
                }
                const HeaderRead r = headers_ReadOne(path, kHeaderBytes);
                if (r.exists && !r.readable) {
                    sourceError = QStringLiteral("%1 cannot be read").arg(path);
                    return;
                }
                if (!r.exists)
                    s.kind = FileSeen::Missing;
                s.size = r.size;
            }
        }
    };
    QVector<QPair<int, int>> unsettled; // (song, target)
    for (int first = 0; first < sourceSongs.size() && sourceError.isEmpty(); first += kBlock) {
        const int last = std::min(first + kBlock, int(sourceSongs.size()));
        for (int k = first; k < last; ++k) {
            rel[std::size_t(2 * (k - first))] = songpath_DataRel(sourceSongs[k].songNo);
            rel[std::size_t(2 * (k - first) + 1)] = songpath_HeaderRel(sourceSongs[k].songNo);
        }
        {
            std::vector<std::thread> threads;
            for (int side = 1; side < sides; ++side)
                threads.emplace_back(lookSide, side, first, last);
            lookSide(0, first, last);
            for (std::thread &thread : threads)
                thread.join();
        }
        for (int k = first; k < last && sourceError.isEmpty(); ++k) {
            const FileSeen *a = &seenAt(0, k - first, 0);
            for (int i = 0; i < 2; ++i) {
                if (a[i].kind != FileSeen::Missing)
                    sourceFiles[k] |= i == 0 ? kSyncHasData : kSyncHasHeader;
                sourceBytes[std::size_t(k)] += a[i].size;
            }
            for (int t = 0; t < count && sourceFiles[k]; ++t) {
                FileFacts &f = facts[k * count + t];
                const FileSeen *b = &seenAt(t + 1, k - first, 0);
                bool settled = true;
                for (int i = 0; i < 2; ++i) {
                    f.targetHasFiles = f.targetHasFiles || b[i].kind != FileSeen::Missing;
                    f.targetBytes += b[i].size;
                    switch (quickLook(a[i], b[i], options.verify)) {
                    case Quick::Same:
                        break;
                    case Quick::Differ:
                        f.filesSame = false;
                        break;
                    case Quick::Unsettled:
                        settled = false;
                        break;
                    }
                }
                if (f.filesSame && !settled)
                    unsettled.push_back({k, t});
            }
        }
    }
    constexpr int kBatch = 256;
    QVector<QString> paths;
    for (int first = 0; first < unsettled.size() && sourceError.isEmpty(); first += kBatch) {
        const int last = std::min(first + kBatch, int(unsettled.size()));
        paths.clear();
        for (int u = first; u < last; ++u) {
            const QStringList rel = songchange_FilesOf(
                QString(), sourceSongs[unsettled[u].first].songNo, kSongTypeVideo);
            for (int i = 0; i < 2; ++i)
                paths << sourceRoot + rel[i];
            for (int i = 0; i < 2; ++i)
                paths << targetRoots[unsettled[u].second] + rel[i];
        }
        const QVector<HeaderRead> heads = headers_Read(paths, kHeaderBytes);
        for (int u = first; u < last && sourceError.isEmpty(); ++u) {
            const int at = (u - first) * 4;
            FileFacts &f = facts[unsettled[u].first * count + unsettled[u].second];
            for (int i = 0; i < 2 && f.filesSame; ++i) {
                const HeaderRead &a = heads[at + i];
                const HeaderRead &b = heads[at + 2 + i];
                if (a.exists && !a.readable) {
                    sourceError = QStringLiteral("%1 cannot be read").arg(paths[at + i]);
                    break;
                }
                if (!looksSame(a, b) ||
                    (options.verify && a.exists && !sameContent(paths[at + i], paths[at + 2 + i])))
                    f.filesSame = false;
            }
        }
    }
    books.wait();
    for (int t = 0; t < count; ++t) {
        if (!books.read(t)) {
            (*ok)[t] = false;
            (*errors)[t] = books.error(t);
        } else if (!sourceError.isEmpty()) {
            // The source cannot be read: no target has a plan.
            (*ok)[t] = false;
            (*errors)[t] = sourceError;
        }
    }
    if (!sourceError.isEmpty())
        return;

    // The rows, and the judgement.
    for (int t = 0; t < count; ++t) {
        if (!(*ok)[t])
            continue;
        SyncPlan *plan = &(*plans)[t];
        plan->outsideAtTarget = books.outside(t);
        const std::vector<TargetRow> &targetRows = books.rows(t);
        const auto rowOf = [&](int songNo) -> const TargetRow * {
            const auto at =
                std::lower_bound(targetRows.begin(), targetRows.end(), songNo,
                                 [](const TargetRow &row, int n) { return row.songNo < n; });
            return at != targetRows.end() && at->songNo == songNo ? &*at : nullptr;
        };
        for (int k = 0; k < sourceSongs.size(); ++k) {
            const SyncSong &song = sourceSongs[k];
            if (!sourceFiles[k]) {
                plan->missingAtSource.push_back(song.songNo);
                continue;
            }
            const FileFacts &f = facts[k * count + t];
            const TargetRow *row = rowOf(song.songNo);
            const std::int64_t bytes = sourceBytes[std::size_t(k)];
            if (!row && !f.targetHasFiles) {
                plan->added.push_back(song.songNo);
                plan->sourceFiles.insert(song.songNo, sourceFiles[k]);
                plan->copyBytes += bytes;
                plan->largestCopy = std::max<qint64>(plan->largestCopy, bytes);
                continue;
            }
            const bool rowSame = row && row->same;
            if (f.filesSame && rowSame) {
                plan->same.push_back(song.songNo);
            } else if (options.keepExisting) {
                plan->kept.push_back(song.songNo);
            } else {
                plan->replaced.push_back(song.songNo);
                plan->sourceFiles.insert(song.songNo, sourceFiles[k]);
                if (f.filesSame) {
                    plan->rowOnly.push_back(song.songNo);
                } else {
                    plan->copyBytes += bytes;
                    plan->replacedBytes += f.targetBytes;
                    plan->largestCopy = std::max<qint64>(plan->largestCopy, bytes);
                }
            }
        }
        if (options.deleteExtra)
            for (const TargetRow &row : targetRows)
                if (!books.sourceHas(row.songNo)) {
                    plan->deleted.push_back(row.songNo);
                    plan->deletedTypes.push_back(row.songType);
                }
    }
}

} // namespace

bool sync_Plan(const SyncDisk &source, const QVector<SyncSong> &sourceSongs, const SyncDisk &target,
               const SyncOptions &options, SyncPlan *plan, QString *error) {
    QVector<SyncPlan> plans;
    QVector<bool> ok;
    QStringList errors;
    const QVector<const SyncDisk *> targets{&target};
    TargetBooks books(targets);
    planTargets(source, sourceSongs, targets, books, options, &plans, &ok, &errors);
    *plan = plans.value(0);
    if (!ok.value(0))
        *error = errors.value(0);
    return ok.value(0);
}

namespace {

// The free bytes a target needs for its plan's copies: all of their bytes
// (a song they replace moves into the target's trash, which frees nothing),
// the temporaries of the largest song, a snapshot of the book, and a margin
// for the book's growth and the copy log.
qint64 roomNeeded(const SyncDisk &target, const SyncPlan &plan) {
    constexpr qint64 kMargin = 1 << 20;
    qint64 book = 0;
    if (target.db)
        if (const char *path = sqlite3_db_filename(target.db, "main"); path && *path)
            book = QFileInfo(QString::fromUtf8(path)).size();
    return plan.copyBytes + plan.largestCopy + book + kMargin;
}

// What the summary needs of a target beyond its report.
struct TargetTally {
    bool planned = false;
    int done = 0; // planned songs handled
};

QVector<SyncTargetReport> runTargets(const SyncDisk &source, const QVector<SyncDisk> &targets,
                                     const SyncOptions &options, const SyncHooks &hooks,
                                     RunPacer &pacer, QVector<TargetTally> *tally) {
    tally->fill(TargetTally(), targets.size());
    QVector<SyncTargetReport> reports(targets.size());
    QVector<const SyncDisk *> disks;
    for (const SyncDisk &disk : targets)
        disks << &disk;
    TargetBooks books(disks);
    QVector<SyncSong> songs;
    QVector<qint64> outsideAtSource;
    QString error;
    if (!sync_ReadBook(source.db, &songs, &error, &outsideAtSource)) {
        for (SyncTargetReport &r : reports) {
            r.status = SyncTargetReport::Failed;
            r.failure = QStringLiteral("the source: %1").arg(error);
        }
        return reports;
    }
    QVector<TargetRun> runs(targets.size());
    QVector<SyncPlan> plans;
    QVector<bool> planned;
    QStringList planErrors;
    planTargets(source, songs, disks, books, options, &plans, &planned, &planErrors);
    // Each way out of the run leaves its tally.
    struct Tallied {
        const QVector<TargetRun> &runs;
        const QVector<bool> &planned;
        QVector<TargetTally> *out;
        ~Tallied() {
            for (int i = 0; i < runs.size(); ++i)
                (*out)[i] = {planned.value(i), runs[i].done};
        }
    } tallied{runs, planned, tally};
    for (int i = 0; i < targets.size(); ++i) {
        TargetRun &t = runs[i];
        t.disk = &targets[i];
        t.report = &reports[i];
        t.log = std::make_shared<SongCopyLog>(targets[i].root);
        reports[i].plan = plans[i];
        reports[i].plan.outsideAtSource = outsideAtSource;
        if (!planned[i]) {
            failTarget(t, planErrors[i]);
            continue;
        }
        const SyncPlan &plan = reports[i].plan;
        for (int n : plan.added)
            t.copy.insert(n);
        for (int n : plan.replaced) {
            t.copy.insert(n);
            t.replace.insert(n);
        }
        for (int n : plan.rowOnly)
            t.rowOnly.insert(n);
        t.total = plan.toCopy() + plan.deleted.size();
        reportProgress(hooks, pacer, runs, i);
    }
    std::int64_t total = 0;
    for (const TargetRun &t : runs)
        total += t.total;
    pacer.setTotal(total);
    if (options.dryRun)
        return reports;
    // A target short of room lets go of the oldest songs of its own trash
    // before anything is written to it (its book's snapshot included).
    for (int i = 0; i < targets.size(); ++i)
        if (planned[i] && plans[i].toCopy() > 0)
            reports[i].emptied =
                songtrash_MakeRoom(targets[i].root, roomNeeded(targets[i], plans[i]));
    if (hooks.beforeChange)
        for (int i = 0; i < targets.size(); ++i)
            if (planned[i] && (plans[i].toCopy() > 0 || !plans[i].deleted.isEmpty() ||
                               !plans[i].rowOnly.isEmpty()))
                hooks.beforeChange(i);

    // A song the source replaces goes into the target's trash first (files
    // and rows, as a deletion does), so nothing of it is lost; the copy then
    // goes onto the freed number. A kill between leaves the old song whole in
    // the trash and the number free. One that cannot move keeps its number.
    for (int i = 0; i < runs.size(); ++i) {
        TargetRun &t = runs[i];
        for (int k = 0; k < t.report->plan.replaced.size() && !t.ended; ++k) {
            const int n = t.report->plan.replaced[k];
            if (t.rowOnly.contains(n))
                continue;
            pacer.poll();
            const OverwriteTrash old = songchange_TrashForOverwrite(t.disk->db, t.disk->root, n);
            if (old.status == OverwriteTrash::Trashed || old.status == OverwriteTrash::Free) {
                t.trashed.insert(n);
                continue;
            }
            t.copy.remove(n);
            t.report->problems << QStringLiteral(
                                      "song %1: the target's song could not be moved to the trash "
                                      "(%2); not replaced")
                                      .arg(n)
                                      .arg(old.kept.isEmpty()
                                               ? QStringLiteral("its book or record failed")
                                               : old.kept.first().path + QStringLiteral(": ") +
                                                     old.kept.first().reason);
            ++t.done;
            reportProgress(hooks, pacer, runs, i);
        }
    }

    // The operator's stop: what is done so far is committed.
    auto stopped = [&] {
        if (!hooks.stopRequested || !hooks.stopRequested())
            return false;
        for (TargetRun &t : runs)
            if (!t.ended)
                endTarget(t, SyncTargetReport::Stopped, QString());
        return true;
    };
    // The test seam ended a change as a kill would: nothing more is done,
    // nothing cleaned up and nothing committed.
    auto killed = [&] {
        for (TargetRun &t : runs) {
            t.ended = true;
            t.report->status = SyncTargetReport::Stopped;
        }
        return reports;
    };

    QByteArray buffer(kSyncBufferSize, '\0');
    for (const SyncSong &song : songs) {
        QVector<TargetRun *> writers;
        for (TargetRun &t : runs)
            if (!t.ended && t.copy.contains(song.songNo))
                writers.push_back(&t);
        if (writers.isEmpty())
            continue;
        pacer.poll();
        if (stopped())
            break;
        const QStringList from = songPaths(source.root, song.songNo);
        const int files = writers.first()->report->plan.sourceFiles.value(song.songNo);
        const bool hasData = files & kSyncHasData, hasHeader = files & kSyncHasHeader;
        const SongCopyAsIs copy = copyOf(song, hasData, hasHeader);
        // A record on each target first, so that a kill while the files are
        // written leaves nothing the next open does not remove.
        for (TargetRun *t : writers) {
            if (t->rowOnly.contains(song.songNo))
                continue;
            const SongCopyPlacement staged = songchange_StageCopy(*t->log, copy);
            if (staged.status == SongCopyPlacement::Stopped)
                return killed();
            if (staged.status != SongCopyPlacement::Placed)
                failTarget(*t, staged.problem);
            else
                t->staged = song.songNo;
        }
        // Files: each file of the source read once for every target that
        // needs its bytes.
        QString sourceError;
        bool stoppedInFile = false;
        for (int f = 0; f < from.size() && sourceError.isEmpty() && !stoppedInFile; ++f) {
            if (!(f == 0 ? hasData : hasHeader))
                continue;
            QVector<TargetRun *> fileWriters;
            QStringList finals;
            for (TargetRun *t : writers)
                if (!t->ended && !t->rowOnly.contains(song.songNo)) {
                    fileWriters << t;
                    finals << songPaths(t->disk->root, song.songNo)[f];
                }
            if (!fileWriters.isEmpty())
                copyFile(from[f], fileWriters, finals, options.verify, buffer, hooks.stopRequested,
                         &stoppedInFile, &sourceError);
        }
        if (stoppedInFile) {
            for (TargetRun &t : runs)
                if (!t.ended)
                    endTarget(t, SyncTargetReport::Stopped, QString());
            break;
        }
        bool groupDue = false;
        for (TargetRun *t : writers) {
            if (t->ended)
                continue;
            const int index = int(t - runs.data());
            if (!sourceError.isEmpty()) {
                songchange_DropCopy(*t->log, song.songNo);
                t->staged = 0;
                t->report->problems
                    << QStringLiteral("song %1: %2").arg(song.songNo).arg(sourceError);
                ++t->done;
                reportProgress(hooks, pacer, runs, index);
                continue;
            }
            bool placed = true;
            if (!t->rowOnly.contains(song.songNo)) {
                t->staged = 0;
                SongCopyAsIs placing = copy;
                placing.fresh =
                    !t->replace.contains(song.songNo) || t->trashed.contains(song.songNo);
                const SongCopyPlacement moved = songchange_PlaceCopy(*t->log, placing);
                if (moved.status == SongCopyPlacement::Stopped)
                    return killed();
                placed = moved.status == SongCopyPlacement::Placed;
                if (!moved.problem.isEmpty())
                    t->report->problems
                        << QStringLiteral("song %1: %2").arg(song.songNo).arg(moved.problem);
            }
            if (placed) {
                if (!t->inGroup) {
                    if (!songchange_BeginCopyRows(t->disk->db)) {
                        failTarget(*t, QStringLiteral("the row of song %1 failed: %2")
                                           .arg(song.songNo)
                                           .arg(engineText(t->disk->db)));
                        continue;
                    }
                    t->inGroup = true;
                    t->groupClock.start();
                }
                if (!songchange_EnterCopyRow(t->disk->db, copy)) {
                    failTarget(*t, QStringLiteral("the row of song %1 failed: %2")
                                       .arg(song.songNo)
                                       .arg(engineText(t->disk->db)));
                    continue;
                }
                t->pending << song.songNo;
                if (t->pending.size() >= kGroupSongs || t->groupClock.elapsed() >= kGroupMs)
                    groupDue = true;
            }
            ++t->done;
            reportProgress(hooks, pacer, runs, index);
        }
        // A group that is due is committed together with the other
        // targets' open groups: their disks flush at once.
        if (groupDue) {
            QVector<TargetRun *> due;
            for (TargetRun &t : runs)
                if (!t.ended && t.inGroup)
                    due << &t;
            commitGroups(due);
        }
    }
    {
        QVector<TargetRun *> last;
        for (TargetRun &t : runs)
            if (!t.ended)
                last << &t;
        commitGroups(last);
    }

    // Songs the source lacks, deleted as the song list deletes them: record,
    // files (data before header), row.
    for (int i = 0; i < runs.size(); ++i) {
        TargetRun &t = runs[i];
        const SyncPlan &plan = t.report->plan;
        for (int k = 0; k < plan.deleted.size() && !t.ended; ++k) {
            pacer.poll();
            if (stopped())
                break;
            const int n = plan.deleted[k];
            const SongDeletion deletion =
                songchange_DeleteSong(t.disk->db, t.disk->root, n, plan.deletedTypes.value(k));
            switch (deletion.status) {
            case SongDeletion::Deleted:
                ++t.report->deleted;
                break;
            case SongDeletion::FilesKept:
            case SongDeletion::OutOfRange:
                for (const SongFileKept &kept : deletion.kept)
                    t.report->problems << QStringLiteral("Failed to remove song file %1 (%2)")
                                              .arg(kept.path, kept.reason);
                if (deletion.status == SongDeletion::OutOfRange)
                    t.report->problems
                        << QStringLiteral("song %1: its number names no song files; its row stays")
                               .arg(n);
                break;
            case SongDeletion::RowNotDeleted:
            case SongDeletion::NothingDone:
                failTarget(t, QStringLiteral("the row of deleted song %1 could not be removed: %2")
                                  .arg(n)
                                  .arg(engineText(t.disk->db)));
                break;
            }
            ++t.done;
            reportProgress(hooks, pacer, runs, i);
        }
    }
    return reports;
}

} // namespace

SyncResult sync_Run(const SyncDisk &source, const QVector<SyncDisk> &targets,
                    const SyncOptions &options, const SyncHooks &hooks) {
    RunPacer pacer(hooks);
    QVector<TargetTally> tally;
    SyncResult result;
    result.targets = runTargets(source, targets, options, hooks, pacer, &tally);
    RunSummary &summary = result.summary;
    for (int i = 0; i < result.targets.size(); ++i) {
        const SyncTargetReport &r = result.targets[i];
        const TargetTally &t = tally[i];
        const int planned = r.plan.toCopy() + r.plan.deleted.size();
        summary.done += t.done;
        summary.stored += r.added + r.replaced + r.deleted;
        summary.skipped += r.plan.kept.size() + r.plan.same.size();
        summary.failed += r.problems.size();
        if (r.status == SyncTargetReport::Stopped)
            summary.stopped = true;
        if (r.status == SyncTargetReport::Failed)
            summary.failed += t.planned ? std::max(0, planned - t.done) : 1;
    }
    pacer.finish(summary.done);
    return result;
}
