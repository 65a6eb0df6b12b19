// The song database store on real database files in a temporary folder standing in for
// the player's disk; the sqlcipher shell serves as an independent reader.
#include "db_store.h"
#include "testfiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sqlite3.h>

namespace {

// Absolute path of the sqlcipher shell. initTestCase stops the whole run when it is absent,
// because several tests can only check the file on disk through this second reader.
const char kShell[] = "/usr/bin/sqlcipher";
// These are the 16 header bytes that every unencrypted SQLite file starts with, including the
// trailing zero byte. The explicit length keeps that zero byte in the array. An encrypted file
// does not start with them, so comparing a file's first 16 bytes with this array tells plain files
// from encrypted ones.
const QByteArray kPlainMagic("SQLite format 3\0", 16);

// The ORV_SongData columns in creation order.
const QStringList kSongColumns = {
    "songNo",          "Index_Title",      "Index_Singer",       "Index_Writer",
    "Index_Composer",  "National_Code",    "SongType",           "Genre_Code",
    "Banjugi_Key",     "Gender_Code",      "Gender_Change",      "Movie_Code",
    "Use_YN",          "VCD_Melody_YN",    "VCD_Volume",         "VCD_LR",
    "Volume_Code",     "Volume_Index",     "Title_Inisial",      "Singer_Inisial",
    "Title_Alphabet",  "Singer_Alphabet",  "Title_AlphaInisial", "Singer_AlphaInisial",
    "Title_SortOrder", "Singer_SortOrder", "Merge_Value",        "Device",
    "Company_Code",    "Regional_Code",    "Reserved1",          "Reserved2",
    "Change_Date"};

// The columns an open adds to an older ORV_SongData, in the order it adds them.
const QStringList kUpgradeColumns = {"Title_SortOrder",     "Singer_SortOrder",
                                     "Volume_Index",        "Title_Inisial",
                                     "Singer_Inisial",      "Title_Alphabet",
                                     "Singer_Alphabet",     "Title_AlphaInisial",
                                     "Singer_AlphaInisial", "Merge_Value",
                                     "Change_Date",         "Company_Code",
                                     "Regional_Code",       "Device"};

// Columns of the oldest song table: the creation list without the upgrade columns.
QStringList baseSongColumns() {
    // Walking the creation list and dropping upgrade columns keeps the base columns in creation
    // order. The result is 19 columns: songNo through Volume_Code, then Reserved1 and Reserved2.
    QStringList out;
    for (const QString &c : kSongColumns)
        if (!kUpgradeColumns.contains(c))
            out << c;
    return out;
}

// The database path the core builds from a drive text ending in a slash.
QString dbPathIn(const QTemporaryDir &dir) {
    // The doubled slash reproduces the exact path text; the file system resolves it like a single
    // slash. The KARAOKE folder is not created here: callers make it themselves, and the
    // missing-folder case depends on it being absent.
    return dir.path() + "/" + "/KARAOKE/ZephraDevice.db";
}

// The buffer is filled with 0x7f so no byte starts out as zero. QString::fromUtf8 reads up to the
// first zero byte, so that terminator has to come from db_MakeKey. The return code is ignored
// here; makeKey_assemblesConfiguredPassphrase checks it.
QString passphrase() {
    char key[2048];
    std::memset(key, 0x7f, sizeof key);
    db_MakeKey(key);
    return QString::fromUtf8(key);
}

QStringList columnsOf(sqlite3 *conn, const char *table) {
    QStringList out;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = QByteArray("PRAGMA table_info(") + table + ");";
    if (sqlite3_prepare_v2(conn, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return {"<prepare failed>"};
    while (sqlite3_step(stmt) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
    sqlite3_finalize(stmt);
    return out;
}

// First column of the first row of a query on the connection ("<none>" without a row,
// "<null>" for NULL, "<error>" when the query fails).
QString queryText(sqlite3 *conn, const QString &sql) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(conn, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return "<error>";
    QString out = "<none>";
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        out = sqlite3_column_type(stmt, 0) == SQLITE_NULL
                  ? QString("<null>")
                  : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    else if (rc != SQLITE_DONE)
        out = "<error>";
    sqlite3_finalize(stmt);
    return out;
}

// Runs statements on a file opened by the engine without any passphrase.
bool writePlainDatabase(const QString &path, const QString &sql) {
    sqlite3 *conn = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &conn) == SQLITE_OK &&
              sqlite3_exec(conn, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Called even after a failed open, because sqlite3_open can still hand back a handle that must
    // be released.
    sqlite3_close(conn);
    return ok;
}

// exitCode stays -1 when the shell never started or did not exit normally, so neither case can
// pass for success.
struct ShellRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Feeds the script to the sqlcipher shell on stdin (the key never on the command line).
ShellRun runShell(const QString &dbPath, const QString &script) {
    QProcess p;
    p.start(kShell, {dbPath});
    ShellRun r;
    // If the shell does not start within 10 s, the result keeps exit code -1 and empty output.
    if (!p.waitForStarted(10000))
        return r;
    p.write(script.toUtf8());
    // Closing stdin ends the script, so the shell exits after the last statement. Without it,
    // waitForFinished would run into its timeout.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // A crash is mapped to -1 so it cannot look like exit code 0.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString keyPragma(const QString &key) {
    // Single quotes are doubled, as SQL string literals require: a'b becomes 'a''b'. QString(key)
    // makes a copy because replace edits in place and key is const.
    return "PRAGMA key = '" + QString(key).replace("'", "''") + "';\n";
}

// An open database in a temporary disk folder, closed at the end of the test.
struct OpenDb {
    // The destructor body runs before members are destroyed, so db_Close finishes before the
    // temporary folder and its file are removed.
    QTemporaryDir dir;
    QString path;
    sqlite3 *conn = nullptr;
    // Holds db_Open's result. The constructor cannot fail a test, so each test compares rc with 0
    // before using conn.
    std::int32_t rc = -1;
    OpenDb() {
        path = dbPathIn(dir);
        QDir().mkpath(dir.path() + "/KARAOKE");
        rc = db_Open(path.toUtf8().constData(), &conn);
    }
    ~OpenDb() {
        // Tests that close the connection themselves set conn to nullptr, and any reopen puts the
        // new handle here so it is closed exactly once.
        if (conn)
            db_Close(conn);
    }
};

} // namespace

// Qt Test runs each private slot as a test function. A slot ending in _data supplies the rows for
// the slot of the same name without that suffix, which then runs once per row.
class TestDbStore : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every other test; a failure here skips the rest of the run.
    void initTestCase();

    void makeKey_assemblesConfiguredPassphrase();

    void newDatabase_isEncryptedWithBothTables_data();
    void newDatabase_isEncryptedWithBothTables();
    void plainDatabase_staysPlainAndGainsMissingColumns_data();
    void plainDatabase_staysPlainAndGainsMissingColumns();
    void open_failsAndLeavesFileUnchanged_data();
    void open_failsAndLeavesFileUnchanged();
    void open_rejectsInvalidArguments();

    void createTable_runsWholeUpgradeList_data();
    void createTable_runsWholeUpgradeList();

    void extension_roundTrip_data();
    void extension_roundTrip();
    void extension_secondEntryReplacesFirst();
    void extension_moveToNewNumber_data();
    void extension_moveToNewNumber();
    void cipherSettings_areVersion3();
    void extension_lookupWithoutText_data();
    void extension_lookupWithoutText();
    void extension_rejectsInvalidArguments_data();
    void extension_rejectsInvalidArguments();
    void extension_reportsFailedStatements();

    void select_runsQueryAndClearsClauses();
    void select_reportsFailures();

    void exec_classifiesFailures_data();
    void exec_classifiesFailures();
    void close_reportsBusyConnection();
};

void TestDbStore::initTestCase() {
    QVERIFY2(QFile::exists(kShell), "sqlcipher shell missing");
}

void TestDbStore::makeKey_assemblesConfiguredPassphrase() {
    char key[2048];
    std::memset(key, 0x7f, sizeof key);
    // db_MakeKey writes into the same 0x7f-filled buffer that passphrase() uses, so the comparison
    // below sees only the bytes up to the terminator that db_MakeKey wrote.
    QCOMPARE(db_MakeKey(key), std::int32_t(0));
    // Compared without printing either value: the passphrase stays out of test logs.
    QVERIFY2(QByteArray(key) == QByteArray::fromHex(ZEPHRA_TEST_PASSPHRASE_HEX),
             "assembled passphrase differs from the configured one");
    // A null buffer is rejected with DB_INVALID instead of being written.
    QCOMPARE(db_MakeKey(nullptr), std::int32_t(DB_INVALID));
}

void TestDbStore::newDatabase_isEncryptedWithBothTables_data() {
    QTest::addColumn<bool>("emptyFileFirst");
    // Two rows: no file at all, and a zero-length file. The test expects both to come out as a new
    // encrypted database.
    QTest::newRow("no database file") << false;
    QTest::newRow("empty database file") << true;
}

void TestDbStore::newDatabase_isEncryptedWithBothTables() {
    QFETCH(bool, emptyFileFirst);
    QTemporaryDir dir;
    const QString path = dbPathIn(dir);
    QVERIFY(QDir().mkpath(dir.path() + "/KARAOKE"));
    if (emptyFileFirst)
        QVERIFY(writeFile(path, QByteArray()));

    sqlite3 *conn = nullptr;
    QCOMPARE(db_Open(path.toUtf8().constData(), &conn), std::int32_t(0));
    QVERIFY(conn);
    // Writing a row forces content onto disk, so the byte checks below look at a written file.
    QCOMPARE(db_InsertExtension(conn, 5, "mp4"), std::int32_t(0));
    QCOMPARE(db_Close(conn), std::int32_t(0));

    const QByteArray bytes = readFile(path);
    // At least 1024 bytes means at least one whole page, matching the 1024-byte page size checked
    // in cipherSettings_areVersion3.
    QVERIFY(bytes.size() >= 1024);
    QVERIFY(bytes.left(16) != kPlainMagic);

    // Reopening the current database runs the whole upgrade list again.
    conn = nullptr;
    QCOMPARE(db_Open(path.toUtf8().constData(), &conn), std::int32_t(0));
    // A newly created table has every column in creation order, because none of them were appended
    // later.
    QCOMPARE(columnsOf(conn, "ORV_SongData"), kSongColumns);
    QCOMPARE(columnsOf(conn, "ORV_Extension"), QStringList({"songNo", "Extension"}));
    char ext[2048] = {};
    QCOMPARE(db_GetExtension(conn, 5, ext), std::int32_t(0));
    QCOMPARE(QByteArray(ext), QByteArray("mp4"));
    QCOMPARE(db_Close(conn), std::int32_t(0));

    const QString select = "SELECT Extension FROM ORV_Extension WHERE songNo=5;\n";
    const ShellRun good = runShell(path, keyPragma(passphrase()) + select);
    QCOMPARE(good.exitCode, 0);
    QCOMPARE(good.out.trimmed(), QString("mp4"));

    // Appending "x" changes the passphrase. The shell must then fail with "not a database" and
    // print no row data.
    const ShellRun wrong = runShell(path, keyPragma(passphrase() + "x") + select);
    QVERIFY(wrong.exitCode != 0);
    QVERIFY(!wrong.out.contains("mp4"));
    QVERIFY2(wrong.err.contains("not a database"), qPrintable(wrong.err));
}

void TestDbStore::plainDatabase_staysPlainAndGainsMissingColumns_data() {
    QTest::addColumn<QStringList>("initialColumns");
    QTest::addColumn<QStringList>("expectedColumns");

    const QStringList base = baseSongColumns();
    // Columns added by an open are appended at the end in upgrade order, not in creation order.
    // For example, Title_SortOrder ends up as column 20 here instead of column 25 as in
    // kSongColumns.
    QTest::newRow("oldest table") << base << base + kUpgradeColumns;

    // This row already has four upgrade columns, including Device, which is last in the upgrade
    // list. The open must add only the ten that are missing and must not fail on the four that
    // exist.
    const QStringList partial =
        base + QStringList{"Title_SortOrder", "Singer_SortOrder", "Volume_Index", "Device"};
    QStringList partialExpected = partial;
    for (const QString &c : kUpgradeColumns)
        if (!partial.contains(c))
            partialExpected << c;
    QTest::newRow("partly upgraded table") << partial << partialExpected;

    // A current table must come out unchanged, with all 33 columns in creation order.
    QTest::newRow("current table") << kSongColumns << kSongColumns;
}

void TestDbStore::plainDatabase_staysPlainAndGainsMissingColumns() {
    QFETCH(QStringList, initialColumns);
    QFETCH(QStringList, expectedColumns);
    QTemporaryDir dir;
    const QString path = dbPathIn(dir);
    QVERIFY(QDir().mkpath(dir.path() + "/KARAOKE"));
    QStringList defs;
    for (const QString &c : initialColumns)
        defs << (c == "songNo" ? "songNo INTEGER UNIQUE ON CONFLICT REPLACE" : c + " TEXT");
    // Builds an unencrypted file holding one song, number 7, so the test can check that an open
    // keeps existing rows.
    QVERIFY(writePlainDatabase(path, "CREATE TABLE ORV_SongData (" + defs.join(", ") +
                                         ");"
                                         "INSERT INTO ORV_SongData (songNo, Index_Title) "
                                         "VALUES (7, 'Old song');"));

    sqlite3 *conn = nullptr;
    QCOMPARE(db_Open(path.toUtf8().constData(), &conn), std::int32_t(0));
    QCOMPARE(columnsOf(conn, "ORV_SongData"), expectedColumns);
    QCOMPARE(columnsOf(conn, "ORV_Extension"), QStringList({"songNo", "Extension"}));
    QCOMPARE(queryText(conn, "SELECT Index_Title FROM ORV_SongData WHERE songNo = 7"),
             QString("Old song"));
    // When Change_Date was added by the open, the existing row must read it as 0 rather than NULL.
    if (!initialColumns.contains("Change_Date"))
        QCOMPARE(queryText(conn, "SELECT Change_Date FROM ORV_SongData WHERE songNo = 7"),
                 QString("0"));
    QCOMPARE(db_InsertExtension(conn, 7, "avi"), std::int32_t(0));
    QCOMPARE(db_Close(conn), std::int32_t(0));

    // After an open and a write, the file still starts with the plain header: an existing
    // unencrypted database stays unencrypted.
    QCOMPARE(readFile(path).left(16), kPlainMagic);
    const ShellRun plain = runShell(path, "SELECT Extension FROM ORV_Extension;\n");
    QCOMPARE(plain.out.trimmed(), QString("avi"));
}

void TestDbStore::open_failsAndLeavesFileUnchanged_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("connectionLeftOpen");
    QTest::addColumn<int>("diagnosticLines");

    // For the three foreign-file cases the open fails but still hands back a connection, and the
    // caller has to close it. No critical log lines are expected for these cases.
    QTest::newRow("not a database") << "garbage" << int(DB_ERR_NOT_A_DB) << true << 0;
    QTest::newRow("other passphrase") << "otherKey" << int(DB_ERR_NOT_A_DB) << true << 0;
    QTest::newRow("plain database without song table")
        << "plainOther" << int(DB_ERR_NOT_A_DB) << true << 0;
    // A missing folder fails at the open itself. No connection is returned, and two matching
    // critical log lines are expected.
    QTest::newRow("missing KARAOKE folder") << "noFolder" << int(DB_ERR_OPEN) << false << 2;
    // In use, not foreign: another connection keeps it locked past the busy wait.
    QTest::newRow("our book, locked by another connection")
        << "held" << int(DB_ERR_BUSY) << false << 0;
}

void TestDbStore::open_failsAndLeavesFileUnchanged() {
    QFETCH(QString, setup);
    QFETCH(int, expected);
    QFETCH(bool, connectionLeftOpen);
    QFETCH(int, diagnosticLines);
    QTemporaryDir dir;
    const QString path = dbPathIn(dir);
    if (setup != "noFolder")
        QVERIFY(QDir().mkpath(dir.path() + "/KARAOKE"));
    if (setup == "garbage") {
        QVERIFY(writeFile(path, patternBytes(4096, 7)));
    } else if (setup == "otherKey") {
        // The shell creates an encrypted database with a different passphrase, which already
        // contains a song table. The store's own key cannot read it.
        const ShellRun made = runShell(path, keyPragma("not-the-key") +
                                                 "CREATE TABLE ORV_SongData (songNo INTEGER);\n"
                                                 "INSERT INTO ORV_SongData VALUES (1);\n");
        QCOMPARE(made.exitCode, 0);
    } else if (setup == "plainOther") {
        // This is a readable plain database that has no song table. The open must reject it rather
        // than add tables to it, and the byte comparison below checks that.
        QVERIFY(writePlainDatabase(path, "CREATE TABLE Other (x); INSERT INTO Other VALUES (1);"));
    }
    sqlite3 *holder = nullptr;
    if (setup == "held") {
        QCOMPARE(db_Open(path.toUtf8().constData(), &holder), std::int32_t(0));
        // BEGIN EXCLUSIVE holds a lock on the file. The second open waits out its busy time and
        // then reports DB_ERR_BUSY.
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // The snapshot is taken after all setup, including the holder's open, so it compares only what
    // the tested open does to the file.
    const QByteArray before = readFile(path);

    // Each expected message has to be registered before the call that logs it. The pattern must
    // match the whole message line.
    for (int i = 0; i < diagnosticLines; ++i)
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^E/SQL_Open\\|\\d{8}\\|Failed to sqlite3_open!$"));
    sqlite3 *conn = nullptr;
    QCOMPARE(db_Open(path.toUtf8().constData(), &conn), std::int32_t(expected));
    QCOMPARE(conn != nullptr, connectionLeftOpen);
    if (conn)
        QCOMPARE(db_Close(conn), std::int32_t(0));
    // The lock is released and the holder closed only after the measured open, so the lock was
    // held during that open.
    if (holder) {
        sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
        QCOMPARE(db_Close(holder), std::int32_t(0));
    }

    // A failed open leaves the file byte for byte as it was.
    QCOMPARE(readFile(path), before);
    if (setup == "noFolder")
        QVERIFY(!QFileInfo::exists(dir.path() + "/KARAOKE"));
}

void TestDbStore::open_rejectsInvalidArguments() {
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.path() + "/KARAOKE"));
    const QByteArray path = dbPathIn(dir).toUtf8();
    sqlite3 *conn = nullptr;
    // An empty path, a null path and a null output pointer each return DB_INVALID before anything
    // is opened.
    QCOMPARE(db_Open("", &conn), std::int32_t(DB_INVALID));
    QCOMPARE(db_Open(nullptr, &conn), std::int32_t(DB_INVALID));
    QCOMPARE(db_Open(path.constData(), nullptr), std::int32_t(DB_INVALID));
    QVERIFY(!conn);
    // No database file appears as a side effect of any rejected call.
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(path)));
    QCOMPARE(db_Close(nullptr), std::int32_t(DB_INVALID));
}

