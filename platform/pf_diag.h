// Diagnostic lines of the core and the song-file layer: critical level in the
// "default" category, formatted "E/<function>|<line, 8 digits>|<message>".
#pragma once

#include <QtGlobal>

#define PF_DIAG(fmt, ...) qCritical("E/%s|%08d|" fmt, __func__, __LINE__, ##__VA_ARGS__)
