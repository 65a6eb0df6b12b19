// Records what the background worker reports, for the core tests: every
// progress value with the worker state seen at that moment, and the
// diagnostic lines. The worker calls progress() on its own thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace jobrecorder {

// The ProgressCallback handed to the core.
void progress(int value);

// Forgets what was recorded and removes the hook.
void reset();
// Runs `hook` (on the worker thread) inside every report, after recording it.
// Set it only while no job runs.
void setHook(std::function<void(int)> hook);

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
