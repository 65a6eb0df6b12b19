// The core lock: serialises the core calls that touch the device state.
#pragma once

#include <QMutex>

QMutex &core_Lock();
