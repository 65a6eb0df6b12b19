#include "songbookqr.h"

#include <QPainter>
#include <qrencode.h>

namespace {
constexpr int kQuietZone = 4;
} // namespace

SongBookQr songbookqr_Encode(const QByteArray &text) {
    SongBookQr out;
    if (text.isEmpty() || text.size() > kSongBookQrMaxBytes)
        return out;
    // 8-bit data: the text is taken as it is, whatever characters it holds.
    QRcode *code = QRcode_encodeData(
        text.size(), reinterpret_cast<const unsigned char *>(text.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        return out;
    out.size = code->width;
    out.dark.resize(out.size * out.size);
    for (int i = 0; i < out.size * out.size; ++i)
        out.dark[i] = code->data[i] & 1;
    QRcode_free(code);
    return out;
}

void songbookqr_Draw(QPainter &painter, const SongBookQr &code, const QPointF &topLeft,
                     qreal side) {
    if (code.size <= 0)
        return;
    const qreal module = side / (code.size + 2 * kQuietZone);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(topLeft, QSizeF(side, side)));
    painter.setBrush(Qt::black);
    // One rectangle per run of dark modules in a row, each a touch taller
    // and wider than its cells so that no hairline shows between them.
    for (int y = 0; y < code.size; ++y) {
        for (int x = 0; x < code.size;) {
            if (!code.at(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < code.size && code.at(end, y))
                ++end;
            painter.drawRect(QRectF(topLeft.x() + (kQuietZone + x) * module,
                                    topLeft.y() + (kQuietZone + y) * module,
                                    (end - x) * module + module * 0.02, module * 1.02));
            x = end;
        }
    }
    painter.restore();
}
