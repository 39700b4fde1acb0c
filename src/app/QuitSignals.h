#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a session's end, Ctrl+C, a closed terminal) into a call
// on the main thread, so that they end Wendlo the way Quit does instead of at once. A second
// signal while that exit runs ends the process at once, as the default would.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;

    // The signal's usual name ("SIGTERM").
    static QString name(int signal);

private:
    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};
