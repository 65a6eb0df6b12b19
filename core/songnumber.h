// Song numbers: which numbers can name a song, and where the hidden range
// (the MIDI songs) begins. A number read from a book, a sheet, a record or a
// command line is checked with songno_Valid before it names any file.
#pragma once

// The numbers a song can have; only these name song files.
constexpr int kFirstSongNo = 1;
constexpr int kLastSongNo = 999999;

// From this number up lie the MIDI songs: left out of the song list and the
// song book unless asked for, and never chosen as the next free number.
constexpr int kFirstMidiSongNo = 800000;

constexpr bool songno_Valid(long long songNo) {
    return songNo >= kFirstSongNo && songNo <= kLastSongNo;
}
