#include "db_store.h"

#include "db_key_table.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Held for the whole of each store operation; taken after the core lock and before the
// engine-call lock. Not recursive: store operations never call each other.
QMutex &storeLock() {
    static QMutex lock;
    return lock;
}

// Overwrites secret bytes so that the compiler cannot drop the clearing.
void wipe(void *p, std::size_t n) {
    volatile unsigned char *b = static_cast<volatile unsigned char *>(p);
    while (n--)
        *b++ = 0;
}

// Appends "name type suffix " for each column to out. False when it would not fit.
bool appendColumns(char *out, std::size_t size, const ColumnDef *cols, int count) {
    std::size_t used = std::strlen(out);
    for (int i = 0; i < count; ++i) {
        const int n = std::snprintf(out + used, size - used, "%s %s %s ", cols[i].name,
                                    cols[i].type, cols[i].suffix);
        if (n < 0 || std::size_t(n) >= size - used)
            return false;
        used += std::size_t(n);
    }
    return true;
}

constexpr ColumnDef kSongDataColumns[] = {
    {"songNo", "INTEGER", "UNIQUE ON CONFLICT REPLACE,"},
    {"Index_Title", "TEXT", ","},
    {"Index_Singer", "TEXT", ","},
    {"Index_Writer", "TEXT", ","},
    {"Index_Composer", "TEXT", ","},
    {"National_Code", "TEXT", ","},
    {"SongType", "TEXT", ","},
    {"Genre_Code", "TEXT", ","},
    {"Banjugi_Key", "TEXT", ","},
    {"Gender_Code", "TEXT", ","},
    {"Gender_Change", "TEXT", ","},
    {"Movie_Code", "TEXT", ","},
    {"Use_YN", "TEXT", ","},
    {"VCD_Melody_YN", "TEXT", ","},
    {"VCD_Volume", "TEXT", ","},
    {"VCD_LR", "TEXT", ","},
    {"Volume_Code", "TEXT", ","},
    {"Volume_Index", "TEXT", ","},
    {"Title_Inisial", "TEXT", ","},
    {"Singer_Inisial", "TEXT", ","},
    {"Title_Alphabet", "TEXT", ","},
    {"Singer_Alphabet", "TEXT", ","},
    {"Title_AlphaInisial", "TEXT", ","},
    {"Singer_AlphaInisial", "TEXT", ","},
    {"Title_SortOrder", "INTEGER", ","},
    {"Singer_SortOrder", "INTEGER", ","},
    {"Merge_Value", "TEXT", ","},
    {"Device", "TEXT", ","},
    {"Company_Code", "TEXT", ","},
    {"Regional_Code", "TEXT", ","},
    {"Reserved1", "TEXT", ","},
    {"Reserved2", "TEXT", ","},
    {"Change_Date", "TEXT", "NOT NULL DEFAULT '0'"},
};
static_assert(sizeof kSongDataColumns / sizeof kSongDataColumns[0] == 33, "33 song columns");

constexpr ColumnDef kSongDataUpgrades[] = {
    {"Title_SortOrder", "INTEGER", ""},
    {"Singer_SortOrder", "INTEGER", ""},
    {"Volume_Index", "TEXT", ""},
    {"Title_Inisial", "TEXT", ""},
    {"Singer_Inisial", "TEXT", ""},
    {"Title_Alphabet", "TEXT", ""},
    {"Singer_Alphabet", "TEXT", ""},
    {"Title_AlphaInisial", "TEXT", ""},
    {"Singer_AlphaInisial", "TEXT", ""},
    {"Merge_Value", "TEXT", ""},
    {"Change_Date", "TEXT", "NOT NULL DEFAULT '0'"},
    {"Company_Code", "TEXT", ""},
    {"Regional_Code", "TEXT", ""},
    {"Device", "TEXT", ""},
};
static_assert(sizeof kSongDataUpgrades / sizeof kSongDataUpgrades[0] == 14, "14 upgrades");

constexpr ColumnDef kExtensionColumns[] = {
    {"songNo", "INTEGER", "UNIQUE ON CONFLICT REPLACE,"},
    {"Extension", "TEXT", ""},
};

} // namespace

const TableDef kSongDataTable = {nullptr, "ORV_SongData",    33, kSongDataColumns,
                                 14,      kSongDataUpgrades, {}, {}};
const TableDef kExtensionTable = {nullptr, "ORV_Extension", 2,  kExtensionColumns,
                                  0,       nullptr,         {}, {}};

