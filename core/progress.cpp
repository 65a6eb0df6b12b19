/*
 * Defines the shared progress value; it starts at 0, a running value.
 */
#include "progress.h"

std::atomic<int> copyPercent{0};
