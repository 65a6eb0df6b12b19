// The QR code that leads guests' phones to the song book page: encoded with
// libqrencode and drawn as filled squares, so that it stays sharp at any
// size in a PDF.
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QVector>

class QPainter;

struct SongBookQr {
    int size = 0;       // modules per side; 0 when the text could not be encoded
    QVector<bool> dark; // size * size modules, row by row
    bool at(int x, int y) const { return dark[y * size + x]; }
};

// Longest text the code is made for (bytes); longer texts are refused.
constexpr int kSongBookQrMaxBytes = 1024;

// The code of `text` with medium error correction; size 0 for an empty or
// too long text.
SongBookQr songbookqr_Encode(const QByteArray &text);

// Draws the code in black on white, its quiet zone of four modules
// included, as a square of `side` with its top left corner at `topLeft`.
void songbookqr_Draw(QPainter &painter, const SongBookQr &code, const QPointF &topLeft, qreal side);
