// Records what the background worker reports, for the core tests: every
// progress value with the worker state seen at that moment, and the
// diagnostic lines. The worker calls progress() on its own thread.
#pragma once

#include <QByteArray>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>

namespace jobrecorder {

// The ProgressCallback handed to the core.
void progress(int value);

// Forgets what was recorded and removes the hook.
void reset();
// Runs `hook` (on the worker thread) inside every report, after recording it.
// The hook is called under the recorder's hook lock, so that replacing or
// removing it (here or in reset) waits for a call in flight: once this
// returns, the old hook runs no more and what it captured may go.
void setHook(std::function<void(int)> hook);

// Holds the worker inside a report until released, so that a test can act
// while a job stands at a known point. The gate is the hook while it lives;
// leaving its scope, also after a failed check, lets the worker go and
// removes the hook, so the hook never outlives the gate.
class ReportGate {
public:
    // Holds the first report whose value `holdAt` accepts (any, by default).
    explicit ReportGate(std::function<bool(int)> holdAt = nullptr);
    ~ReportGate();
    ReportGate(const ReportGate &) = delete;
    ReportGate &operator=(const ReportGate &) = delete;

    // Waits until the worker is held. False on timeout.
    bool waitUntilHeld(int timeoutMs = 30000);
    // Lets the held worker go on.
    void release();

private:
    QSemaphore reached_, go_;
    std::atomic<bool> held_{false};
};

QVector<int> values();
// The worker state at each report.
QVector<int> states();
// How many reports were 100 or 101.
int finalCount();

// Waits until a final report (100 or 101) has come, then a little longer so
// that a second one would show. False on timeout.
bool waitForEnd(int timeoutMs = 60000);
// Waits until the worker state is `state`. False on timeout.
bool waitForState(int state, int timeoutMs = 60000);

// Starts recording the diagnostic lines ("E/..." at critical level).
void captureDiagnostics();
QStringList diagnostics();

} // namespace jobrecorder

// Starts the core on a device root with jobrecorder::progress as callback.
bool startCore(const QString &root);
