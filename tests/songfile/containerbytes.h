// Independent reference computations for container tests: big-endian fields,
// the bitwise CRC-16/XMODEM and the scrambling key of a song number, all
// written from the container format rather than taken from the code under test.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "songfile_keys.h"

inline void putBE32(QByteArray &b, int off, quint32 v) {
    b[off] = char(v >> 24);
    b[off + 1] = char(v >> 16);
    b[off + 2] = char(v >> 8);
    b[off + 3] = char(v);
}

inline quint32 getBE32(const QByteArray &b, int off) {
    return (quint32(quint8(b[off])) << 24) | (quint32(quint8(b[off + 1])) << 16) |
           (quint32(quint8(b[off + 2])) << 8) | quint32(quint8(b[off + 3]));
}

// Bitwise CRC-16/XMODEM.
inline quint16 crcXmodem(const quint8 *data, int len) {
    quint16 crc = 0;
    for (int i = 0; i < len; ++i) {
        crc ^= quint16(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// The four key bytes a song number scrambles with, from the build constants.
inline QByteArray expectedKeyBytes(qint32 number) {
    const quint16 seed = crcXmodem(zephra_songkey::kSeedBytes, 14);
    const quint32 key = (quint32(number) ^ zephra_songkey::kKeyMask) | seed;
    QByteArray kb(4, 0);
    for (int i = 0; i < 4; ++i)
        kb[i] = char((key >> (8 * i)) & 0xFF);
    return kb;
}

inline QByteArray xorWith(QByteArray data, const QByteArray &keyBytes) {
    for (int j = 0; j < data.size(); ++j)
        data[j] = char(data[j] ^ keyBytes[j % 4]);
    return data;
}

// XOR with the key of a song number.
inline QByteArray xorWithKeyOf(const QByteArray &data, qint32 number) {
    return xorWith(data, expectedKeyBytes(number));
}
