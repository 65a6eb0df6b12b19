/*
 * Handles the 2048-byte song header, derives a song's key, XOR-scrambles data with it and reorders
 * the 16-byte groups of 64-byte records in a video file's head. A header is read by loading 2048
 * bytes and converting its eight 32-bit fields from big-endian with songdata_SwapHeader. A header
 * is also built from a SongFileContext by songdata_FillHeader and written out, swapped back, by
 * songdata_WriteHeader. songdata_InitKeySeed must set the seed before songdata_MakeKey combines it
 * with the song number, and songdata_Scramble then uses the key that call stored.
 * songdata_ReadHeader, songdata_WriteHeader, the scramble and the shuffle calls take one
 * process-wide mutex for a single call.
 */
#include "songdata.h"

#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <cstring>

#include "pf_diag.h"
#include "songfile_keys.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define SONGDATA_HAVE_SSE2 1
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define SONGDATA_HAVE_AVX2 1
#endif

namespace {

// Guards every header, scramble and shuffle call; held for one call only.
QMutex g_containerLock;

// Zero until songdata_InitKeySeed runs; songdata_MakeKey ORs it into every key, so keys made
// before that call differ from those made after.
std::uint16_t g_keySeed = 0;

// Byte offsets of the eight 32-bit header fields that are big-endian in a file: number, part 1
// offset, part 1 size, reserved word, part 1 marker, part 2 offset, part 2 size and part 2 marker.
constexpr std::size_t kNumericOffsets[] = {0, 388, 788, 1188, 1192, 2036, 2040, 2044};

// Builds at compile time the table of an MSB-first CRC-16 with polynomial 0x1021. Entry i is the
// register after shifting byte i through eight steps, so the seed loop handles a whole byte with
// one lookup.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t crc = std::uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
        table[i] = crc;
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();

// Reverses the four bytes of v, e.g. 0x11223344 becomes 0x44332211. Applying it twice gives v
// back, which songdata_Scramble relies on to undo the reversal done by songdata_MakeKey.
std::uint32_t reverseBytes(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Copies `length` bytes of UTF-16 text into a 64-byte header field as
// little-endian code units; returns the bytes stored (at most 64).
int storeText(std::uint8_t *field, const pf_char *text, std::int32_t length) {
    if (!text || length <= 0)
        return 0;
    // Byte i comes from code unit i / 2, low byte at even i, so an odd length keeps only the low
    // byte of the last unit; e.g. length 5 stores units 0 and 1 and the low byte of unit 2.
    const int n = length > 64 ? 64 : int(length);
    for (int i = 0; i < n; ++i) {
        const std::uint16_t unit = text[i / 2];
        field[i] = std::uint8_t((i & 1) ? (unit >> 8) : (unit & 0xFF));
    }
    return n;
}

// Transforms the whole 64-byte records among the first `length` bytes; the
// remaining bytes (an incomplete record, or anything past `limit`) are copied
// unchanged. `in` and `out` may be the same buffer. Output groups 1, 2 and 3 of
// a record are input groups A, B and C.
template <int A, int B, int C>
void permuteRecords(const unsigned char *in, unsigned char *out, std::size_t length,
                    std::size_t limit) {
    constexpr int from[3] = {A, B, C};
    // Example: length 200 with limit 8192 gives head 200 and whole 192, so three records are
    // permuted and bytes 192..199 stay as they were. Length 9000 permutes all 128 records and
    // copies bytes 8192..8999.
    const std::size_t head = length < limit ? length : limit;
    const std::size_t whole = head - head % kShuffleRecordSize;
    for (std::size_t r = 0; r < whole; r += kShuffleRecordSize) {
        // All four groups are loaded before any is stored, so in == out works.
#ifdef SONGDATA_HAVE_SSE2
        __m128i g[4];
        for (int i = 0; i < 4; ++i)
            g[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + r + 16 * i));
        auto *o = reinterpret_cast<__m128i *>(out + r);
        _mm_storeu_si128(o, g[0]);
        _mm_storeu_si128(o + 1, g[from[0]]);
        _mm_storeu_si128(o + 2, g[from[1]]);
        _mm_storeu_si128(o + 3, g[from[2]]);
#else
        unsigned char record[kShuffleRecordSize];
        std::memcpy(record, in + r, kShuffleRecordSize);
        std::memcpy(out + r, record, 16);
        std::memcpy(out + r + 16, record + 16 * from[0], 16);
        std::memcpy(out + r + 32, record + 16 * from[1], 16);
        std::memcpy(out + r + 48, record + 16 * from[2], 16);
#endif
    }
    // When in == out the untransformed tail is already in place, so only distinct buffers need the
    // copy.
    if (in != out && length > whole)
        std::memmove(out + whole, in + whole, length - whole);
}

#ifdef SONGDATA_HAVE_AVX2
// XORs whole 128-byte runs with the repeated key word; returns the bytes done.
__attribute__((target("avx2"))) std::size_t xorWordsAvx2(unsigned char *p, std::size_t length,
                                                         std::uint32_t word) {
    // Compiled for AVX2 by the target attribute alone, so it may only run after cpuHasAvx2
    // returned true. Anything under 128 bytes is left to the caller's shorter loops.
    const __m256i k = _mm256_set1_epi32(int(word));
    std::size_t j = 0;
    for (; j + 128 <= length; j += 128) {
        auto *v = reinterpret_cast<__m256i *>(p + j);
        const __m256i a = _mm256_loadu_si256(v);
        const __m256i b = _mm256_loadu_si256(v + 1);
        const __m256i c = _mm256_loadu_si256(v + 2);
        const __m256i d = _mm256_loadu_si256(v + 3);
        _mm256_storeu_si256(v, _mm256_xor_si256(a, k));
        _mm256_storeu_si256(v + 1, _mm256_xor_si256(b, k));
        _mm256_storeu_si256(v + 2, _mm256_xor_si256(c, k));
        _mm256_storeu_si256(v + 3, _mm256_xor_si256(d, k));
    }
    return j;
}

bool cpuHasAvx2() {
    // The CPU check runs once, on the first call; initialization of a function-local static is
    // thread-safe since C++11.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// Shuffle: g0 g1 g2 g3 -> g0 g2 g3 g1; unshuffle: g0 g1 g2 g3 -> g0 g3 g1 g2.
void shuffleRecords(const unsigned char *in, unsigned char *out, std::size_t length,
                    std::size_t limit) {
    // The two permutations undo each other: unshuffling g0 g2 g3 g1 puts input groups 3, 1 and 2
    // into positions 1 to 3, which gives back g0 g1 g2 g3.
    permuteRecords<2, 3, 1>(in, out, length, limit);
}
void unshuffleRecords(const unsigned char *in, unsigned char *out, std::size_t length,
                      std::size_t limit) {
    permuteRecords<3, 1, 2>(in, out, length, limit);
}

} // namespace

// Each field's four bytes are reversed in place without looking at the host's byte order, so a
// second call restores the image.
int songdata_SwapHeader(void *image) {
    if (!image)
        return 11;
    auto *bytes = static_cast<unsigned char *>(image);
    for (std::size_t off : kNumericOffsets) {
        std::swap(bytes[off], bytes[off + 3]);
        std::swap(bytes[off + 1], bytes[off + 2]);
    }
    return 0;
}

int songdata_ExtractHeader(SongFileContext *ctx, const pf_char *path) {
    if (!ctx)
        return 1;
    unsigned char buffer[kSongHeaderSize];
    std::memset(buffer, 0, sizeof buffer);
    std::FILE *f = pf_fopen(path, "rb");
    if (!f)
        return 11;
    const std::size_t got = pf_fread(buffer, 1, sizeof buffer, f);
    if (got < sizeof buffer) {
        PF_DIAG("file read error");
        pf_fclose(f);
        return 11;
    }
    // Swapped in the local buffer before the copy, so ctx->header is only touched once all 2048
    // bytes were read.
    songdata_SwapHeader(buffer);
    std::memcpy(&ctx->header, buffer, sizeof buffer);
    ctx->songNumber = ctx->header.songNumber;
    pf_fclose(f);
    return 0;
}

int songdata_ReadHeader(SongFileContext *ctx, const pf_char *path) {
    QMutexLocker lock(&g_containerLock);
    return songdata_ExtractHeader(ctx, path);
}

int songdata_FillHeader(SongFileContext *ctx) {
    if (!ctx)
        return 1;
    SongHeader &h = ctx->header;
    h.songNumber = ctx->songNumber;
    h.nationalCode = std::uint8_t(ctx->nationalCode & 0xFF);
    h.songKind = std::uint8_t(ctx->songKind & 0xFF);
    // The stored byte count goes into the header, not the context's length, so a title longer than
    // 64 bytes is recorded as 64.
    h.titleLength = std::uint8_t(storeText(h.title, ctx->title, ctx->titleLength));
    h.singerLength = std::uint8_t(storeText(h.singer, ctx->singer, ctx->singerLength));
    h.part1Offset = kSongHeaderSize;
    h.part1Marker = 1;
    h.part2Marker = 1;
    h.part1Size = ctx->part1Size;
    h.part2Size = ctx->part2Size;
    // Computed in 32 bits; songdata_CheckPartSizes accepts only part 1 sizes for which this sum
    // fits. Example: a part 1 of 1,000,000 bytes puts part 2 at 1,002,048, and with a part 2 of
    // 500,000 the total is 1,502,048.
    h.part2Offset = ctx->part1Size + std::uint32_t(kSongHeaderSize);
    ctx->totalSize = std::int64_t(ctx->part1Size) + kSongHeaderSize + std::int64_t(ctx->part2Size);
    return 0;
}

int songdata_WriteHeader(const SongFileContext *ctx, unsigned char *out) {
    if (!ctx || !out)
        return 11;
    // The lock is taken after the argument check, so a missing argument returns 11 without waiting
    // on it.
    QMutexLocker lock(&g_containerLock);
    std::memcpy(out, &ctx->header, kSongHeaderSize);
    songdata_SwapHeader(out);
    return 0;
}

int songdata_InitKeySeed() {
    // The CRC starts at 0 and feeds each seed byte MSB first through the table; the 16-bit result
    // becomes the seed.
    std::uint16_t crc = 0;
    for (std::uint8_t b : zephra_songkey::kSeedBytes)
        crc = std::uint16_t((crc << 8) ^ kCrcTable[((crc >> 8) ^ b) & 0xFF]);
    g_keySeed = crc;
    return 0;
}

std::uint16_t songdata_KeySeed() {
    return g_keySeed;
}

int songdata_MakeKey(SongFileContext *ctx) {
    if (!ctx)
        return 1;
    // The seed reaches only the low 16 bits and is combined by OR, so it can set bits but never
    // clear those coming from the masked song number.
    const std::uint32_t key =
        (std::uint32_t(ctx->songNumber) ^ zephra_songkey::kKeyMask) | std::uint32_t(g_keySeed);
    for (int i = 0; i < 4; ++i)
        ctx->keyBytes[i] = std::uint8_t((key >> (8 * i)) & 0xFF);
    // keyBytes keeps the key in little-endian byte order, while key itself is stored
    // byte-reversed.
    ctx->key = reverseBytes(key);
    return 0;
}

int songdata_Scramble(const SongFileContext *ctx, void *buffer, std::size_t length) {
    if (!ctx || (!buffer && length))
        return 11;
    QMutexLocker lock(&g_containerLock);
    // Undoes the reversal from songdata_MakeKey, so kb below equals ctx->keyBytes.
    const std::uint32_t key = reverseBytes(ctx->key);
    // The key bytes in memory order (byte i = bits 8i..8i+7), read as one
    // native word, so that XOR of native words hits byte j with byte j mod 4.
    const std::uint8_t kb[4] = {std::uint8_t(key), std::uint8_t(key >> 8), std::uint8_t(key >> 16),
                                std::uint8_t(key >> 24)};
    std::uint32_t word;
    std::memcpy(&word, kb, 4);
    auto *p = static_cast<unsigned char *>(buffer);
    std::size_t j = 0;
#ifdef SONGDATA_HAVE_AVX2
    // Each stage leaves j at a multiple of 4, since 128 and 64 are multiples of 4. The repeating
    // 4-byte pattern therefore stays in step with byte offsets across the AVX2, SSE2 and word
    // loops.
    if (cpuHasAvx2())
        j = xorWordsAvx2(p, length, word);
#endif
#ifdef SONGDATA_HAVE_SSE2
    const __m128i k = _mm_set1_epi32(int(word));
    for (; j + 64 <= length; j += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j + 32));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + j), _mm_xor_si128(a, k));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + j + 16), _mm_xor_si128(b, k));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + j + 32), _mm_xor_si128(c, k));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + j + 48), _mm_xor_si128(d, k));
    }
