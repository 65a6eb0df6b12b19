// Song requests and the song file paths of a number, shared by the core tests.
#pragma once

#include "core_api.h"
#include "songfile_ops.h"

#include <QByteArray>
#include <QString>
#include <cstring>

inline SongCopyRequest request(int songNo, int songType, const QString &path,
                               const QByteArray &title = "Title",
                               const QByteArray &singer = "Singer", int nationalCode = 12) {
    SongCopyRequest r;
    std::memset(&r, 0, sizeof r);
    r.songNo = songNo;
    r.songType = songType;
    r.nationalCode = nationalCode;
    std::strncpy(r.title, title.constData(), sizeof r.title - 1);
    std::strncpy(r.singer, singer.constData(), sizeof r.singer - 1);
    std::strncpy(r.path, path.toUtf8().constData(), sizeof r.path - 1);
    return r;
}

// The .ORV file of a song number below the current device root.
inline QString orvPath(int songNo) {
    char path[kSongPathSize] = {0};
    path_SongFile(songNo, path, sizeof path);
    return QString::fromUtf8(path);
}

// The .BMV file of a video song number below the current device root.
inline QString bmvPath(int songNo) {
    char video[kSongPathSize] = {0};
    char header[kSongPathSize] = {0};
    path_VideoFiles(songNo, video, sizeof video, header, sizeof header);
    return QString::fromUtf8(video);
}
