// The operator-facing error log, log.txt: in the working folder, or in the
// per-user state folder when the program chose that at start-up.
#pragma once

#include <QString>

// Appends "[yyyy-MM-dd][HH:mm:ss]=>text" and a line feed to the log.
void ErrorLog(const QString &text);

// Appends the same line without any window: false (and the reason in *error)
// when the log cannot be opened. For callers without a window (the
// command-line tool), which say so in their own way.
bool ErrorLog_Append(const QString &text, QString *error = nullptr);

// Where the lines go from now on. The default is "log.txt" in the working
// folder.
void ErrorLog_SetPath(const QString &path);
QString ErrorLog_Path();

// The log a program started now should use: "log.txt" in the working folder
// when it was started from a terminal and that folder is writable (so the
// log sits where the operator works, as it always has); otherwise
// log.txt in $XDG_STATE_HOME/zephra-hdd-manager, or in
// ~/.local/state/zephra-hdd-manager when XDG_STATE_HOME is unset or not an
// absolute path. A menu starts a program in the home folder or in /, where a
// log would be clutter or could not be written at all.
QString ErrorLog_ChoosePath(bool startedFromTerminal);

// True when the process has a terminal on its standard input: what
// ErrorLog_ChoosePath means by "started from a terminal".
bool ErrorLog_StartedFromTerminal();