std::int32_t db_MakeKey(char *out) {
    if (!out)
        return DB_INVALID;
    char work[32];
    work[0] = zephra_key::kFirst;
    for (int i = 0; i < 31; ++i)
        work[i + 1] = char(zephra_key::kTable[zephra_key::kIndices[i]]);
    char key[11];
    for (int k = 0; k < 10; ++k)
        key[k] = work[zephra_key::kPositions[k]];
    key[10] = '\0';
    std::strcpy(out, key); // a shorter passphrase ends at its NUL
    wipe(work, sizeof work);
    wipe(key, sizeof key);
    return DB_OK;
}

std::int32_t db_Connect(const char *path, sqlite3 **conn) {
    if (!path || !conn)
        return DB_INVALID;
    *conn = nullptr;

    char key[DB_TEXT_SIZE] = {};
    db_MakeKey(key);

    // Probe without a passphrase: a readable plain database holding the song table is
    // kept plain; an encrypted, empty or foreign file gets the passphrase.
    bool useKey = false;
    sqlite3 *probe = nullptr;
    if (SQL_Open(path, &probe) == DB_OK) {
        char sql[DB_TEXT_SIZE];
        std::snprintf(sql, sizeof sql, "SELECT * FROM %s LIMIT 1;", kSongDataTable.name);
        const std::int32_t probed = SQL_Exec(probe, sql, nullptr, nullptr);
        useKey = probed == DB_ERR_NOT_A_DB || probed == DB_ERR_NO_TABLE;
        // Locked by another program past the busy timeout: nothing can be told about
        // the file, and waiting again on the real connection would not help.
        if (probed == DB_ERR_BUSY) {
            SQL_Close(probe);
            return DB_ERR_BUSY;
        }
    }
    // The engine hands back a handle even when the open fails; release it as well.
    if (probe)
        SQL_Close(probe);

    std::int32_t rc = SQL_Open(path, conn);
    // SQLCipher 4 changed the default cipher settings (key derivation, page size, HMAC);
    // the disk keeps the version-3 format that the player reads. The setting follows the
    // key, before the first access to the file. (Reading the version touches no file.)
    const bool version3Settings = rc == DB_OK && useKey && db_CipherMajorVersion(*conn) >= 4;
    if (rc == DB_OK && useKey)
        rc = SQL_Key(*conn, key, int(std::strlen(key)));
    wipe(key, sizeof key);
    if (rc == DB_OK && version3Settings)
        rc = SQL_Exec(*conn, "PRAGMA cipher_compatibility = 3;", nullptr, nullptr);

    if (rc != DB_OK) {
        if (*conn)
            SQL_Close(*conn);
        *conn = nullptr;
    }
    return rc;
}

std::int32_t db_CreateTable(TableDef *t) {
    if (!t || !t->conn)
        return DB_INVALID;
    std::memset(t->work, 0, sizeof t->work);
    std::memset(t->sql, 0, sizeof t->sql);
    if (!appendColumns(t->work, sizeof t->work, t->columns, t->columnCount))
        return DB_ERR_EXEC;
    int n = std::snprintf(t->sql, sizeof t->sql, "CREATE TABLE IF NOT EXISTS %s (%s);", t->name,
                          t->work);
    if (n < 0 || std::size_t(n) >= sizeof t->sql)
        return DB_ERR_EXEC;
    std::int32_t rc = SQL_Exec(t->conn, t->sql, nullptr, nullptr);
    std::memset(t->work, 0, sizeof t->work);
    std::memset(t->sql, 0, sizeof t->sql);
    if (rc != DB_OK)
        return rc;

    // Tables made by older tools lack some columns; every open adds them in order.
    for (int i = 0; i < t->upgradeCount; ++i) {
        if (!appendColumns(t->work, sizeof t->work, &t->upgrades[i], 1))
            return DB_ERR_EXEC;
        n = std::snprintf(t->sql, sizeof t->sql, "ALTER TABLE %s ADD COLUMN %s;", t->name, t->work);
        rc = (n < 0 || std::size_t(n) >= sizeof t->sql)
                 ? DB_ERR_EXEC
                 : SQL_Exec(t->conn, t->sql, nullptr, nullptr);
        std::memset(t->work, 0, sizeof t->work);
        std::memset(t->sql, 0, sizeof t->sql);
        if (rc != DB_OK && rc != DB_ERR_DUPLICATE_COLUMN)
            return rc;
    }
    return DB_OK;
}

