/*
 * Draws the one-line terminal progress bar and limits how often it is redrawn. update stores the
 * counts and redraws; item reuses the stored counts with a new share for the running item. finish,
 * also run by the destructor, erases the line once something has been drawn.
 */
#include "progressbar.h"

#include <algorithm>
#include <unistd.h>

namespace {

// Rounds to whole seconds and writes m:ss, or h:mm:ss from an hour up; 65.4 gives 1:05 and 3725
// gives 1:02:05.
QString clockText(double seconds) {
    const qint64 s = qint64(seconds + 0.5);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool cli_IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

ProgressBar::ProgressBar(std::FILE *stream, const QString &label, bool enabled)
    : stream_(stream), label_(label), enabled_(enabled) {
    clock_.start();
}

ProgressBar::~ProgressBar() {
    finish();
}

QString ProgressBar::line(const QString &label, std::int64_t done, std::int64_t total,
                          int itemPercent, double elapsedSeconds, int width) {
    // Progress counts the running item's share too, so that a few large
    // files still move the bar.
    double fraction = 0;
    if (total > 0) {
        double units = double(done);
        // Example: done 2 of 4 with the item at 50% gives units 2.5, fraction 0.625 and 18 of 30
        // cells filled. With 10 s elapsed, the time left is 10 × 0.375 / 0.625 = 6 s, shown as
        // "0:06 left".
        if (itemPercent > 0 && done < total)
            units += itemPercent / 100.0;
        fraction = std::min(1.0, units / double(total));
    }
    const int filled = int(fraction * width);
    QString text = label + QStringLiteral(" [") + QString(filled, QLatin1Char('#')) +
                   QString(width - filled, QLatin1Char('-')) + QStringLiteral("] ") +
                   QStringLiteral("%1/%2").arg(done).arg(total);
    if (itemPercent >= 0 && done < total)
        text += QStringLiteral(" (%1%)").arg(itemPercent);
    // The estimate waits until a second has elapsed; a full bar shows the total elapsed time
    // instead.
    if (fraction > 0 && fraction < 1 && elapsedSeconds >= 1)
        text +=
            QStringLiteral(" %1 left").arg(clockText(elapsedSeconds * (1 - fraction) / fraction));
    else if (fraction >= 1)
        text += QStringLiteral(" %1").arg(clockText(elapsedSeconds));
    return text;
}

void ProgressBar::item(int itemPercent) {
    update(done_, total_, itemPercent);
}

void ProgressBar::update(std::int64_t done, std::int64_t total, int itemPercent) {
    // A disabled bar stores nothing either, so item() on it also draws nothing.
    if (!enabled_)
        return;
    done_ = done;
    total_ = total;
    const qint64 now = clock_.elapsed();
    // The final count is drawn even inside the 100 ms pause between redraws, once for each new
    // final count.
    const bool reachedEnd = done == total && total > 0 && done != drawnDone_;
    if (lastDraw_ >= 0 && now - lastDraw_ < 100 && !reachedEnd)
        return;
    drawnDone_ = done;
    lastDraw_ = now;
    const QByteArray text = line(label_, done, total, itemPercent, now / 1000.0, 30).toLocal8Bit();
    // The carriage return goes back to the start of the line, and the escape erases whatever a
    // longer earlier line left behind.
    std::fprintf(stream_, "\r%s\033[K", text.constData());
    std::fflush(stream_);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (enabled_ && drawn_) {
        std::fputs("\r\033[K", stream_);
        std::fflush(stream_);
    }
    drawn_ = false;
}
