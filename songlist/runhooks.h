// What a long song-list run (deletion, export) asks of its caller, so that the
// dialog and the command line drive the same code. Every member may be empty.
#pragma once

#include <functional>

struct RunHooks {
    // Called between steps: the dialog processes pending events, the command
    // line does nothing.
    std::function<void()> keepResponsive;
    // CANCEL in the dialog, Ctrl-C on the command line.
    std::function<bool()> stopRequested;
    // Songs handled so far and the total of the run.
    std::function<void(int done, int total)> progress;

    void idle() const {
        if (keepResponsive)
            keepResponsive();
    }
    bool stop() const { return stopRequested && stopRequested(); }
    void report(int done, int total) const {
        if (progress)
            progress(done, total);
    }
};
