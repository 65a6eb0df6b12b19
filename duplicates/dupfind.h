// Finds the songs of a disk that are the same song under several numbers, in
// three tiers:
//  - bytes: the same media data -- a video's file, or a CDG song's MP3 and
//    graphics, descrambled as the player reads them. Only songs whose data
//    sizes agree are read; their data is hashed with XXH3 (128 bits).
//  - recording: the same audio -- Chromaprint fingerprints of the first
//    kDupFingerprintSeconds of each song's audio (decoded by the media
//    library), compared at their best alignment. Two songs match when at
//    least kDupMinSimilarity of the fingerprints' bits agree over at least
//    kDupMinOverlapSeconds: a re-encoding, another container, or a CDG pair
//    and a video made from one recording agree in over 90 % of the bits,
//    different recordings in about half of them.
//  - name: the same title and singer keys (dupnames.h).
// A song stands in one group per tier at most (groups are the connected
// sets of matching songs). Hashes and fingerprints are kept in a cache file
// outside the disk (the search only reads the disk), keyed by each file's
// path, size and modification time, so a second run reads no song data.
#pragma once

#include "runcontrol.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>

struct sqlite3;

constexpr int kDupFingerprintSeconds = 120;
constexpr double kDupMinSimilarity = 0.80;
constexpr double kDupMinOverlapSeconds = 10.0;

namespace DupBy {
constexpr char Bytes[] = "bytes";
constexpr char Recording[] = "recording";
constexpr char Name[] = "name";
} // namespace DupBy

struct DupSong {
    int songNo = 0;
    QString title, singer;
    QString kind;           // "video" (with its extension, e.g. "video mp4") or "cdg"
    std::int64_t size = -1; // bytes of the song's media data; -1: its files are missing
    int songType = 0;       // the row's type code (12 CDG, 2 video)
};

struct DupGroup {
    QString by;             // a DupBy code
    QVector<DupSong> songs; // by number
    QString why;            // for people
};

struct DupOptions {
    bool bytes = true, recording = true, name = true;
    double minSimilarity = kDupMinSimilarity;
    bool midi = true; // songs numbered from 800000 up included
    // The cache file; empty: dup_DefaultCachePath(root).
    QString cachePath;
};

struct DupReport {
    QVector<DupGroup> groups; // bytes, then recording, then name groups
    std::int64_t songs = 0;   // rows looked at
    std::int64_t read = 0;    // files whose data was read (hashed or decoded)
    std::int64_t fromCache = 0;
    QStringList unreadable; // songs whose data could not be read, one line each
    QString cacheError;     // the cache could not be written (the result stands)
    bool stopped = false;
    bool bookError = false; // the book could not be read
};

// The cache's default place: below the user's cache folder, one file per
// disk root.
QString dup_DefaultCachePath(const QString &root);

// Progress counts the files read. Reads only: nothing on the disk is written.
// The files are read on a few threads, which also call hooks.stopRequested;
// progress and keepResponsive are called on the calling thread.
DupReport dup_Find(sqlite3 *db, const QString &root, const DupOptions &options,
                   const RunHooks &hooks = {});

// The similarity (0..1) of two raw fingerprints at their best alignment, and
// the overlap in fingerprint items; exposed for tests.
double dup_Similarity(const QVector<std::uint32_t> &a, const QVector<std::uint32_t> &b,
                      int *overlap = nullptr);

// The raw fingerprint of one file's audio (see media_DecodeAudio), for the
// import's warning and for tests.
bool dup_Fingerprint(const QString &path, std::int64_t base, std::int64_t length,
                     bool unshuffleHead, QVector<std::uint32_t> *fingerprint, QString *error,
                     const std::function<bool()> &stopRequested = {});

// The 128-bit hash (hex) of a source file as the import would store it: a
// video file's bytes, or a CDG pair's MP3 then CDG bytes.
QString dup_HashSourceFiles(const QStringList &paths, QString *error);

// Finds the songs of the disk whose media data hashes to `hash` and is
// `size` bytes long (through the cache; only songs of that size are read).
QVector<int> dup_SongsWithData(sqlite3 *db, const QString &root, std::int64_t size,
                               const QString &hash, const DupOptions &options = {});

// Which song of each group stays when groups are resolved.
enum class DupKeep { Lowest, Highest, Largest, Video, Cdg };

// Reads "lowest", "highest", "largest", "video" or "cdg".
bool dup_ParseKeep(const QString &text, DupKeep *keep);

struct DupRemoval {
    int songNo = 0;
    int keptNo = 0; // the song of its group that stays
    QString by;     // the group's tier
};

// The songs to remove so that one song is left of each set of songs that the
// groups link (a song in two groups joins them: a CDG pair with the same
// recording as two videos of the same bytes is one song), chosen by `keep`
// (ties: the lowest number). Each removal names the song kept and the tier
// that ties them; ordered by the song kept, then the number.
QVector<DupRemoval> dup_Plan(const QVector<DupGroup> &groups, DupKeep keep);

// What an import compares its files with: the songs of the disk (their data
// sizes found once; hashes and fingerprints read lazily, through the
// cache) and the files stored earlier in the same run.
class DupDiskIndex {
public:
    DupDiskIndex(sqlite3 *db, const QString &root, const DupOptions &options = {});
    ~DupDiskIndex(); // keeps what was read in the cache
    DupDiskIndex(const DupDiskIndex &) = delete;
    DupDiskIndex &operator=(const DupDiskIndex &) = delete;

    // The songs whose media data equals the source's: a video file, or a
    // CDG file with the MP3 of its name beside it.
    QVector<int> sameData(const QString &sourcePath);
    // The songs whose recording matches the source's audio (every song of
    // the disk is fingerprinted at the first call, through the cache).
    QVector<int> sameRecording(const QString &sourcePath);
    // A file the import has just stored under `songNo`.
    void stored(const QString &sourcePath, int songNo);

private:
    struct Data;
    Data *d;
};