void TestDbStore::createTable_runsWholeUpgradeList_data() {
    QTest::addColumn<QString>("existing");
    QTest::addColumn<int>("expected");
    QTest::newRow("new table") << QString() << 0;
    // Creating the table first means the second call finds every upgrade column already there. The
    // call must still return 0, so errors about duplicate columns are tolerated.
    QTest::newRow("current table, every column exists") << "current" << 0;
    // A view of that name survives CREATE TABLE IF NOT EXISTS but refuses ALTER TABLE.
    QTest::newRow("view in the table's place")
        << "CREATE VIEW ORV_SongData AS SELECT 1 AS songNo;" << int(DB_ERR_EXEC);
}

void TestDbStore::createTable_runsWholeUpgradeList() {
    QFETCH(QString, existing);
    QFETCH(int, expected);
    sqlite3 *conn = nullptr;
    // The in-memory database opened by SQL_Open starts with no tables.
    QCOMPARE(SQL_Open(":memory:", &conn), std::int32_t(0));
    // songs is a copy of kSongDataTable pointed at this connection, so the shared definition
    // itself is not modified.
    TableDef songs = kSongDataTable;
    songs.conn = conn;
    if (existing == "current")
        QCOMPARE(db_CreateTable(&songs), std::int32_t(0));
    else if (!existing.isEmpty())
        QCOMPARE(SQL_Exec(conn, existing.toUtf8().constData(), nullptr, nullptr), std::int32_t(0));

    // Calls db_CreateTable a second time for the "current" row. The columns are checked only when
    // the call is expected to succeed.
    QCOMPARE(db_CreateTable(&songs), std::int32_t(expected));
    if (expected == 0)
        QCOMPARE(columnsOf(conn, "ORV_SongData"), kSongColumns);
    QCOMPARE(SQL_Close(conn), std::int32_t(0));
}

