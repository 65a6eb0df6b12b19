// The progress bar of long jobs on a terminal: one line on stderr redrawn in
// place, with a bar, the counts, the running song's share and the time left.
// When stderr is not a terminal it draws nothing.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <cstdio>

class ProgressBar {
public:
    // enabled: draw at all (normally: stderr is a terminal).
    ProgressBar(std::FILE *stream, const QString &label, bool enabled);
    ~ProgressBar();

    // done of total items; itemPercent (0..100) is the share of the running
    // item, or -1. Redraws at most ten times a second, and always at the end.
    void update(std::int64_t done, std::int64_t total, int itemPercent = -1);
    // The running item's share changed (done and total as last given).
    void item(int itemPercent);
    // Clears the line.
    void finish();

    // The line as drawn (without the leading carriage return), for tests.
    static QString line(const QString &label, std::int64_t done, std::int64_t total,
                        int itemPercent, double elapsedSeconds, int width);

private:
    std::FILE *stream_;
    QString label_;
    bool enabled_;
    bool drawn_ = false;
    QElapsedTimer clock_;
    qint64 lastDraw_ = -1;
    std::int64_t done_ = 0, total_ = 0, drawnDone_ = -1;
};

// True when the standard stream (fileno) is a terminal.
bool cli_IsTerminal(int fd);
