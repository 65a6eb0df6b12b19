// The media check's cache file (KARAOKE/MediaCheck.cache): its text form,
// read as outside input, and written anew as a temporary that then takes the
// old one's place.
//
// The first line is kMediaCacheMagic; then one line per song, tab-separated:
//   <container path> <settings> <container size> <container mtime ns>
//   <header hash> <data size> <data mtime ns> <reason> <sentence>
// The six key fields between the path and the reason are kept as the text
// they are written in (a lookup compares one text); the reason is a reason
// code (empty when the song plays), the sentence what is wrong, for people.
// A line that is cut, has another number of fields, an empty path or a
// reason that is no code is passed over: that song is judged again.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>

constexpr char kMediaCacheMagic[] = "zephra-media-cache 1";
// A cache larger than this is not read (a sane one holds about 200 bytes a song).
constexpr qint64 kMediaCacheMaxBytes = 512LL * 1024 * 1024;
// The longest sentence kept, in characters.
constexpr int kMediaCacheSentenceMax = 1000;

struct MediaCacheEntry {
    QByteArray stamp;  // the six key fields, tab-separated
    QByteArray reason; // a reason code; empty: the song plays
    QString sentence;  // one line, at most kMediaCacheSentenceMax characters
    bool operator==(const MediaCacheEntry &o) const {
        return stamp == o.stamp && reason == o.reason && sentence == o.sentence;
    }
};

// Verdicts by container path (relative to the disk's root).
using MediaCache = QHash<QString, MediaCacheEntry>;

// The hash of a container's first bytes that the key holds (XXH3, 64 bits).
std::uint64_t media_HeaderHash(const char *bytes, std::size_t size);

// A cache file's bytes, and the entries it holds. A path holding a tab, a
// line break or a carriage return has no line: it could not be read back as
// itself.
MediaCache media_ParseCache(const QByteArray &bytes);
QByteArray media_FormatCache(const MediaCache &entries);

// The file at `path` (nothing when it is missing, too large or not a cache).
MediaCache media_ReadCache(const QString &path);
// Writes `entries` to `path` through a temporary beside it; an error
// message, or empty when written.
QString media_WriteCache(const QString &path, const MediaCache &entries);
