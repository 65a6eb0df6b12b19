/*
 * Turns a song container's header bytes into its song info and then into the values of its song
 * book row. songheader_Row copies and byte-swaps the raw image into a SongHeader. songheader_Info
 * copies the number, kind, national code and texts from it and derives the initials and alphabet
 * keys. songheader_RowValues maps the kind to a song type and decodes every text field, as
 * Windows-1252 or as UTF-16LE, into UTF-8. It also fills the fixed extra columns by song type.
 * songheader_TextAgrees compares a decoded header text with a row's text.
 */
#include "songheader.h"

#include "initials.h"
#include "songdata.h"

#include <cstring>

// ---- Texts -------------------------------------------------------------------

QString songheader_DecodeWindows1252(const char *bytes, std::size_t maxBytes) {
    QString out;
    if (!bytes)
        return out;
    // Each byte becomes exactly one character, so a 64-byte field yields at most 64 characters; a
    // zero byte ends the text early.
    for (std::size_t i = 0; i < maxBytes && bytes[i] != '\0'; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += QChar(char_FromWindows1252(b));
    }
    return out;
}

QString songheader_DecodeUtf16(const char *bytes, std::size_t maxBytes) {
    QString out;
    if (!bytes)
        return out;
    // The test i + 1 < maxBytes keeps both bytes of a unit in range, so an odd last byte is
    // dropped. Bytes 0x41 0x00 give 'A', because the low byte comes first.
    for (std::size_t i = 0; i + 1 < maxBytes; i += 2) {
        const char16_t unit = char16_t(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0)
            break;
        out += QChar(unit);
    }
    return out;
}

bool songheader_EightBitTexts(int nationalCode, int songKind) {
    // National code 12 with kind 0 gives 8-bit texts; the same code with kind 5 gives UTF-16.
    return nationalCode == 12 && songKind != 5 && songKind != 6 && songKind != 12;
}

bool songheader_TextAgrees(const QString &headerText, bool headerFull, const QString &rowText) {
    QString row = rowText;
    // The header keeps one code unit, U+FFFF, for a character above U+FFFF.
    for (int i = 0; i + 1 < row.size(); ++i)
        if (row.at(i).isHighSurrogate() && row.at(i + 1).isLowSurrogate())
            row.replace(i, 2, QChar(0xFFFF));
    // With a full field, header "ABC" agrees with row "ABCD"; without one, only with "ABC".
    return headerFull ? row.startsWith(headerText) : row == headerText;
}

// ---- Header -> info ------------------------------------------------------------

void songheader_Info(const SongHeader &header, SongInfo *info) {
    // Zeroing first leaves every byte past the copied lengths at zero, which ends each text for
    // the decoders.
    std::memset(info, 0, sizeof *info);
    info->songNo = header.songNumber;
    info->songKind = header.songKind;
    // The signed cast makes a byte of 200 read as -56, which the row writes as "-056".
    info->nationalCode = static_cast<std::int8_t>(header.nationalCode);
    // The length bytes may say up to 255: the texts are then read on into the
    // header bytes that follow their fields, as the player's tools store them.
    const auto *image = reinterpret_cast<const unsigned char *>(&header);
    const int titleLength = header.titleLength;
    const int singerLength = header.singerLength;
    // The copy starts at the field's offset in the raw header, so a length past the field's size
    // goes on into the bytes that follow it.
    std::memcpy(info->title, image + offsetof(SongHeader, title), std::size_t(titleLength));
    std::memcpy(info->singer, image + offsetof(SongHeader, singer), std::size_t(singerLength));

    // The rule comes from the national code together with the header's own rule byte; the form
    // comes from the national code and the kind.
    const int rule = songdata_InitialsRule(info->nationalCode, header.initialsRule);
    // An older header's 8-bit texts give their initials from their characters.
    const SongTextForm form = songdata_TextForm(info->nationalCode, header.songKind);
    songdata_MakeTextInitials(info->title, titleLength, info->titleInitials, rule, form);
    songdata_MakeTextInitials(info->singer, singerLength, info->singerInitials, rule, form);
    songdata_MakeTextAlphabet(info->title, titleLength, info->titleAlphabet, rule, form);
    songdata_MakeTextAlphabet(info->singer, singerLength, info->singerAlphabet, rule, form);
}

// ---- Info -> row ---------------------------------------------------------------

int songheader_SongType(int songKind) {
    switch (songKind) {
    case 0:
        return 1;
    case 5:
    case 6:
        return 2;
    case 12:
        return 12;
    default:
        // Every other kind, including unknown or negative ones, becomes type 3.
        return 3;
    }
}

SongRowValues songheader_RowValues(const SongInfo &info) {
    SongRowValues row;
    row.songNo = info.songNo;
    row.songType = songheader_SongType(info.songKind);
    row.nationalCode = QString::asprintf("%04d", info.nationalCode).toLatin1();
    row.songTypeText = QString::asprintf("%04d", row.songType).toLatin1();

    row.eightBitTexts = songheader_EightBitTexts(info.nationalCode, info.songKind);
    // All six fields are decoded the same way, chosen once per row, and are returned as UTF-8.
    const auto text = [&row](const char *field) {
        return (row.eightBitTexts ? songheader_DecodeWindows1252(field, sizeof info.title)
                                  : songheader_DecodeUtf16(field, sizeof info.title))
            .toUtf8();
    };
    row.title = text(info.title);
    row.singer = text(info.singer);
    row.titleInitials = text(info.titleInitials);
    row.singerInitials = text(info.singerInitials);
    row.titleAlphabet = text(info.titleAlphabet);
    row.singerAlphabet = text(info.singerAlphabet);

    // Only type 1, that is kind 0, gets these fixed values.
    if (row.songType == 1) {
        row.banjugiKey = "C";
        row.genderCode = "0001";
        row.genderChange = "-5+5";
        row.vcdMelody = "N";
        row.vcdVolume = "0.0";
    } else {
        // Empty texts, not NULL: the player's song book holds them so.
        row.banjugiKey = row.genderCode = row.genderChange = row.vcdMelody = row.vcdVolume =
            QByteArray("");
    }
    return row;
}

// ---- Header bytes -> info -> row -------------------------------------------------

SongRowValues songheader_Row(const unsigned char *image, SongInfo *info) {
    // The caller's image is const, so the swap works on a local copy of kSongHeaderSize bytes. The
    // image must hold that many bytes.
    unsigned char swapped[kSongHeaderSize];
    std::memcpy(swapped, image, sizeof swapped);
    songdata_SwapHeader(swapped);
    SongHeader header;
    std::memcpy(&header, swapped, sizeof header);
    SongInfo read;
    songheader_Info(header, &read);
    // Info is optional; the row is built from the local copy either way.
    if (info)
        *info = read;
    return songheader_RowValues(read);
}
