/*
 * Judges whether a song's media will play, from a loose file or from a window of a stored song
 * read through a Source. Each judgement first reads the file's own structure (MP4 boxes, the AVI
 * RIFF size or the Matroska Segment size) to find a cut or unfinished file. It then opens the
 * window with libavformat over custom I/O and checks the streams, the playing time, the index and
 * the player profile. In the deep stage it decodes every packet and counts errors, comparing the
 * libav log counter before and after each call. Findings are appended to a MediaVerdict in order,
 * and the first one gives its reason. Player profile text is parsed here as well.
 */
#include "mediaprobe.h"
#include "mediasource.h"

#include "songdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

namespace {

using media_detail::Source;

// ---- libav's log ---------------------------------------------------------
// Nothing is printed; messages of error level and above are counted for the
// judgement running on the calling thread (the deep stage decodes on that
// thread only, so every message of its demuxer and decoders lands here).
thread_local int tlErrorMessages = 0;

// Lower levels are more severe, so this counts error, fatal and panic messages alike. The counter
// only grows: callers take a snapshot before a libav call and compare it afterwards.
void countingLog(void *, int level, const char *, va_list) {
    if (level <= AV_LOG_ERROR)
        ++tlErrorMessages;
}

// The callback is process-wide and installed once through call_once. Each thread still sees only
// its own count, because the counter is thread_local.
void quietLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(countingLog);
    });
}

