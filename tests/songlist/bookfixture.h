// A real encrypted song book in a temporary folder for the song book tests,
// with rows entered and read back through plain bound statements.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

struct sqlite3;

namespace bookfixture {

// One song's row as the tests enter and read it; codes are the stored texts.
struct Row {
    qint64 songNo = 0;
    QString title;
    QString singer;
    QString nationalCode = QStringLiteral("0012");
    QString songType = QStringLiteral("0012");
    QString titleInitial;
    QString singerInitial;
    QString titleAlphaInitial;
    bool found = false;
};

// A row with these texts; its two initials read "XX" and "YY", so that a test
// sees whether an edit rewrote them.
Row song(qint64 songNo, const QString &title, const QString &singer = QStringLiteral("S"),
         const QString &nationalCode = QStringLiteral("0012"),
         const QString &songType = QStringLiteral("0012"));

// Opens (creating) the book KARAOKE/ZephraDevice.db below `root` through the
// store; null on failure.
sqlite3 *openBook(const QString &root);
// Enters rows in one transaction; false on any failure.
bool insert(sqlite3 *db, const QVector<Row> &rows);
// Songs 1..count titled "Song n" by "Singer n" (English CDG songs).
bool insertNumbered(sqlite3 *db, int first, int count);
// Runs a statement without values.
bool exec(sqlite3 *db, const QString &sql);
// The row of a song number (found false when there is none).
Row read(sqlite3 *db, qint64 songNo);
// Every song number of the book in ascending order.
QVector<qint64> numbers(sqlite3 *db);

} // namespace bookfixture
