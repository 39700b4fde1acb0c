/*
 * Runs a QProcess to its end on the calling thread while any other thread may end it through
 * ChildProcessStop. run() puts the child in a process group of its own that dies with its parent,
 * starts it, hands its pid to the stop object, then waits, optionally checking standard output
 * against a byte limit. The stop object's mutex orders attach, requestStop and detach, so a stop
 * arriving before, during or after the start is not lost.
 */
#include "common/ChildProcess.h"

#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

void ChildProcessStop::requestStop()
{
    std::lock_guard lock(m_mutex);
    // A second request neither kills again nor sees a pid that a later attach has set.
    if (m_stopRequested)
        return;
    m_stopRequested = true;
    // A pid of 0 means not yet attached or already detached; a refused attach makes run() do the
    // kill instead.
    if (m_pid > 0)
        ChildProcessRun::killGroup(m_pid);
}

bool ChildProcessStop::stopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_stopRequested;
}

bool ChildProcessStop::attach(qint64 pid)
{
    std::lock_guard lock(m_mutex);
    if (m_stopRequested)
        return false;
    m_pid = pid;
    return true;
}

void ChildProcessStop::detach()
{
    std::lock_guard lock(m_mutex);
    m_pid = 0;
}

void ChildProcessRun::bindToParent(QProcess& process)
{
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent = ::getpid()] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Wendlo may have died before the death signal was armed: nobody would reap us.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

void ChildProcessRun::killGroup(qint64 pid)
{
    if (pid <= 0)
        return;
    // The negative pid targets the whole group; when that fails, the process alone is killed.
    if (::kill(-pid_t(pid), SIGKILL) != 0)
        ::kill(pid_t(pid), SIGKILL);
}

ChildProcessOutcome ChildProcessRun::run(QProcess& process, ChildProcessStop& stop,
                                         qint64 outputLimitBytes)
{
    ChildProcessOutcome outcome;
    if (stop.stopRequested()) {
        outcome.kind = ChildProcessOutcome::Kind::Stopped;
        return outcome;
    }
    bindToParent(process);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        outcome.errorString = process.errorString();
        return outcome;
    }
    // Once started, the child has run its modifier: its process group exists.
    const qint64 pid = process.processId();
    // Refused when a stop came during the start: requestStop had no pid then, so the kill falls to
    // us.
    if (!stop.attach(pid))
        killGroup(pid);
    // QProcess keeps reading both pipes while it waits, so a chatty child cannot stall.
    bool tooMuch = false;
    if (outputLimitBytes < 0) {
        process.waitForFinished(-1);
    } else {
        process.setReadChannel(QProcess::StandardOutput);
        while (process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            // Only unread bytes on standard output count: with a limit of 1000, 1200 waiting bytes
            // after a wait kill the group and give TooMuchOutput.
            if (process.bytesAvailable() > outputLimitBytes) {
                tooMuch = true;
                killGroup(pid);
                process.waitForFinished(-1);
                break;
            }
        }
    }
    // Detached once the child has ended, so a later requestStop never signals a pid the system may
    // reuse.
    stop.detach();

    if (tooMuch) {
        outcome.kind = ChildProcessOutcome::Kind::TooMuchOutput;
    } else if (stop.stopRequested()) {
        outcome.kind = ChildProcessOutcome::Kind::Stopped;
    } else if (process.exitStatus() != QProcess::NormalExit) {
        outcome.kind = ChildProcessOutcome::Kind::Crashed;
    } else {
        outcome.kind = ChildProcessOutcome::Kind::Exited;
        outcome.exitCode = process.exitCode();
    }
    return outcome;
}
