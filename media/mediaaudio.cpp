/*
 * Locates and decodes the audio of a song file for a sample sink. media_StoredAudio fills a
 * MediaAudioFile: a non-CDG file is read whole with its head prepared, and a CDG file only in the
 * MP3 part that follows its header. media_DecodeAudio then reads that window through a Source
 * wired into FFmpeg's custom I/O and decodes the best audio stream. It averages each frame to
 * 16-bit mono and hands the samples to the sink until maxSeconds are given, the sink declines, the
 * source is interrupted or the stream ends.
 */
#include "mediaaudio.h"
#include "mediasource.h"

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

namespace {

using media_detail::Source;

constexpr int kIoBufferSize = 64 * 1024;

// Averages the channels of one decoded frame into 16-bit mono samples.
void toMono(const AVFrame *frame, int channels, std::vector<std::int16_t> &out) {
    const int n = frame->nb_samples;
    out.assign(std::size_t(n), 0);
    const auto format = AVSampleFormat(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    auto sampleAt = [&](int ch, int i) -> double {
        // Planar frames keep one plane per channel while packed ones interleave, so in a packed
        // stereo frame sample 3 of channel 1 sits at index 7.
        const int plane = planar ? ch : 0;
        const int index = planar ? i : i * channels + ch;
        const std::uint8_t *data = frame->extended_data[plane];
        // Mapping to the packed format lets one switch serve both layouts; any other sample format
        // reads as silence.
        switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            return (double(data[index]) - 128.0) / 128.0;
        case AV_SAMPLE_FMT_S16:
            return double(reinterpret_cast<const std::int16_t *>(data)[index]) / 32768.0;
        case AV_SAMPLE_FMT_S32:
            return double(reinterpret_cast<const std::int32_t *>(data)[index]) / 2147483648.0;
        case AV_SAMPLE_FMT_FLT:
            return double(reinterpret_cast<const float *>(data)[index]);
        case AV_SAMPLE_FMT_DBL:
            return reinterpret_cast<const double *>(data)[index];
        default:
            return 0.0;
        }
    };
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int ch = 0; ch < channels; ++ch)
            sum += sampleAt(ch, i);
        // The upper bound 32767/32768 keeps full scale inside int16: 1.0 becomes 32767, not an
        // overflowing 32768.
        const double v = std::clamp(sum / channels, -1.0, 32767.0 / 32768.0);
        out[std::size_t(i)] = std::int16_t(v * 32768.0);
    }
}

} // namespace

// A length of -1 stands for the whole file; a CDG file is accepted only when its header, MP3 part
// and CDG part together fit within its length.
bool media_StoredAudio(const QString &path, bool cdg, MediaAudioFile *file) {
    file->path = path;
    file->base = 0;
    file->length = -1;
    file->unshuffleHead = !cdg;
    if (!cdg)
        return true;
    Source src;
    unsigned char image[kSongHeaderSize];
    if (!src.open(path) || src.length < kSongHeaderSize || !src.readAt(image, 0, kSongHeaderSize))
        return false;
    // The header image goes through songdata_SwapHeader before its part sizes are read.
    songdata_SwapHeader(image);
    SongHeader header;
    std::memcpy(&header, image, sizeof header);
    const std::int64_t mp3Size = header.part1Size, cdgSize = header.part2Size;
    if (kSongHeaderSize + mp3Size + cdgSize > src.length)
        return false;
    file->base = kSongHeaderSize;
    file->length = mp3Size;
    return true;
}

