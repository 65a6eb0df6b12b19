// The line of a problem found on a disk, as the disk check prints a finding
// and the rebuild reports a song file it did not take.
#pragma once

#include <QString>

#include <cstdint>

// "<kind> <6-digit number> <path>: <detail>".
inline QString diskproblem_Line(const QString &kind, std::int32_t songNo, const QString &path,
                                const QString &detail) {
    return QStringLiteral("%1 %2 %3: %4")
        .arg(kind)
        .arg(songNo, 6, 10, QLatin1Char('0'))
        .arg(path, detail);
}
