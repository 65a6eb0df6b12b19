// The song list file: the whole song book as text for a spreadsheet, written
// in one streamed pass over one statement. UTF-8 without byte order mark,
// CR LF line ends, fields joined by "|" without quoting, one song a line (a
// CR, LF, TAB or "|" inside a text is written as a space):
//   SongNo|Title|Singer|Country|SongType
//   1234|My Song|The Singer|English|CDG
// Rows are ordered by the case-folded title, then the case-folded singer.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "songbook.h"

struct sqlite3;

// The name of a national code in the song list file; empty for a code that is
// not a country of the player.
QString songlistfile_CountryName(int nationalCode);
// The name of a song type code in the song list file ("MIDI", "MTV", "Chorus",
// "Training", "CDG"); empty for any other code.
QString songlistfile_TypeName(int songType);

// The statement the file is written from. Without MIDI songs it leaves out
// the numbers from 800000 up (bound as ?1).
QString songlistfile_Statement(bool includeMidi);

struct SongListResult {
    enum Status {
        Written,     // the file holds the header and every row
        OpenFailed,  // the file could not be created
        QueryFailed, // the statement could not be prepared; the file is left empty
        WriteFailed  // writing failed; a file that was there before is kept as it was
    };
    Status status = Written;
    qint64 rows = 0;
};

// Writes the song list of the database to path (created or replaced; the
// new contents take its place only once complete).
SongListResult songlistfile_Write(sqlite3 *db, const QString &path, bool includeMidi);

// The statement of the song list narrowed by the song book's filters
// (country, title, singer); the filter's values are appended to `values`, to
// be bound after the range's end ?1 (without MIDI songs) or from 1. With no
// filter it is songlistfile_Statement's text.
QString songlistfile_FilteredStatement(const songbook::Filter &filter, bool includeMidi,
                                       QStringList &values);

// One line of the song list: the number as stored, title, singer, country
// name and type name, UTF-8 (valid only during the sink's call).
struct SongListEntry {
    QByteArray songNo, title, singer, country, type;
};

// Hands each song of the list, filtered, in the file's order to `sink`; a
// sink that returns false ends the run (WriteFailed). QueryFailed when the
// statement cannot be prepared; WriteFailed when a step fails.
SongListResult songlistfile_Read(sqlite3 *db, const songbook::Filter &filter, bool includeMidi,
                                 const std::function<bool(const SongListEntry &)> &sink);

// The file's first line, and one song's line, each with its CR LF.
QByteArray songlistfile_Header();
void songlistfile_AppendLine(QByteArray &out, const SongListEntry &entry);
