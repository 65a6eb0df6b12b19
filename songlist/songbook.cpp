/*
 * Runs the song book's queries and conversions: a fixed country table maps names, combo indexes
 * and stored codes in both directions. Page and count queries read ORV_SongData below
 * kFirstMidiSongNo with the same WHERE clause, and filter values are always bound as parameters in
 * placeholder order. Title and singer filters depend on a SQL function, zephra_fold, which each
 * query registers again before it prepares. The remaining helpers move page offsets forward and
 * back by small or big pages and format the page labels.
 */
#include "songbook.h"
#include "songnumber.h"

#include "db_statement.h"

#include <sqlite3.h>

namespace songbook {

namespace {

struct Country {
    const char *name;
    int code;
};

// The order of every country combo box.
constexpr Country kCountries[] = {
    {"English", 12}, {"Vietnam", 1}, {"China", 2},       {"Spain", 6}, {"Thai", 9},
    {"Korea", 0},    {"Japan", 11},  {"Philippine", 15}, {"Kids", 19},
};
// The element count of the table, used as the bound for every index lookup below.
constexpr int kCountryCount = int(sizeof kCountries / sizeof kCountries[0]);

// The WHERE clause shared by the page and the count statements; the values go
// into `values` in the order of their placeholders.
QString whereClause(const Filter &filter, QStringList &values) {
    // Songs numbered kFirstMidiSongNo or higher never appear in pages or counts. Filter conditions
    // follow, each joined with AND.
    return QStringLiteral(" WHERE songNo < %1").arg(kFirstMidiSongNo) +
           filterConditions(filter, values);
}

// A stored code text ("0012") as an integer; -1 for NULL or a text that is no number.
int codeColumn(const DbStatement &statement, int column) {
    // The NULL check comes before the text is read, so a NULL column gives -1 and not the parse of
    // an empty text.
    if (sqlite3_column_type(statement.get(), column) == SQLITE_NULL)
        return -1;
    bool ok = false;
    const int code = statement.text(column).trimmed().toInt(&ok);
    return ok ? code : -1;
}

// fold(text): the text case-folded by Unicode's rules (NULL stays NULL), so
// that "đi" finds "Đi" as "di" finds "Di".
void foldText(sqlite3_context *context, int, sqlite3_value **argv) {
    // A NULL argument gives a NULL result, and a NULL never matches a LIKE pattern.
    const unsigned char *text = sqlite3_value_text(argv[0]);
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray folded =
        QString::fromUtf8(reinterpret_cast<const char *>(text), sqlite3_value_bytes(argv[0]))
            .toCaseFolded()
            .toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because folded is destroyed when the function
    // returns.
    sqlite3_result_text(context, folded.constData(), folded.size(), SQLITE_TRANSIENT);
}

qint64 ceilDiv(qint64 count, qint64 rows) {
    // Rounds up: 250 songs in 100-row pages give 3 pages, and a count of 0 or less gives 0.
    return count <= 0 ? 0 : (count + rows - 1) / rows;
}

} // namespace

QStringList countryNames() {
    QStringList names;
    for (const Country &c : kCountries)
        names << QString::fromLatin1(c.name);
    return names;
}

QStringList filterCountryNames() {
    return QStringList{QStringLiteral("All")} + countryNames();
}

// "All" maps to kAllCountries, and any name not in the table maps to kDefaultCountry.
int codeOfCountryName(const QString &name) {
    if (name == QLatin1String("All"))
        return kAllCountries;
    for (const Country &c : kCountries)
        if (name == QLatin1String(c.name))
            return c.code;
    return kDefaultCountry;
}

int codeOfFilterIndex(int index) {
    // Index 0 ("All") and any index past the table give kAllCountries. With this table, index 1
    // gives English, code 12.
    return index >= 1 && index <= kCountryCount ? kCountries[index - 1].code : kAllCountries;
}

int codeOfCountryIndex(int index) {
    // An index outside 0..kCountryCount-1, such as the -1 of an empty combo, gives
    // kDefaultCountry.
    return index >= 0 && index < kCountryCount ? kCountries[index].code : kDefaultCountry;
}

int countryIndexOfCode(int code) {
    for (int i = 0; i < kCountryCount; ++i)
        if (kCountries[i].code == code)
            return i;
    // -1 means the code is not in the table, and countryNameOfCode then returns an empty string.
    return -1;
}

QString countryNameOfCode(int code) {
    const int index = countryIndexOfCode(code);
    return index < 0 ? QString() : QString::fromLatin1(kCountries[index].name);
}

QString typeName(int code) {
    // Any code not listed here has no name and gives an empty string, which typeOfCell in the song
    // list can never match to a CDG or video type.
    switch (code) {
    case 1:
        return QStringLiteral("MIDI");
    case 2:
        return QStringLiteral("MTV");
    case 3:
        return QStringLiteral("CHORUS");
    case 11:
        return QStringLiteral("TRAINNING");
    case 12:
        return QStringLiteral("CDG");
    default:
        return QString();
    }
}

bool useFilterFolding(sqlite3 *db) {
    // SQLite replaces an existing function of the same name and argument count, so registering
    // again on every query is harmless. False means either no database or a failed registration,
    // and the callers here ignore it.
    return db &&
           sqlite3_create_function_v2(db, "zephra_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                      nullptr, foldText, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The page holds at most kPageRows rows, both through LIMIT and through the loop's own count. The
// offset placeholder is bound last because it follows all the filter placeholders in the SQL. If
// preparing fails, the page comes back empty with prepared false.
Page loadPage(sqlite3 *db, const Filter &filter, qint64 offset) {
    useFilterFolding(db);
    QStringList values;
    Page page;
    page.sql = QStringLiteral("SELECT songNo, Index_Title, Index_singer, National_Code, SongType "
                              "FROM ORV_SongData") +
               whereClause(filter, values) +
               QStringLiteral(" ORDER BY songNo ASC LIMIT %1 OFFSET ?").arg(kPageRows);
    DbStatement statement(db, page.sql);
    if (!statement.prepared())
        return page;
    page.prepared = true;
    int index = 1;
    for (const QString &value : values)
        statement.bindText(index++, value);
    statement.bind(index, offset);
    DbStep step = DbStep::Done;
    while (page.rows.size() < kPageRows && (step = statement.next()) == DbStep::Row) {
        SongRow row;
        row.songNo = statement.text(0);
        row.title = statement.text(1);
        row.singer = statement.text(2);
        row.nationalCode = codeColumn(statement, 3);
        row.songType = codeColumn(statement, 4);
        page.rows.append(row);
    }
    // A page that could not be read to its end is not a shorter book.
    if (step == DbStep::Error)
        page.prepared = false;
    return page;
}

// Returns the count as SQLite's text, or an empty string when preparing fails or no row comes
// back.
QString countSongs(sqlite3 *db, const Filter &filter) {
    useFilterFolding(db);
    QStringList values;
    const QString sql =
        QStringLiteral("SELECT count(*) FROM ORV_SongData") + whereClause(filter, values);
    DbStatement statement(db, sql);
    if (!statement.prepared())
        return QString();
    int index = 1;
    for (const QString &value : values)
        statement.bindText(index++, value);
    if (statement.next() != DbStep::Row)
        return QString();
    return statement.text(0);
}

qint64 offsetBack(qint64 offset) {
    // Never goes below 0: with 100-row pages, 250 becomes 150, and 50 stays at 50.
    return offset >= kPageRows ? offset - kPageRows : offset;
}

qint64 offsetBackBig(qint64 offset) {
    // Going back from inside the first big page lands on 0, not on a negative offset.
    return offset < kBigPageRows ? 0 : offset - kBigPageRows;
}

qint64 offsetForward(qint64 offset, qint64 count) {
    // Moves on only when the next page would start before the count. With 100-row pages and 300
    // songs, offset 200 stays at 200.
    return offset + kPageRows < count ? offset + kPageRows : offset;
}

qint64 offsetForwardBig(qint64 offset, qint64 count) {
    // Ten pages on, or the last page when fewer than ten are left; a page
    // boundary equal to the count would be an empty page, so one page less.
    qint64 next =
        offset + kBigPageRows <= count ? offset + kBigPageRows : (count / kPageRows) * kPageRows;
    if (next == count)
        next -= kPageRows;
    return next;
}

// Nothing matching has no page: "0/0", never page 1 of 0.
QString pageLabel(qint64 offset, qint64 count) {
    const qint64 pages = ceilDiv(count, kPageRows);
    // Pages are numbered from 1: with 100-row pages, offset 200 of 250 songs gives "3/3(100)".
    return QStringLiteral("%1/%2(100)").arg(pages > 0 ? offset / kPageRows + 1 : 0).arg(pages);
}

QString bigPageLabel(qint64 offset, qint64 count) {
    // The same rule for big pages: with no matching songs the label is "0/0(1000)".
    const qint64 pages = ceilDiv(count, kBigPageRows);
    return QStringLiteral("%1/%2(1000)").arg(pages > 0 ? offset / kBigPageRows + 1 : 0).arg(pages);
}

QString filterConditions(const Filter &filter, QStringList &values) {
    QString conditions;
    if (filter.nationalCode != kAllCountries) {
        conditions += QStringLiteral(" AND National_Code = ?");
        // The code is padded to four digits to match the stored text: 12 is bound as "0012".
        values << QString::asprintf("%04d", filter.nationalCode);
    }
    if (!filter.title.isEmpty()) {
        conditions += QStringLiteral(" AND zephra_fold(Index_Title) LIKE ?");
        // The typed text is case-folded and wrapped in %, so it matches anywhere inside the folded
        // title: "Đi" becomes "%đi%".
        values << QLatin1Char('%') + filter.title.toCaseFolded() + QLatin1Char('%');
    }
    if (!filter.singer.isEmpty()) {
        conditions += QStringLiteral(" AND zephra_fold(Index_singer) LIKE ?");
        values << QLatin1Char('%') + filter.singer.toCaseFolded() + QLatin1Char('%');
    }
    return conditions;
}

} // namespace songbook
