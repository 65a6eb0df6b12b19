// Song container format: the 2048-byte song header, the working record through
// which headers are read, filled and written, the key of a song number, the
// scrambling of CDG data and the block shuffle of the head of a video file.
//
// Storage forms on the player's disk:
//   CDG song:   NNNNNN.ORV = header | MP3 data (plain) | CDG data (scrambled)
//   video song: NNNNNN.ORV = header only (kind 5, both part sizes 0)
//               NNNNNN.BMV = the video file, its first 8192 bytes shuffled
//
// Every header, scramble and shuffle call takes the process-wide container lock
// (a non-recursive mutex) for the duration of that one call only; no other lock
// is taken while it is held.
//
// All calls return an integer status: 0 success, 11 file or argument failure,
// 1 missing context. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pf_file.h"

constexpr int kSongHeaderSize = 2048;
// The head of a video file that is shuffled: 128 records of 64 bytes.
constexpr int kShuffleBlockSize = 8192;
constexpr int kShuffleRecordSize = 64;
// Size of the chunks in which song data is moved.
constexpr int kSongChunkSize = 20480;

// Song kind byte of the header.
constexpr int kSongKindVideo = 5;
constexpr int kSongKindCdg = 12;

// The 2048-byte header at the start of every .ORV file. In a file the eight
// 32-bit fields are big-endian; in a SongFileContext's header image they are in
// host order (songdata_SwapHeader converts). Texts are UTF-16LE code units
// without terminator; every byte not named is zero in a header this system
// builds.
struct SongHeader {
    std::int32_t songNumber;        // 0
    std::uint8_t nationalCode;      // 4: low 8 bits of the national code (read back signed)
    std::uint8_t reserved5[3];      // 5
    std::uint8_t initialsRule;      // 8: written 0; read by the database rebuild
    std::uint8_t songKind;          // 9: 12 CDG song, 5 video song
    std::uint8_t titleLength;       // 10: bytes of title used (0..64)
    std::uint8_t singerLength;      // 11: bytes of singer used (0..64)
    std::uint8_t title[64];         // 12: UTF-16LE
    std::uint8_t singer[64];        // 76: UTF-16LE
    std::uint8_t reserved140[248];  // 140
    std::uint32_t part1Offset;      // 388: 2048
    std::uint8_t reserved392[396];  // 392
    std::uint32_t part1Size;        // 788: MP3 size (CDG song), 0 (video song)
    std::uint8_t reserved792[396];  // 792
    std::uint32_t reservedWord;     // 1188: 0
    std::uint32_t part1Marker;      // 1192: 1
    std::uint8_t reserved1196[840]; // 1196
    std::uint32_t part2Offset;      // 2036: 2048 + part 1 size
    std::uint32_t part2Size;        // 2040: CDG size (CDG song), 0 (video song)
    std::uint32_t part2Marker;      // 2044: 1
};
static_assert(sizeof(SongHeader) == kSongHeaderSize, "SongHeader must be 2048 bytes");

// The working record of one container. Zero-fill it (e.g. `SongFileContext c{};`)
// before each use.
struct SongFileContext {
    std::int32_t songNumber;
    std::int32_t nationalCode; // low 8 bits go to the header
    std::int32_t songKind;     // low 8 bits go to the header
    // 2048 + part 1 size + part 2 size, set by songdata_FillHeader; the progress
    // denominator when a CDG container is built. 64-bit so that it cannot wrap.
    std::int64_t totalSize;
    std::uint32_t part2Size;   // CDG file size
    std::uint32_t part1Size;   // MP3 file size
    std::int32_t titleLength;  // bytes of UTF-16 title (twice the code units)
    std::int32_t singerLength; // bytes of UTF-16 singer
    std::uint32_t key;         // byte-reversed after songdata_MakeKey
    const pf_char *title;      // owned by the caller, must outlive the calls
    const pf_char *singer;     // owned by the caller, must outlive the calls
    std::uint8_t keyBytes[4];  // key byte i = bits 8i..8i+7 of the key
    SongHeader header;         // header image, numeric fields in host order
};

