// The list of drives the operator can choose from.
//
// Windows: the logical drives (C:/, D:/ ...). Elsewhere: "/" followed by the
// ready mounted volumes, each as its root path ending in "/", so that a drive
// text followed by "KARAOKE" names the volume's KARAOKE folder.
#pragma once

#include <QStringList>
#include <functional>

QStringList pf_drives();

// Test seam: replaces the system's drive list until reset with an empty function.
void pf_setDriveProvider(std::function<QStringList()> provider);
