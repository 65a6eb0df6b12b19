// The statement and transaction helpers on a real encrypted song database in
// a temporary folder, with a second connection standing in for another
// program that holds the book's lock.
#include "db_statement.h"
#include "db_store.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

namespace {

// Another program's connection to the same book; it waits only briefly for
// locks, so that a held lock shows as a failure at once.
struct OtherConnection {
    // Stays null when db_Open fails, and then every later call on this connection gets a null
    // handle.
    sqlite3 *db = nullptr;
    // The 50 ms busy timeout is set only when db_Open returns 0, so a failed open leaves the
    // default lock handling.
    explicit OtherConnection(const QString &path) {
        if (db_Open(path.toUtf8().constData(), &db) == 0)
            sqlite3_busy_timeout(db, 50);
    }
    ~OtherConnection() { db_Close(db); }
    // True only for SQLITE_OK; the error text is not collected, so callers see just pass or fail.
    bool exec(const char *sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The rows of ORV_SongData as this connection reads them; -1 when the
    // book cannot be read.
    int rows() {
        // Counts through this separate connection, so only rows committed by the shared test
        // connection show up.
        DbStatement count(db, "select count(*) from ORV_SongData;");
        return count.next() == DbStep::Row ? sqlite3_column_int(count.get(), 0) : -1;
    }
};

} // namespace

// One connection, db, is opened once and shared by every test, and init resets the table before
// each data row, so every row starts from the same single song.
class TestDbStatement : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path;
    sqlite3 *db = nullptr;

