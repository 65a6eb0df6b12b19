#include "worker.h"

#include <QMutex>
#include <cstring>

// Minimal worker state until the job loop arrives: keeps the device root and
// the callback so that the core's start and stop calls have their effects.
namespace {
QMutex workerLock;
char rootPath[2048];
ProgressCallback progress = nullptr;
} // namespace

std::int32_t worker_Start(const char *root) {
    QMutexLocker lock(&workerLock);
    std::strncpy(rootPath, root ? root : "", sizeof rootPath - 1);
    rootPath[sizeof rootPath - 1] = '\0';
    return 0;
}

std::int32_t worker_Stop() { return 0; }

std::int32_t worker_SetProgressCallback(ProgressCallback callback) {
    QMutexLocker lock(&workerLock);
    progress = callback;
    return 0;
}

const char *worker_RootPath() { return rootPath; }
