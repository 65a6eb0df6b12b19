// Search initials and folded alphabet forms of song titles and singer names.
//
// The player's song book searches by the initials of a title or a singer. The
// database rebuild derives them from the texts stored in a song header with
// one of a few fixed rules, chosen per song by the header's initials-rule byte.
//
// Input texts are taken as they lie in the header: a byte length (the header's
// length byte) and the bytes from the field's start. The code-unit rules read
// length / 2 UTF-16 code units in host byte order (the header's texts are
// UTF-16LE as they lie in memory); rule 5 reads single bytes.
//
// Outputs go to a caller-provided, zero-filled buffer of
// SONGDATA_INITIALS_BYTES bytes: UTF-16 code units in host byte order for the
// code-unit rules, single bytes for rule 5. Every rule writes at most one
// element per input element and the functions end what they write with a zero
// element, so the result is always a terminated text.
#pragma once

#include <cstdint>

// Size in bytes of every initials and alphabet output buffer (512 code units).
constexpr int SONGDATA_INITIALS_BYTES = 1024;
// Largest byte length a text is read with (the header's length byte).
constexpr int SONGDATA_INITIALS_MAX_INPUT = 255;

// Initials rule codes as stored in the header's initials-rule byte. Every
// other code yields empty initials and an empty alphabet form.
enum SongInitialsRule {
    INITIALS_RULE_HANGUL = 4,   // Hangul initials and upper-case Latin word initials
    INITIALS_RULE_BYTES = 5,    // 8-bit text, ASCII word initials and digits
    INITIALS_RULE_LATIN = 14,   // folded Latin word initials and digits
    INITIALS_RULE_LATIN_2 = 16, // same as INITIALS_RULE_LATIN
    INITIALS_RULE_THAI = 17,    // Thai consonants and ASCII letters and digits
};

// The rule to use for a song: the header's initials-rule byte, except that a
// rule of 0 on a song with national code 12 (English) means rule 4.
int songdata_InitialsRule(int nationalCode, int headerRule);

// Writes the search initials of `text` (`byteLength` bytes) under `rule` to
// `out` (SONGDATA_INITIALS_BYTES bytes, zero-filled). A length outside
// 0..SONGDATA_INITIALS_MAX_INPUT is taken as the nearest bound; a null text
// counts as empty. Returns 0.
int songdata_MakeInitials(const char *text, int byteLength, char *out, int rule);

// Writes the folded alphabet form of `text` to `out`: for rules 14 and 16 every
// code unit passed through char_FoldLatin, for every other rule nothing.
// Arguments as for songdata_MakeInitials. Returns 0.
int songdata_MakeAlphabet(const char *text, int byteLength, char *out, int rule);

// How a header keeps its title and singer: as UTF-16 code units, or as 8-bit
// Windows-1252 text (older headers: national code 12 on a song kind other
// than 5, 6 and 12). The song book takes all six texts of such a header
// (title, singer, their initials and alphabet forms) as 8-bit text.
enum class SongTextForm { Utf16, Windows1252 };
SongTextForm songdata_TextForm(int nationalCode, int songKind);

// songdata_MakeInitials and songdata_MakeAlphabet for a text stored in
// `form`. A Windows-1252 text is decoded first, so that the code-unit rules
// see its characters rather than pairs of its bytes, and the result is
// written back as Windows-1252 bytes, one byte per element, ended by a zero
// byte; rule 5 reads the bytes as they are. A UTF-16 text is handed on as it
// is. Returns 0.
int songdata_MakeTextInitials(const char *text, int byteLength, char *out, int rule,
                              SongTextForm form);
int songdata_MakeTextAlphabet(const char *text, int byteLength, char *out, int rule,
                              SongTextForm form);

// The character of a Windows-1252 byte; the five bytes the code page leaves
// undefined map to the control character of the same value, as Windows' own
// conversion does.
char16_t char_FromWindows1252(unsigned char byte);

// Folds a Latin letter to its plain upper-case base letter (Vietnamese and
// common Latin-1 accented letters, Đ to D); other a..z are upper-cased, every
// other code unit is returned unchanged.
char16_t char_FoldLatin(char16_t c);
