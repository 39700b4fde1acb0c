#pragma once

#include "platform/AccessibilityBackend.h"

#include <QObject>
#include <memory>

// The accessibility back end over AT-SPI (libatspi). Every libatspi call runs on the process's
// one accessibility thread, so a stalled accessibility bus or a hung application never holds up the
// main thread: a turn with the focused field that cannot begin in time is given up, and the caller
// pastes instead. On that thread each call into another application is bounded by a short
// timeout and the focus search by a deadline. The focused field is followed through focus
// events from the start, so a dictation finds it without walking the desktop's tree.
class AtspiAccessibility : public AccessibilityBackend
{
public:
    struct Limits
    {
        int callTimeoutMs = 400; // one D-Bus call into an application
        int searchMs = 1500;     // the whole search for the focused field
        int maxNodes = 4000;     // accessibles visited in one search
    };

    explicit AtspiAccessibility(std::unique_ptr<AccessibilityTrust> trust);
    AtspiAccessibility(std::unique_ptr<AccessibilityTrust> trust, Limits limits);
    ~AtspiAccessibility() override;

    bool isTrusted() override;
    bool isTrustedWithPrompt() override;
    void whenChanged(std::function<void()> listener) override;
    void editFocused(std::function<void(FocusedTextElement*)> edit, int waitMs,
                     std::function<void(bool ran)> done) override;

private:
    class Worker;
    struct Link;

    std::unique_ptr<AccessibilityTrust> m_trust;
    Worker* m_worker = nullptr; // lives on the accessibility thread, deleted there
    // Answers from the thread reach the main thread through this, and stop once it is gone.
    std::shared_ptr<Link> m_link;
    QObject m_context; // guards timers on the main thread
};
