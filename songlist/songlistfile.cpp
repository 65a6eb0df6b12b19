#include "songlistfile.h"

#include "db_statement.h"
#include "songbook.h"

#include <QSaveFile>

namespace {

constexpr int kMidiRangeStart = 800000;
constexpr qint64 kFlushBytes = 256 * 1024;

// A stored code ("0012") as a number; -1 for a cell that is not a number.
int code(const char *text) {
    bool ok = false;
    const int value = QByteArray(text).trimmed().toInt(&ok);
    return ok ? value : -1;
}

} // namespace

QString songlistfile_CountryName(int nationalCode) {
    return songbook::countryNameOfCode(nationalCode);
}

QString songlistfile_TypeName(int songType) {
    switch (songType) {
    case 1:
        return QStringLiteral("MIDI");
    case 2:
        return QStringLiteral("MTV");
    case 3:
        return QStringLiteral("Chorus");
    case 11:
        return QStringLiteral("Training");
    case 12:
        return QStringLiteral("CDG");
    default:
        return QString();
    }
}

QString songlistfile_Statement(bool includeMidi) {
    QString sql = QStringLiteral(
        "select songNo, Index_Title, Index_singer, National_Code, SongType from ORV_SongData");
    if (!includeMidi)
        sql += QStringLiteral(" where songNo < ?1 ");
    sql += QStringLiteral(" order by LOWER(Index_Title) ASC, LOWER(Index_Singer) ASC");
    return sql;
}

SongListResult songlistfile_Write(sqlite3 *db, const QString &path, bool includeMidi) {
    SongListResult result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.status = SongListResult::OpenFailed;
        return result;
    }
    DbStatement songs(db, songlistfile_Statement(includeMidi));
    if (!songs.prepared()) {
        result.status = SongListResult::QueryFailed;
        file.commit();
        return result;
    }
    if (!includeMidi)
        songs.bind(1, kMidiRangeStart);

    // The names of the codes, made once as UTF-8.
    QByteArray countries[20], types[13];
    for (int i = 0; i < 20; ++i)
        countries[i] = songlistfile_CountryName(i).toUtf8();
    for (int i = 0; i < 13; ++i)
        types[i] = songlistfile_TypeName(i).toUtf8();

    QByteArray buffer("SongNo|Title|Singer|Country|SongType\r\n");
    buffer.reserve(kFlushBytes + 4096);
    bool written = true;
    int rc;
    while ((rc = songs.step()) == SQLITE_ROW) {
        for (int column = 0; column < 3; ++column) {
            buffer.append(songs.utf8(column), songs.utf8Bytes(column));
            buffer.append('|');
        }
        const int country = code(songs.utf8(3));
        if (country >= 0 && country < 20)
            buffer.append(countries[country]);
        buffer.append('|');
        const int type = code(songs.utf8(4));
        if (type >= 0 && type < 13)
            buffer.append(types[type]);
        buffer.append("\r\n", 2);
        ++result.rows;
        if (buffer.size() >= kFlushBytes) {
            written = written && file.write(buffer) == buffer.size();
            buffer.resize(0);
        }
    }
    written = written && file.write(buffer) == buffer.size();
    if (rc != SQLITE_DONE || !written || !file.commit()) {
        file.cancelWriting();
        result.status = SongListResult::WriteFailed;
    }
    return result;
}
