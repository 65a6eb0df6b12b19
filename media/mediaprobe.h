// Will a song play? Judges one song's media through libavformat/libavcodec:
// a source file before the import copies it, or a song stored on the disk
// (read through the disk's own descrambling, never through a temporary copy).
//
// Stages:
//  - fast (always): the file is not empty; the container is recognised and is
//    one a video song can be (a video extension) or an MP3 (beside a CDG);
//    the streams a karaoke song needs are there (video and audio for a video
//    song, but for an elementary .M1V/.M2V stream, which cannot carry any;
//    audio for the MP3 of a CDG song); its duration is known and above
//    zero; the index is there (an MP4's moov box); the file is not shorter
//    than its own structure says (MP4 boxes, the RIFF size of an AVI, the
//    segment size of a Matroska/WebM file, the index's last packet); the
//    song fits the player profile.
//  - deep (on request): one decode pass over every audio and video packet;
//    the decode errors are counted, with the time of the first one.
//  - CDG songs: the graphics are a whole number of 24-byte packets, their
//    playing time (size / 24 / 300 s) is not shorter than the MP3's by more
//    than kCdgToleranceSeconds, and the MP3 is sound (fast: it parses as
//    MP3 audio with a duration; deep: its frames decode).
//
// Every finding has a stable reason code (MediaReason) and a sentence. No
// widgets, no output: libav's own log is kept quiet.
//
// Hostile files: every read goes through a bounded AVIOContext whose
// interrupt callback ends the work at a stop request or after a time limit;
// decoders refuse frames above kMediaMaxPixels.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>

// The reason codes, as printed and in JSON.
namespace MediaReason {
constexpr char Empty[] = "empty";                  // the file has no bytes
constexpr char Unreadable[] = "unreadable";        // the file cannot be opened or read
constexpr char UnknownFormat[] = "unknown-format"; // no container recognised
constexpr char WrongFormat[] = "wrong-format";     // a container of another kind than its extension
constexpr char NoVideo[] = "no-video";             // a video song without a video stream
constexpr char NoAudio[] = "no-audio";             // no audio stream
constexpr char NoDuration[] = "no-duration";       // duration unknown or zero
constexpr char NoIndex[] = "no-index";             // the index (an MP4's moov) missing or cut
constexpr char Truncated[] = "truncated";          // shorter than its structure says
constexpr char DecodeErrors[] = "decode-errors";   // deep stage: packets that do not decode
constexpr char CdgSize[] = "cdg-size";             // CDG size not a multiple of 24 bytes
constexpr char CdgShorter[] = "cdg-shorter-than-audio"; // graphics end before the music
constexpr char Mp3Missing[] = "mp3-missing";            // a CDG file without its MP3
constexpr char Mp3Invalid[] = "mp3-invalid";            // the MP3 does not parse or decode
constexpr char Profile[] = "profile";                   // outside the player profile
constexpr char Stopped[] = "stopped";                   // the judgement was stopped or timed out
} // namespace MediaReason

// The CDG's playing time may fall short of the MP3's by this much (a fade at
// the end of the music); more is a finding.
constexpr double kCdgToleranceSeconds = 3.0;
// CDG timing: 300 packets of 24 bytes per second.
constexpr int kCdgPacketSize = 24;
constexpr int kCdgPacketsPerSecond = 300;
// Largest frame a decoder is allowed to allocate (8K UHD).
constexpr std::int64_t kMediaMaxPixels = 7680LL * 4320LL;

struct MediaFinding {
    QString reason;   // a MediaReason code
    QString sentence; // for people
};

// What the player accepts. Empty lists and zero limits accept anything (the
// default profile: whatever decodes plays).
struct MediaProfile {
    QStringList videoCodecs; // libavcodec names, lower case ("h264", "mpeg2video")
    QStringList audioCodecs; // ("aac", "mp3")
    int maxWidth = 0;
    int maxHeight = 0;
    double maxFrameRate = 0;
    // The profile's text as read (the cache keys its results by it).
    QString text;
};

// Reads a profile file: one setting per line, "#" starts a comment:
//   video-codecs = h264, mpeg2video, mpeg1video
//   audio-codecs = aac, mp3, ac3
//   max-size = 1920x1080
//   max-frame-rate = 30
// False with a message in *error on an unknown key or a bad value (the line
// number named).
bool media_ReadProfile(const QString &path, MediaProfile *profile, QString *error);
bool media_ParseProfile(const QString &text, MediaProfile *profile, QString *error);

struct MediaOptions {
    bool deep = false;
    MediaProfile profile;
    // Looked at between reads; true ends the judgement with reason "stopped".
    std::function<bool()> stopRequested;
    // Wall-clock limit for one file's judgement (a hostile file ends here);
    // the deep stage allows at least 30 minutes.
    int timeLimitMs = 60000;
};

// What one song holds and what is wrong with it.
struct MediaVerdict {
    QVector<MediaFinding> findings; // empty: it will play
    QString container;              // libavformat's name of the container
    QString videoCodec, audioCodec;
    int width = 0, height = 0;
    double frameRate = 0;
    double seconds = 0;    // duration (the MP3's for a CDG song)
    double cdgSeconds = 0; // a CDG song: the graphics' playing time
    int decodeErrors = 0;  // deep stage
    bool playable() const { return findings.isEmpty(); }
    // The first finding's reason and sentence (empty when playable).
    QString reason() const;
    QString sentence() const;
};

// The kind a file name's extension asks for.
enum class MediaFamily { Video, Cdg, Audio };
MediaFamily media_FamilyOf(const QString &fileName);

// A media file on a computer: a video file, a CDG file (with the MP3 of the
// same name beside it, found whatever its letter case) or an MP3.
MediaVerdict media_JudgeFile(const QString &path, const MediaOptions &options);

// A stored video song: its data file (.BMV), the head unshuffled as it is read.
MediaVerdict media_JudgeStoredVideo(const QString &bmvPath, const MediaOptions &options);

// A stored CDG song: the container (.ORV) holding the header, the MP3 (part 1)
// and the scrambled CDG (part 2), read in place through windows.
MediaVerdict media_JudgeStoredCdg(const QString &orvPath, const MediaOptions &options);