bool media_DecodeAudio(const MediaAudioFile &file, int maxSeconds, const MediaSampleSink &sink,
                       QString *error, const std::function<bool()> &stopRequested,
                       int timeLimitMs) {
    // This sets FFmpeg's log level for the whole process, not just for this decode.
    av_log_set_level(AV_LOG_QUIET);
    auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    Source src;
    if (!src.open(file.path))
        return failed(QStringLiteral("the file cannot be read"));
    // A known length narrows the source to the window starting at base, so FFmpeg sees only the
    // MP3 part of a CDG song.
    if (file.length >= 0) {
        if (file.base < 0 || file.base + file.length > src.length)
            return failed(QStringLiteral("the audio lies outside the file"));
        src.base = file.base;
        src.length = file.length;
    }
    if (src.length == 0)
        return failed(QStringLiteral("the file is empty"));
    if (file.unshuffleHead && !src.prepareHead())
        return failed(QStringLiteral("the file cannot be read"));
    // The stop hook and the deadline, counted from this point, are handed to the source; its
    // interrupt callback is installed below.
    src.stop = stopRequested;
    src.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);

    AVFormatContext *fmt = avformat_alloc_context();
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    AVIOContext *io = fmt && buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, &src,
                                                         &Source::read, nullptr, &Source::seek)
                                    : nullptr;
    bool opened = false;
    // Frees everything on each return path. It holds references, so it sees the later opened flag
    // and pointer changes; io's buffer is freed through io because FFmpeg may have replaced it,
    // and a failed avformat_open_input has already freed the context and nulled fmt.
    struct Cleanup {
        AVFormatContext *&fmt;
        AVIOContext *&io;
        unsigned char *&buffer;
        bool &opened;
        AVCodecContext *codec = nullptr;
        AVPacket *packet = nullptr;
        AVFrame *frame = nullptr;
        ~Cleanup() {
            av_frame_free(&frame);
            av_packet_free(&packet);
            avcodec_free_context(&codec);
            if (opened)
                avformat_close_input(&fmt);
            else
                avformat_free_context(fmt);
            if (io) {
                av_freep(&io->buffer);
                avio_context_free(&io);
            } else {
                av_free(buffer);
            }
        }
    } cleanup{fmt, io, buffer, opened};
    if (!io)
        return failed(QStringLiteral("out of memory"));
    fmt->pb = io;
    fmt->interrupt_callback = {&Source::interrupt, &src};
    if (avformat_open_input(&fmt, nullptr, nullptr, nullptr) < 0)
        return failed(QStringLiteral("no known container"));
    opened = true;
    if (avformat_find_stream_info(fmt, nullptr) < 0)
        return failed(QStringLiteral("its streams cannot be read"));
    const AVCodec *decoder = nullptr;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        return failed(QStringLiteral("no audio stream that decodes"));
    cleanup.codec = avcodec_alloc_context3(decoder);
    if (!cleanup.codec ||
        avcodec_parameters_to_context(cleanup.codec, fmt->streams[stream]->codecpar) < 0)
        return failed(QStringLiteral("out of memory"));
    cleanup.codec->thread_count = 1;
    cleanup.codec->pkt_timebase = fmt->streams[stream]->time_base;
    if (avcodec_open2(cleanup.codec, decoder, nullptr) < 0)
        return failed(QStringLiteral("the audio decoder cannot be opened"));
    cleanup.packet = av_packet_alloc();
    cleanup.frame = av_frame_alloc();
    if (!cleanup.packet || !cleanup.frame)
        return failed(QStringLiteral("out of memory"));

    std::vector<std::int16_t> mono;
    int rate = 0;
    std::int64_t samples = 0, limit = 0;
    bool more = true;
    auto drain = [&] {
        while (more && avcodec_receive_frame(cleanup.codec, cleanup.frame) >= 0) {
            const int channels = cleanup.frame->ch_layout.nb_channels;
            if (rate == 0 && cleanup.frame->sample_rate > 0) {
                rate = cleanup.frame->sample_rate;
                // The first frame's rate fixes the limit: at 44100 Hz and 30 seconds, that is
                // 1,323,000 samples.
                limit = std::int64_t(rate) * maxSeconds;
            }
            // Frames at another rate than the first (a stream that changes
            // midway) are left out: the fingerprint needs one rate.
            if (channels > 0 && cleanup.frame->sample_rate == rate) {
                toMono(cleanup.frame, channels, mono);
                int count = int(mono.size());
                // The last frame is cut to the limit: with 1,322,000 samples already given, a
                // 1152-sample frame passes only 1000.
                if (samples + count > limit)
                    count = int(limit - samples);
                samples += count;
                if (count > 0 && !sink(mono.data(), count, rate))
                    more = false;
                if (samples >= limit)
                    more = false;
            }
            av_frame_unref(cleanup.frame);
        }
    };
    // Reading stops at an interruption seen by the source, a read error or the end of the file.
    while (more && !src.interrupted && av_read_frame(fmt, cleanup.packet) >= 0) {
        if (cleanup.packet->stream_index == stream &&
            avcodec_send_packet(cleanup.codec, cleanup.packet) >= 0)
            drain();
        av_packet_unref(cleanup.packet);
    }
    if (more) {
        // A null packet flushes the decoder's buffered frames; this is skipped once the limit or
        // the sink has ended the run.
        avcodec_send_packet(cleanup.codec, nullptr);
        drain();
    }
    // Any sample given counts as success, even when a stop or the deadline cut the reading short.
    if (samples == 0)
        return failed(QStringLiteral("no audio decodes"));
    return true;
}
