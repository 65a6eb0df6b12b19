#include "initials.h"

#include <cstring>

namespace {

// Initial consonants of the Hangul syllable composition, in composition order,
// as Hangul Compatibility Jamo.
constexpr char16_t kHangulInitials[19] = {
    0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141, 0x3142, 0x3143, 0x3145,
    0x3146, 0x3147, 0x3148, 0x3149, 0x314A, 0x314B, 0x314C, 0x314D, 0x314E,
};
constexpr char16_t kHangulFirst = 0xAC00;
constexpr char16_t kHangulLast = 0xD7A3;
// Syllables per initial consonant: 21 vowels times 28 finals.
constexpr int kHangulPerInitial = 588;

// The text as the rules walk it: either bytes or code units. Code units are
// read with memcpy because header texts need not be aligned.
struct Text {
    const char *bytes;
    int count; // elements (bytes or code units)
    bool wide;

    // Element i, or 0 ("no character") past the end.
    char16_t at(int i) const {
        if (i < 0 || i >= count) {
            return 0;
        }
        if (!wide) {
            return static_cast<unsigned char>(bytes[i]);
        }
        char16_t c;
        std::memcpy(&c, bytes + 2 * i, sizeof c);
        return c;
    }
};

// Appends elements to the output buffer, as bytes or code units.
struct Output {
    char *buffer;
    bool wide;
    int count = 0;

