// Parsing a player profile, a text file the operator edits: whatever its
// text, it is either taken with sane limits or refused with the line named,
// and a profile taken is taken again the same from its own text.
//
// Input: the file's bytes (read as UTF-8, as the tool reads the file).
#include "fuzz_common.h"
#include "mediaprobe.h"

#include <QRegularExpression>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_QuietQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 64 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    MediaProfile profile;
    profile.maxWidth = -7; // left as it was when refused
    QString error;
    if (!media_ParseProfile(text, &profile, &error)) {
        FUZZ_CHECK(profile.maxWidth == -7);
        static const QRegularExpression named(QStringLiteral("^line ([0-9]+): "));
        const auto m = named.match(error);
        FUZZ_CHECK(m.hasMatch());
        const int line = m.captured(1).toInt();
        FUZZ_CHECK(line >= 1 && line <= text.count(QLatin1Char('\n')) + 1);
        return 0;
    }
    FUZZ_CHECK(profile.text == text);
    FUZZ_CHECK(profile.maxWidth >= 0 && profile.maxWidth <= 99999);
    FUZZ_CHECK(profile.maxHeight >= 0 && profile.maxHeight <= 99999);
    FUZZ_CHECK(profile.maxFrameRate == 0 ||
               (std::isfinite(profile.maxFrameRate) && profile.maxFrameRate > 0 &&
                profile.maxFrameRate <= 1000));
    for (const QStringList *codecs : {&profile.videoCodecs, &profile.audioCodecs})
        for (const QString &codec : *codecs)
            FUZZ_CHECK(!codec.isEmpty() && codec == codec.toLower() && codec == codec.trimmed());
    MediaProfile again;
    FUZZ_CHECK(media_ParseProfile(profile.text, &again, &error));
    FUZZ_CHECK(again.videoCodecs == profile.videoCodecs &&
               again.audioCodecs == profile.audioCodecs && again.maxWidth == profile.maxWidth &&
               again.maxHeight == profile.maxHeight);
    return 0;
}
