// A player's disk in a temporary folder, made through the core as the
// desktop program makes one: KARAOKE with its database, a CDG song and a
// video song copied by the worker, their rows and the video's extension row.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

struct sqlite3;

class CliDisk {
public:
    // The two songs of a healthy disk.
    static constexpr int kCdgSong = 5;
    static constexpr int kVideoSong = 7;

    CliDisk();
    ~CliDisk();

    // Builds the healthy disk; false (with a reason in error()) on failure.
    bool make();
    // Closes the database and stops the core (before a run of the executable).
    void close();
    // Opens the database again through the core.
    bool reopen();

    QString root() const { return root_; }
    QString path(const QString &relative) const { return root_ + QLatin1Char('/') + relative; }
    sqlite3 *db() const { return db_; }
    QString error() const { return error_; }

    // Relative paths of a song's files.
    static QString songFile(int songNo);
    static QString dataFile(int songNo);

    // Runs one statement with integer and text values bound in order.
    bool exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row, as text (null QString when no row).
    QString queryText(const QString &sql, const QVariantList &values = {});

    // The source media of the two songs, as copied.
    QByteArray mp3, cdg, video;

private:
    bool copySong(int songNo, int songType, const QString &source);
    QTemporaryDir dir_;
    QString root_;
    QString sources_;
    sqlite3 *db_ = nullptr;
    QString error_;
};

// A small MP4 file (an "ftyp" box first) of `size` bytes.
QByteArray mp4Bytes(int size, quint32 seed = 3);
// The same with the first bytes of a Matroska file.
QByteArray mkvBytes(int size, quint32 seed = 3);