std::int32_t db_Select(QueryDef *query, QueryResult *result) {
    if (!query || !result)
        return DB_QUERY_FAILED;
    if (result->table) {
        SQL_FreeTable(result->table);
        result->table = nullptr;
    }
    result->rows = 0;
    result->columns = 0;
    char sql[DB_TEXT_SIZE];
    const int n = std::snprintf(sql, sizeof sql, "SELECT %s FROM %s %s;", query->select,
                                query->table, query->tail);
    std::memset(query->select, 0, sizeof query->select);
    std::memset(query->tail, 0, sizeof query->tail);
    if (n < 0 || std::size_t(n) >= sizeof sql)
        return DB_QUERY_FAILED;
    const std::int32_t rc =
        SQL_GetTable(query->conn, sql, &result->table, &result->rows, &result->columns);
    return rc == DB_OK ? DB_OK : DB_QUERY_FAILED;
}

int db_CipherMajorVersion(sqlite3 *conn) {
    if (!conn)
        return 0;
    char version[64] = {};
    int rowFound = 0;
    if (SQL_GetTextBound(conn, "PRAGMA cipher_version;", nullptr, 0, version, sizeof version,
                         &rowFound) != DB_OK ||
        !rowFound)
        return 0;
    return std::atoi(version);
}

std::int32_t db_Open(const char *path, sqlite3 **conn) {
    QMutexLocker lock(&storeLock());
    if (!path || path[0] == '\0' || !conn)
        return DB_INVALID;
    const std::int32_t rc = db_Connect(path, conn);
    if (rc != DB_OK)
        return rc;
    // A page cache that holds the whole book (up to 64 MiB, taken only as
    // pages are read): every page read from the file is decrypted, so the
    // song list pages and counts of a large book run from memory once read.
    SQL_Exec(*conn, "PRAGMA cache_size = -65536;", nullptr, nullptr);

    // The song table's result is not reported (an older table that cannot be upgraded
    // still serves) unless the file is locked. The extension table's result is the open's
    // result.
    TableDef songs = kSongDataTable;
    songs.conn = *conn;
    if (db_CreateTable(&songs) == DB_ERR_BUSY)
        return DB_ERR_BUSY;
    TableDef extensions = kExtensionTable;
    extensions.conn = *conn;
    return db_CreateTable(&extensions);
}

std::int32_t db_Close(sqlite3 *conn) {
    QMutexLocker lock(&storeLock());
    if (!conn)
        return DB_INVALID;
    return SQL_Close(conn);
}

std::int32_t db_InsertExtension(sqlite3 *conn, int songNo, const char *extension) {
    QMutexLocker lock(&storeLock());
    if (songNo <= 0 || !conn || !extension)
        return DB_INVALID;
    const SqlValue values[] = {{SqlValue::Integer, songNo, nullptr},
                               {SqlValue::Text, 0, extension}};
    const std::int32_t rc = SQL_ExecBound(
        conn, "INSERT INTO ORV_Extension (songNo, Extension) VALUES (?, ?);", values, 2);
    if (rc != DB_OK)
        return rc;
    SQL_Changes(conn);
    return DB_OK;
}

std::int32_t db_MoveExtension(sqlite3 *conn, int oldSongNo, int newSongNo) {
    QMutexLocker lock(&storeLock());
    if (oldSongNo <= 0 || newSongNo <= 0 || !conn)
        return DB_INVALID;
    // songNo is UNIQUE ON CONFLICT REPLACE: a stale row of the new number gives way.
    const SqlValue values[] = {{SqlValue::Integer, newSongNo, nullptr},
                               {SqlValue::Integer, oldSongNo, nullptr}};
    return SQL_ExecBound(conn, "UPDATE ORV_Extension SET songNo = ? WHERE songNo = ?;", values, 2);
}

std::int32_t db_GetExtension(sqlite3 *conn, int songNo, char *out) {
    QMutexLocker lock(&storeLock());
    if (songNo <= 0 || !conn || !out)
        return DB_INVALID;
    const SqlValue value = {SqlValue::Integer, songNo, nullptr};
    int rowFound = 0;
    const std::int32_t rc =
        SQL_GetTextBound(conn, "SELECT Extension FROM ORV_Extension WHERE songNo = ?;", &value, 1,
                         out, DB_TEXT_SIZE, &rowFound);
    if (rc != DB_OK)
        return DB_QUERY_FAILED;
    if (!rowFound)
        std::memset(out, 0, DB_TEXT_SIZE);
    return DB_OK;
}
