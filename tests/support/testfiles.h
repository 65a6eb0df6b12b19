// Small helpers for tests that stand real files in for the player's disk.
#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path`, creating parent folders. Returns false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
// Reads the whole file (empty when missing).
QByteArray readFile(const QString &path);
// Deterministic pseudo-random bytes.
QByteArray patternBytes(qint64 size, quint32 seed = 1);
// Makes a FIFO at `path` (replacing a file there), creating parent folders.
bool makeFifo(const QString &path);
// Makes `path` a file whose name is the raw bytes `name` in the folder
// `folder` (for names that are not valid UTF-8). Returns false on failure.
bool writeRawNamedFile(const QString &folder, const QByteArray &name, const QByteArray &bytes);
