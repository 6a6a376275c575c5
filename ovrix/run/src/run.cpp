#include "ovrix_run/run.h"

namespace ovrix {

void checkBreak(Run& run) {
    if (run.breakRunning || !run.onBreak || !run.pendingBreak) return;
    const platform::BreakSignal signal = run.pendingBreak();
    if (signal == platform::BreakSignal::None) return;
    // Once: the sequence itself waits on the link, and those waits land here.
    run.breakRunning = true;
    run.onBreak(signal);
}

}  // namespace ovrix