    void emit(char16_t c) {
        if (wide) {
            std::memcpy(buffer + 2 * count, &c, sizeof c);
        } else {
            buffer[count] = static_cast<char>(c);
        }
        ++count;
    }
    // Ends the text with a zero element. Each rule writes at most one element
    // per input element, so at most 255 elements come before it.
    void terminate() {
        if (wide) {
            std::memset(buffer + 2 * count, 0, 2);
        } else {
            buffer[count] = 0;
        }
    }
};

int clampLength(const char *text, int byteLength) {
    if (!text || byteLength < 0) {
        return 0;
    }
    return byteLength > SONGDATA_INITIALS_MAX_INPUT ? SONGDATA_INITIALS_MAX_INPUT : byteLength;
}

bool isHangulSyllable(char16_t c) {
    return c >= kHangulFirst && c <= kHangulLast;
}

char16_t hangulInitial(char16_t c) {
    return kHangulInitials[(c - kHangulFirst) / kHangulPerInitial];
}

bool isUpperOrDigit(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

char16_t asciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
}

// Rule 4: every Hangul syllable gives its initial; an upper-case Latin letter
// or digit counts only at the start of the text or after a space.
void hangulInitials(const Text &t, Output &out) {
    bool skip = false;
    for (int i = 0; i < t.count; ++i) {
        const char16_t c = t.at(i);
        if (c == u'(') {
            skip = true;
        } else if (c == u')') {
            skip = false;
            const char16_t d = t.at(i + 1);
            if (isHangulSyllable(d)) {
                out.emit(hangulInitial(d));
            } else if (isUpperOrDigit(d)) {
                out.emit(d);
            }
        } else if (skip) {
            // inside parentheses
        } else if (isHangulSyllable(c)) {
            out.emit(hangulInitial(c));
        } else if (isUpperOrDigit(c)) {
            if (i == 0 || t.at(i - 1) == u' ') {
                out.emit(c);
            }
        }
    }
}

// Rules 5, 14 and 16: word initials and every digit, each element first
// folded with `fold` (ASCII upper-casing for bytes, char_FoldLatin for code
// units).
void wordInitials(const Text &t, Output &out, char16_t (*fold)(char16_t)) {
    bool skip = false;
    for (int i = 0; i < t.count; ++i) {
        const char16_t c = fold(t.at(i));
        if (c == u'(') {
            skip = true;
        } else if (c == u')') {
            skip = false;
            const char16_t d = fold(t.at(i + 1));
            if (isUpperOrDigit(d)) {
                out.emit(d);
            }
        } else if (skip) {
            // inside parentheses
        } else if (i == 0) {
            if (isUpperOrDigit(c)) {
                out.emit(c);
            }
        } else if (c == u' ') {
            const char16_t d = fold(t.at(i + 1));
            if (d >= u'A' && d <= u'Z') {
                out.emit(d);
            }
        } else if (isDigit(c)) {
            out.emit(c);
        }
    }
}

bool isThaiConsonant(char16_t c) {
    return (c >= 0x0E01 && c <= 0x0E23) || c == 0x0E25 || (c >= 0x0E27 && c <= 0x0E2E);
}

// Rule 17: every Thai consonant and every ASCII letter or digit, the letters
// upper-cased.
void thaiInitials(const Text &t, Output &out) {
    bool skip = false;
    for (int i = 0; i < t.count; ++i) {
        const char16_t c = t.at(i);
        if (c == u'(') {
            skip = true;
        } else if (c == u')') {
            skip = false;
        } else if (skip) {
            // inside parentheses
        } else if (isThaiConsonant(c)) {
            out.emit(c);
        } else if (isUpperOrDigit(asciiUpper(c))) {
            out.emit(asciiUpper(c));
        }
    }
}

// The rule's initials of a text, without the terminator.
void makeInitials(const Text &t, Output &o, int rule) {
    switch (rule) {
    case INITIALS_RULE_HANGUL:
        hangulInitials(t, o);
        break;
    case INITIALS_RULE_BYTES:
        wordInitials(t, o, asciiUpper);
        break;
    case INITIALS_RULE_LATIN:
    case INITIALS_RULE_LATIN_2:
        wordInitials(t, o, char_FoldLatin);
        break;
    case INITIALS_RULE_THAI:
        thaiInitials(t, o);
        break;
    default:
        break;
    }
}

// The rule's alphabet form of a text (code units), without the terminator.
void makeAlphabet(const Text &t, Output &o, int rule) {
    if (rule == INITIALS_RULE_LATIN || rule == INITIALS_RULE_LATIN_2) {
        for (int i = 0; i < t.count; ++i) {
            o.emit(char_FoldLatin(t.at(i)));
        }
    }
}

// Windows-1252 characters of the bytes 0x80..0x9F.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The Windows-1252 byte of a character; '?' for one the code page lacks.
char toWindows1252(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<char>(c);
    }
    for (int i = 0; i < 32; ++i) {
        if (kWindows1252High[i] == c) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

// Runs one of the two makers over a Windows-1252 text: decoded into code
// units, the maker's code-unit output encoded back into bytes.
int makeFromWindows1252(const char *text, int byteLength, char *out, int rule, bool initials) {
    const int length = clampLength(text, byteLength);
    char16_t units[SONGDATA_INITIALS_MAX_INPUT];
    for (int i = 0; i < length; ++i) {
        units[i] = char_FromWindows1252(static_cast<unsigned char>(text[i]));
    }
    const Text t{reinterpret_cast<const char *>(units), length, true};
    char16_t result[SONGDATA_INITIALS_MAX_INPUT + 1] = {};
    Output o{reinterpret_cast<char *>(result), true};
    if (initials) {
        makeInitials(t, o, rule);
    } else {
        makeAlphabet(t, o, rule);
    }
    int n = 0;
    for (; n < o.count; ++n) {
        out[n] = toWindows1252(result[n]);
    }
    out[n] = 0;
    return 0;
}

} // namespace

int songdata_InitialsRule(int nationalCode, int headerRule) {
    if (nationalCode == 12 && headerRule == 0) {
        return INITIALS_RULE_HANGUL;
    }
    return headerRule;
}

int songdata_MakeInitials(const char *text, int byteLength, char *out, int rule) {
    if (!out) {
        return 0;
    }
    const int length = clampLength(text, byteLength);
    const bool wide = rule != INITIALS_RULE_BYTES;
    const Text t{text, wide ? length / 2 : length, wide};
    Output o{out, wide};
    makeInitials(t, o, rule);
    o.terminate();
    return 0;
}

int songdata_MakeAlphabet(const char *text, int byteLength, char *out, int rule) {
    if (!out) {
        return 0;
    }
    const int length = clampLength(text, byteLength);
    const Text t{text, length / 2, true};
    Output o{out, true};
    makeAlphabet(t, o, rule);
    o.terminate();
    return 0;
}

SongTextForm songdata_TextForm(int nationalCode, int songKind) {
    const bool videoOrCdg = songKind == 5 || songKind == 6 || songKind == 12;
    return nationalCode == 12 && !videoOrCdg ? SongTextForm::Windows1252 : SongTextForm::Utf16;
}

int songdata_MakeTextInitials(const char *text, int byteLength, char *out, int rule,
                              SongTextForm form) {
    if (!out) {
        return 0;
    }
    if (form == SongTextForm::Utf16 || rule == INITIALS_RULE_BYTES) {
        return songdata_MakeInitials(text, byteLength, out, rule);
    }
    return makeFromWindows1252(text, byteLength, out, rule, true);
}

int songdata_MakeTextAlphabet(const char *text, int byteLength, char *out, int rule,
                              SongTextForm form) {
    if (!out) {
        return 0;
    }
    if (form == SongTextForm::Utf16) {
        return songdata_MakeAlphabet(text, byteLength, out, rule);
    }
    return makeFromWindows1252(text, byteLength, out, rule, false);
}

char16_t char_FromWindows1252(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char16_t(byte);
}

char16_t char_FoldLatin(char16_t c) {
    struct Range {
        char16_t first;
        char16_t last;
        char16_t result;
    };
    // Disjoint ranges of accented letters and their plain upper-case base.
    static constexpr Range kFolds[] = {
        {0x1EA0, 0x1EB7, u'A'}, {0x00C0, 0x00C3, u'A'}, {0x00E0, 0x00E3, u'A'},
        {0x0102, 0x0103, u'A'}, {0x0110, 0x0111, u'D'}, {0x00C8, 0x00CB, u'E'},
        {0x00E8, 0x00EB, u'E'}, {0x1EB8, 0x1EC7, u'E'}, {0x00CC, 0x00CF, u'I'},
        {0x00EC, 0x00EF, u'I'}, {0x0128, 0x0129, u'I'}, {0x1EC8, 0x1ECB, u'I'},
        {0x00D2, 0x00D5, u'O'}, {0x00F2, 0x00F5, u'O'}, {0x1ECC, 0x1EE3, u'O'},
        {0x01A0, 0x01A1, u'O'}, {0x00D9, 0x00DA, u'U'}, {0x00F9, 0x00FA, u'U'},
        {0x1EE4, 0x1EF1, u'U'}, {0x0168, 0x0169, u'U'}, {0x01AF, 0x01B0, u'U'},
        {0x00DC, 0x00DC, u'U'}, {0x00FC, 0x00FC, u'U'}, {0x1EF2, 0x1EF9, u'Y'},
        {0x00DD, 0x00DD, u'Y'}, {0x00FD, 0x00FD, u'Y'}, {0x00D1, 0x00D1, u'N'},
        {0x00F1, 0x00F1, u'N'}, {0x00C7, 0x00C7, u'C'}, {0x00E7, 0x00E7, u'C'},
    };
    if (c >= 0x00C0) {
        for (const Range &r : kFolds) {
            if (c >= r.first && c <= r.last) {
                return r.result;
            }
        }
        return c;
    }
    return asciiUpper(c);
}
