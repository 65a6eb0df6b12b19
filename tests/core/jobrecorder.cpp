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
std::function<void(int)> recordHook;
QStringList recordedDiagnostics;
QtMessageHandler previousHandler = nullptr;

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
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(recordLock);
        recordedValues << value;
        recordedStates << worker_State();
        hook = recordHook;
    }
    if (hook)
        hook(value);
}

void reset() {
    std::lock_guard<std::mutex> lock(recordLock);
    recordedValues.clear();
    recordedStates.clear();
    recordedDiagnostics.clear();
    recordHook = nullptr;
}

void setHook(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> lock(recordLock);
    recordHook = std::move(hook);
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
    return int(recordedValues.count(100) + recordedValues.count(101));
}

bool waitForEnd(int timeoutMs) {
    if (!waitUntil([] { return finalCount() > 0; }, timeoutMs))
        return false;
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
    std::memset(&init, 0, sizeof init);
    const QByteArray utf8 = root.toUtf8();
    std::strncpy(init.rootPath, utf8.constData(), sizeof init.rootPath - 1);
    init.progress = jobrecorder::progress;
    return ORV_Karaoke_Initialize(&init) == 0;
}
