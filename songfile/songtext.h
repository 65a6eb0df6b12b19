// The one rule for a song's texts (title and singer), whichever way they come
// in: a file name at the import, the edit command, a changes sheet, a catalog
// sheet, a cell of the song book. The book keeps an accepted text exactly as
// given; only the names of exported files replace what Windows forbids in a
// file name (transfer_SafeNamePart).
//
// Refused: control characters (C0, DEL, C1: tab, line breaks, ESC and the
// like), the line and paragraph separators U+2028 and U+2029, bidirectional
// embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069), a
// leading byte order mark U+FEFF, the replacement character U+FFFD (what
// bytes that were not UTF-8 became), a lone surrogate, a text of spaces only
// and a text longer than kMaxSongTextLength characters. Every other
// printable text is accepted, " : ? * | / \ < > included. A title may not be
// empty; a singer may.
#pragma once

#include <QString>

// The longest title or singer, in characters (Unicode code points). The
// song header keeps the first 32 UTF-16 units of each; the book keeps it whole.
constexpr int kMaxSongTextLength = 255;

enum class SongTextField { Title, Singer };

// Empty when the text may be a song's title (or singer); else why not, as a
// phrase that follows the text's name ("holds a tab (U+0009)").
QString songtext_Fault(const QString &text, SongTextField field);

// A song number 1..999999 written as decimal digits, with spaces around it
// allowed (no sign, no other characters). False for anything else.
bool songtext_ParseNumber(const QString &text, int *songNo);
