/*
 * Turns SIGINT, SIGQUIT, SIGHUP and SIGTERM into one pending value that the program polls. The
 * signals are blocked and a detached thread collects them with sigwait. startBreakWatcher has to
 * run before other threads are created: they inherit the blocked mask, while a thread with the
 * signals unblocked could receive one directly.
 */
#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace {

std::atomic<int> g_pending{0};  // a BreakSignal value
std::once_flag g_started;
bool g_running = false;

int signalNumber(BreakSignal s) {
    switch (s) {
        case BreakSignal::Interrupt: return SIGINT;
        case BreakSignal::Quit: return SIGQUIT;
        case BreakSignal::HangUp: return SIGHUP;
        case BreakSignal::Terminate: return SIGTERM;
        case BreakSignal::None: break;
    }
    return 0;
}

BreakSignal breakOf(int signo) {
    switch (signo) {
        case SIGINT: return BreakSignal::Interrupt;
        case SIGQUIT: return BreakSignal::Quit;
        case SIGHUP: return BreakSignal::HangUp;
        case SIGTERM: return BreakSignal::Terminate;
        default: return BreakSignal::None;
    }
}

sigset_t breakSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaddset(&set, s);
    return set;
}

void* watch(void*) {
    const sigset_t set = breakSet();
    for (;;) {
        int signo = 0;
        if (::sigwait(&set, &signo) != 0) continue;
        // Only the first request counts until the program clears it.
        int none = 0;
        g_pending.compare_exchange_strong(none, static_cast<int>(breakOf(signo)));
    }
    return nullptr;
}

}  // namespace

// Blocking comes before pthread_create so that the watcher inherits the mask sigwait needs. The
// work runs once, and later calls return the first outcome, a failure included.
bool startBreakWatcher() {
    std::call_once(g_started, [] {
        const sigset_t set = breakSet();
        if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, watch, nullptr) != 0) return;
        ::pthread_detach(thread);
        g_running = true;
    });
    return g_running;
}

BreakSignal pendingBreakSignal() { return static_cast<BreakSignal>(g_pending.load()); }

void clearBreakSignal() { g_pending.store(0); }

void ignoreInterruptSignal() { ::signal(SIGINT, SIG_IGN); }

// Sends a real signal to the process, so a running watcher handles it like one from outside. None
// maps to 0 and sends nothing.
void raiseBreakSignal(BreakSignal signal) {
    if (const int n = signalNumber(signal)) ::kill(::getpid(), n);
}

}  // namespace platform
