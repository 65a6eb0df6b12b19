// The operator-facing error log: "log.txt" in the working directory.
#pragma once

#include <QString>

// Appends "[yyyy-MM-dd][HH:mm:ss]=>text" and a line feed to log.txt.
void ErrorLog(const QString &text);

// Appends the same line without any window: false (and the reason in *error)
// when log.txt cannot be opened. For callers without a window (the
// command-line tool), which say so in their own way.
bool ErrorLog_Append(const QString &text, QString *error = nullptr);
