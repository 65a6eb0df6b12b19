// Reading a song header from a container file of arbitrary bytes, then the
// initials and alphabet forms of its texts, as the database rebuild does.
//
// Input: the file's bytes. Each input is written to one file in the temporary
// folder and read back through the song-file layer.
#include "fuzz_common.h"
#include "initials.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QCoreApplication>
#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string g_path; // UTF-8 path of the file the input is written to

void removeFile() {
    std::remove(g_path.c_str());
}

bool writeInput(const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(g_path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// One text of the header as the rebuild takes it: `length` bytes from the
// field's start (beyond the 64-byte field when the length byte says so).
// The initials of an 8-bit text are 8-bit: letters A..Z and digits only.
void checkText(const SongHeader &header, std::size_t offset, int length, int rule,
               SongTextForm form) {
    FUZZ_CHECK(offset + length <= sizeof header);
    std::unique_ptr<char[]> text(new char[SONGDATA_INITIALS_BYTES]());
    std::memcpy(text.get(), reinterpret_cast<const char *>(&header) + offset, length);
    std::unique_ptr<char[]> initials(new char[SONGDATA_INITIALS_BYTES]());
    std::unique_ptr<char[]> alphabet(new char[SONGDATA_INITIALS_BYTES]());
    FUZZ_CHECK(songdata_MakeTextInitials(text.get(), length, initials.get(), rule, form) == 0);
    FUZZ_CHECK(songdata_MakeTextAlphabet(text.get(), length, alphabet.get(), rule, form) == 0);
    if (form == SongTextForm::Windows1252) {
        for (int i = 0; i < SONGDATA_INITIALS_BYTES && initials[i]; ++i) {
            FUZZ_CHECK((initials[i] >= 'A' && initials[i] <= 'Z') ||
                       (initials[i] >= '0' && initials[i] <= '9'));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_QuietQtMessages();
    g_path =
        QDir::temp()
            .filePath(
                QStringLiteral("zephra_fuzz_header_%1.ORV").arg(QCoreApplication::applicationPid()))
            .toStdString();
    std::atexit(removeFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 3 * kSongHeaderSize || !writeInput(data, size)) {
        return 0;
    }
    pf_char path[kSongPathSize] = {};
    str_Utf8ToUtf16(g_path.c_str(), path, kSongPathSize);

    SongFileContext ctx{};
    const int rc = songdata_ReadHeader(&ctx, path);
    if (size < std::size_t(kSongHeaderSize)) {
        // A short file is refused and leaves the context as it was.
        FUZZ_CHECK(rc == 11);
        const SongFileContext zero{};
        FUZZ_CHECK(std::memcmp(&ctx, &zero, sizeof ctx) == 0);
    } else {
        FUZZ_CHECK(rc == 0);
        const std::int32_t number =
            std::int32_t(std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 |
                         std::uint32_t(data[2]) << 8 | data[3]);
        FUZZ_CHECK(ctx.songNumber == number);
        // Writing the header back gives the file's bytes again.
        unsigned char image[kSongHeaderSize];
        FUZZ_CHECK(songdata_WriteHeader(&ctx, image) == 0);
        FUZZ_CHECK(std::memcmp(image, data, kSongHeaderSize) == 0);
    }
    // The rebuild takes the header's texts whatever the read returned.
    const SongHeader &h = ctx.header;
    const int rule = songdata_InitialsRule(std::int8_t(h.nationalCode), h.initialsRule);
    const SongTextForm form = songdata_TextForm(std::int8_t(h.nationalCode), h.songKind);
    checkText(h, offsetof(SongHeader, title), h.titleLength, rule, form);
    checkText(h, offsetof(SongHeader, singer), h.singerLength, rule, form);
    return 0;
}
