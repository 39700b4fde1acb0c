#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// Runs compositor IPC commands (swaymsg, hyprctl) one after another as child processes, never
// blocking the event loop. The first that fails ends the run, and says why.
class CompositorCommands
{
public:
    using Done = std::function<void(std::optional<QString> failure)>;

    explicit CompositorCommands(int timeoutMs = 5000) : m_timeoutMs(timeoutMs) {}
    ~CompositorCommands();

    // A new run replaces one under way (which then never reports). `done` runs from the event
    // loop, never inside this call, and never once this object is gone.
    void run(QList<QStringList> commands, Done done);

private:
    void next();
    void drop();
    void finish(std::optional<QString> failure);

    int m_timeoutMs;
    QList<QStringList> m_commands;
    Done m_done;
    std::unique_ptr<QProcess> m_process;
    QObject m_context; // guards the process's signals and the queued report
};
