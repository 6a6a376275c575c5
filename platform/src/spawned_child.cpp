#include "platform/spawned_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {
namespace {

using Steady = std::chrono::steady_clock;

// Without a process descriptor, how often the wait for a child's end looks.
constexpr int kEndLookMs = 1;

int leftMs(Steady::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

SpawnedChild::~SpawnedChild() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_outFd >= 0) ::close(m_outFd);
    if (m_pidFd >= 0) ::close(m_pidFd);
}

bool SpawnedChild::start(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty() || m_pid > 0) return false;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool overridden = false;
        for (const auto& [name, value] : options.env)
            overridden = overridden || entry.compare(0, name.size() + 1, name + "=") == 0;
        if (!overridden) envText.push_back(std::move(entry));
    }
    for (const auto& [name, value] : options.env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        // A parent that watches for breaks blocks them; the child starts
        // with the default mask and dispositions, as from a shell.
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) ::_exit(127);
        if (options.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_pid = pid;
    m_outFd = pipeFds[0];
    // A descriptor of the child that becomes readable when it ends, so that
    // the wait for its end wakes then (the child is not reaped before the
    // wait, so its number cannot have gone to another process).
    // The call goes to the system directly: the C library's declaration of
    // it is not usable from C++ here.
    m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return true;
}

void SpawnedChild::awaitEnd(int timeoutMs) {
    if (m_pidFd >= 0) {
        pollfd p{m_pidFd, POLLIN, 0};
        ::poll(&p, 1, timeoutMs);
        return;
    }
    // A system without process descriptors: look again after a short slice.
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, std::min(timeoutMs, kEndLookMs));
}

bool SpawnedChild::readSome(int timeoutMs) {
    if (m_outFd < 0) return false;
    pollfd p{m_outFd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0) return r < 0 && errno == EINTR;
    char buffer[4096];
    const ssize_t n = ::read(m_outFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
        ::close(m_outFd);
        m_outFd = -1;
        return false;
    }
    m_output.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool SpawnedChild::waitForOutput(const std::string& text, std::uint32_t timeoutMs) {
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    while (m_output.find(text) == std::string::npos) {
        const int left = leftMs(deadline);
        if (left == 0 || m_outFd < 0) return false;
        readSome(left);
    }
    return true;
}

void SpawnedChild::sendBreak(BreakSignal signal) {
    if (m_pid <= 0) return;
    int n = 0;
    switch (signal) {
        case BreakSignal::Interrupt: n = SIGINT; break;
        case BreakSignal::Quit: n = SIGQUIT; break;
        case BreakSignal::HangUp: n = SIGHUP; break;
        case BreakSignal::Terminate: n = SIGTERM; break;
        case BreakSignal::None: return;
    }
    ::kill(m_pid, n);
}

ChildResult SpawnedChild::wait(std::uint32_t timeoutMs) {
    ChildResult result;
    if (m_pid <= 0) return result;
    result.started = true;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    while (m_outFd >= 0) {
        const int left = leftMs(deadline);
        if (left == 0) {
            result.timedOut = true;
            ::kill(m_pid, SIGKILL);
            break;
        }
        readSome(left);
    }
    int status = 0;
    for (;;) {
        struct rusage usage {};
        const pid_t w = ::wait4(m_pid, &status, result.timedOut ? 0 : WNOHANG, &usage);
        if (w == m_pid) {
            result.peakMemoryKb = usage.ru_maxrss;
            break;
        }
        if (w < 0 && errno != EINTR) break;
        if (w == 0) {
            // The output closed but the child still runs (or is only about
            // to be reported ended): wait for its end up to the deadline.
            const int left = leftMs(deadline);
            if (left == 0) {
                result.timedOut = true;
                ::kill(m_pid, SIGKILL);
            } else {
                awaitEnd(left);
            }
        }
    }
    m_pid = -1;
    if (m_pidFd >= 0) ::close(m_pidFd);
    m_pidFd = -1;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = m_output;
    return result;
}

}  // namespace platform
