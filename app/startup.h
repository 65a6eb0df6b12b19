// What the desktop program does before its window: the answers to --help and
// --version (given without a display), its icon and its desktop entry's name.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <cstdio>

// "zephra-hdd-manager VERSION".
QString app_VersionText();

// The program's help, laid out like the command-line tool's so that the
// manual page is made from it.
QString app_HelpText();

// Prints the help or the version when the arguments (without the program
// name) ask for one and returns 0; -1 when the program goes on starting.
int app_AnswerInfoOptions(const QStringList &arguments, std::FILE *out);

// The program's icon in every size it is drawn in.
QIcon app_Icon();

// The desktop entry's file name without ".desktop", also the icon's name in
// the icon theme.
QString app_DesktopId();
