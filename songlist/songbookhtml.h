// The song book for guests' phones: one self-contained HTML file (its styles,
// script and data inside, no request to anywhere) that searches the book by
// song number, by words of titles and singers (ignoring case, accents and
// width) and by the search initials the book keeps, and lists the songs by
// title and by singer with the printed book's order and letter headings.
//
// The songs come from the same filtered statement as the printed book
// (country, MIDI range). Each text's search key is made here with the printed
// book's sort text (songbookpdf_SortText) folded in case, and the page only
// compares: the data carries a table of the characters that fold to
// something else, which the page applies to the texts and to what is
// typed, and the key of every text whose key is not that table applied to
// its characters. The page
// matches what is typed where words of the texts start. The data lies in
// script blocks that never run: a JSON text with every "<" written as
// \u003c, and the columns (numbers, texts, initials, orders) as plain text
// in which a character no text uses stands for "<". It comes in two parts
// around the page's script (what a song number's answer draws and what the
// texts are folded with first, the search initials and the order by singer
// after), and the page builds its elements with textContent, so no text of
// the book can become markup or script.
// The file is written under a temporary name and takes the path's place only
// once complete.
#pragma once

#include "runcontrol.h"
#include "songbookpdf.h"

#include <QByteArray>
#include <QString>

struct sqlite3;

struct SongBookHtmlResult {
    enum Status {
        Written,     // the page holds every song
        OpenFailed,  // the file could not be created
        QueryFailed, // the book could not be read; nothing written
        WriteFailed, // writing failed; a file that was there before is kept
        Stopped      // stopped through the hooks; nothing written
    };
    Status status = Written;
    qint64 songs = 0;
    qint64 bytes = 0; // size of the written file
    // Counts songs: done, those placed in the page's data; stored, those in
    // the written file (all of them, or none); failed, all of them when the
    // file could not be created or written; stopped, a stop request ended
    // the run (nothing written).
    RunSummary summary;
};

// The search key of a text: the printed book's sort text, case-folded.
QString songbookhtml_Key(const QString &text);

// The JSON text of `text` as the page's data carries it: quotes, backslashes
// and control characters escaped, and "<", ">" and "&" as \u escapes so that
// no text ends the script block it lies in.
QByteArray songbookhtml_JsonString(const QString &text);

// Writes the page of `db` to `path` (created or replaced) with the songs the
// options choose (filter, MIDI range), the heading and the date; the lists
// offered are the options' title and singer indexes. Progress counts songs.
SongBookHtmlResult songbookhtml_Write(sqlite3 *db, const QString &path,
                                      const SongBookOptions &options,
                                      const RunHooks &hooks = RunHooks());