// Little structural readers over a Source (big-endian numbers, as MP4 and
// EBML store them; RIFF is little-endian).
std::uint32_t be32(const unsigned char *p) {
    // Example: bytes 00 00 01 F4 give 500.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
// The high four bytes come first, as in an MP4 64-bit box size.
std::uint64_t be64(const unsigned char *p) {
    return std::uint64_t(be32(p)) << 32 | be32(p + 4);
}
// The least significant byte comes first, as in the RIFF size field.
std::uint32_t le32(const unsigned char *p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// Reads n bytes at window offset `at`, refusing any range that passes s.length. With unshuffle
// set, bytes below headLength come from the in-memory head and the rest from readAt. Example:
// headLength 2048, at 2000, n 100: 48 bytes are copied from the head and 52 are read at offset
// 2048.
bool readSource(Source &s, std::int64_t at, unsigned char *out, std::int64_t n) {
    if (at < 0 || n < 0 || at + n > s.length)
        return false;
    std::int64_t done = 0;
    if (s.unshuffle && at < s.headLength) {
        done = std::min<std::int64_t>(n, s.headLength - at);
        std::memcpy(out, s.head + at, std::size_t(done));
    }
    return done == n || s.readAt(out + done, at + done, n - done);
}

// What the file's own structure says about its completeness.
struct Structure {
    // When false, judgeSource skips the structural checks and falls back to the demuxer's index.
    bool known = false; // a structure this code reads (MP4, AVI, Matroska)
    bool isMp4 = false;
    // Starts true, so a non-MP4 structure never reports NoIndex.
    bool hasIndex = true;        // MP4: a whole moov box
    // The largest end any part of the structure claims; a value above the window's length means
    // the file was cut.
    std::int64_t claimedEnd = 0; // where the structure says the file ends
};

// MP4/MOV: the top-level boxes, each size field followed to the next. A box
// whose end lies beyond the file's end cuts the file; a moov box that is not
// whole (or missing) leaves it without its index.
Structure mp4Structure(Source &s) {
    Structure st;
    unsigned char h[16];
    // An MP4 is recognised only by an ftyp box at offset 0; anything else is left for the AVI and
    // Matroska readers.
    if (!readSource(s, 0, h, 8) || std::memcmp(h + 4, "ftyp", 4) != 0)
        return st;
    st.known = st.isMp4 = true;
    // Set true again only when a moov box ends inside the file.
    st.hasIndex = false;
    std::int64_t at = 0;
    // The box count bounds the walk over a file made of many tiny boxes.
    for (int boxes = 0; at < s.length && boxes < 100000; ++boxes) {
        // A box header that does not fit claims eight bytes past its start. Example: length 1000,
        // at 996 gives claimedEnd 1004, so the file counts as cut.
        if (at + 8 > s.length || !readSource(s, at, h, 8)) {
            st.claimedEnd = std::max(st.claimedEnd, at + 8);
            break;
        }
        std::uint64_t size = be32(h);
        const bool moov = std::memcmp(h + 4, "moov", 4) == 0;
        // Size 1: the real size is a 64-bit value in the next eight bytes.
        if (size == 1) {
            if (!readSource(s, at + 8, h + 8, 8)) {
                st.claimedEnd = at + 16;
                break;
            }
            size = be64(h + 8);
        } else if (size == 0) {
            size = std::uint64_t(s.length - at); // to the end of the file
        }
        // A size below eight cannot hold its own header, and a huge one could overflow at + size.
        // Either case claims one byte past the file, so the file is judged cut.
        if (size < 8 || size > std::uint64_t(INT64_MAX / 2)) {
            st.claimedEnd = std::max(st.claimedEnd, s.length + 1);
            break;
        }
        // Example: a box at 1000 of size 500 ends at 1500. In a file of 1200 bytes that end is
        // above the length, and the file is judged cut.
        const std::int64_t end = at + std::int64_t(size);
        st.claimedEnd = std::max(st.claimedEnd, end);
        if (moov && end <= s.length)
            st.hasIndex = true;
        at = end;
    }
    return st;
}

// AVI: the RIFF chunk's size field covers the whole file.
Structure aviStructure(Source &s) {
    Structure st;
    unsigned char h[12];
    if (!readSource(s, 0, h, 12) || std::memcmp(h, "RIFF", 4) != 0 ||
        std::memcmp(h + 8, "AVI ", 4) != 0)
        return st;
    st.known = true;
    // The RIFF size leaves out the eight bytes of "RIFF" and the size field itself. Example: a
    // size field of 1000 claims an end of 1008.
    st.claimedEnd = 8 + std::int64_t(le32(h + 4));
    return st;
}

// An EBML variable-length number at `at`: its value and length; false when
// unreadable. `unknown` tells an all-ones size (unknown length).
bool ebmlNumber(Source &s, std::int64_t at, bool stripMarker, std::uint64_t *value, int *length,
                bool *unknown) {
    // A first byte of zero would mean a number longer than eight bytes. Such a number is refused,
    // which also keeps b from overflowing.
    unsigned char b[8];
    if (!readSource(s, at, b, 1) || b[0] == 0)
        return false;
    int len = 1;
    // The length is the position of the first set bit. Example: 0x81 has length 1, 0x42 has length
    // 2.
    while (!(b[0] & (0x80 >> (len - 1))))
        ++len;
    if (!readSource(s, at, b, len))
        return false;
    // Sizes drop the length marker, while IDs keep it, so they compare against the full ID values.
    // Example: sizes 0x42 0x86 read as 0x02 << 8 | 0x86 = 0x286.
    std::uint64_t v = stripMarker ? (b[0] & (0xFF >> len)) : b[0];
    // Every value bit set, in the first byte and in each byte after it, marks an unknown size. It
    // is reported only for sizes.
    bool allOnes = v == std::uint64_t(0xFF >> len);
    for (int i = 1; i < len; ++i) {
        v = v << 8 | b[i];
        allOnes = allOnes && b[i] == 0xFF;
    }
    *value = v;
    *length = len;
    *unknown = stripMarker && allOnes;
    return true;
}

// Matroska/WebM: the EBML header, then the Segment, whose size (when the
// writer knew it) says where the file ends.
Structure mkvStructure(Source &s) {
    Structure st;
    unsigned char h[4];
    // The file must start with the EBML header's four-byte ID.
    if (!readSource(s, 0, h, 4) || be32(h) != 0x1A45DFA3)
        return st;
    std::uint64_t id = 0, size = 0;
    int idLen = 0, sizeLen = 0;
    bool unknown = false;
    // The header's size starts at offset 4, right after its ID. An unknown header size gives up,
    // since the Segment could not be found.
    if (!ebmlNumber(s, 4, true, &size, &sizeLen, &unknown) || unknown)
        return st;
    // The Segment is expected directly after the EBML header: 4 ID bytes, then the size's own
    // bytes, then the header's body.
    const std::int64_t segment = 4 + sizeLen + std::int64_t(size);
    if (!ebmlNumber(s, segment, false, &id, &idLen, &unknown) || id != 0x18538067 ||
        !ebmlNumber(s, segment + idLen, true, &size, &sizeLen, &unknown))
        return st;
    // A Segment of unknown length leaves the structure unknown. The demuxer index check then takes
    // over.
    st.known = !unknown;
    st.claimedEnd = segment + idLen + sizeLen + std::int64_t(size);
    return st;
}

// MP4, AVI and Matroska are tried in that order, and the first that recognises the file wins.
Structure structureOf(Source &s) {
    Structure st = mp4Structure(s);
    if (!st.known)
        st = aviStructure(s);
    if (!st.known)
        st = mkvStructure(s);
    return st;
}

// ---- Owned libav objects ---------------------------------------------------
struct FormatContext {
    AVFormatContext *fmt = nullptr;
    AVIOContext *io = nullptr;
    bool opened = false;

    // After a successful avformat_open_input the context is closed; before that it is only freed.
    // The f.fmt pointer is cleared when opening fails, so nothing is freed twice.
    ~FormatContext() {
        if (opened)
            avformat_close_input(&fmt);
        else
            avformat_free_context(fmt);
        // The custom AVIOContext is not freed by libavformat. Its current buffer pointer is freed,
        // since libav may have replaced the buffer it was given.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

struct CodecContext {
    AVCodecContext *ctx = nullptr;
    ~CodecContext() { avcodec_free_context(&ctx); }
};

// The size of the read buffer handed to avio_alloc_context.
constexpr int kIoBufferSize = 64 * 1024;

// The containers a video song can come in (libavformat's names).
bool isVideoContainer(const QString &name) {
    // Compared with the whole iformat name as libavformat reports it, such as the comma list for
    // the MP4 family.
    static const QStringList names{QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"),
                                   QStringLiteral("avi"),
                                   QStringLiteral("matroska,webm"),
                                   QStringLiteral("mpeg"),
                                   QStringLiteral("mpegts"),
                                   QStringLiteral("mpegtsraw"),
                                   QStringLiteral("mpegvideo"),
                                   QStringLiteral("m4v"),
                                   QStringLiteral("h264"),
                                   QStringLiteral("hevc"),
                                   QStringLiteral("flv"),
                                   QStringLiteral("live_flv"),
                                   QStringLiteral("asf"),
                                   QStringLiteral("asf_o"),
                                   QStringLiteral("rm"),
                                   QStringLiteral("dv"),
                                   QStringLiteral("vc1"),
                                   QStringLiteral("ogg")};
    return names.contains(name);
}

// Elementary video streams (.M1V, .M2V) carry neither sound nor a playing
// time: they are asked for neither.
bool isElementaryVideo(const QString &name) {
    // These demuxers read raw video streams, so judgeSource asks such a file for neither an audio
    // stream nor a playing time.
    return name == QLatin1String("mpegvideo") || name == QLatin1String("m4v") ||
           name == QLatin1String("h264") || name == QLatin1String("hevc") ||
           name == QLatin1String("vc1");
}

QString secondsText(double s) {
    // Example: 12.34 gives "12.3 s".
    return QStringLiteral("%1 s").arg(s, 0, 'f', 1);
}

void add(MediaVerdict &v, const char *reason, const QString &sentence) {
    // Findings keep their order; the first one becomes the verdict's reason and sentence.
    v.findings.push_back({QString::fromLatin1(reason), sentence});
}

enum class Expect { Video, Audio };

// One decode pass over every audio and video packet: the errors (failed
// reads, packets or frames a decoder refuses, frames it marks as damaged,
// error messages of the demuxer and decoders) and where the first one lay.
void decodeAll(AVFormatContext *fmt, Source &src, MediaVerdict &v, const char *reason,
               const QString &what) {
    // One decoder slot per stream. A slot stays null for a stream that is not audio or video, is
    // an attached picture, has no decoder, or fails to open.
    std::vector<std::unique_ptr<CodecContext>> decoders(fmt->nb_streams);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters *par = fmt->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            continue;
        auto d = std::make_unique<CodecContext>();
        d->ctx = avcodec_alloc_context3(codec);
        if (!d->ctx || avcodec_parameters_to_context(d->ctx, par) < 0)
            continue;
        // With a single thread, every message of the decoder is logged on this thread, where
        // tlErrorMessages can see it.
        d->ctx->thread_count = 1;
        d->ctx->max_pixels = kMediaMaxPixels;
        d->ctx->pkt_timebase = fmt->streams[i]->time_base;
        if (avcodec_open2(d->ctx, codec, nullptr) < 0)
            continue;
        decoders[i] = std::move(d);
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int errors = 0;
    double firstAt = -1;
    // Counts one error and records the first error's time in seconds. Example: ts 90000 in time
    // base 1/90000 gives 1.0 s. An error without a stream or timestamp sets firstAt to 0.
    auto errorAt = [&](int stream, std::int64_t ts) {
        ++errors;
        if (firstAt < 0 && stream >= 0 && ts != AV_NOPTS_VALUE)
            firstAt = double(ts) * av_q2d(fmt->streams[stream]->time_base);
        if (firstAt < 0)
            firstAt = 0;
    };
    // Takes every frame the decoder has ready. EAGAIN and EOF end the loop. A failed receive, or a
    // log error during one, counts once; a frame the decoder marks damaged counts too.
    auto drain = [&](int stream, AVCodecContext *ctx) {
        for (;;) {
            const int before = tlErrorMessages;
            const int r = avcodec_receive_frame(ctx, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0 || tlErrorMessages != before) {
                errorAt(stream, frame->best_effort_timestamp);
                if (r < 0)
                    return;
            } else if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                errorAt(stream, frame->best_effort_timestamp);
            }
            av_frame_unref(frame);
        }
    };
    // Read errors in a row are not reset, so the bound applies to the whole pass.
    int failedReads = 0;
    while (packet && frame) {
        const int before = tlErrorMessages;
        const int r = av_read_frame(fmt, packet);
        // src.interrupted is set by the Source when a stop is requested or the deadline passes.
        // The pass then ends, and judgeSource reports Stopped.
        if (r == AVERROR_EOF || src.interrupted)
            break;
        if (r < 0) {
            // A read error the demuxer could not step over: count it and try
            // on, a bounded number of times.
            errorAt(-1, AV_NOPTS_VALUE);
            // More than 64 failed reads, or the end of the I/O stream, ends the pass.
            if (++failedReads > 64 || avio_feof(fmt->pb))
                break;
            continue;
        }
        const int stream = packet->stream_index;
        // A message logged while the demuxer read this packet counts against the packet's stream.
        if (tlErrorMessages != before)
            errorAt(stream, packet->pts);
        // The stream index is checked against the slot table, since a stream could appear after
        // the table was built.
        if (stream >= 0 && unsigned(stream) < decoders.size() && decoders[stream]) {
            AVCodecContext *ctx = decoders[stream]->ctx;
            const int beforeSend = tlErrorMessages;
            const int sent = avcodec_send_packet(ctx, packet);
            // EAGAIN only means the decoder is full and is not counted; the drain that follows
            // empties it.
            if ((sent < 0 && sent != AVERROR(EAGAIN)) || tlErrorMessages != beforeSend)
                errorAt(stream, packet->pts);
            drain(stream, ctx);
        }
        av_packet_unref(packet);
    }
    // A null packet puts each decoder into draining mode, so the frames it still holds are
    // collected and judged.
    for (unsigned i = 0; i < decoders.size(); ++i)
        if (decoders[i]) {
            avcodec_send_packet(decoders[i]->ctx, nullptr);
            drain(int(i), decoders[i]->ctx);
        }
    av_frame_free(&frame);
    av_packet_free(&packet);
    // The findings get one summary, such as "the file: 3 decode errors, the first at 12.5 s".
    v.decodeErrors += errors;
    if (errors > 0)
        add(v, reason,
            QStringLiteral("%1: %2 decode error%3, the first at %4")
                .arg(what)
                .arg(errors)
                .arg(errors == 1 ? QString() : QStringLiteral("s"))
                .arg(secondsText(firstAt)));
}

// Judges the media in `src` (its window set) as the `expect` kind; the
// extension (without dot) is a hint for the format probe. `mp3` judges the
// MP3 of a CDG song: every finding then has the reason mp3-invalid.
void judgeSource(Source &src, const QString &extension, Expect expect, bool mp3,
                 const MediaOptions &options, MediaVerdict &v) {
    // The log callback must be in place before the first libav call, or error messages would go
    // uncounted.
    quietLog();
    const QString what = mp3 ? QStringLiteral("the MP3") : QStringLiteral("the file");
    // For an MP3 every reason becomes Mp3Invalid while the sentence stays specific. Stopped is
    // added directly, so it keeps its own code.
    auto fail = [&](const char *reason, const QString &sentence) {
        add(v, mp3 ? MediaReason::Mp3Invalid : reason, sentence);
    };
    // An empty window is reported before libav sees it.
    if (src.length == 0) {
        fail(MediaReason::Empty, what + QStringLiteral(" is empty"));
        return;
    }
    // The Source's interrupt callback reads both the stop request and the deadline.
    src.stop = options.stopRequested;
    // The deep stage decodes the whole song: its limit is longer (a song of
    // an hour decodes in minutes), still bounded.
    const int limitMs =
        options.deep ? std::max(options.timeLimitMs, 30 * 60 * 1000) : options.timeLimitMs;
    // Example: with timeLimitMs 60000, the deep stage gets 1,800,000 ms and the fast stage keeps
    // 60000.
    src.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);

    // Only videos get a structural reading. Audio gets an unknown Structure and relies on the
    // index check.
    const Structure structure = expect == Expect::Video ? structureOf(src) : Structure{};
    // This check comes before the truncation check, so a cut MP4 without a whole moov box is
    // reported as NoIndex.
    if (structure.isMp4 && !structure.hasIndex) {
        fail(MediaReason::NoIndex,
             QStringLiteral("the MP4 has no whole index (moov box): it was cut short or never "
                            "finished"));
        return;
    }
    if (structure.known && structure.claimedEnd > src.length) {
        fail(MediaReason::Truncated,
             QStringLiteral("%1 has %2 bytes but its structure says %3: it was cut short")
                 .arg(what)
                 .arg(src.length)
                 .arg(structure.claimedEnd));
        return;
    }

    FormatContext f;
    // If avio_alloc_context fails, the buffer is freed here. Otherwise f.io owns it, and the
    // destructor frees it.
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    f.io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, &src, &Source::read, nullptr,
                                       &Source::seek)
                  : nullptr;
    if (!f.io)
        av_free(buffer);
    // The format context is allocated only when the I/O context exists, so either failure is
    // reported as out of memory.
    f.fmt = f.io ? avformat_alloc_context() : nullptr;
    if (!f.fmt) {
        fail(MediaReason::Unreadable, QStringLiteral("out of memory"));
        return;
    }
    f.fmt->pb = f.io;
    // Tells libavformat that pb belongs to the caller; FormatContext frees it.
    f.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Lets libav abort a blocking read when a stop is asked for or the deadline passes.
    f.fmt->interrupt_callback = {&Source::interrupt, &src};
    // MP3 is forced. Other formats are probed with a name hint: "song.mp4" for a loose .MP4, or
    // "song." for a stored data file, which is probed by content alone.
    const AVInputFormat *forced = mp3 ? av_find_input_format("mp3") : nullptr;
    const QByteArray hint = QStringLiteral("song.%1").arg(extension.toLower()).toUtf8();
    // avformat_open_input frees the context on failure and nulls the pointer passed in. A copy is
    // passed, and f.fmt is cleared below.
    AVFormatContext *opened = f.fmt;
    const int openStatus = avformat_open_input(&opened, hint.constData(), forced, nullptr);
    // An interrupted open is reported as Stopped, which the disk check treats as no verdict at
    // all.
    if (openStatus < 0) {
        f.fmt = nullptr; // freed by avformat_open_input
        if (src.interrupted)
            add(v, MediaReason::Stopped, QStringLiteral("the judgement was stopped or timed out"));
        else if (src.readFailed)
            fail(MediaReason::Unreadable, what + QStringLiteral(" cannot be read"));
        else
            fail(MediaReason::UnknownFormat,
                 what + QStringLiteral(" is not in a format that can be played"));
        return;
    }
    f.opened = true;
    AVFormatContext *fmt = f.fmt;
    // Set after opening, so it bounds how many bytes avformat_find_stream_info may read:
    // 5,000,000.
    fmt->probesize = 5'000'000;
    const int infoStatus = avformat_find_stream_info(fmt, nullptr);
    if (src.interrupted) {
        add(v, MediaReason::Stopped, QStringLiteral("the judgement was stopped or timed out"));
        return;
    }
    v.container = QString::fromLatin1(fmt->iformat->name);
    // A failed stream probe is tolerated as long as at least one stream was found.
    if (infoStatus < 0 && fmt->nb_streams == 0) {
        fail(MediaReason::UnknownFormat,
             what + QStringLiteral(" holds no stream that can be read"));
        return;
    }
    // Example: a file with a video extension whose content is really an MP3 ends here as
    // WrongFormat.
    if (expect == Expect::Video && !isVideoContainer(v.container)) {
        fail(MediaReason::WrongFormat,
             QStringLiteral("a video extension, but the file is %1").arg(v.container));
        return;
    }
    if (mp3 && v.container != QLatin1String("mp3")) {
        fail(MediaReason::Mp3Invalid, QStringLiteral("the MP3 is %1").arg(v.container));
        return;
    }

    // Takes the first video stream that is not an attached picture (cover art) and the first audio
    // stream.
    const AVStream *video = nullptr, *audio = nullptr;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream *st = fmt->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !video &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = st;
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !audio)
            audio = st;
    }
    if (video) {
        v.videoCodec = QString::fromLatin1(avcodec_get_name(video->codecpar->codec_id));
        v.width = video->codecpar->width;
        v.height = video->codecpar->height;
        // The average frame rate is preferred; r_frame_rate is used when its numerator is 0. A
        // zero denominator leaves the rate at 0.
        const AVRational rate =
            video->avg_frame_rate.num ? video->avg_frame_rate : video->r_frame_rate;
        v.frameRate = rate.den ? av_q2d(rate) : 0;
    }
    if (audio)
        v.audioCodec = QString::fromLatin1(avcodec_get_name(audio->codecpar->codec_id));
    // From here on, findings accumulate without returning, so one file can collect several of
    // them.
    if (expect == Expect::Video && !video)
        fail(MediaReason::NoVideo, QStringLiteral("the file has no video stream"));
    // Raw video streams are spared the audio check here and the playing-time check below.
    if (!audio && !(expect == Expect::Video && isElementaryVideo(v.container)))
        fail(MediaReason::NoAudio, what + QStringLiteral(" has no audio stream"));
    // The duration is in AV_TIME_BASE units (microseconds). Example: 215,000,000 gives 215 s.
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        v.seconds = double(fmt->duration) / AV_TIME_BASE;
    if (v.seconds <= 0 && !(expect == Expect::Video && isElementaryVideo(v.container)))
        fail(MediaReason::NoDuration, what + QStringLiteral(" has no known playing time"));

    // The index's last packet must lie inside the file.
    if (!structure.known) {
        // Runs only when the structure is unknown. Each stream's last index entry must end inside
        // the file. Example: length 5,000,000 and an entry at 4,999,000 of 2,000 bytes reaches
        // 5,001,000, so the file is judged cut.
        std::int64_t lastEnd = 0;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const int n = avformat_index_get_entries_count(fmt->streams[i]);
            if (n > 0)
                if (const AVIndexEntry *e = avformat_index_get_entry(fmt->streams[i], n - 1))
                    lastEnd = std::max(lastEnd, e->pos + e->size);
        }
        if (lastEnd > src.length)
            fail(MediaReason::Truncated,
                 QStringLiteral("%1 has %2 bytes but its index reaches byte %3: it was cut short")
                     .arg(what)
                     .arg(src.length)
                     .arg(lastEnd));
    }

    // The player profile.
    const MediaProfile &p = options.profile;
    // Every breach of the profile goes into one finding. An empty codec list or a zero limit sets
    // no bound.
    QStringList out;
    if (video && !p.videoCodecs.isEmpty() && !p.videoCodecs.contains(v.videoCodec))
        out << QStringLiteral("video codec %1").arg(v.videoCodec);
    if (audio && !p.audioCodecs.isEmpty() && !p.audioCodecs.contains(v.audioCodec))
        out << QStringLiteral("audio codec %1").arg(v.audioCodec);
    if (video &&
        ((p.maxWidth > 0 && v.width > p.maxWidth) || (p.maxHeight > 0 && v.height > p.maxHeight)))
        out << QStringLiteral("frame size %1x%2 above %3x%4")
                   .arg(v.width)
                   .arg(v.height)
                   .arg(p.maxWidth)
                   .arg(p.maxHeight);
    // The 0.01 margin lets a rate rounded just above the limit pass. Example: with a limit of 30,
    // 30.005 passes and 30.02 fails.
    if (video && p.maxFrameRate > 0 && v.frameRate > p.maxFrameRate + 0.01)
        out << QStringLiteral("frame rate %1 above %2")
                   .arg(v.frameRate, 0, 'g', 5)
                   .arg(p.maxFrameRate, 0, 'g', 5);
    if (!out.isEmpty())
        add(v, mp3 ? MediaReason::Mp3Invalid : MediaReason::Profile,
            QStringLiteral("outside the player profile: %1").arg(out.join(QStringLiteral(", "))));

    // Decoding runs only when nothing else was found, so a file already judged broken is not
    // decoded.
    if (options.deep && v.findings.isEmpty()) {
        decodeAll(fmt, src, v, mp3 ? MediaReason::Mp3Invalid : MediaReason::DecodeErrors, what);
        // A pass cut short by a stop or the deadline appends Stopped after any errors already
        // counted.
        if (src.interrupted)
            add(v, MediaReason::Stopped, QStringLiteral("the judgement was stopped or timed out"));
    }
}

