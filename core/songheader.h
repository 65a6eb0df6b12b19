// A song's header as the book holds it: the one way from a container's 2048
// header bytes to the song's info (ORV_Karaoke_ReadSongHeader's SongInfo) and
// on to the values of its ORV_SongData row. The rebuild enters these values,
// the disk check compares rows with them and repairs rows from them, and the
// core's header read gives the same info.
#pragma once

#include "core_api.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

struct SongHeader;

// The header keeps each text in a field of this many bytes (32 UTF-16 code
// units, or 64 bytes of 8-bit text); a text that fills it may have been cut.
constexpr int kHeaderTextBytes = 64;

// ---- Texts -----------------------------------------------------------------
// 8-bit text in the Windows-1252 code page (the code page of the PCs these
// disks are written with), up to its first zero byte or maxBytes.
QString songheader_DecodeWindows1252(const char *bytes, std::size_t maxBytes);
// UTF-16LE code units, up to the first zero code unit or maxBytes / 2 units.
QString songheader_DecodeUtf16(const char *bytes, std::size_t maxBytes);

// True when the header's texts are 8-bit (national code 12 and a kind other
// than 5, 6 and 12); UTF-16 otherwise.
bool songheader_EightBitTexts(int nationalCode, int songKind);

// True when a row's text agrees with its header's: the same text, or, when
// the header's field is full (its text may have been cut), a longer text
// that the header's begins. A character above U+FFFF in the row counts as
// U+FFFF, as the header stores it.
bool songheader_TextAgrees(const QString &headerText, bool headerFull, const QString &rowText);

// ---- Header -> info --------------------------------------------------------
// The song info of a header image in host order (as the worker reads it and
// as songdata_SwapHeader leaves it): number, kind, the signed national code,
// the texts as many bytes as their length bytes say, and their initials and
// alphabet keys by the header's initials rule.
void songheader_Info(const SongHeader &header, SongInfo *info);

// ---- Info -> row -----------------------------------------------------------
// The values of one ORV_SongData row, texts in UTF-8.
struct SongRowValues {
    std::int32_t songNo = 0;
    int songType = 0;        // 1, 2, 3 or 12
    QByteArray nationalCode; // "%04d" of the header's signed byte: 12 -> "0012", -56 -> "-056"
    QByteArray songTypeText; // "%04d"
    QByteArray title, singer;
    QByteArray titleInitials, singerInitials, titleAlphabet, singerAlphabet;
    QByteArray banjugiKey, genderCode, genderChange, vcdMelody, vcdVolume;
    bool eightBitTexts = false; // texts were read as Windows-1252
};

// The song type of a header's song kind: 0 -> 1, 5 or 6 -> 2, 12 -> 12, else 3.
int songheader_SongType(int songKind);
// The row of a song info. The texts are 8-bit when the national code is 12
// and the kind any but 5, 6 and 12; UTF-16 otherwise.
SongRowValues songheader_RowValues(const SongInfo &info);

// ---- Header bytes -> info -> row -------------------------------------------
// The row of the container whose first 2048 bytes (as the file holds them,
// big-endian fields) are `image`; *info, when given, gets the song info.
SongRowValues songheader_Row(const unsigned char *image, SongInfo *info = nullptr);
