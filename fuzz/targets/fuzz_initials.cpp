// Search initials and alphabet forms of arbitrary header texts, every rule,
// with the text taken as UTF-16 and as 8-bit (Windows-1252) text.
//
// Input: byte 0 national code, byte 1 header initials-rule byte, the rest the
// stored text. Its length is passed as it is, also beyond the header's 255,
// to exercise the length bound.
#include "fuzz_common.h"
#include "initials.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

const int kRules[] = {INITIALS_RULE_HANGUL, INITIALS_RULE_BYTES, INITIALS_RULE_LATIN,
                      INITIALS_RULE_LATIN_2, INITIALS_RULE_THAI};

char16_t unitAt(const char *buffer, int i) {
    char16_t c;
    std::memcpy(&c, buffer + 2 * i, 2);
    return c;
}

bool isUpperOrDigit(char16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// What each rule may emit.
bool allowedInitial(int rule, char16_t c) {
    switch (rule) {
    case INITIALS_RULE_HANGUL:
        return isUpperOrDigit(c) || (c >= 0x3131 && c <= 0x314E);
    case INITIALS_RULE_BYTES:
    case INITIALS_RULE_LATIN:
    case INITIALS_RULE_LATIN_2:
        return isUpperOrDigit(c);
    case INITIALS_RULE_THAI:
        return isUpperOrDigit(c) || (c >= 0x0E01 && c <= 0x0E2E && c != 0x0E24 && c != 0x0E26);
    default:
        return false;
    }
}

// Runs one rule over the text and checks the results against the buffer.
void runRule(const char *text, int length, int rule) {
    const int bounded = length > SONGDATA_INITIALS_MAX_INPUT ? SONGDATA_INITIALS_MAX_INPUT : length;
    // Exactly sized heap buffers, so that a write past the end is caught.
    std::unique_ptr<char[]> out(new char[SONGDATA_INITIALS_BYTES]());
    FUZZ_CHECK(songdata_MakeInitials(text, length, out.get(), rule) == 0);
    if (rule == INITIALS_RULE_BYTES) {
        const int n = int(strnlen(out.get(), SONGDATA_INITIALS_BYTES));
        FUZZ_CHECK(n <= bounded);
        for (int i = 0; i < n; ++i) {
            FUZZ_CHECK(allowedInitial(rule, static_cast<unsigned char>(out[i])));
        }
    } else {
        int n = 0;
        while (n < SONGDATA_INITIALS_BYTES / 2 && unitAt(out.get(), n) != 0) {
            FUZZ_CHECK(allowedInitial(rule, unitAt(out.get(), n)));
            ++n;
        }
        FUZZ_CHECK(n <= bounded / 2);
        for (int i = n; i < SONGDATA_INITIALS_BYTES / 2; ++i) {
            FUZZ_CHECK(unitAt(out.get(), i) == 0);
        }
    }

    std::unique_ptr<char[]> alpha(new char[SONGDATA_INITIALS_BYTES]());
    FUZZ_CHECK(songdata_MakeAlphabet(text, length, alpha.get(), rule) == 0);
    const bool folds = rule == INITIALS_RULE_LATIN || rule == INITIALS_RULE_LATIN_2;
    for (int i = 0; i < SONGDATA_INITIALS_BYTES / 2; ++i) {
        const char16_t expected = (folds && i < bounded / 2) ? char_FoldLatin(unitAt(text, i)) : 0;
        FUZZ_CHECK(unitAt(alpha.get(), i) == expected);
    }
}

// The text as 8-bit text: the initials and alphabet form are those of its
// decoded characters (the code-unit rules run over their UTF-16 form), back
// in 8-bit form, one byte per element; rule 5 reads the bytes.
void runEightBit(const char *text, int length, int rule) {
    const int bounded = length > SONGDATA_INITIALS_MAX_INPUT ? SONGDATA_INITIALS_MAX_INPUT : length;
    std::unique_ptr<char[]> units(new char[2 * SONGDATA_INITIALS_MAX_INPUT]());
    for (int i = 0; i < bounded; ++i) {
        const char16_t c = char_FromWindows1252(static_cast<unsigned char>(text[i]));
        std::memcpy(units.get() + 2 * i, &c, 2);
    }
    for (bool initials : {true, false}) {
        std::unique_ptr<char[]> out(new char[SONGDATA_INITIALS_BYTES]());
        std::unique_ptr<char[]> wide(new char[SONGDATA_INITIALS_BYTES]());
        if (initials) {
            FUZZ_CHECK(songdata_MakeTextInitials(text, length, out.get(), rule,
                                                 SongTextForm::Windows1252) == 0);
        } else {
            FUZZ_CHECK(songdata_MakeTextAlphabet(text, length, out.get(), rule,
                                                 SongTextForm::Windows1252) == 0);
        }
        const int n = int(strnlen(out.get(), SONGDATA_INITIALS_BYTES));
        FUZZ_CHECK(n <= bounded);
        if (initials && rule == INITIALS_RULE_BYTES) {
            std::unique_ptr<char[]> bytes(new char[SONGDATA_INITIALS_BYTES]());
            FUZZ_CHECK(songdata_MakeInitials(text, length, bytes.get(), rule) == 0);
            FUZZ_CHECK(std::memcmp(out.get(), bytes.get(), SONGDATA_INITIALS_BYTES) == 0);
            continue;
        }
        if (initials) {
            for (int i = 0; i < n; ++i) {
                FUZZ_CHECK(isUpperOrDigit(static_cast<unsigned char>(out[i])));
            }
        }
        // The UTF-16 reference holds at most 127 code units (255 bytes).
        if (bounded > SONGDATA_INITIALS_MAX_INPUT / 2) {
            continue;
        }
        if (initials) {
            FUZZ_CHECK(songdata_MakeInitials(units.get(), 2 * bounded, wide.get(), rule) == 0);
        } else {
            FUZZ_CHECK(songdata_MakeAlphabet(units.get(), 2 * bounded, wide.get(), rule) == 0);
        }
        int m = 0;
        while (unitAt(wide.get(), m) != 0) {
            ++m;
        }
        // A decoded text holds no zero character before its end, so the
        // lengths match unless a zero byte ended the 8-bit result early.
        FUZZ_CHECK(n <= m);
        for (int i = 0; i < n; ++i) {
            FUZZ_CHECK(char_FromWindows1252(static_cast<unsigned char>(out[i])) ==
                       unitAt(wide.get(), i));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 4096) {
        return 0;
    }
    const int rule = songdata_InitialsRule(static_cast<int8_t>(data[0]), data[1]);
    const int length = int(size - 2);
    // A copy of exactly the text's length: reading past it is caught.
    std::unique_ptr<char[]> text(new char[size - 2]);
    std::memcpy(text.get(), data + 2, size - 2);

    runRule(text.get(), length, rule);
    runEightBit(text.get(), length, rule);
    for (int r : kRules) {
        runRule(text.get(), length, r);
        runEightBit(text.get(), length, r);
    }
    // A folded letter is never a lower-case ASCII letter.
    for (int i = 0; i < length / 2; ++i) {
        const char16_t folded = char_FoldLatin(unitAt(text.get(), i));
        FUZZ_CHECK(folded < 'a' || folded > 'z');
    }
    return 0;
}