void cdgRules(std::int64_t cdgSize, MediaVerdict &v) {
    // The graphics' playing time follows from their size: bytes divided by the packet size, then
    // by packets per second.
    v.cdgSeconds = double(cdgSize) / kCdgPacketSize / kCdgPacketsPerSecond;
    // An empty CDG reports only this finding, without the size or length rules.
    if (cdgSize == 0) {
        add(v, MediaReason::Empty, QStringLiteral("the CDG graphics are empty"));
        return;
    }
    if (cdgSize % kCdgPacketSize != 0)
        add(v, MediaReason::CdgSize,
            QStringLiteral("the CDG has %1 bytes, not a whole number of %2-byte packets")
                .arg(cdgSize)
                .arg(kCdgPacketSize));
    // v.seconds is the MP3's playing time from judgeSource, so this rule must run after it.
    // Graphics shorter than the music by more than the tolerance are reported.
    if (v.seconds > 0 && v.cdgSeconds + kCdgToleranceSeconds < v.seconds)
        add(v, MediaReason::CdgShorter,
            QStringLiteral("the CDG graphics end after %1, %2 before the music (%3)")
                .arg(secondsText(v.cdgSeconds))
                .arg(secondsText(v.seconds - v.cdgSeconds))
                .arg(secondsText(v.seconds)));
}

