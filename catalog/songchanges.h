// The changes of a sheet made on the disk: a song's header and row take new
// texts, a song moves to a free number. The run (catalog.h) reaches them only
// through ChangeHooks, so tests may count or fail them.
#pragma once

#include "catalog.h"

struct sqlite3;

namespace catalog {

// rewriteHeader, renumber and applyGroup (songchange_ApplyGroup) on the open
// song database `db` (the core attached to the disk); stopRequested and
// progress are left to the caller.
ChangeHooks diskChangeHooks(sqlite3 *db);

} // namespace catalog
