// A song's audio as 16-bit mono samples: the first seconds of its best audio
// stream decoded through libavformat/libavcodec, read through the same byte
// windows as the media check (a stored video's data file, the MP3 inside a
// CDG song's container, or a source file), never through a temporary copy.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// Where a song's audio lies: a window of one file.
struct MediaAudioFile {
    QString path;               // the file, under its real name
    std::int64_t base = 0;      // the window's first byte
    std::int64_t length = -1;   // its length; -1: to the end of the file
    bool unshuffleHead = false; // a stored video's data file
};

// The audio of a stored song: its data file (kind video) or the MP3 in its
// container (a CDG song; the header's part sizes are read and checked).
// False when the container cannot be read or its header does not fit it.
bool media_StoredAudio(const QString &path, bool cdg, MediaAudioFile *file);

// Receives samples (mono, 16 bit) at `sampleRate`; false stops the decoding.
using MediaSampleSink = std::function<bool(const std::int16_t *samples, int count, int sampleRate)>;

// Decodes up to `maxSeconds` of the file's best audio stream and hands the
// samples to `sink` (channels averaged). False with *error when the file has
// no audio stream that decodes; a stop request or the time limit ends the
// decoding early and counts as success for what was decoded.
bool media_DecodeAudio(const MediaAudioFile &file, int maxSeconds, const MediaSampleSink &sink,
                       QString *error, const std::function<bool()> &stopRequested = {},
                       int timeLimitMs = 60000);