// Only the file name's last dot counts. Example: "x.tar.gz" gives "gz", and a name without a dot
// gives an empty string.
QString extensionOf(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The file `stem` + ".mp3" in `folder`, whatever the letter case.
QString mp3Beside(const QString &cdgPath) {
    // Tries the exact name first, then a case-insensitive scan. Example: for "Song.cdg" it tries
    // "Song.mp3" and then finds "SONG.MP3". It returns empty when neither exists.
    const QFileInfo info(cdgPath);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString wanted = (dot < 0 ? name : name.left(dot)) + QStringLiteral(".mp3");
    const QString exact = info.dir().filePath(wanted);
    if (QFileInfo(exact).isFile())
        return exact;
    for (const QString &entry : info.dir().entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return info.dir().filePath(entry);
    return QString();
}

} // namespace

// The first finding decides, so the order of add calls sets the reason a song is reported under.
// For example, NoVideo is added before NoAudio.
QString MediaVerdict::reason() const {
    return findings.isEmpty() ? QString() : findings.first().reason;
}

QString MediaVerdict::sentence() const {
    return findings.isEmpty() ? QString() : findings.first().sentence;
}

// The extension is compared in lower case. Anything other than cdg or mp3, including no extension,
// counts as video.
MediaFamily media_FamilyOf(const QString &fileName) {
    const QString ext = extensionOf(fileName).toLower();
    if (ext == QLatin1String("cdg"))
        return MediaFamily::Cdg;
    if (ext == QLatin1String("mp3"))
        return MediaFamily::Audio;
    return MediaFamily::Video;
}

// A loose CDG is judged through the MP3 of the same name beside it, followed by the CDG rules on
// the CDG file's size.
MediaVerdict media_JudgeFile(const QString &path, const MediaOptions &options) {
    MediaVerdict v;
    const MediaFamily family = media_FamilyOf(path);
    if (family == MediaFamily::Cdg) {
        const QFileInfo cdg(path);
        if (!cdg.isFile()) {
            add(v, MediaReason::Unreadable, QStringLiteral("the CDG file cannot be read"));
            return v;
        }
        const QString mp3Path = mp3Beside(path);
        if (mp3Path.isEmpty()) {
            add(v, MediaReason::Mp3Missing,
                QStringLiteral("no MP3 of the same name beside the CDG"));
            return v;
        }
        Source mp3;
        if (!mp3.open(mp3Path)) {
            add(v, MediaReason::Mp3Invalid, QStringLiteral("the MP3 cannot be read"));
            return v;
        }
        judgeSource(mp3, QStringLiteral("mp3"), Expect::Audio, true, options, v);
        // Runs even when the MP3 already had findings; its findings then follow them.
        cdgRules(cdg.size(), v);
        return v;
    }
    Source src;
    if (!src.open(path)) {
        add(v, MediaReason::Unreadable, QStringLiteral("the file cannot be opened"));
        return v;
    }
    // The Audio family means an MP3, so the MP3 rules and reason apply.
    judgeSource(src, extensionOf(path),
                family == MediaFamily::Video ? Expect::Video : Expect::Audio,
                family == MediaFamily::Audio, options, v);
    return v;
}

MediaVerdict media_JudgeStoredVideo(const QString &bmvPath, const MediaOptions &options) {
    MediaVerdict v;
    Source src;
    // prepareHead readies the head that reads below headLength are served from. The empty
    // extension leaves the format to the content probe.
    if (!src.open(bmvPath) || !src.prepareHead()) {
        add(v, MediaReason::Unreadable, QStringLiteral("the data file cannot be read"));
        return v;
    }
    judgeSource(src, QString(), Expect::Video, false, options, v);
    return v;
}

MediaVerdict media_JudgeStoredCdg(const QString &orvPath, const MediaOptions &options) {
    MediaVerdict v;
    Source src;
    // Holds the fixed-size header at the container's start.
    unsigned char image[kSongHeaderSize];
    if (!src.open(orvPath) || src.length < kSongHeaderSize ||
        !src.readAt(image, 0, kSongHeaderSize)) {
        add(v, MediaReason::Unreadable, QStringLiteral("the container cannot be read"));
        return v;
    }
    // The header's byte order is converted in place before it is copied into the struct.
    songdata_SwapHeader(image);
    SongHeader header;
    std::memcpy(&header, image, sizeof header);
    const std::int64_t mp3Size = header.part1Size, cdgSize = header.part2Size;
    // Both parts must fit after the header, or the container is reported cut and neither part is
    // judged.
    if (kSongHeaderSize + mp3Size + cdgSize > src.length) {
        add(v, MediaReason::Truncated,
            QStringLiteral("the container has %1 bytes but its header says %2")
                .arg(src.length)
                .arg(kSongHeaderSize + mp3Size + cdgSize));
        return v;
    }
    // The MP3 is part 1, stored plain: a window over the container.
    src.base = kSongHeaderSize;
    // Narrowing base and length makes offset 0 of every read the MP3's first byte. The CDG part
    // that follows is judged only by its size.
    src.length = mp3Size;
    judgeSource(src, QStringLiteral("mp3"), Expect::Audio, true, options, v);
    cdgRules(cdgSize, v);
    return v;
}

// ---- Profile ----------------------------------------------------------------
bool media_ParseProfile(const QString &text, MediaProfile *profile, QString *error) {
    // The text is kept whole, so that a change to it changes the disk check's settings key.
    MediaProfile p;
    p.text = text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Width and height take one to five digits each, with spaces allowed around the x. Example:
    // "1920 x 1080".
    static const QRegularExpression size(QStringLiteral("^([0-9]{1,5})\\s*[xX]\\s*([0-9]{1,5})$"));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // A '#' starts a comment anywhere in a line.
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Keys are compared in lower case. Values keep their case, except codec names, which are
        // lowered below.
        const QString key = eq < 0 ? line : line.left(eq).trimmed().toLower();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        auto bad = [&](const QString &why) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return false;
        };
        // Any bad line rejects the whole text. *profile is written only at the end, so it stays
        // untouched on error.
        if (eq < 0)
            return bad(QStringLiteral("expected key = value"));
        if (key == QLatin1String("video-codecs") || key == QLatin1String("audio-codecs")) {
            QStringList codecs;
            // Names must be known libavcodec descriptors, in lower case as avcodec_get_name
            // reports them. A later line with the same key replaces an earlier one.
            for (const QString &c : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString name = c.trimmed().toLower();
                if (!avcodec_descriptor_get_by_name(name.toLatin1().constData()))
                    return bad(QStringLiteral("unknown codec '%1'").arg(name));
                codecs << name;
            }
            (key.startsWith(QLatin1String("video")) ? p.videoCodecs : p.audioCodecs) = codecs;
        } else if (key == QLatin1String("max-size")) {
            const auto m = size.match(value);
            if (!m.hasMatch())
                return bad(QStringLiteral("max-size takes WIDTHxHEIGHT, not '%1'").arg(value));
            p.maxWidth = m.captured(1).toInt();
            p.maxHeight = m.captured(2).toInt();
        } else if (key == QLatin1String("max-frame-rate")) {
            bool ok = false;
            const double rate = value.toDouble(&ok);
            // !(rate > 0) also rejects NaN, which fails every comparison.
            if (!ok || !(rate > 0) || rate > 1000)
                return bad(
                    QStringLiteral("max-frame-rate takes a number above 0, not '%1'").arg(value));
            p.maxFrameRate = rate;
        } else {
            return bad(QStringLiteral("unknown setting '%1'").arg(key));
        }
    }
    *profile = p;
    return true;
}

bool media_ReadProfile(const QString &path, MediaProfile *profile, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // At most 64 KiB is read; anything beyond that is not parsed.
    const QByteArray bytes = file.read(64 * 1024);
    QString why;
    // The parser's "line N: ..." message gets the file's path in front of it.
    if (!media_ParseProfile(QString::fromUtf8(bytes), profile, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}