#endif
    for (; j + 4 <= length; j += 4) {
        std::uint32_t v;
        std::memcpy(&v, p + j, 4);
        v ^= word;
        std::memcpy(p + j, &v, 4);
    }
    // j is a multiple of 4 here, so t equals j mod 4; e.g. length 7 XORs bytes 4, 5 and 6 with key
    // bytes 0, 1 and 2.
    for (std::size_t t = 0; j < length; ++j, ++t)
        p[j] ^= kb[t];
    return 0;
}

int songdata_ShuffleBlock(const unsigned char *in, unsigned char *out) {
    if (!in || !out)
        return 11;
    QMutexLocker lock(&g_containerLock);
    shuffleRecords(in, out, kShuffleBlockSize, kShuffleBlockSize);
    return 0;
}

int songdata_UnshuffleBlock(const unsigned char *in, unsigned char *out) {
    if (!in || !out)
        return 11;
    QMutexLocker lock(&g_containerLock);
    unshuffleRecords(in, out, kShuffleBlockSize, kShuffleBlockSize);
    return 0;
}

int songdata_ShuffleHead(const unsigned char *in, unsigned char *out, std::size_t length) {
    if (!in || !out)
        return 11;
    QMutexLocker lock(&g_containerLock);
    // The limit is always the 8192-byte block, whatever length the caller passes.
    shuffleRecords(in, out, length, kShuffleBlockSize);
    return 0;
}

int songdata_UnshuffleHead(const unsigned char *in, unsigned char *out, std::size_t length) {
    if (!in || !out)
        return 11;
    QMutexLocker lock(&g_containerLock);
    unshuffleRecords(in, out, length, kShuffleBlockSize);
    return 0;
}

int songdata_CheckPartSizes(std::int64_t part1Size, std::int64_t part2Size) {
    // 4 GiB - 1, the largest value an unsigned 32-bit header field holds.
    const std::int64_t kMax = 0xFFFFFFFFll;
    if (part1Size < 0 || part2Size < 0 || part2Size > kMax)
        return 11;
    // Part 1 may be at most 4294965247 bytes, since 4294965247 + 2048 = 4294967295; one byte more
    // returns 11.
    if (part1Size + kSongHeaderSize > kMax)
        return 11;
    return 0;
}
