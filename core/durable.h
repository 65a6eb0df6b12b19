// Flushes to the disk what a change must not lose in a power cut: a file's
// bytes, and a folder's entries (names made, moved or removed).
#pragma once

#include <QFile>
#include <QString>

// The bytes of an open file, through to the disk.
bool durable_FlushFile(QFileDevice &file);

// The entries of `folder`, through to the disk (NTFS journals its folder
// entries itself, so there it is a no-op).
bool durable_FlushFolder(const QString &folder);

// Everything written to the file system that holds `root` (the bytes of the
// files copied since the last call), through to the disk. Where the system
// cannot flush one file system alone, every one is flushed.
bool durable_FlushDisk(const QString &root);
