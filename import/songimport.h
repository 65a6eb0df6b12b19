// The pieces of an import that need no window: the song's title, singer and
// type from a file name, the import's initials, the song numbers (default
// start number, existing song of a number, first free number). The row of
// an imported song is entered by the copy's end (songchange_FinishCopy).
// Every value enters SQL as a bound parameter.
#pragma once

#include "core_api.h"
#include "db_store.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>

struct sqlite3;

// ---- Names -----------------------------------------------------------------

struct SongName {
    bool hasExtension = false; // false: the name has no "." after its first character
    QString title;
    QString singer;
    QString extension; // after the last "."
};

// Splits "Title-Singer.ext" at the last "." and then at the last "-" of the
// part before it. Nothing is trimmed; without a "-" after the first character
// the title is the whole base name and the singer "unknown".
SongName splitSongName(const QString &name);

// 12 (CDG song) for the extension "CDG" or "cdg", else 2 (video song).
int songTypeOf(const QString &extension);

// The import's initials: the upper-case letters of the text (A to Z, and
// UTF-16 code units above 127 of the category "letter, upper case"), in order.
QString importInitials(const QString &text);

// National code of a country name as the country combo boxes list them,
// compared exactly; any other text gets English (12).
int nationalCodeOf(const QString &country);

// Copies `utf8` into the field of `size` bytes, NUL-ended, cut to at most
// size - 1 bytes at a character boundary (never inside a character).
void copyUtf8Field(char *field, std::size_t size, const QByteArray &utf8);

// Fills a zeroed copy request. Title and singer are cut to their fields; a
// source path that does not fit its field is refused (false), since a cut
// path would name another file.
bool fillCopyRequest(SongCopyRequest &request, int songNo, int songType, int nationalCode,
                     const QString &title, const QString &singer, const QString &sourcePath);

// ---- Song numbers ----------------------------------------------------------

// A number is taken when the song book lists it or when any of its song
// files (.ORV or .BMV, any letter case) lies on the disk of the core (the
// device root songfile_DeviceRoot()). A lookup that fails is a failure,
// never a free number.

struct StartNumber {
    bool ok = false;
    int number = 1;    // the largest number below 800000, plus 1 (1 in an empty book),
                       // moved on past numbers whose song files exist
    QString statement; // the statement, for the failure message
};
StartNumber defaultStartNumber(sqlite3 *db);

enum class StartCheck { Accepted, TooSmall, TooLarge };
// The start number typed by the operator, read as a decimal integer (text
// that is not a number reads as 0): 1..799999 is accepted.
StartCheck checkStartNumber(const QString &text, int *number);

struct ExistingSong {
    enum Status {
        NotFound,    // no row and no song file: the number is free
        Found,       // the book lists it (title and singer of its row)
        FilesOnly,   // no row, but song files of the number lie on the disk
        QueryFailed, // the lookup failed (a busy or broken database)
    } status = NotFound;
    QString title;
    QString singer;
    QString statement; // for the failure message
};
ExistingSong findSong(sqlite3 *db, int songNo);

struct FreeNumber {
    enum Status { Ok, QueryFailed, NotInteger } status = Ok;
    int number = 0;
};
// The first number at or above `from` that is not taken (no row, no song
// file). keepResponsive runs before each step through the numbers in use.
FreeNumber firstFreeNumber(sqlite3 *db, int from, const std::function<void()> &keepResponsive);
