// Real media for the tests, made with the ffmpeg command at test time: two
// seconds of a small test picture and a tone, in the container an extension
// asks for, and the damaged forms the media check must recognise.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The video extensions (lower case, no dot) ffmpeg can write, each with the
// arguments that make a file of it.
QStringList mediaFixtureExtensions();

// Writes a good song of `ext` ("mp4", "webm", ...) to `path`, `seconds` long.
// False (with ffmpeg's message in *error) when ffmpeg fails.
bool makeVideo(const QString &path, const QString &ext, QString *error = nullptr, int seconds = 2);
// Runs ffmpeg with `arguments` after the common ones (-nostdin -v error -y).
bool runFfmpeg(const QStringList &arguments, QString *error = nullptr);
// An MP3 of `seconds` seconds.
bool makeMp3(const QString &path, double seconds, QString *error = nullptr);
// CDG graphics of `seconds` seconds (whole 24-byte packets of zeros) plus
// `extra` bytes.
QByteArray cdgBytes(double seconds, int extra = 0);

// The stored forms of a song, as the disk holds them: a video's data file
// (its head shuffled), and a CDG container (header, MP3, scrambled CDG) of
// song `songNo`. The key seed must be set (songdata_InitKeySeed).
QByteArray storedVideo(const QByteArray &video);
QByteArray storedCdg(int songNo, const QByteArray &mp3, const QByteArray &cdg);
