/*
 * Carries out the portal's request pattern. send predicts the Request object path from the
 * connection's unique name and the token, stores the handler under that path and subscribes to its
 * Response signal before the call goes out. When the reply names a different path, the handler
 * moves there. take removes an entry and unsubscribes in one step, so each handler runs at most
 * once: from handleResponse, from a failed call, or not at all after cancelAll. Small helpers
 * unwrap portal values and close sessions without waiting.
 */
#include "platform/PortalRequests.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace Portal {

QString pathText(const QVariant& value)
{
    // A QDBusObjectPath is unwrapped to its path; any other value goes through toString.
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QVariantMap vardict(const QVariant& value)
{
    // A dictionary still in D-Bus argument form is demarshalled into a map; one already converted
    // is read with toMap.
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    return value.toMap();
}

void closeSession(const QDBusConnection& bus, const QString& session)
{
    QDBusMessage close =
        QDBusMessage::createMethodCall(service, session, sessionInterface, QStringLiteral("Close"));
    close.setAutoStartService(false);
    bus.asyncCall(close);
}

} // namespace Portal

PortalRequests::PortalRequests(QDBusConnection bus, QString tokenPrefix, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_tokenPrefix(std::move(tokenPrefix))
{
}

QString PortalRequests::nextToken()
{
    // The counter is pre-incremented, so the first token ends in _1. For example, prefix "hk" and
    // pid 4242 give "hk4242_1", then "hk4242_2".
    return QStringLiteral("%1%2_%3")
        .arg(m_tokenPrefix)
        .arg(QCoreApplication::applicationPid())
        .arg(++m_tokens);
}

void PortalRequests::send(const QDBusMessage& call, const QString& token, Handler handler)
{
    // A unique name ":1.42" becomes "1_42", the form the portal uses in request paths:
    // /org/freedesktop/portal/desktop/request/1_42/<token>.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // Watched before the call goes out, so a Response sent ahead of the method's reply is still
    // caught.
    watch(expected, std::move(handler));

    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected] {
        watcher->deleteLater();
        // The handler is already gone when a Response came first or cancelAll ran; the reply is
        // then ignored.
        if (!m_pending.contains(expected))
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            if (Handler handler = take(expected)) {
                Answer failed;
                failed.callError = reply.error().message();
                handler(failed);
            }
            return;
        }
        // When the portal picked its own path, the handler moves from the predicted path to the
        // returned one, and take stops listening on the predicted path.
        if (const QString actual = reply.value().path(); actual != expected)
            watch(actual, take(expected));
    });
}

void PortalRequests::cancelAll()
{
    // keys() returns a copy, so take may erase entries while the loop runs.
    for (const QString& requestPath : m_pending.keys())
        take(requestPath);
}

void PortalRequests::watch(const QString& requestPath, Handler handler)
{
    m_pending.insert(requestPath, std::move(handler));
    m_bus.connect(Portal::service, requestPath, Portal::requestInterface,
                  QStringLiteral("Response"), this, SLOT(handleResponse(QDBusMessage)));
}

PortalRequests::Handler PortalRequests::take(const QString& requestPath)
{
    const auto found = m_pending.find(requestPath);
    if (found == m_pending.end())
        return {};
    Handler handler = std::move(*found);
    m_pending.erase(found);
    m_bus.disconnect(Portal::service, requestPath, Portal::requestInterface,
                     QStringLiteral("Response"), this, SLOT(handleResponse(QDBusMessage)));
    return handler;
}

void PortalRequests::handleResponse(const QDBusMessage& message)
{
    // The lookup uses the signal's object path, so a Response for a path no longer pending is
    // dropped.
    const Handler handler = take(message.path());
    if (!handler)
        return;
    const QList<QVariant> arguments = message.arguments();
    Answer answer;
    // Missing arguments read as response 0 and an empty map, with answered left false.
    answer.answered = arguments.size() >= 2;
    answer.response = arguments.value(0).toUInt();
    answer.results = Portal::vardict(arguments.value(1));
    handler(answer);
}
