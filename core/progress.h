// The last value reported through the progress callback (0..99 running,
// 100 done, 101 failed). Written on the worker thread, read by dialog timers.
#pragma once

#include <atomic>

extern std::atomic<int> copyPercent;
