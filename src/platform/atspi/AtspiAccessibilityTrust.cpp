/*
 * Keeps the accessibility bus's last answer on whether the org.a11y.Status IsEnabled property is
 * set, and asks the session bus asynchronously so a caller never waits. refresh sends at most one
 * Get at a time and hands its answer to settle, which stores it and runs every listener only when
 * the effective value changes, with "no answer yet" counted as true. isTrustedWithPrompt sends a
 * Set to true and asks again once that call finishes.
 */
#include "platform/atspi/AtspiAccessibilityTrust.h"

#include "common/DebugLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

// Builds a Properties Get or Set aimed at IsEnabled on the accessibility bus launcher; a Set
// caller appends the new value afterwards.
QDBusMessage statusCall(const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), method);
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    return call;
}

} // namespace

AtspiAccessibilityTrust::AtspiAccessibilityTrust(int timeoutMs) : m_timeoutMs(timeoutMs)
{
    // Without a session bus nothing can be trusted, and that is known at once.
    if (!QDBusConnection::sessionBus().isConnected())
        m_enabled = false;
    else
        refresh();
}

AtspiAccessibilityTrust::~AtspiAccessibilityTrust() = default;

bool AtspiAccessibilityTrust::isTrusted()
{
    refresh();
    // Until the first answer m_enabled is empty and reads as true, so a caller is not turned away
    // while the bus is still being asked.
    return m_enabled.value_or(true);
}

bool AtspiAccessibilityTrust::isTrustedWithPrompt()
{
    // Only a real answer of true skips the Set; an unknown value still sends it, so the prompt
    // goes out even before the first Get is answered.
    if (isTrusted() && m_enabled.has_value())
        return true;
    if (QDBusConnection::sessionBus().isConnected()) {
        QDBusMessage set = statusCall(QStringLiteral("Set"));
        set << QVariant::fromValue(QDBusVariant(true));
        auto* watcher = new QDBusPendingCallWatcher(
            QDBusConnection::sessionBus().asyncCall(set, m_timeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            if (watcher->isError())
                DebugLog::write(QStringLiteral("could not enable accessibility: ") +
                                watcher->error().message());
            // If a Get is still pending, this refresh returns at once and that earlier Get's
            // answer is the one that lands.
            refresh();
        });
    }
    return m_enabled.value_or(true);
}

void AtspiAccessibilityTrust::whenChanged(std::function<void()> listener)
{
    m_listeners.push_back(std::move(listener));
}

void AtspiAccessibilityTrust::refresh()
{
    // One question at a time: while the bus does not answer, nothing piles up.
    if (m_pending || !QDBusConnection::sessionBus().isConnected())
        return;
    m_pending = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(statusCall(QStringLiteral("Get")), m_timeoutMs),
        this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, [this] {
        // Clearing m_pending before anything else lets the next refresh send a fresh question.
        QDBusPendingCallWatcher* watcher = std::exchange(m_pending, nullptr);
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) {
            // A bus that does not answer in time says nothing about the trust: the last answer
            // stands. One that is not there at all means no accessibility.
            if (reply.error().type() != QDBusError::NoReply &&
                reply.error().type() != QDBusError::Timeout &&
                reply.error().type() != QDBusError::TimedOut)
                settle(false);
            return;
        }
        settle(reply.value().variant().toBool());
    });
}

void AtspiAccessibilityTrust::settle(std::optional<bool> enabled)
{
    if (enabled == m_enabled)
        return;
    // Listeners hear only changes of the effective value: empty to true stores the answer
    // silently, while empty to false goes from true to false and runs them.
    const bool before = m_enabled.value_or(true);
    m_enabled = enabled;
    if (m_enabled.value_or(true) == before)
        return;
    DebugLog::write(QStringLiteral("accessibility enabled=") +
                    DebugLog::boolText(m_enabled.value_or(true)));
    for (const auto& listener : m_listeners)
        listener();
}
