// The song book's statements and arithmetic, without widgets: the page and
// count statements with their filters, the paging of the navigation buttons,
// the metadata update of a song's row, and the country and song type tables.
// The song list dialog turns what these return into its table and messages;
// the command-line tool uses them the same way.
//
// Every value enters SQL as a bound parameter. The title and singer filters
// are bound as "%text%" for LIKE: quotes cannot change the statement, while %
// and _ typed by the operator keep their LIKE meaning.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

struct sqlite3;

namespace songbook {

// Rows of one page, and of one "big" page of the second page counter.
constexpr int kPageRows = 100;
constexpr int kBigPageRows = 1000;
// The national code of the "All" filter entry.
constexpr int kAllCountries = 99;
// The national code taken for an unknown country name.
constexpr int kDefaultCountry = 12;

// ---- Country and song type tables -----------------------------------------------

// The countries in the order of every country combo box (the filter combo has
// "All" in front of them).
QStringList countryNames();
// "All" in front of countryNames().
QStringList filterCountryNames();
// Code of a country name, compared case-sensitively: "All" gives 99, an
// unknown name 12 (English).
int codeOfCountryName(const QString &name);
// Code of the filter combo's index: 0 (and any index outside the table) 99,
// 1..9 the countries.
int codeOfFilterIndex(int index);
// Code of a row combo's index (0..8); 12 for any other index.
int codeOfCountryIndex(int index);
// Row combo index of a national code; -1 for a code outside the table.
int countryIndexOfCode(int code);
// Country name of a national code; empty for a code outside the table.
QString countryNameOfCode(int code);

// Name of a song type code in the song table ("MIDI", "MTV", "CHORUS",
// "TRAINNING", "CDG"); empty for any other code.
QString typeName(int code);

// ---- Page and count ---------------------------------------------------------------

struct Filter {
    int nationalCode = kAllCountries; // 99: every country
    QString title;                    // empty: no title condition
    QString singer;                   // empty: no singer condition
};

struct SongRow {
    QString songNo; // as stored, no leading zeros
    QString title;
    QString singer;
    int nationalCode = 0; // National_Code read as an integer
    int songType = 0;     // SongType read as an integer
};

struct Page {
    bool prepared = false; // false: the statement could not be prepared, or read to its end
    QString sql;           // the statement text (for the debug output)
    QVector<SongRow> rows; // at most kPageRows, ordered by song number
};

// The page that starts after `offset` matching songs (a negative offset reads
// as 0), songs numbered from 800000 up left out.
Page loadPage(sqlite3 *db, const Filter &filter, qint64 offset);

// The number of matching songs as text; empty when the statement could not
// be prepared (read as 0).
QString countSongs(sqlite3 *db, const Filter &filter);

// ---- Paging -------------------------------------------------------------------------

// New offsets of the four navigation buttons. `count` is the number of
// matching songs. When "<<" or ">>" leave the offset unchanged nothing is
// loaded; "<<<" and ">>>" always load (with no matching song ">>>" gives -100,
// which the page statement reads as 0).
qint64 offsetBack(qint64 offset);                     // "<<"
qint64 offsetBackBig(qint64 offset);                  // "<<<"
qint64 offsetForward(qint64 offset, qint64 count);    // ">>"
qint64 offsetForwardBig(qint64 offset, qint64 count); // ">>>"

// The page counters: "page/pages(100)" and "page/pages(1000)", the page being
// offset / rows + 1 with the division truncating toward zero.
QString pageLabel(qint64 offset, qint64 count);
QString bigPageLabel(qint64 offset, qint64 count);

// Registers on the connection the fold function the filter conditions use
// (letters compared without regard to case, beyond ASCII too). loadPage,
// countSongs and the song list file do it themselves. False when it failed.
bool useFilterFolding(sqlite3 *db);

// The filter's conditions as " AND ..." terms (empty for no filter); their
// values are appended to `values` in the order of their placeholders. The
// page and count statements put them after their song number condition, the
// song list (songlistfile.h) after its own.
QString filterConditions(const Filter &filter, QStringList &values);

} // namespace songbook