void TestDbStore::extension_roundTrip_data() {
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QByteArray("mp4") << QByteArray("mp4");
    // Quotes and SQL fragments must be stored and read back byte for byte. The queryText read that
    // follows also succeeds only if the table still exists.
    QTest::newRow("quotes") << QByteArray("it's \"x\"'); DROP TABLE ORV_Extension;--")
                            << QByteArray("it's \"x\"'); DROP TABLE ORV_Extension;--");
    // An empty extension stays an empty string and does not turn into NULL.
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    // The é is two UTF-8 bytes; both must come back unchanged.
    QTest::newRow("utf-8") << QString::fromUtf8("vid\xc3\xa9o").toUtf8()
                           << QString::fromUtf8("vid\xc3\xa9o").toUtf8();
    // The table keeps all 3000 bytes. A 2048-byte buffer receives only 2047 of them plus the zero
    // terminator.
    QTest::newRow("longer than the buffer") << QByteArray(3000, 'a') << QByteArray(2047, 'a');
}

void TestDbStore::extension_roundTrip() {
    QFETCH(QByteArray, extension);
    QFETCH(QByteArray, expected);
    OpenDb db;
    QCOMPARE(db.rc, std::int32_t(0));
    QCOMPARE(db_InsertExtension(db.conn, 42, extension.constData()), std::int32_t(0));
    // This reads the column directly, so the long row shows all 3000 characters here.
    QCOMPARE(queryText(db.conn, "SELECT Extension FROM ORV_Extension WHERE songNo = 42"),
             QString::fromUtf8(extension));

    char out[2048];
    // The '#' fill exposes a missing terminator. In that case qstrnlen stops at 2048, and the
    // compared text would include '#' bytes.
    std::memset(out, '#', sizeof out);
    QCOMPARE(db_GetExtension(db.conn, 42, out), std::int32_t(0));
    QCOMPARE(QByteArray(out, int(qstrnlen(out, sizeof out))), expected);
}

