// The song list file: the whole song book as text for a spreadsheet, written
// in one streamed pass over one statement. UTF-8 without byte order mark,
// CR LF line ends, fields joined by "|" without quoting:
//   SongNo|Title|Singer|Country|SongType
//   1234|My Song|The Singer|English|CDG
// Rows are ordered by the case-folded title, then the case-folded singer.
#pragma once

#include <QString>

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
