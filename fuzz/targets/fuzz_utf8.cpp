// UTF-8 to UTF-16 conversion of arbitrary bytes into output buffers of every
// small size, and the safe file name part made of the same text.
//
// Input: byte 0 the output size in code units (0..255; in bytes for the name
// part), the rest the text (cut at its first NUL, as a C string).
#include "fuzz_common.h"
#include "songfile_ops.h"
#include "transfer.h"

#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Converts into an exactly sized buffer (a write past its end is caught)
// filled with `marker`, checking the returned byte length.
std::vector<pf_char> convert(const char *text, std::size_t units, pf_char marker) {
    std::vector<pf_char> out(units, marker);
    FUZZ_CHECK(str_Utf8ToUtf16(text, out.data(), units) == int(std::strlen(text)));
    return out;
}

// Runs the conversion twice with different fillings: the units written are
// the leading ones where the two runs agree on something else than their
// markers.
std::vector<pf_char> written(const char *text, std::size_t units) {
    const pf_char m1 = 0xA5A5, m2 = 0x5A5A;
    const std::vector<pf_char> a = convert(text, units, m1);
    const std::vector<pf_char> b = convert(text, units, m2);
    std::size_t n = 0;
    while (n < units && !(a[n] == m1 && b[n] == m2)) {
        FUZZ_CHECK(a[n] == b[n]);
        ++n;
    }
    // Nothing is written after the first unit left alone.
    for (std::size_t i = n; i < units; ++i) {
        FUZZ_CHECK(a[i] == m1 && b[i] == m2);
    }
    return std::vector<pf_char>(a.begin(), a.begin() + n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 4096) {
        return 0;
    }
    const std::size_t outUnits = data[0];
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    const std::size_t length = std::strlen(text.data());

    // The last unit of the buffer is left for the caller's terminator.
    const std::vector<pf_char> small = written(text.data(), outUnits);
    FUZZ_CHECK(outUnits == 0 || small.size() < outUnits);

    // Room for the whole text (one unit per byte at most); a smaller buffer
    // holds a prefix of the whole result.
    const std::vector<pf_char> whole = written(text.data(), length + 1);
    FUZZ_CHECK(small.size() <= whole.size());
    FUZZ_CHECK(std::equal(small.begin(), small.end(), whole.begin()));

    // The name part in a buffer of that many bytes is a prefix of the part
    // made with room for all of it, and well-formed UTF-8 stays well-formed:
    // a character that does not fit is left out whole.
    if (outUnits > 0) {
        std::vector<char> part(outUnits + 1, '#');
        transfer_SafeNamePart(text.data(), part.data(), int(outUnits));
        FUZZ_CHECK(part[outUnits] == '#');
        const std::size_t partLength = strnlen(part.data(), outUnits);
        FUZZ_CHECK(partLength < outUnits);
        std::vector<char> all(length + 1, '#');
        transfer_SafeNamePart(text.data(), all.data(), int(length + 1));
        FUZZ_CHECK(std::strlen(all.data()) == length);
        FUZZ_CHECK(std::memcmp(part.data(), all.data(), partLength) == 0);
        const QByteArray cut(part.data(), int(partLength));
        const QByteArray source(text.data(), int(length));
        if (QString::fromUtf8(source).toUtf8() == source)
            FUZZ_CHECK(QString::fromUtf8(cut).toUtf8() == cut);
    }

    // Well-formed UTF-8 converts as Qt converts it, code points above U+FFFF
    // becoming U+FFFF.
    const QByteArray bytes(text.data(), int(length));
    const QString qt = QString::fromUtf8(bytes);
    if (qt.toUtf8() == bytes) {
        std::vector<pf_char> expected;
        for (uint cp : qt.toUcs4()) {
            expected.push_back(pf_char(cp > 0xFFFF ? 0xFFFF : cp));
        }
        FUZZ_CHECK(whole == expected);
    }
    return 0;
}
