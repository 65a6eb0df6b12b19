#include "songimport.h"
#include "songnumber.h"

#include "db_statement.h"
#include "songchange.h"
#include "songfile_ops.h"

#include <QDebug>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace {

// The disk the core was started on: the song files lie below it.
QString diskRoot() {
    return QString::fromStdString(songfile_DeviceRoot());
}

} // namespace

SongName splitSongName(const QString &name) {
    SongName out;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return out;
    out.hasExtension = true;
    const QString base = name.left(dot);
    out.extension = name.mid(dot + 1);
    const int dash = base.lastIndexOf(QLatin1Char('-'));
    if (dash <= 0) {
        out.title = base;
        out.singer = QStringLiteral("unknown");
    } else {
        out.title = base.left(dash);
        out.singer = base.mid(dash + 1);
    }
    return out;
}

int songTypeOf(const QString &extension) {
    return extension == QLatin1String("CDG") || extension == QLatin1String("cdg") ? 12 : 2;
}

QString importInitials(const QString &text) {
    // The same rule enters the row of a copy that a reopened disk finishes.
    return songchange_ImportInitials(text);
}

int nationalCodeOf(const QString &country) {
    static const struct {
        const char *name;
        int code;
    } table[] = {{"English", 12}, {"Vietnam", 1}, {"China", 2},       {"Spain", 6}, {"Thai", 9},
                 {"Korea", 0},    {"Japan", 11},  {"Philippine", 15}, {"Kids", 19}};
    for (const auto &entry : table)
        if (country == QLatin1String(entry.name))
            return entry.code;
    return 12;
}

void copyUtf8Field(char *field, std::size_t size, const QByteArray &utf8) {
    if (!field || size == 0)
        return;
    std::size_t length = std::min<std::size_t>(std::size_t(utf8.size()), size - 1);
    // Back off to the first byte of a character that the cut would split.
    if (length < std::size_t(utf8.size()))
        while (length > 0 && (static_cast<unsigned char>(utf8[int(length)]) & 0xC0) == 0x80)
            --length;
    std::memcpy(field, utf8.constData(), length);
    std::memset(field + length, 0, size - length);
}

bool fillCopyRequest(SongCopyRequest &request, int songNo, int songType, int nationalCode,
                     const QString &title, const QString &singer, const QString &sourcePath) {
    std::memset(&request, 0, sizeof request);
    const QByteArray path = sourcePath.toUtf8();
    if (std::size_t(path.size()) >= sizeof request.path)
        return false;
    request.songNo = songNo;
    request.songType = songType;
    request.nationalCode = nationalCode;
    copyUtf8Field(request.title, sizeof request.title, title.toUtf8());
    copyUtf8Field(request.singer, sizeof request.singer, singer.toUtf8());
    copyUtf8Field(request.path, sizeof request.path, path);
    return true;
}

StartNumber defaultStartNumber(sqlite3 *db) {
    StartNumber out;
    // The last row of the ascending list is the first of the descending one.
    DbStatement stmt(db, "select songNo from ORV_SongData where songNo < ?1 order by songNo desc "
                         "limit 1;");
    stmt.bind(1, kFirstMidiSongNo);
    out.statement = stmt.expandedSql();
    qDebug().noquote() << out.statement;
    const DbStep step = stmt.next();
    if (step == DbStep::Error)
        return out; // a busy or broken book proposes nothing
    if (step == DbStep::Row)
        out.number = stmt.text(0).toInt() + 1;
    // Song files above the last row (a book that lost rows) take their numbers too.
    while (out.number < kFirstMidiSongNo && songchange_NumberHasFiles(diskRoot(), out.number))
        ++out.number;
    out.ok = true;
    return out;
}

StartCheck checkStartNumber(const QString &text, int *number) {
    const int n = text.toInt();
    if (number)
        *number = n;
    if (n < 1)
        return StartCheck::TooSmall;
    if (n >= kFirstMidiSongNo)
        return StartCheck::TooLarge;
    return StartCheck::Accepted;
}

ExistingSong findSong(sqlite3 *db, int songNo) {
    ExistingSong out;
    DbStatement stmt(db, "select Index_Title, Index_Singer from ORV_SongData where songNo = ?1;");
    stmt.bind(1, songNo);
    out.statement = stmt.expandedSql();
    qDebug().noquote() << out.statement;
    switch (songchange_NumberUse(db, diskRoot(), songNo)) {
    case NumberUse::Listed:
        if (stmt.next() != DbStep::Row)
            break;
        out.status = ExistingSong::Found;
        out.title = stmt.text(0);
        out.singer = stmt.text(1);
        return out;
    case NumberUse::FilesOnly:
        out.status = ExistingSong::FilesOnly;
        return out;
    case NumberUse::Free:
        out.status = ExistingSong::NotFound;
        return out;
    case NumberUse::NotRead:
        break;
    }
    // Not "no row": a copy onto this number could replace a song.
    out.status = ExistingSong::QueryFailed;
    return out;
}

FreeNumber firstFreeNumber(sqlite3 *db, int from, const std::function<void()> &keepResponsive) {
    FreeNumber out;
    out.number = from;
    DbStatement stmt(db, "select songNo from ORV_SongData where songNo >= ?1 order by songNo asc;");
    if (!stmt.prepared()) {
        out.status = FreeNumber::QueryFailed;
        return out;
    }
    stmt.bind(1, from);
    // Walks the rows in use from `from` on beside the candidate number: a
    // candidate with a row, or without a row but with song files, is passed.
    bool rowsLeft = true;
    qint64 row = 0; // the current row's number while rowsLeft
    const auto nextRow = [&]() {
        if (keepResponsive)
            keepResponsive();
        const DbStep step = stmt.next();
        if (step == DbStep::Done) {
            rowsLeft = false;
            return true;
        }
        if (step == DbStep::Error) {
            out.status = FreeNumber::QueryFailed;
            return false;
        }
        if (sqlite3_column_type(stmt.get(), 0) != SQLITE_INTEGER) {
            out.status = FreeNumber::NotInteger;
            return false;
        }
        row = sqlite3_column_int64(stmt.get(), 0);
        return true;
    };
    if (!nextRow())
        return out;
    for (;;) {
        while (rowsLeft && row < out.number)
            if (!nextRow())
                return out;
        if ((rowsLeft && row == out.number) || songchange_NumberHasFiles(diskRoot(), out.number)) {
            ++out.number;
            continue;
        }
        return out;
    }
}
