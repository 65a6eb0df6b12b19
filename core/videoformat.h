// The container format of a video song's data, read from the head of its
// .BMV file (whose first bytes the disk keeps shuffled): what the rebuild
// enters as the song's extension row and what the disk check compares that
// row with.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// The extension entered for a video song whose data is not recognised.
constexpr char kDefaultVideoExtension[] = "avi";

// The file extension (lower case, without dot) of the video format whose
// first bytes are `head` (the unshuffled head of the data), or nullptr when
// the format is not recognised. Recognised: MP4, MOV, 3GP, 3G2, M4V, AVI,
// Matroska (mkv) and WebM, MPEG-TS (ts) and M2TS, MPEG-PS (mpg), FLV,
// ASF (wmv), RealMedia (rm).
const char *videoformat_Sniff(const unsigned char *head, std::size_t size);

// True when two extensions name one container format (the MP4 family with
// QuickTime, Matroska with WebM, the MPEG transport streams, the MPEG
// program streams, ASF, RealMedia, AVI, FLV), letter case ignored. An
// extension outside them only agrees with itself.
bool videoformat_Same(const QByteArray &a, const QByteArray &b);

// The format of stored data whose first `got` bytes (as the disk holds them,
// shuffled) are `stored`; empty when there are none or the format is not
// recognised.
QByteArray videoformat_OfStoredHead(const unsigned char *stored, std::size_t got);

// The format of a stored data file (its head unshuffled), or an empty text
// when the file cannot be read or its format is not recognised.
QByteArray videoformat_OfStoredFile(const QString &dataPath);

// The extension for the video song songNo below the disk root: read from the
// head of its .BMV file, kDefaultVideoExtension when the file is missing or
// its format is not recognised.
QByteArray videoformat_Extension(const QString &rootPath, std::int32_t songNo);
