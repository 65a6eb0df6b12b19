// The printable song book: the book's songs as a PDF that guests look up
// numbers in. A cover page (heading, song count, date), then one index after
// the other, each on a new page: by title, by singer (titles grouped under
// each singer) or by number. Entries are set in columns with letter headings,
// a running header naming the index and the first and last entry of the page,
// and page numbers in the footer.
//
// The rows come from the song list's filtered statement (songlistfile.h) and
// are kept as compact UTF-8 records; each index is sorted with a locale-aware
// collation that ignores case and accents at the first level, ties broken by
// song number, and its pages are written out one after the other. The PDF is
// written under a temporary name and takes the path's place only once
// complete. Needs a QGuiApplication (the offscreen platform will do).
#pragma once

#include "runcontrol.h"
#include "songbook.h"

#include <QDate>
#include <QLocale>
#include <QPageSize>
#include <QString>
#include <QVector>
#include <vector>

struct sqlite3;

enum class SongBookIndex { Title, Singer, Number };

struct SongBookOptions {
    // The indexes in the order they are printed.
    QVector<SongBookIndex> indexes{SongBookIndex::Title, SongBookIndex::Singer};
    songbook::Filter filter;
    // Songs numbered from 800000 up too.
    bool includeMidi = false;
    QPageSize::PageSizeId paper = QPageSize::A4;
    int columns = 3;
    // The venue's name on the cover and in the page headers; may be empty.
    QString heading;
    // The date on the cover.
    QDate date = QDate::currentDate();
    // Where the song book page for phones is hosted: a QR code to it on the
    // cover, and on the poster; empty for none.
    QString url;
    // The collation's locale and the cover's number and date formats (the C
    // locale collates as English).
    QLocale locale;
};

struct SongBookResult {
    enum Status {
        Written,       // the PDF holds every index
        NoApplication, // no QGuiApplication: fonts cannot be used
        OpenFailed,    // the file could not be created, or OUT is not a regular file
        QueryFailed,   // the book could not be read; nothing written
        WriteFailed,   // writing failed; a file that was there before is kept
        Stopped        // stopped through the hooks; nothing written
    };
    Status status = Written;
    qint64 songs = 0; // songs in the book (each index lists them all)
    int pages = 0;    // pages written, the cover included
    // Counts entries over all indexes (songs times indexes): done, those
    // placed on pages; stored, those in the written file (all of them, or
    // none); failed, all of them when the file could not be created or
    // written; stopped, a stop request ended the run (nothing written).
    RunSummary summary;
};

// The columns and paper sizes the writer accepts.
constexpr int kSongBookMaxColumns = 6;

// "Songs by Title", "Songs by Singer", "Songs by Number".
QString songbookpdf_IndexName(SongBookIndex index);

// Letter paper where it is the custom (the Americas' letter countries and the
// Philippines), A4 elsewhere.
QPageSize::PageSizeId songbookpdf_DefaultPaper(const QLocale &locale);

// The text a song is sorted by: compatibility forms unfolded, Latin
// diacritics and kana voicing marks dropped, letters with a stroke taken as
// their base letter and katakana as hiragana, so that the collation's case-
// insensitive comparison ignores case and accents alike.
QString songbookpdf_SortText(const QString &text);

// The letter heading a text is listed under: A..Z for Latin letters, "#" for
// digits, symbols and empty texts, the leading consonant for Hangul, the
// consonant after a leading vowel for Thai and Lao, else the first character
// (upper case, hiragana for katakana).
QString songbookpdf_Heading(const QString &text);

// Writes the poster for the tables to `path` (created or replaced): one page
// with the heading, "Find your song: scan me" and a large QR code of
// options.url, with the address printed under it. WriteFailed (and no file)
// without a URL or with one too long for a code.
SongBookResult songbookpdf_WritePoster(const QString &path, const SongBookOptions &options);

// The order an index lists songs in, as the printed book does: `numbers`,
// `titles` and `singers` hold each song's number and texts (trimmed as the
// book prints them); the result holds their positions in the index's order.
std::vector<int> songbookpdf_Order(SongBookIndex index, const QLocale &locale,
                                   const QVector<qint32> &numbers, const QStringList &titles,
                                   const QStringList &singers);

// Writes the song book of `db` to `path` (created or replaced). Progress
// counts entries placed over all indexes; a stop leaves no file behind.
SongBookResult songbookpdf_Write(sqlite3 *db, const QString &path, const SongBookOptions &options,
                                 const RunHooks &hooks = RunHooks());
