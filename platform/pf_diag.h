// Diagnostic lines of the core and the song-file layer: critical level in the
// "default" category, formatted "E/<function>|<line, 8 digits>|<message>".
#pragma once

#include <QtGlobal>

#define PF_DIAG(fmt, ...) PF_DIAG_AS(__func__, fmt, ##__VA_ARGS__)
// The same line under the name of the operation a shared helper works for.
#define PF_DIAG_AS(function, fmt, ...)                                                             \
    qCritical("E/%s|%08d|" fmt, function, __LINE__, ##__VA_ARGS__)