void TestDbStore::extension_secondEntryReplacesFirst() {
    OpenDb db;
    QCOMPARE(db.rc, std::int32_t(0));
    QCOMPARE(db_InsertExtension(db.conn, 9, "avi"), std::int32_t(0));
    // The second insert for song 9 replaces the first, leaving one row, which now holds "mkv".
    QCOMPARE(db_InsertExtension(db.conn, 9, "mkv"), std::int32_t(0));
    // Song 10's row shows that the replacement touches only song 9.
    QCOMPARE(db_InsertExtension(db.conn, 10, "mpg"), std::int32_t(0));
    QCOMPARE(queryText(db.conn, "SELECT COUNT(*) FROM ORV_Extension WHERE songNo = 9"),
             QString("1"));
    char out[2048] = {};
    QCOMPARE(db_GetExtension(db.conn, 9, out), std::int32_t(0));
    QCOMPARE(QByteArray(out), QByteArray("mkv"));
}

void TestDbStore::extension_moveToNewNumber_data() {
    QTest::addColumn<QByteArray>("oldRow"); // "" for no row
    QTest::addColumn<QByteArray>("newRow");
    QTest::addColumn<QString>("expectedNew");
    QTest::newRow("row moves") << QByteArray("mkv") << QByteArray() << "mkv";
    // An existing row for the new number 34 is replaced by the row being moved, so 34 ends up with
    // "mkv" and "avi" is gone.
    QTest::newRow("stale row of the new number gives way")
        << QByteArray("mkv") << QByteArray("avi") << "mkv";
    // With nothing stored under 12, the move still returns 0 and no row appears under 34.
    QTest::newRow("no row to move") << QByteArray() << QByteArray() << "<none>";
}

