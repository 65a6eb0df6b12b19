// Song files made byte by byte for the rebuild tests, and the sqlcipher shell
// as an independent reader of the rebuilt database.
#pragma once

#include "songdata.h"
#include "testfiles.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <sqlite3.h>

// A 2048-byte header as a foreign tool may have written it: song number
// big-endian at 0, national byte 4, initials rule byte 8, song kind byte 9,
// the length bytes 10 and 11, the raw title at 12 and singer at 76.
inline QByteArray headerBytes(qint32 songNo, quint8 national, quint8 kind,
                              const QByteArray &title = QByteArray(),
                              const QByteArray &singer = QByteArray(), quint8 rule = 0) {
    QByteArray h(2048, '\0');
    qToBigEndian(songNo, reinterpret_cast<uchar *>(h.data()));
    h[4] = char(national);
    h[8] = char(rule);
    h[9] = char(kind);
    h[10] = char(title.size());
    h[11] = char(singer.size());
    h.replace(12, title.size(), title);
    h.replace(76, singer.size(), singer);
    // GCC 12 with AddressSanitizer and -O2 takes h.data() for a pointer into
    // the 24-byte array header that precedes the bytes and warns that these
    // stores write past it; they are within the 2048 bytes made above.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
    qToBigEndian(quint32(2048), reinterpret_cast<uchar *>(h.data() + 388));
    qToBigEndian(quint32(2048), reinterpret_cast<uchar *>(h.data() + 2036));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    return h;
}

// UTF-16LE bytes of a text, as the headers store it.
inline QByteArray utf16le(const QString &text) {
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The .ORV path of a number below a disk root ("root/SONG/.../nnnnnn.ORV").
inline QString orvFile(const QString &root, int n, const QString &suffix = ".ORV") {
    const int d6 = n % 1000000 / 100000, d5 = n % 100000 / 10000, d4 = n % 10000 / 1000;
    return QString("%1/SONG/%2/%3/%4/%5%6")
        .arg(root)
        .arg(QString::number(d6) + "00000")
        .arg(QString::number(d5) + "0000")
        .arg(d4 == 0 ? QString("0001") : QString::number(d4) + "000")
        .arg(n, 6, 10, QChar('0'))
        .arg(suffix);
}

// A video data file as the copy stores it: the first 8192 bytes shuffled.
inline QByteArray storedVideo(const QByteArray &video) {
    QByteArray stored = video;
    const int head = qMin(stored.size(), kShuffleBlockSize);
    songdata_ShuffleHead(reinterpret_cast<const uchar *>(video.constData()),
                         reinterpret_cast<uchar *>(stored.data()), std::size_t(head));
    return stored;
}

// Rows of ORV_SongData on an open connection, -1 when it cannot be read.
inline int songRows(sqlite3 *db) {
    sqlite3_stmt *stmt = nullptr;
    if (!db || sqlite3_prepare_v2(db, "SELECT count(*) FROM ORV_SongData;", -1, &stmt, nullptr))
        return -1;
    const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return n;
}

#ifdef ZEPHRA_TEST_PASSPHRASE_HEX
// Runs an SQL script with the sqlcipher shell on the database (the key fed
// on stdin) and returns its output lines, "ok" answers to the key left out.
inline QStringList shellRows(const QString &dbPath, const QString &sql) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/sqlcipher"), {dbPath});
    if (!p.waitForStarted(10000))
        return {QStringLiteral("<shell did not start>")};
    const QByteArray key = QByteArray::fromHex(ZEPHRA_TEST_PASSPHRASE_HEX);
    QByteArray script = "PRAGMA key = '" + QByteArray(key).replace("'", "''") + "';\n";
    script += ".mode list\n.separator |\n" + sql.toUtf8() + "\n";
    p.write(script);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    QStringList out;
    for (const QString &line : lines)
        if (!line.isEmpty() && line != QLatin1String("ok"))
            out << line;
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        out << QStringLiteral("<stderr> ") + QString::fromUtf8(err);
    return out;
}
#endif
