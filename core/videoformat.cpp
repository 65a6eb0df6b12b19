/*
 * Finds a video song's container format from the first bytes of its data. The format becomes the
 * song's extension. videoformat_Sniff tries the ISO media tests first and then fixed signatures in
 * a set order, and the first match wins. videoformat_OfStoredFile reads up to one shuffle block of
 * a .BMV file, and videoformat_OfStoredHead unshuffles that block before sniffing.
 * videoformat_Extension falls back to kDefaultVideoExtension when nothing matches.
 * videoformat_Same treats extensions from one family as the same format.
 */
#include "videoformat.h"

#include "pf_file.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool startsWith(const unsigned char *head, std::size_t size, const char *magic, std::size_t n,
                std::size_t at = 0) {
    // The size check comes first, so a short head is never read past its size. For example, "ftyp"
    // at offset 4 needs 8 bytes.
    return size >= at + n && std::memcmp(head + at, magic, n) == 0;
}

bool contains(const unsigned char *head, std::size_t size, const char *text) {
    const std::size_t n = std::strlen(text);
    if (size < n)
        return false;
    return std::search(head, head + size, text, text + n) != head + size;
}

// MPEG transport stream: sync bytes 0x47 at the start of three packets in a row.
bool transportStream(const unsigned char *head, std::size_t size, std::size_t first,
                     std::size_t packet) {
    // With first 0 and packet 188, this checks bytes 0, 188 and 376. With 4 and 192, it checks
    // bytes 4, 196 and 388.
    for (int i = 0; i < 3; ++i) {
        const std::size_t at = first + std::size_t(i) * packet;
        if (at >= size || head[at] != 0x47)
            return false;
    }
    return true;
}

// The ISO base media formats (MP4 family and QuickTime), from the brand of
// the "ftyp" box or the box types QuickTime files start with.
const char *isoMediaFormat(const unsigned char *head, std::size_t size) {
    if (startsWith(head, size, "ftyp", 4, 4)) {
        // The type is present but the head ends before the brand, so the result falls back to mp4.
        if (size < 12)
            return "mp4";
        // The brand is bytes 8 to 11: "qt  " gives mov, "3gp4" gives 3gp, and any brand not
        // listed, such as "isom", gives mp4.
        const QByteArray brand(reinterpret_cast<const char *>(head + 8), 4);
        if (brand == "qt  ")
            return "mov";
        if (brand.startsWith("3g2"))
            return "3g2";
        if (brand.startsWith("3gp") || brand.startsWith("3ge") || brand.startsWith("3gg"))
            return "3gp";
        if (brand.startsWith("M4V"))
            return "m4v";
        return "mp4";
    }
    // These are QuickTime files with no "ftyp" box: one of these box types sits at offset 4.
    for (const char *box : {"moov", "mdat", "wide", "free", "skip", "pnot"})
        if (startsWith(head, size, box, 4, 4))
            return "mov";
    return nullptr;
}

} // namespace

const char *videoformat_Sniff(const unsigned char *head, std::size_t size) {
    if (!head)
        return nullptr;
    if (const char *iso = isoMediaFormat(head, size))
        return iso;
    if (startsWith(head, size, "RIFF", 4) && startsWith(head, size, "AVI ", 4, 8))
        return "avi";
    if (startsWith(head, size, "\x1A\x45\xDF\xA3", 4))
        return contains(head, std::min<std::size_t>(size, 64), "webm") ? "webm" : "mkv";
    if (transportStream(head, size, 0, 188))
        return "ts";
    if (transportStream(head, size, 4, 192))
        return "m2ts";
    if (startsWith(head, size, "\x00\x00\x01\xBA", 4) ||
        startsWith(head, size, "\x00\x00\x01\xB3", 4))
        return "mpg";
    if (startsWith(head, size, "FLV\x01", 4))
        return "flv";
    if (startsWith(head, size, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                   16))
        return "wmv";
    if (startsWith(head, size, ".RMF", 4))
        return "rm";
    return nullptr;
}

bool videoformat_Same(const QByteArray &a, const QByteArray &b) {
    static const char *const families[] = {" mp4 m4v mov 3gp 3g2 f4v ",
                                           " mkv webm ",
                                           " ts m2ts m2t mts tp trp ",
                                           " mpg mpeg vob m1v m2v m2p ",
                                           " wmv asf ",
                                           " rm rmvb ",
                                           " avi divx ",
                                           " flv "};
    // Case is ignored. Equal texts agree even outside every family, two empty texts included.
    const QByteArray x = a.toLower(), y = b.toLower();
    if (x == y)
        return true;
    // The padded search below would let "mp4 mov" match inside a family list, so texts with spaces
    // are refused, and so are empty texts.
    if (x.isEmpty() || y.isEmpty() || x.contains(' ') || y.contains(' '))
        return false;
    for (const char *family : families) {
        const QByteArray f(family);
        // "MOV" and "mp4" give " mov " and " mp4 ", which both lie in the first family, so the
        // result is true.
        if (f.contains(' ' + x + ' ') && f.contains(' ' + y + ' '))
            return true;
    }
    return false;
}

QByteArray videoformat_OfStoredHead(const unsigned char *stored, std::size_t got) {
    if (!stored || got == 0)
        return QByteArray();
    unsigned char head[kShuffleBlockSize] = {0};
    // Reads longer than one shuffle block are clamped, so only the first block is unshuffled and
    // sniffed.
    got = std::min<std::size_t>(got, sizeof head);
    songdata_UnshuffleHead(stored, head, got);
    return QByteArray(videoformat_Sniff(head, got));
}

QByteArray videoformat_OfStoredFile(const QString &dataPath) {
    unsigned char stored[kShuffleBlockSize] = {0};
    std::size_t got = 0;
    // If the file fails to open, got stays 0 and the result is empty.
    if (std::FILE *f = pf_fopen(reinterpret_cast<const pf_char *>(dataPath.utf16()), "rb")) {
        got = pf_fread(stored, 1, sizeof stored, f);
        pf_fclose(f);
    }
    return videoformat_OfStoredHead(stored, got);
}

QByteArray videoformat_Extension(const QString &rootPath, std::int32_t songNo) {
    const QByteArray format = videoformat_OfStoredFile(songpath_Data(rootPath, songNo));
    // An empty format here means a missing file or an unknown format, and both give "avi".
    return format.isEmpty() ? QByteArray(kDefaultVideoExtension) : format;
}