void TestDbStore::extension_moveToNewNumber() {
    QFETCH(QByteArray, oldRow);
    QFETCH(QByteArray, newRow);
    QFETCH(QString, expectedNew);
    OpenDb db;
    QCOMPARE(db.rc, std::int32_t(0));
    if (!oldRow.isEmpty())
        QCOMPARE(db_InsertExtension(db.conn, 12, oldRow.constData()), std::int32_t(0));
    if (!newRow.isEmpty())
        QCOMPARE(db_InsertExtension(db.conn, 34, newRow.constData()), std::int32_t(0));
    // Song 56 is a bystander row that every move must leave alone.
    QCOMPARE(db_InsertExtension(db.conn, 56, "mpg"), std::int32_t(0));

    QCOMPARE(db_MoveExtension(db.conn, 12, 34), std::int32_t(0));
    QCOMPARE(queryText(db.conn, "SELECT Extension FROM ORV_Extension WHERE songNo = 34"),
             expectedNew);
    // After the move, at most one row remains across both numbers; none remains in the "no row"
    // case.
    QCOMPARE(queryText(db.conn, "SELECT COUNT(*) FROM ORV_Extension WHERE songNo IN (12, 34)"),
             QString(expectedNew == "<none>" ? "0" : "1"));
    QCOMPARE(queryText(db.conn, "SELECT Extension FROM ORV_Extension WHERE songNo = 56"),
             QString("mpg"));

    // These invalid arguments are checked while rows exist, so a rejected move would visibly alter
    // the rows if it ran.
    QCOMPARE(db_MoveExtension(nullptr, 12, 34), std::int32_t(DB_INVALID));
    QCOMPARE(db_MoveExtension(db.conn, 0, 34), std::int32_t(DB_INVALID));
    QCOMPARE(db_MoveExtension(db.conn, 34, -1), std::int32_t(DB_INVALID));
}

