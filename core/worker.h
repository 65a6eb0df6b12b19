// The background job worker: one worker thread serving one job slot.
#pragma once

#include "core_api.h"

#include <cstdint>

// Starts (or, when already running, re-targets) the worker for a device root.
std::int32_t worker_Start(const char *rootPath);
// Asks the worker loop to end; does not wait.
std::int32_t worker_Stop();
std::int32_t worker_SetProgressCallback(ProgressCallback callback);
// The device root handed to worker_Start.
const char *worker_RootPath();
