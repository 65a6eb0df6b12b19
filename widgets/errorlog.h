// The operator-facing error log: "log.txt" in the working directory.
#pragma once

#include <QString>

// Appends "[yyyy-MM-dd][HH:mm:ss]=>text" and a line feed to log.txt.
void ErrorLog(const QString &text);
