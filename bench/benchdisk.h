// A disk of N songs for the rebuild benchmarks: one .ORV header a song,
// numbers spread evenly over 1..999999 so that every level of the SONG tree
// is used, half of them CDG songs (a container with small parts) and half
// video songs (a header and a small .BMV data file).
#pragma once

#include "rebuild.h"
#include "songfile_ops.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

inline QByteArray benchdisk_Header(qint32 n, quint8 kind) {
    QByteArray h(2048, '\0');
    qToBigEndian(n, reinterpret_cast<uchar *>(h.data()));
    h[4] = 12;
    h[9] = char(kind);
    const QString title = QStringLiteral("Song title %1").arg(n);
    const QString singer = QStringLiteral("Singer %1").arg(n % 997);
    h[10] = char(title.size() * 2);
    h[11] = char(singer.size() * 2);
    std::memcpy(h.data() + 12, title.utf16(), std::size_t(title.size() * 2));
    std::memcpy(h.data() + 76, singer.utf16(), std::size_t(singer.size() * 2));
    return h;
}

// A CDG song's container: its header and two small parts (music, graphics).
inline QByteArray benchdisk_CdgContainer(qint32 n) {
    constexpr quint32 kMusic = 1200, kGraphics = 600;
    QByteArray c = benchdisk_Header(n, 12);
    const auto put = [&c](int offset, quint32 value) {
        qToBigEndian(value, reinterpret_cast<uchar *>(c.data()) + offset);
    };
    put(388, 2048);
    put(788, kMusic);
    put(1192, 1);
    put(2036, 2048 + kMusic);
    put(2040, kGraphics);
    put(2044, 1);
    return c + QByteArray(int(kMusic), 'm') + QByteArray(int(kGraphics), 'g');
}

inline bool benchdisk_Write(const QString &path, const QByteArray &bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(bytes.constData(), bytes.size());
    return bool(out);
}

// Makes the KARAOKE folder and `count` songs below root ("/" ended), and
// says how long that took.
inline void benchdisk_MakeSongs(const QString &root, int count) {
    QElapsedTimer clock;
    clock.start();
    QDir().mkpath(root + QStringLiteral("KARAOKE"));
    for (int i = 0; i < count; ++i) {
        const qint32 n = qint32(1 + qint64(i) * 999998 / qMax(1, count - 1));
        const bool video = i % 2 == 0;
        char folder[1024] = {0};
        path_NumberFolders(n, 6, folder, sizeof folder);
        const QString dir = root + QStringLiteral("SONG") + QString::fromUtf8(folder);
        QDir().mkpath(dir);
        benchdisk_Write(dir + QStringLiteral("/%1.ORV").arg(n, 6, 10, QLatin1Char('0')),
                        video ? benchdisk_Header(n, 5) : benchdisk_CdgContainer(n));
        if (video) {
            const QString bmv = songpath_Data(root, n);
            QDir().mkpath(QFileInfo(bmv).path());
            benchdisk_Write(bmv, QByteArray("\0\0\0\x18"
                                            "ftypisom",
                                            12) +
                                     QByteArray(500, 'v'));
        }
    }
    std::printf("made %d .ORV files in %.1f s\n", count, clock.elapsed() / 1000.0);
}

// The disk of a benchmark run, in a temporary folder: as many songs as the
// first argument says (default 20000).
struct BenchDisk {
    BenchDisk(int argc, char **argv)
        : count(argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000),
          root(folder.path() + QLatin1Char('/')) {
        benchdisk_MakeSongs(root, count);
    }
    QTemporaryDir folder;
    const int count;
    const QString root;
};