// Converts in place the eight numeric fields of a 2048-byte header image between
// file order (big-endian) and host order. The same call goes both ways.
int songdata_SwapHeader(void *image);

// Reads the first 2048 bytes of the file at `path` into ctx->header (host
// order) and sets ctx->songNumber from it. 11 when the file cannot be opened
// or is shorter than 2048 bytes (then ctx is unchanged and the line
// "file read error" is written); 1 without a context. No lock taken.
int songdata_ExtractHeader(SongFileContext *ctx, const pf_char *path);

// songdata_ExtractHeader under the container lock.
int songdata_ReadHeader(SongFileContext *ctx, const pf_char *path);

// Builds ctx->header from the context's fields (number, national code, kind,
// texts and lengths, part sizes; texts cut to 64 bytes) and sets
// ctx->totalSize. Bytes not named keep what the header image held. 1 without
// a context.
int songdata_FillHeader(SongFileContext *ctx);

// Under the container lock, copies ctx->header into the 2048-byte buffer `out`
// in file order. The context is not changed. 11 when an argument is missing.
int songdata_WriteHeader(const SongFileContext *ctx, unsigned char *out);

// Computes the process-wide key seed (CRC-16/XMODEM of the build's fixed
// 14-byte sequence). Call once before any key is made (worker start).
int songdata_InitKeySeed();
// The key seed (0 until songdata_InitKeySeed ran).
std::uint16_t songdata_KeySeed();

// Derives ctx->key (stored byte-reversed) and ctx->keyBytes from
// ctx->songNumber. 1 without a context.
int songdata_MakeKey(SongFileContext *ctx);

// Under the container lock, XORs byte j of `buffer` with key byte (j mod 4).
// Scrambling and unscrambling are the same call. Pass part 2 of a container in
// chunks whose sizes are multiples of 4 (except the last) so that j stays the
// offset within part 2.
int songdata_Scramble(const SongFileContext *ctx, void *buffer, std::size_t length);

// Under the container lock, writes the shuffled (unshuffled) form of the
// 8192-byte block `in` into the 8192-byte block `out`. Each 64-byte record
// g0 g1 g2 g3 (16-byte groups) becomes g0 g2 g3 g1 (shuffle) or g0 g3 g1 g2
// (unshuffle). `in` and `out` may be the same block. 11 when a block is missing.
int songdata_ShuffleBlock(const unsigned char *in, unsigned char *out);
int songdata_UnshuffleBlock(const unsigned char *in, unsigned char *out);

// The head of a video file, as the video copy (shuffle) and the video export
// (unshuffle) transform it. Use these rather than the block calls in transfers:
// read up to 8192 bytes of the file into `in`, call with `length` = the bytes
// read, write exactly `length` bytes of `out`.
//
// Only the whole 64-byte records among the first `length` bytes are
// transformed; the bytes of an incomplete last record are copied unchanged, so
// files of any length (also shorter than 8192 bytes) round-trip byte for byte.
// For length 8192 the result equals songdata_ShuffleBlock/UnshuffleBlock.
// A `length` above 8192 transforms the first 8192 bytes only and copies the
// rest. `in` and `out` may be the same buffer. Under the container lock.
// 11 when a buffer is missing.
int songdata_ShuffleHead(const unsigned char *in, unsigned char *out, std::size_t length);
int songdata_UnshuffleHead(const unsigned char *in, unsigned char *out, std::size_t length);

// The header stores part sizes and the part 2 offset as unsigned 32-bit
// values. Returns 0 when a CDG container with these part sizes (MP3 = part 1,
// CDG = part 2) can be described by a header, 11 when it cannot (a negative
// size, a part above 4 GiB - 1, or a part 2 offset 2048 + part 1 size that
// does not fit). The CDG copy calls it before it writes anything.
int songdata_CheckPartSizes(std::int64_t part1Size, std::int64_t part2Size);
