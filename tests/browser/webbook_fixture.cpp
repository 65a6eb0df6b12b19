// Makes a small player's disk for the browser tests of the song book page: a
// KARAOKE folder with a real encrypted book holding the songs the tests look
// for. Usage: webbook_fixture DISK (an empty folder).
#include "db_store.h"

#include <QDir>
#include <QString>
#include <cstdio>
#include <sqlite3.h>

namespace {

struct Song {
    int songNo;
    const char *title, *singer, *nationalCode, *titleInitials, *singerInitials;
};

// Vietnamese texts with and without stored initials, Korean songs whose
// initials the book keeps, one whose initials it lacks and one in jamo, texts in full
// width and with markup, two countries sharing a title, a Chinese title
// (written without spaces between words), a six-digit number, a MIDI song,
// and a singer whose songs the book keeps with different singer initials.
const Song kSongs[] = {
    {1234, "Dạ Khúc", "Thanh Lam", "0001", "DK", "TL"},
    {1235, "Mưa Hồng", "Thanh Lam", "0001", "MH", "THL"},
    {2345, "Đêm Đông", "Mỹ Tâm", "0001", "DD", "MT"},
    {3456, "사랑해", "빅뱅", "0000", "ㅅㄹㅎ", "ㅂㅂ"},
    {3457, "거짓말", "빅뱅", "0000", "", ""},
    // Conjoining jamo, which fold to the syllables they spell only as a whole.
    {3458, "\u1100\u1161\u1102\u1161", "Jamo Duo", "0000", "", ""},
    {4567, "</script><img src=x onerror=alert(1)>", "Hacker & Co", "0012", "", ""},
    {5678, "Ｆｕｌｌ Ｍｏｏｎ", "Width Band", "0011", "", ""},
    {6789, "Yesterday", "The Beatles", "0012", "Y", "TB"},
    {7001, "Arirang", "Folk Choir", "0000", "A", "FC"},
    {7002, "Arirang", "London Strings", "0012", "A", "LS"},
    {8888, "我的月亮", "Lin Chen", "0011", "", ""},
    {12345, "My Way", "Frank Sinatra", "0012", "MW", "FS"},
    {765432, "Xa Xôi", "Hà Anh", "0001", "XX", "HA"},
    {800001, "Midi Only Song", "Sequencer", "0012", "MOS", "S"},
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: webbook_fixture DISK\n");
        return 2;
    }
    const QString disk = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(disk + QStringLiteral("/KARAOKE")))
        return 1;
    sqlite3 *db = nullptr;
    if (db_Open(QString(disk + QStringLiteral("/KARAOKE/ZephraDevice.db")).toUtf8().constData(),
                &db) != 0)
        return 1;
    sqlite3_stmt *st = nullptr;
    bool ok = sqlite3_prepare_v2(db,
                                 "insert into ORV_SongData (songNo, Index_Title, Index_Singer, "
                                 "National_Code, SongType, Title_Inisial, Singer_Inisial) "
                                 "values (?1, ?2, ?3, ?4, '0012', ?5, ?6);",
                                 -1, &st, nullptr) == SQLITE_OK;
    for (const Song &song : kSongs) {
        if (!ok)
            break;
        sqlite3_reset(st);
        sqlite3_bind_int(st, 1, song.songNo);
        sqlite3_bind_text(st, 2, song.title, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, song.singer, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 4, song.nationalCode, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, song.titleInitials, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 6, song.singerInitials, -1, SQLITE_STATIC);
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    db_Close(db);
    return ok ? 0 : 1;
}
