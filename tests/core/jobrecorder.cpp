/*
 * Records every progress report the core sends, together with the worker state read at that
 * moment, in vectors guarded by recordLock. A test hook then runs under a separate hookLock.
 * startCore installs progress as the core's callback. Tests call reset before each job and then
 * poll values, states or the worker state with waitForEnd or waitForState, which check every 200
 * µs until a timeout. ReportGate is one such hook: the first report it accepts releases reached_
 * and blocks the worker on go_ until the test releases it or 30 s pass.
 */
#include "jobrecorder.h"

#include "core_api.h"
#include "worker.h"

#include <QElapsedTimer>
#include <QThread>
#include <cstring>
#include <mutex>

namespace {
std::mutex recordLock; // a std::mutex: visible to ThreadSanitizer
QVector<int> recordedValues;
QVector<int> recordedStates;
// Held while the hook runs and while it is replaced. Apart from recordLock,
// so that a test can read what was recorded while its hook holds the worker.
std::mutex hookLock;
std::function<void(int)> recordHook;
QStringList recordedDiagnostics;
QtMessageHandler previousHandler = nullptr;

// Only critical lines starting with "E/" are kept, under recordLock. Every message, kept or not,
// still goes on to the handler that was installed before, if there was one.
void diagnosticHandler(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtCriticalMsg && text.startsWith(QLatin1String("E/"))) {
        std::lock_guard<std::mutex> lock(recordLock);
        recordedDiagnostics << text;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

template <typename Condition> bool waitUntil(Condition condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::usleep(200);
    }
    return true;
}
} // namespace

namespace jobrecorder {

void progress(int value) {
    {
        std::lock_guard<std::mutex> lock(recordLock);
        recordedValues << value;
        // The state is read under the same lock as the value, so states()[i] is always the state
        // seen at values()[i].
        recordedStates << worker_State();
    }
    // The hook runs after recordLock is dropped, so a hook that holds the worker still lets the
    // test read values() and states().
    std::lock_guard<std::mutex> lock(hookLock);
    if (recordHook)
        recordHook(value);
}

void reset() {
    // The hook goes first: setHook waits for any hook call in flight, so nothing is recorded after
    // the vectors are cleared by that hook.
    setHook(nullptr);
    std::lock_guard<std::mutex> lock(recordLock);
    recordedValues.clear();
    recordedStates.clear();
    recordedDiagnostics.clear();
}

void setHook(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> lock(hookLock);
    recordHook = std::move(hook);
}

ReportGate::ReportGate(std::function<bool(int)> holdAt) {
    setHook([this, holdAt](int value) {
        // held_.exchange lets only the first accepted report stop; later reports pass straight
        // through. The 30 s limit on go_ frees the worker even if no release comes.
        if ((!holdAt || holdAt(value)) && !held_.exchange(true)) {
            reached_.release();
            go_.tryAcquire(1, 30000);
        }
    });
}

ReportGate::~ReportGate() {
    // The release must come before setHook: a held hook keeps hookLock, so removing the hook first
    // would wait out the 30 s timeout.
    release();
    setHook(nullptr);
}

bool ReportGate::waitUntilHeld(int timeoutMs) {
    return reached_.tryAcquire(1, timeoutMs);
}

void ReportGate::release() {
    go_.release();
}

QVector<int> values() {
    std::lock_guard<std::mutex> lock(recordLock);
    return recordedValues;
}

QVector<int> states() {
    std::lock_guard<std::mutex> lock(recordLock);
    return recordedStates;
}

int finalCount() {
    std::lock_guard<std::mutex> lock(recordLock);
    // For example, values {10, 60, 100} count 1, and {100, 101} count 2.
    return int(recordedValues.count(100) + recordedValues.count(101));
}

bool waitForEnd(int timeoutMs) {
    if (!waitUntil([] { return finalCount() > 0; }, timeoutMs))
        return false;
    // The extra 30 ms lets a second, duplicate final report arrive, so finalCount can show it.
    QThread::msleep(30);
    return true;
}

bool waitForState(int state, int timeoutMs) {
    return waitUntil([state] { return worker_State() == state; }, timeoutMs);
}

void captureDiagnostics() {
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(diagnosticHandler);
}

QStringList diagnostics() {
    std::lock_guard<std::mutex> lock(recordLock);
    return recordedDiagnostics;
}

} // namespace jobrecorder

bool startCore(const QString &root) {
    CoreInit init;
    // Zeroing first and copying at most size-1 bytes always leaves rootPath terminated; longer
    // roots are cut.
    std::memset(&init, 0, sizeof init);
    const QByteArray utf8 = root.toUtf8();
    std::strncpy(init.rootPath, utf8.constData(), sizeof init.rootPath - 1);
    init.progress = jobrecorder::progress;
    return ORV_Karaoke_Initialize(&init) == 0;
}
