// The test seam: a hook asked before each step of a change, so that tests can
// end a change where a kill would.
#include "change_private.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex seamLock;
std::function<bool(int)> seam;
std::atomic<int> stepCount{0};

} // namespace

namespace change {

// Counts one step of the change in progress; true when the test seam ends
// the change here.
bool stopHere() {
    std::lock_guard<std::mutex> lock(seamLock);
    if (!seam)
        return false;
    return seam(++stepCount);
}

} // namespace change

void songchange_SetStepSeamForTests(std::function<bool(int step)> callback) {
    std::lock_guard<std::mutex> lock(seamLock);
    seam = std::move(callback);
    stepCount = 0;
}
