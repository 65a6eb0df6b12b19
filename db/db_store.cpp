#include "db_store.h"

// Placeholder until the store is written.
std::int32_t db_Open(const char *, sqlite3 **) { return DB_ERR_OPEN; }
std::int32_t db_Close(sqlite3 *) { return DB_INVALID; }
std::int32_t db_InsertExtension(sqlite3 *, int, const char *) { return DB_INVALID; }
std::int32_t db_GetExtension(sqlite3 *, int, char *) { return DB_INVALID; }
std::int32_t db_MakeKey(char *) { return DB_INVALID; }
