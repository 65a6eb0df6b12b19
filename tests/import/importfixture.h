// A player's disk in a temporary folder for the import tests: the core
// started on it with a progress callback that keeps copyPercent (as the main
// window's does), its song database open, media files made in a second
// folder, and independent read-backs: the rows through the sqlcipher shell,
// the containers unscrambled and unshuffled.
#pragma once

#include "core_api.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct sqlite3;

class ImportDisk {
public:
    ImportDisk();
    ~ImportDisk();
    ImportDisk(const ImportDisk &) = delete;
    ImportDisk &operator=(const ImportDisk &) = delete;

    // Core started and database open; false (with why()) otherwise.
    bool ready() const { return db != nullptr; }
    QString why() const { return failure; }

    QString root() const { return disk.path(); }
    QString mediaFolder() const { return media.path(); }
    // Writes a media file below the media folder (creating folders).
    QString makeMedia(const QString &relative, const QByteArray &bytes);

    // Runs one statement on the connection (for fixtures).
    bool exec(const QString &sql);
    // Empties ORV_SongData and ORV_Extension.
    bool clearSongs();
    // Empties the song tables, then removes every file songFiles() lists and
    // the trash, so that each test starts on an empty disk. False when the tables could not
    // be emptied (no file is removed then).
    bool clearSongsAndFiles();
    // Enters bare rows for these song numbers, titled "Old<n>" / "Singer<n>".
    bool addSongs(const QList<int> &numbers);

    // The rows of ORV_SongData read by the sqlcipher shell, one line per
    // song: songNo|Index_Title|Index_Singer|National_Code|Title_Inisial|
    // Singer_Inisial|Volume_Code|SongType|Use_YN|Device, by number.
    QStringList shellRows(QString *error = nullptr) const;

    // The files of song number n as the worker left them.
    static QString orvFile(int songNo);
    static QString bmvFile(int songNo);
    // The media bytes stored for a song: a video's data file unshuffled, or
    // a CDG container's MP3 part and its CDG part unscrambled. Empty when the
    // files are missing or malformed.
    static QByteArray storedVideo(int songNo);
    static bool storedCdg(int songNo, QByteArray *mp3, QByteArray *cdg);
    // Every file below the disk except the database: song files and leftovers.
    QStringList songFiles() const;

    sqlite3 *db = nullptr;

private:
    QTemporaryDir disk;
    QTemporaryDir media;
    QString failure;
};

// The base of the import test cases: one disk for the whole case, made and
// checked ready before the first test and removed after the last.
class ImportDiskTest : public QObject {
    Q_OBJECT

protected:
    ImportDisk *disk = nullptr;

private slots:
    void initTestCase();
    void cleanupTestCase();
};
