// Disks for the sync tests, each in its own folder below one temporary
// folder: a master made through the core (CDG and video songs copied by the
// worker, full rows entered), and targets made from it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

struct sqlite3;

struct FixtureSong {
    int songNo;
    int songType;  // 12 CDG, 2 video
    int mediaSize; // bytes of the video, or of the MP3 beside the CDG
};

class SyncDisks {
public:
    // The master's songs: two CDG songs and two videos.
    static const QVector<FixtureSong> &masterSongs();

    SyncDisks();
    QString root(const QString &name) const { return dir_.path() + QLatin1Char('/') + name; }
    QString error() const { return error_; }

    // A disk made through the core with `songs` (files and rows).
    bool makeDisk(const QString &name, const QVector<FixtureSong> &songs);
    // Copies the files, the row and the extension row of song n from one
    // disk to another (as an earlier sync would have).
    bool copySong(const QString &from, const QString &to, int songNo);

    // A new disk `to` holding every folder and file of disk `from`.
    bool copyDisk(const QString &from, const QString &to);

    // Every song file below a disk (SONG and MTV trees), relative, sorted.
    QStringList songFiles(const QString &name) const;
    // Every file below a disk with its bytes' digest, for "nothing changed".
    QStringList snapshot(const QString &name) const;

    // Runs a statement with integer and text values bound in order on the
    // disk's book (opened and closed around it).
    bool exec(const QString &name, const QString &sql, const QVariantList &values = {});

private:
    QTemporaryDir dir_;
    QString error_;
};

// The rows of a disk's book as the sqlcipher shell prints them.
QStringList shellRows(const QString &root, const QString &sql);
