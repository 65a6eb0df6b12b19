// The core lock: serialises the core calls that touch the device state.
#pragma once

#include <QMutex>

QMutex &core_Lock();

// Called with the core lock held: when the copy queued last has ended without
// storing anything, puts the ORV_Extension row it entered back as it was.
// connectionEnds: the attached connection is about to change or close; a
// copy still running then keeps its row.
void core_SettleCopyExtension(bool connectionEnds);
