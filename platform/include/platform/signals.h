#pragma once
// Break requests from the console: Ctrl-C (SIGINT), Ctrl-Break (SIGQUIT),
// closing the terminal (SIGHUP) and log-off or shut-down (SIGTERM).
//
// The four signals are blocked in every thread and taken by one sigwait
// thread that only records which came. The program's main thread looks at
// the record at its wait points and runs its own break sequence there, so
// no second thread ever touches a link or a file of the run.
namespace platform {

enum class BreakSignal {
    None,
    Interrupt,  // Ctrl-C
    Quit,       // Ctrl-Break
    HangUp,     // the terminal closed
    Terminate,  // log-off, shut-down
};

// Blocks the four signals in the calling thread (call it before any other
// thread exists, so all inherit the mask) and starts the watching thread.
// Later calls do nothing. False when the thread cannot be started.
bool startBreakWatcher();
// The first signal taken since start or the last clearBreakSignal().
BreakSignal pendingBreakSignal();
void clearBreakSignal();
// Ctrl-C does nothing at all (the other signals keep their default action).
void ignoreInterruptSignal();
// Sends the signal to this process, as the terminal would.
void raiseBreakSignal(BreakSignal signal);

}  // namespace platform
