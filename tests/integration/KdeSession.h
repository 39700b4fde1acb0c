#pragma once

#include "support/Wait.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

// The private KDE Plasma desktop of tests/integration/kde-session, seen from a test inside it.
namespace KdeSession {

// Linux key codes, as KWin's fake-input protocol takes them.
constexpr int keyLeftMeta = 125;
constexpr int keyD = 32;
constexpr int keyJ = 36;
constexpr int keyK = 37;
constexpr int keyX = 45;

// Why there is no session (KWin or the portals not installed), for GTEST_SKIP; empty inside one.
inline std::optional<QString> missing()
{
    const QString reason = qEnvironmentVariable("WENDLO_KDE_MISSING");
    if (!reason.isEmpty())
        return reason;
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QLatin1String("KDE") ||
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("not inside tests/integration/kde-session");
    return std::nullopt;
}

// kglobalaccel's components (unique names), as KDE's shortcut settings list them.
inline QStringList shortcutComponents()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "allMainComponents"));
    QStringList names;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {"(kglobalaccel did not answer: " + reply.errorMessage() + ")"};
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QStringList component;
        argument >> component;
        names << component.value(0);
    }
    argument.endArray();
    return names;
}

// Forgets Wendlo's shortcut entry, as on a desktop where Wendlo never ran; whether kglobalaccel
// took the request.
inline bool forgetWendloShortcut()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.kde.kglobalaccel", "/kglobalaccel",
                                       "org.kde.KGlobalAccel", "unRegister")
        << QStringList{"wendlo", "dictate", "", ""});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Keys as a hand presses them: one client of KWin's fake-input protocol for the whole test
// (apps/kde-fake-input.cpp), each key handled by KWin before the next goes.
class Keys
{
public:
    Keys()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(WENDLO_KDE_FAKE_INPUT, {});
    }
    ~Keys()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(5000);
    }

    bool ready() { return m_process.waitForStarted(5000) && answered("ready"); }
    bool press(int code) { return send("press", code); }
    bool release(int code) { return send("release", code); }
    // A modifier and a key pressed together, held for `ms` while the event loop runs, released.
    bool hold(int modifier, int key, int ms)
    {
        if (!press(modifier) || !press(key))
            return false;
        spinFor(ms);
        return release(key) && release(modifier);
    }
    bool tap(int key) { return press(key) && release(key); }

    QString lastError;

private:
    bool send(const char* action, int code)
    {
        m_process.write(QByteArray(action) + ' ' + QByteArray::number(code) + '\n');
        return answered("ok");
    }
    bool answered(const QByteArray& word)
    {
        if (!waitUntil([&] { return m_process.canReadLine() || !m_process.isOpen(); }, 5000)) {
            lastError = "no answer from the key client within 5 s";
            return false;
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (line != word)
            lastError = "the key client answered " + QString::fromUtf8(line);
        return line == word;
    }

    QProcess m_process;
};

} // namespace KdeSession
