// The media check of a whole disk: judges every stored song (a video song's
// data file, a CDG song's container) and keeps the verdicts in a cache file
// on the disk, so that a second check of an unchanged disk reads no media
// data.
//
// The cache: KARAOKE/MediaCheck.cache (in whatever letter case the disk
// has KARAOKE; its format in mediacache.h). It is neither a song file nor the
// book: the player never reads it, and only a check asked for the media check
// writes it. A song's verdict is keyed by the stage and the profile's text,
// its container's size, modification time (ns) and the hash of the header the
// disk check read, and its data file's size and time (-1 for a CDG song); it
// is taken from the cache only when every field agrees with the disk as it is.
// The cache is written only when a verdict or the set of songs changed.
#pragma once

#include "mediaprobe.h"
#include "runcontrol.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

// A container the disk check found sound in the folder of its number.
struct StoredSong {
    std::int32_t songNo = 0;
    int kind = 0;                 // the header's song kind (12 CDG, else a video)
    QString rel;                  // the container's path relative to the root
    QString abs;                  // its full path
    std::uint64_t headerHash = 0; // media_HeaderHash of its first 2048 bytes as read
};

struct UnplayableSong {
    std::int32_t songNo = 0;
    QString rel;      // the file judged (container or data file), relative to the root
    QString reason;   // a MediaReason code
    QString sentence; // what is wrong, for people
};

struct MediaDiskReport {
    QVector<UnplayableSong> unplayable; // in the order of the songs given
    std::int64_t judged = 0;            // songs whose media were read
    std::int64_t fromCache = 0;         // songs whose verdict came from the cache
    bool stopped = false;
    QString cacheError; // the cache could not be written (the check itself stands)
};

// The cache's path below `root` (KARAOKE in its letter case on the disk).
QString media_CachePath(const QString &root);

// Judges `songs` on the disk at `root`, taking verdicts from the cache where
// the files are unchanged, then writes the cache. Progress counts the songs;
// a stop request ends the pass between songs (the cache then keeps what was
// judged).
MediaDiskReport media_CheckSongs(const QString &root, const QVector<StoredSong> &songs,
                                 const MediaOptions &options, const RunHooks &hooks = {});
