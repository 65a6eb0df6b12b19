/*
 * Reads the songs of the book, sorted by title then singer, and hands each row with its country
 * and type codes turned into names to a sink; the writer uses that to stream a song list file of
 * "|"-separated fields and CRLF line ends. The rows can be narrowed by a songbook filter and,
 * without MIDI songs, by numbers below kFirstMidiSongNo. The file is built in a buffer that is
 * written out in chunks through a QSaveFile, so the file at the path is replaced only by a commit.
 */
#include "songlistfile.h"
#include "songnumber.h"

#include "db_statement.h"
#include "songbook.h"

#include <QSaveFile>

namespace {

// Buffered bytes at which the writer writes out; the buffer reserves 4096 more so that the line
// crossing this mark seldom makes it grow.
constexpr qint64 kFlushBytes = 256 * 1024;

// A stored code ("0012") as a number; -1 for a cell that is not a number.
int code(const char *text) {
    // For example " 0012" trims and reads as 12, while "abc" gives -1, which lies outside both
    // name tables and so yields an empty name.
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
    QStringList values;
    // The empty filter adds no conditions, so the bound values it would fill are left unused.
    return songlistfile_FilteredStatement(songbook::Filter(), includeMidi, values);
}

QString songlistfile_FilteredStatement(const songbook::Filter &filter, bool includeMidi,
                                       QStringList &values) {
    QString sql = QStringLiteral(
        "select songNo, Index_Title, Index_singer, National_Code, SongType from ORV_SongData");
    const QString conditions = songbook::filterConditions(filter, values);
    // Without MIDI songs ?1 comes first and the filter's values are bound after it; with MIDI
    // songs and no conditions the statement has no where clause at all.
    if (!includeMidi)
        sql += QStringLiteral(" where songNo < ?1 ") + conditions;
    else if (!conditions.isEmpty())
        sql += QStringLiteral(" where 1") + conditions;
    sql += QStringLiteral(" order by LOWER(Index_Title) ASC, LOWER(Index_Singer) ASC");
    return sql;
}

SongListResult songlistfile_Read(sqlite3 *db, const songbook::Filter &filter, bool includeMidi,
                                 const std::function<bool(const SongListEntry &)> &sink) {
    SongListResult result;
    QStringList values;
    songbook::useFilterFolding(db);
    DbStatement songs(db, songlistfile_FilteredStatement(filter, includeMidi, values));
    if (!songs.prepared()) {
        result.status = SongListResult::QueryFailed;
        return result;
    }
    // Without MIDI songs ?1 is the range's end and the filter's values follow.
    int index = 1;
    if (!includeMidi)
        songs.bind(index++, kFirstMidiSongNo);
    for (const QString &value : values)
        songs.bindText(index++, value);

    // The names of the codes, made once as UTF-8.
    QByteArray countries[20], types[13];
    for (int i = 0; i < 20; ++i)
        countries[i] = songlistfile_CountryName(i).toUtf8();
    for (int i = 0; i < 13; ++i)
        types[i] = songlistfile_TypeName(i).toUtf8();

    SongListEntry entry;
    DbStep step;
    while ((step = songs.next()) == DbStep::Row) {
        // fromRawData does not copy: these bytes point into the statement's current row and are
        // only valid until the next step, so a sink must copy whatever it keeps.
        entry.songNo = QByteArray::fromRawData(songs.utf8(0), songs.utf8Bytes(0));
        entry.title = QByteArray::fromRawData(songs.utf8(1), songs.utf8Bytes(1));
        entry.singer = QByteArray::fromRawData(songs.utf8(2), songs.utf8Bytes(2));
        const int country = code(songs.utf8(3));
        entry.country = country >= 0 && country < 20 ? countries[country] : QByteArray();
        const int type = code(songs.utf8(4));
        entry.type = type >= 0 && type < 13 ? types[type] : QByteArray();
        ++result.rows;
        // A sink that returns false ends the read at once with WriteFailed; rows counts that row
        // too.
        if (!sink(entry)) {
            result.status = SongListResult::WriteFailed;
            return result;
        }
    }
    // A step error after some rows is reported as WriteFailed, not QueryFailed.
    if (step == DbStep::Error)
        result.status = SongListResult::WriteFailed;
    return result;
}

SongListResult songlistfile_Write(sqlite3 *db, const QString &path, bool includeMidi) {
    SongListResult result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.status = SongListResult::OpenFailed;
        return result;
    }
    QByteArray buffer(songlistfile_Header());
    buffer.reserve(kFlushBytes + 4096);
    bool written = true;
    result =
        songlistfile_Read(db, songbook::Filter(), includeMidi, [&](const SongListEntry &entry) {
            songlistfile_AppendLine(buffer, entry);
            if (buffer.size() >= kFlushBytes) {
                written = written && file.write(buffer) == buffer.size();
                // resize(0) empties the buffer but keeps its reserved capacity for the next chunk.
                buffer.resize(0);
            }
            return true;
        });
    if (result.status == SongListResult::QueryFailed) {
        file.commit();
        return result;
    }
    written = written && file.write(buffer) == buffer.size();
    if (result.status != SongListResult::Written || !written || !file.commit()) {
        // Cancelling discards the temporary file, so whatever stood at the path before stays as it
        // was.
        file.cancelWriting();
        result.status = SongListResult::WriteFailed;
    }
    return result;
}

QByteArray songlistfile_Header() {
    return QByteArrayLiteral("SongNo|Title|Singer|Country|SongType\r\n");
}

namespace {

// A field of a line: a CR, LF or TAB inside it would split or shift the
// line, a "|" would add a field; each is written as a space.
void appendField(QByteArray &out, const QByteArray &field) {
    // The field is appended first and then cleaned in place, starting at its own offset so that
    // earlier separators stay untouched.
    const int start = out.size();
    out.append(field);
    for (char *c = out.data() + start, *end = out.data() + out.size(); c != end; ++c)
        if (*c == '|' || *c == '\r' || *c == '\n' || *c == '\t')
            *c = ' ';
}

} // namespace

void songlistfile_AppendLine(QByteArray &out, const SongListEntry &entry) {
    appendField(out, entry.songNo);
    out.append('|');
    appendField(out, entry.title);
    out.append('|');
    appendField(out, entry.singer);
    out.append('|');
    appendField(out, entry.country);
    out.append('|');
    appendField(out, entry.type);
    out.append("\r\n", 2);
}