// The disk keeps the cipher settings of SQLCipher 3, whatever the library's
// major version: the player reads it with them.
void TestDbStore::cipherSettings_areVersion3() {
    OpenDb db;
    QCOMPARE(db.rc, std::int32_t(0));
    QCOMPARE(db_InsertExtension(db.conn, 7, "vob"), std::int32_t(0));
    const QString version = queryText(db.conn, "PRAGMA cipher_version");
    // section takes the text before the first dot, so a version text starting "3." yields 3.
    const int major = version.section('.', 0, 0).toInt();
    QVERIFY2(major >= 3, qPrintable(version));
    QCOMPARE(db_CipherMajorVersion(db.conn), major);
    QCOMPARE(queryText(db.conn, "PRAGMA kdf_iter"), QString("64000"));
    QCOMPARE(queryText(db.conn, "PRAGMA cipher_page_size"), QString("1024"));
    // The HMAC and KDF algorithm settings are queried only from major version 4 on.
    if (major >= 4) {
        QCOMPARE(queryText(db.conn, "PRAGMA cipher_hmac_algorithm"), QString("HMAC_SHA1"));
        QCOMPARE(queryText(db.conn, "PRAGMA cipher_kdf_algorithm"), QString("PBKDF2_HMAC_SHA1"));
    }
    QCOMPARE(db_Close(db.conn), std::int32_t(0));
    // The connection is cleared so the OpenDb destructor does not close it a second time.
    db.conn = nullptr;

    // An independent reader given the version-3 settings explicitly reads the file
    // (the settings a version-3 reader has by default; a 3.x shell ignores the
    // pragmas it does not know); other settings do not.
    const QString version3 = "PRAGMA cipher_page_size = 1024;\nPRAGMA kdf_iter = 64000;\n"
                             "PRAGMA cipher_hmac_algorithm = HMAC_SHA1;\n"
                             "PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA1;\n";
    const QString select = "SELECT Extension FROM ORV_Extension WHERE songNo = 7;\n";
    const ShellRun good = runShell(db.path, keyPragma(passphrase()) + version3 + select);
    QCOMPARE(good.exitCode, 0);
    QCOMPARE(good.out.trimmed(), QString("vob"));
    const ShellRun other =
        runShell(db.path, keyPragma(passphrase()) + "PRAGMA kdf_iter = 256000;\n" + select);
    QVERIFY(!other.out.contains("vob"));

    // And the store reopens what it wrote.
    QCOMPARE(db_Open(db.path.toUtf8().constData(), &db.conn), std::int32_t(0));
    QCOMPARE(queryText(db.conn, "SELECT Extension FROM ORV_Extension WHERE songNo = 7"),
             QString("vob"));
}

