#pragma once

#include "platform/AccessibilityBackend.h"

#include <QObject>
#include <optional>
#include <vector>

class QDBusPendingCallWatcher;

// Trust on Linux: the accessibility bus answers on the session bus and accessibility is
// switched on (org.a11y.Status IsEnabled). The prompt switches it on; applications started
// before that may expose their fields only after a restart.
//
// Every question goes out asynchronously and the answer is kept: isTrusted() returns what the
// bus said last and asks again in the background, so a stalled bus launcher costs nothing on
// the caller's thread (the main thread).
class AtspiAccessibilityTrust : public QObject, public AccessibilityTrust
{
    Q_OBJECT
public:
    // `timeoutMs` bounds each session-bus call.
    explicit AtspiAccessibilityTrust(int timeoutMs = 1000);
    ~AtspiAccessibilityTrust() override;

    bool isTrusted() override;
    bool isTrustedWithPrompt() override;
    void whenChanged(std::function<void()> listener) override;

private:
    void refresh();
    void settle(std::optional<bool> enabled);

    int m_timeoutMs;
    std::optional<bool> m_enabled; // nothing until the first answer
    QDBusPendingCallWatcher* m_pending = nullptr;
    std::vector<std::function<void()>> m_listeners;
};
