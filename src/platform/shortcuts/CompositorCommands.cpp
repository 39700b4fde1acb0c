/*
 * Runs a list of argument lists as child processes, one at a time. run drops any process under
 * way, stores the list and the callback, and queues next on the event loop. next starts the first
 * command under a timeout, and its finished, error and timeout handlers either queue the following
 * command or call finish. finish clears the queue, logs a failure and hands it to the stored
 * callback exactly once. Every handler uses m_context as its context, so none of them outlives
 * this object.
 */
#include "platform/shortcuts/CompositorCommands.h"

#include "common/ChildProcess.h"
#include "common/DebugLog.h"

#include <QProcess>
#include <QTimer>

namespace {

// hyprctl answers "ok", or the reason, and exits with 0 either way; swaymsg fails with a
// status and says why on its error stream.
std::optional<QString> failureOf(const QString& program, QProcess& process)
{
    // Both streams are read before the status is checked so that a reason can be quoted. Checks
    // run in order: crash, then a non-zero exit (error stream, else output, else the code), then
    // hyprctl's missing "ok". For example, swaymsg exiting 1 with "Unknown command" gives
    // "swaymsg: Unknown command".
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("%1 crashed").arg(program);
    if (process.exitCode() != 0) {
        const QString why = err.isEmpty() ? out : err;
        return why.isEmpty()
                   ? QStringLiteral("%1 failed (exit %2)").arg(program).arg(process.exitCode())
                   : QStringLiteral("%1: %2").arg(program, why.simplified());
    }
    if (program == QLatin1String("hyprctl") && out != QLatin1String("ok"))
        return QStringLiteral("hyprctl: %1")
            .arg(out.isEmpty() ? QStringLiteral("no answer") : out.simplified());
    return std::nullopt;
}

} // namespace

CompositorCommands::~CompositorCommands()
{
    drop();
}

void CompositorCommands::drop()
{
    if (!m_process)
        return;
    // Disconnected first, so that the finished signal caused by kill cannot reach the handlers and
    // report on a run that has been replaced.
    m_process->disconnect();
    m_process->kill();
    // Reaped once it is gone, without waiting here.
    m_process.release()->deleteLater();
}

void CompositorCommands::run(QList<QStringList> commands, Done done)
{
    // The replaced run's callback is overwritten without ever being called.
    drop();
    m_commands = std::move(commands);
    m_done = std::move(done);
    // From the event loop, so that `done` never runs inside this call.
    QTimer::singleShot(0, &m_context, [this] { next(); });
}

void CompositorCommands::next()
{
    if (m_commands.isEmpty()) {
        finish(std::nullopt);
        return;
    }
    const QStringList argv = m_commands.takeFirst();
    const QString program = argv.value(0);
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    m_process->setArguments(argv.mid(1));
    m_process->setStandardInputFile(QProcess::nullDevice());
    ChildProcessRun::bindToParent(*m_process);
    QProcess* process = m_process.get();
    // Parented to the process, so the timer is deleted along with it.
    auto* timeout = new QTimer(process);
    timeout->setSingleShot(true);
    QObject::connect(timeout, &QTimer::timeout, &m_context, [this, process, program] {
        // Disconnected so that the finished signal caused by kill is not handled as well, which
        // would report a second time.
        process->disconnect();
        process->kill();
        finish(QStringLiteral("%1 did not answer").arg(program));
    });
    QObject::connect(process, &QProcess::finished, &m_context, [this, process, program] {
        process->disconnect();
        if (const std::optional<QString> failure = failureOf(program, *process))
            finish(failure);
        else
            QTimer::singleShot(0, &m_context, [this] { next(); });
    });
    QObject::connect(
        process, &QProcess::errorOccurred, &m_context,
        [this, process, program](QProcess::ProcessError error) {
            // A process that starts and then crashes still emits finished, where failureOf reports
            // it. Only a failed start emits no finished, so only that case is handled here.
            if (error != QProcess::FailedToStart)
                return;
            process->disconnect();
            finish(
                QStringLiteral("%1 could not be started: %2").arg(program, process->errorString()));
        });
    timeout->start(m_timeoutMs);
    process->start();
}

void CompositorCommands::finish(std::optional<QString> failure)
{
    m_commands.clear();
    // The process may be the sender of the signal being handled: it goes from the event loop.
    if (m_process)
        m_process.release()->deleteLater();
    if (failure)
        DebugLog::write(QStringLiteral("compositor binding not added: ") + *failure);
    // Moved out and cleared before the call, so a callback that starts a new run keeps that run's
    // callback intact.
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(std::move(failure));
}