    // The && chain stops at the first failed bind, and an insert counts as done only when the step
    // reports Done.
    bool addRow(sqlite3 *conn, int songNo) {
        DbStatement insert(conn, "insert into ORV_SongData (songNo, Index_Title) values (?1, ?2);");
        return insert.bind(1, songNo) &&
               insert.bindText(2, QStringLiteral("Song %1").arg(songNo)) &&
               insert.next() == DbStep::Done;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void stepReportsThreeWays_data();
    void stepReportsThreeWays();
    void transactionCommitsOnlyWhenAsked_data();
    void transactionCommitsOnlyWhenAsked();
    void expandedSqlWritesTheValuesIn_data();
    void expandedSqlWritesTheValuesIn();
    void keysNeverShow_data();
    void keysNeverShow();
};

// Opens the book in the temporary folder, which disappears with dir after the last test.
void TestDbStatement::initTestCase() {
    QVERIFY(dir.isValid());
    path = dir.filePath("ZephraDevice.db");
    QCOMPARE(db_Open(path.toUtf8().constData(), &db), 0);
    // A short busy wait makes a lock held elsewhere fail the step almost at once instead of
    // stalling the test.
    sqlite3_busy_timeout(db, 50);
}

void TestDbStatement::cleanupTestCase() {
    db_Close(db);
}

// Clears the table and inserts song 5, so each row begins with exactly one song; the checks of
// other.rows() rely on that count of 1.
void TestDbStatement::init() {
    QCOMPARE(sqlite3_exec(db, "delete from ORV_SongData;", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(addRow(db, 5));
}

void TestDbStatement::stepReportsThreeWays_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("otherHoldsLock");
    QTest::addColumn<int>("step");
    const QString lookup =
        QStringLiteral("select Index_Title from ORV_SongData where songNo = %1;");
    // Song 5 comes from init, so the lookup steps to a row; song 6 was never added, so the next
    // lookup finishes with Done.
    QTest::newRow("row") << lookup.arg(5) << false << int(DbStep::Row);
    QTest::newRow("no row") << lookup.arg(6) << false << int(DbStep::Done);
    // A lookup the other program's write lock keeps out is not "no row".
    QTest::newRow("lookup under a held lock") << lookup.arg(6) << true << int(DbStep::Error);
    QTest::newRow("write under a held lock")
        << QStringLiteral("delete from ORV_SongData where songNo = 5;") << true
        << int(DbStep::Error);
    // The table does not exist, so preparing fails and the step reports Error without any lock
    // involved.
    QTest::newRow("not prepared") << QStringLiteral("select nothing from nowhere;") << false
                                  << int(DbStep::Error);
}

void TestDbStatement::stepReportsThreeWays() {
    QFETCH(QString, sql);
    QFETCH(bool, otherHoldsLock);
    QFETCH(int, step);
    OtherConnection other(path);
    if (otherHoldsLock)
        QVERIFY(other.exec("BEGIN EXCLUSIVE;"));
    DbStatement statement(db, sql);
    QCOMPARE(int(statement.next()), step);
    if (otherHoldsLock) {
        // The error code tells a held lock apart from the failed prepare in the "not prepared"
        // row.
        QCOMPARE(statement.code(), SQLITE_BUSY);
        // Ends the other program's exclusive transaction, so its lock is released before the count
        // below.
        other.exec("ROLLBACK;");
    }
    statement.finalize();
    // A count of 1 shows that the delete under the lock removed nothing.
    QCOMPARE(other.rows(), 1); // nothing changed
}

void TestDbStatement::transactionCommitsOnlyWhenAsked_data() {
    QTest::addColumn<bool>("nested");
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("readerHoldsBook");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<int>("rowsAfter");
    // Worked counts: init leaves 1 row, the guard adds 7 and 8, giving 3 on commit; the nested
    // rows also add 6 first, giving 4, or 2 when only the outer transaction keeps its work.
    QTest::newRow("committed") << false << true << false << true << 3;
    QTest::newRow("left without commit") << false << false << false << false << 1;
    // Another program reads the book: the commit cannot take it and says so.
    QTest::newRow("commit refused") << false << true << true << false << 1;
    // Inside an open transaction the guard undoes only its own work, and
    // the outer transaction's commit decides.
    QTest::newRow("nested, committed") << true << true << false << true << 4;
    QTest::newRow("nested, left without commit") << true << false << false << false << 2;
}

void TestDbStatement::transactionCommitsOnlyWhenAsked() {
    QFETCH(bool, nested);
    QFETCH(bool, commit);
    QFETCH(bool, readerHoldsBook);
    QFETCH(bool, committed);
    QFETCH(int, rowsAfter);
    OtherConnection other(path);
    // Stepped only when readerHoldsBook is set; after it returns a row, the open read keeps the
    // other connection's shared lock until the finalize below.
    DbStatement reading(other.db, "select songNo from ORV_SongData;");
    if (readerHoldsBook)
        QCOMPARE(reading.next(), DbStep::Row); // a shared lock while the read is open
    if (nested) {
        QVERIFY(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK);
        QVERIFY(addRow(db, 6));
    }
    {
        // An immediate transaction can begin while another connection only reads, so began() holds
        // in every row; the reader blocks only the commit.
        DbTransaction transaction(db, DbTransaction::Immediate);
        QVERIFY(transaction.began());
        QVERIFY(addRow(db, 7));
        QVERIFY(addRow(db, 8));
        // With no commit call, leaving this block undoes songs 7 and 8, which is why those rows
        // expect fewer rows afterwards.
        if (commit)
            QCOMPARE(transaction.commit(), committed);
    }
    // Releases the reader's shared lock before the outer COMMIT in the nested rows.
    reading.finalize();
    if (nested)
        QVERIFY(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK);
    // Autocommit is back on only when no transaction is left open on db, including after a refused
    // commit.
    QVERIFY(sqlite3_get_autocommit(db) != 0); // nothing left open
    QCOMPARE(other.rows(), rowsAfter);
}

void TestDbStatement::expandedSqlWritesTheValuesIn_data() {
    QTest::addColumn<bool>("prepared");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expanded");
    // Each SQL text is checked both prepared on db and unprepared with a null connection, and both
    // expect the same result. Example: ?1 bound to 12 becomes 12, and the quote in Don't Stop is
    // doubled inside the string literal.
    for (bool prepared : {true, false}) {
        const char *how = prepared ? "prepared" : "not prepared";
        QTest::addRow("%s, numbered", how)
            << prepared
            << QStringLiteral("select songNo from ORV_SongData where songNo = ?1 and "
                              "Index_Title = ?2;")
            << QStringLiteral("select songNo from ORV_SongData where songNo = 12 and "
                              "Index_Title = 'Don''t Stop';");
        // Plain ? placeholders take positions 1 and 2 in order, so the same binds fill them.
        QTest::addRow("%s, in order", how)
            << prepared
            << QStringLiteral("select songNo from ORV_SongData where songNo = ? and "
                              "Index_Title = ?;")
            << QStringLiteral("select songNo from ORV_SongData where songNo = 12 and "
                              "Index_Title = 'Don''t Stop';");
    }
}

void TestDbStatement::expandedSqlWritesTheValuesIn() {
    QFETCH(bool, prepared);
    QFETCH(QString, sql);
    QFETCH(QString, expanded);
    // With a null connection nothing is prepared, yet the binds below are still written into
    // expandedSql.
    DbStatement statement(prepared ? db : nullptr, sql);
    QCOMPARE(statement.prepared(), prepared);
    statement.bind(1, 12);
    statement.bindText(2, QStringLiteral("Don't Stop"));
    QCOMPARE(statement.expandedSql(), expanded);
    if (prepared)
        QCOMPARE(statement.next(), DbStep::Done); // the text is the statement that runs
}

void TestDbStatement::keysNeverShow_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("shown");
    QTest::newRow("key") << "PRAGMA key = 'Secret-1';"
                         << "PRAGMA key (value not shown)";
    QTest::newRow("rekey, lower case, schema") << "  pragma main.rekey='Secret-1'"
                                               << "pragma main.rekey (value not shown)";
    QTest::newRow("hexkey") << "PRAGMA hexkey = \"x'5365637265742d31'\";"
                            << "PRAGMA hexkey (value not shown)";
    QTest::newRow("attach with key") << "ATTACH DATABASE 'b.db' AS b KEY 'Secret-1';"
                                     << "ATTACH (value not shown)";
    QTest::newRow("other pragma") << "PRAGMA cipher_compatibility = 3;"
                                  << "PRAGMA cipher_compatibility = 3;";
    QTest::newRow("attach without key") << "ATTACH DATABASE 'monkey.db' AS m;"
                                        << "ATTACH DATABASE 'monkey.db' AS m;";
}

// Whatever the engine would write in, a statement that hands over a key is
// logged by its name only.
void TestDbStatement::keysNeverShow() {
    QFETCH(QString, sql);
    QFETCH(QString, shown);
    const QByteArray text = sql.toUtf8();
    // The same text is passed as both arguments.
    QCOMPARE(db_LoggableSql(text.constData(), text.constData()), shown);
    // An unprepared statement's expandedSql hides the value in the same way as db_LoggableSql.
    QCOMPARE(DbStatement(nullptr, sql).expandedSql(), shown);
}

QTEST_GUILESS_MAIN(TestDbStatement)
#include "test_db_statement.moc"