void TestDbStore::extension_lookupWithoutText_data() {
    QTest::addColumn<bool>("nullRow");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("row with NULL extension keeps the buffer") << true << QByteArray("keep");
    // When no row exists, every one of the 2048 bytes is set to zero.
    QTest::newRow("no row clears the buffer") << false << QByteArray(2048, '\0');
}

void TestDbStore::extension_lookupWithoutText() {
    QFETCH(bool, nullRow);
    QFETCH(QByteArray, expected);
    OpenDb db;
    QCOMPARE(db.rc, std::int32_t(0));
    QCOMPARE(db_InsertExtension(db.conn, 4, "mp4"), std::int32_t(0));
    // The NULL row is inserted directly through sqlite3_exec, so it is stored without going
    // through db_InsertExtension.
    if (nullRow)
        QCOMPARE(sqlite3_exec(db.conn, "INSERT INTO ORV_Extension VALUES (3, NULL);", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
    char out[2048] = "keep";
    QCOMPARE(db_GetExtension(db.conn, 3, out), std::int32_t(0));
    // For the NULL row only the first four bytes ("keep") are compared; for the missing row the
    // whole buffer is compared.
    QCOMPARE(QByteArray(out, nullRow ? 4 : 2048), expected);
}

void TestDbStore::extension_rejectsInvalidArguments_data() {
    QTest::addColumn<bool>("withConnection");
    QTest::addColumn<int>("songNo");
    QTest::addColumn<bool>("withText");
    QTest::newRow("song number 0") << true << 0 << true;
    QTest::newRow("negative song number") << true << -1 << true;
    QTest::newRow("null connection") << false << 1 << true;
    // This one row passes a null text to the insert and a null buffer to the lookup.
    QTest::newRow("null text and buffer") << true << 1 << false;
}

void TestDbStore::extension_rejectsInvalidArguments() {
    QFETCH(bool, withConnection);
    QFETCH(int, songNo);
    QFETCH(bool, withText);
    OpenDb db;
    QCOMPARE(db.rc, std::int32_t(0));
    sqlite3 *conn = withConnection ? db.conn : nullptr;
    QCOMPARE(db_InsertExtension(conn, songNo, withText ? "mp4" : nullptr),
             std::int32_t(DB_INVALID));
    char out[2048] = "keep";
    QCOMPARE(db_GetExtension(conn, songNo, withText ? out : nullptr), std::int32_t(DB_INVALID));
    // A rejected lookup does not write into the buffer.
    QCOMPARE(QByteArray(out), QByteArray("keep"));
    // None of the rejected inserts left a row behind.
    QCOMPARE(queryText(db.conn, "SELECT COUNT(*) FROM ORV_Extension"), QString("0"));
}

void TestDbStore::extension_reportsFailedStatements() {
    // A connection whose database has no extension table.
    sqlite3 *conn = nullptr;
    // This connection has neither the song table nor the extension table.
    QCOMPARE(SQL_Open(":memory:", &conn), std::int32_t(0));
    // A missing table gives DB_ERR_NO_TABLE when inserting but DB_QUERY_FAILED when looking up.
    QCOMPARE(db_InsertExtension(conn, 1, "mp4"), std::int32_t(DB_ERR_NO_TABLE));
    char out[2048] = "keep";
    QCOMPARE(db_GetExtension(conn, 1, out), std::int32_t(DB_QUERY_FAILED));
    QCOMPARE(QByteArray(out), QByteArray("keep"));
    // db_Close also accepts a connection opened by SQL_Open.
    QCOMPARE(db_Close(conn), std::int32_t(0));
}

void TestDbStore::select_runsQueryAndClearsClauses() {
    OpenDb db;
    QCOMPARE(db.rc, std::int32_t(0));
    QCOMPARE(db_InsertExtension(db.conn, 1, "mp4"), std::int32_t(0));
    QCOMPARE(db_InsertExtension(db.conn, 2, "avi"), std::int32_t(0));
    QCOMPARE(db_InsertExtension(db.conn, 3, "mkv"), std::int32_t(0));

    // Zero-initialising leaves every text field of the query empty until it is set explicitly.
    QueryDef q = {};
    q.conn = db.conn;
    qstrcpy(q.table, "ORV_Extension");
    qstrcpy(q.select, "songNo, Extension");
    qstrcpy(q.tail, "WHERE songNo >= 2 ORDER BY songNo");
    QueryResult r = {};
    // The result table holds the header names first, then the rows one after another. Cell (row,
    // col) is at index (row+1)*columns+col. With two columns, index 2 is row 0 col 0 ("2") and
    // index 5 is row 1 col 1 ("mkv").
    QCOMPARE(db_Select(&q, &r), std::int32_t(0));
    QCOMPARE(r.rows, 2);
    QCOMPARE(r.columns, 2);
    QVERIFY(r.table);
    QCOMPARE(QByteArray(r.table[0]), QByteArray("songNo"));
    QCOMPARE(QByteArray(r.table[2]), QByteArray("2"));
    QCOMPARE(QByteArray(r.table[5]), QByteArray("mkv"));
    // The query clears select and tail, so they must be set again before the next query. The table
    // name is left in place and reused below.
    QCOMPARE(q.select[0], '\0');
    QCOMPARE(q.tail[0], '\0');

    // A second query on the same result releases the first table.
    qstrcpy(q.select, "Extension");
    qstrcpy(q.tail, "WHERE songNo = 1");
    QCOMPARE(db_Select(&q, &r), std::int32_t(0));
    QCOMPARE(r.rows, 1);
    // With one column, index 0 is the header and index 1 is the first row.
    QCOMPARE(QByteArray(r.table[1]), QByteArray("mp4"));
    // The caller frees the last result table.
    QCOMPARE(SQL_FreeTable(r.table), std::int32_t(0));
}

void TestDbStore::select_reportsFailures() {
    OpenDb db;
    QCOMPARE(db.rc, std::int32_t(0));
    QueryResult r = {};
    // A null query definition fails with DB_QUERY_FAILED.
    QCOMPARE(db_Select(nullptr, &r), std::int32_t(DB_QUERY_FAILED));

    QueryDef q = {};
    q.conn = db.conn;
    qstrcpy(q.table, "Missing_Table");
    qstrcpy(q.select, "*");
    // A query on a missing table fails, but select is still cleared.
    QCOMPARE(db_Select(&q, &r), std::int32_t(DB_QUERY_FAILED));
    QCOMPARE(q.select[0], '\0');
    SQL_FreeTable(r.table);
}

void TestDbStore::exec_classifiesFailures_data() {
    QTest::addColumn<bool>("garbageFile");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("expected");
    QTest::newRow("success") << false << "SELECT x FROM t;" << 0;
    QTest::newRow("missing table") << false << "SELECT * FROM missing;" << int(DB_ERR_NO_TABLE);
    // Adding a column that already exists has its own code, separate from other failures.
    QTest::newRow("existing column")
        << false << "ALTER TABLE t ADD COLUMN x TEXT;" << int(DB_ERR_DUPLICATE_COLUMN);
    // A syntax error and a NOT NULL violation both fall under the general DB_ERR_EXEC code.
    QTest::newRow("syntax error") << false << "SELEC 1;" << int(DB_ERR_EXEC);
    QTest::newRow("constraint") << false << "INSERT INTO t VALUES (NULL);" << int(DB_ERR_EXEC);
    // SQL_Open returns 0 on a garbage file because SQLite does not read the file when opening it.
    // The failure only shows up on the first statement.
    QTest::newRow("not a database") << true << "SELECT * FROM t;" << int(DB_ERR_NOT_A_DB);
}

void TestDbStore::exec_classifiesFailures() {
    QFETCH(bool, garbageFile);
    QFETCH(QString, sql);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("x.db");
    if (garbageFile)
        QVERIFY(writeFile(path, patternBytes(2048, 3)));
    else
        QVERIFY(writePlainDatabase(path, "CREATE TABLE t (x TEXT NOT NULL);"));
    sqlite3 *conn = nullptr;
    QCOMPARE(SQL_Open(path.toUtf8().constData(), &conn), std::int32_t(0));
    QCOMPARE(SQL_Exec(conn, sql.toUtf8().constData(), nullptr, nullptr), std::int32_t(expected));
    QCOMPARE(SQL_Close(conn), std::int32_t(0));
}

void TestDbStore::close_reportsBusyConnection() {
    sqlite3 *conn = nullptr;
    QCOMPARE(SQL_Open(":memory:", &conn), std::int32_t(0));
    sqlite3_stmt *stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(conn, "SELECT 1;", -1, &stmt, nullptr), SQLITE_OK);
    // An unfinalised statement makes the close fail with DB_ERR_CLOSE. The connection stays open
    // and usable.
    QCOMPARE(SQL_Close(conn), std::int32_t(DB_ERR_CLOSE));
    sqlite3_finalize(stmt);
    // Once the statement is finalised, the same connection closes normally.
    QCOMPARE(SQL_Close(conn), std::int32_t(0));
}

// Builds main with a QCoreApplication and no GUI, then runs every private slot. The included moc
// file supplies the Q_OBJECT code for this class, which is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDbStore)
#include "test_db_store.moc"
