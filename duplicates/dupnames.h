// When do two songs' names count as the same? Each title and singer is turned
// into a key; songs whose title key and singer key are both equal are
// duplicates by name.
//
// A title's key: Unicode NFKC (full and half width become one form), case
// folded, the accents of Latin, Greek and Cyrillic letters dropped ("é" as
// "e", "đ" as "d"; the marks of other scripts, such as a Japanese voicing
// mark, are kept because they tell words apart), the tags that only say what
// kind of recording a file is removed (dup_RemovedTags: "(Karaoke Version)",
// "[MR]", "- Instrumental" ...), then everything but letters and digits
// dropped (spaces and punctuation).
//
// A singer's key: the same, after splitting the text into singers at "&",
// ",", ";", "/", "+", "、", " and ", " x ", " feat. ", " ft. ", " with " ...;
// the singers are compared as a set ("A & B" is "B, A").
#pragma once

#include <QString>
#include <QStringList>

// The tags removed from titles, folded (lower case, no accents). A tag is
// removed where it stands in brackets -- (), [], {}, 【】, （） -- or after a
// dash at the title's end ("Song - Instrumental").
const QStringList &dup_RemovedTags();

QString dup_TitleKey(const QString &title);
QString dup_SingerKey(const QString &singer);
