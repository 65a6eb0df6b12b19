// Reading the media check's cache file (KARAOKE/MediaCheck.cache), which a
// disk brings: whatever its bytes, only whole lines with a path and a reason
// code are taken, and what is taken is written back and read again as it was.
//
// Input: the file's bytes.
#include "fuzz_common.h"
#include "mediacache.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_QuietQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const MediaCache cache = media_ParseCache(bytes);
    for (auto it = cache.constBegin(); it != cache.constEnd(); ++it) {
        const QString &path = it.key();
        FUZZ_CHECK(!path.isEmpty());
        FUZZ_CHECK(!path.contains(QLatin1Char('\t')) && !path.contains(QLatin1Char('\n')) &&
                   !path.contains(QLatin1Char('\r')));
        const MediaCacheEntry &e = it.value();
        FUZZ_CHECK(e.stamp.count('\t') == 5);
        FUZZ_CHECK(!e.stamp.contains('\n'));
        FUZZ_CHECK(e.reason.size() <= 40);
        for (const char c : e.reason)
            FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
        FUZZ_CHECK(e.sentence.size() <= kMediaCacheSentenceMax);
        FUZZ_CHECK(!e.sentence.contains(QLatin1Char('\t')) &&
                   !e.sentence.contains(QLatin1Char('\n')) &&
                   !e.sentence.contains(QLatin1Char('\r')));
    }
    // Written and read again: the same entries.
    const QByteArray written = media_FormatCache(cache);
    FUZZ_CHECK(written.startsWith(kMediaCacheMagic));
    FUZZ_CHECK(media_ParseCache(written) == cache);
    return 0;
}
