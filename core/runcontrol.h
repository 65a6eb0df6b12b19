// The shape every long run shares (import, deletion, export, rebuild, disk
// check): the front end fills the run's options, hands it RunHooks and gets
// a RunSummary back. The dialogs and the command line drive the same runs
// through these hooks; a run never needs a window, and no front end reaches
// into a run's own state.
//
// Progress costs nothing: RunPacer passes progress and keep-responsive calls
// on by time (about thirty times a second, and always the final count), so a
// run of a hundred thousand quick steps does not repaint a dialog for each.
// The stop request is looked at on every step; it is cheap and never
// consumed, so a run and its front end may both look.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

// The operator's answer when the number a run was to use is taken.
enum class RunAnswer {
    Overwrite, // the new song replaces the number's song
    NextNo,    // the new song takes the first free number from there on
    Skip,      // the file is left out; the next file tries the next number
    Cancel,    // the file is left out; the next file is asked about the same number
};

// The question: which number is taken, by what.
struct NumberTaken {
    int songNo = 0;
    QString newName;
    QString existingTitle; // empty when filesWithoutRow
    QString existingSinger;
    // The number's song files lie on the disk but the book lists no song there.
    bool filesWithoutRow = false;
};

struct RunDecision {
    RunAnswer answer = RunAnswer::Overwrite;
    bool forAll = false; // the answer holds for every later conflict of the run
};

struct RunHooks {
    // How far the run is: items handled and the run's total.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // CANCEL in a dialog, Ctrl-C on the command line. Looked at, not consumed.
    std::function<bool()> stopRequested;
    // Between steps: a dialog processes its pending events.
    std::function<void()> keepResponsive;
    // A number the run was to use is taken (runs that number songs ask it).
    std::function<RunDecision(const NumberTaken &)> decide;
};

// What every run returns. Each run says in its header what its counts are.
struct RunSummary {
    std::int64_t done = 0;    // items handled, whatever their end
    std::int64_t stored = 0;  // items that reached the run's goal
    std::int64_t skipped = 0; // items left out on purpose
    std::int64_t failed = 0;  // items that could not be handled
    bool stopped = false;     // a stop request ended the run early
};

// Passes a run's progress and keep-responsive calls on by time. A run makes
// one for its length and calls step() between items and finish() at its end.
class RunPacer {
public:
    // The least time between two calls; 0 passes every step on (a test that
    // follows a run step by step sets it so).
    static std::chrono::milliseconds &interval() {
        static std::chrono::milliseconds value{33};
        return value;
    }

    explicit RunPacer(const RunHooks &hooks, std::int64_t total = 0)
        : hooks_(hooks), total_(total) {}

    void setTotal(std::int64_t total) { total_ = total; }
    std::int64_t total() const { return total_; }

    // Between items: when the interval has passed since the last time, the
    // front end is told `done` and then processes its events (so that what
    // it draws shows the count just told).
    void step(std::int64_t done) {
        if (!due())
            return;
        report(done);
        idle();
    }
    // While waiting inside one item: only the events, when due.
    void poll() {
        if (due())
            idle();
    }
    // The final count, always told (once per count).
    void finish(std::int64_t done) {
        if (done != reported_)
            report(done);
    }
    bool stop() const { return hooks_.stopRequested && hooks_.stopRequested(); }
    RunDecision decide(const NumberTaken &question) const {
        return hooks_.decide ? hooks_.decide(question) : RunDecision{};
    }

private:
    bool due() {
        const auto now = std::chrono::steady_clock::now();
        if (started_ && now - last_ < interval())
            return false;
        started_ = true;
        last_ = now;
        return true;
    }
    void idle() const {
        if (hooks_.keepResponsive)
            hooks_.keepResponsive();
    }
    // A run with nothing to count tells nothing (no share of nothing to draw).
    void report(std::int64_t done) {
        reported_ = done;
        if (hooks_.progress && total_ > 0)
            hooks_.progress(done, total_);
    }

    const RunHooks hooks_;
    std::int64_t total_;
    std::int64_t reported_ = -1;
    bool started_ = false;
    std::chrono::steady_clock::time_point last_{};
};
