/*
 * Asks KDE's kglobalaccel over D-Bus whether the key wanted for a portal shortcut is really held,
 * and if not, who holds it. check finds the component belonging to the portal session. readKeys
 * reads that action's keys, may ask kglobalaccel to set the key and then reads them once more.
 * findHolder looks for another component's action bound to the key. Every step is an asynchronous
 * call through call that carries one shared Lookup. A newer check raises m_generation, so replies
 * for older lookups are dropped and their done never runs.
 */
#include "platform/shortcuts/KGlobalAccelKeys.h"

#include "common/DebugLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <algorithm>
#include <memory>

namespace {

const QString service = QStringLiteral("org.kde.kglobalaccel");
const QString path = QStringLiteral("/kglobalaccel");
const QString interface = QStringLiteral("org.kde.KGlobalAccel");

// Anything other than a D-Bus array yields an empty list, so no component matches and check
// reports a default Outcome.
QList<QStringList> stringLists(const QVariant& value)
{
    QList<QStringList> lists;
    if (!value.canConvert<QDBusArgument>())
        return lists;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QStringList list;
        argument >> list;
        lists << list;
    }
    argument.endArray();
    return lists;
}

// Accepts a list that is already converted as well as a raw D-Bus array of ints.
QList<int> ints(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QList<int>>())
        return value.value<QList<int>>();
    if (!value.canConvert<QDBusArgument>())
        return {};
    QList<int> list;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        int key = 0;
        argument >> key;
        list << key;
    }
    argument.endArray();
    return list;
}

// kglobalaccel's "no key" is a list holding 0.
bool holdsNone(const QList<int>& keys)
{
    // Also true for an empty list, because all_of over no elements holds.
    return std::all_of(keys.begin(), keys.end(), [](int key) { return key == 0; });
}

} // namespace

// State of one check, shared by all its pending calls. actionId is the four strings kglobalaccel
// names an action by: component, shortcut id, component's friendly name, and an empty last field.
// held is the key list from the latest read.
struct KGlobalAccelKeys::Lookup
{
    quint64 generation = 0;
    QString shortcutId;
    int key = 0;
    bool replace = false;
    QStringList actionId;
    QList<int> held;
    Done done;
};

KGlobalAccelKeys::KGlobalAccelKeys(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

void KGlobalAccelKeys::check(const QString& sessionToken, const QString& shortcutId,
                             QKeyCombination key, bool replace, Done done)
{
    // Shared, so that each pending call's handler keeps the lookup alive until it runs or is
    // dropped.
    auto lookup = std::make_shared<Lookup>();
    lookup->generation = ++m_generation;
    lookup->shortcutId = shortcutId;
    lookup->key = key.toCombined();
    lookup->replace = replace;
    lookup->done = std::move(done);
    call(
        QStringLiteral("allMainComponents"), {},
        [this, lookup, sessionToken](const QVariant& value) {
            // Each is [unique name, friendly name, ...]; the portal's is its app id + token.
            for (const QStringList& component : stringLists(value)) {
                // The first component whose name ends with the token is taken. A later one is
                // taken instead only if its name equals the token exactly. For example, with
                // "app-tok" and then "tok", "tok" wins.
                if (!component.isEmpty() && component.first().endsWith(sessionToken) &&
                    (lookup->actionId.isEmpty() || component.first() == sessionToken))
                    lookup->actionId = {component.first(), lookup->shortcutId, component.value(1),
                                        QString()};
            }
            if (lookup->actionId.isEmpty()) {
                lookup->done({});
                return;
            }
            readKeys(lookup, false);
        },
        lookup);
}

void KGlobalAccelKeys::readKeys(const std::shared_ptr<Lookup>& lookup, bool afterClaim)
{
    call(
        QStringLiteral("shortcut"), {lookup->actionId},
        [this, lookup, afterClaim](const QVariant& value) {
            lookup->held = ints(value);
            if (lookup->held.contains(lookup->key)) {
                lookup->done({Outcome::Kind::Held, {}});
                return;
            }
            // The key is set only on the first read, and only when replacing is asked for or the
            // action has no key. Reading again afterwards with afterClaim true means a claim that
            // did not take goes to findHolder instead of trying again.
            if (!afterClaim && (lookup->replace || holdsNone(lookup->held))) {
                // Answers nothing; its effect shows in the next read.
                QList<int> keys{lookup->key};
                call(
                    QStringLiteral("setForeignShortcut"),
                    {lookup->actionId, QVariant::fromValue(keys)},
                    [this, lookup](const QVariant&) { readKeys(lookup, true); }, lookup);
                return;
            }
            findHolder(lookup);
        },
        lookup);
}

void KGlobalAccelKeys::findHolder(const std::shared_ptr<Lookup>& lookup)
{
    // The action already has some other key, so the result is Other without asking who holds the
    // wanted key.
    if (!holdsNone(lookup->held)) {
        lookup->done({Outcome::Kind::Other, {}});
        return;
    }
    call(
        QStringLiteral("getGlobalShortcutsByKey"), {lookup->key},
        [lookup](const QVariant& value) {
            // a(ssssssaiai): action, its name, component, its name, context, its name, keys,
            // default keys.
            Outcome outcome{Outcome::Kind::None, {}};
            if (value.canConvert<QDBusArgument>()) {
                const QDBusArgument argument = value.value<QDBusArgument>();
                argument.beginArray();
                while (!argument.atEnd()) {
                    QString action, actionName, component, componentName, context, contextName;
                    QList<int> keys, defaults;
                    argument.beginStructure();
                    argument >> action >> actionName >> component >> componentName >> context >>
                        contextName;
                    // The two key arrays are read through even though they are unused, so that the
                    // argument advances to the next structure.
                    argument.beginArray();
                    while (!argument.atEnd()) {
                        int k = 0;
                        argument >> k;
                    }
                    argument.endArray();
                    argument.beginArray();
                    while (!argument.atEnd()) {
                        int k = 0;
                        argument >> k;
                    }
                    argument.endArray();
                    argument.endStructure();
                    // The first entry from a component other than this one names the holder, using
                    // friendly names where given and ids otherwise. If there is no such entry, the
                    // outcome stays None with no holder.
                    if (outcome.holder.isEmpty() && component != lookup->actionId.first())
                        outcome.holder =
                            QStringLiteral("%1's \u201c%2\u201d")
                                .arg(componentName.isEmpty() ? component : componentName,
                                     actionName.isEmpty() ? action : actionName);
                }
                argument.endArray();
            }
            lookup->done(outcome);
        },
        lookup);
}

void KGlobalAccelKeys::call(const QString& method, const QVariantList& arguments,
                            std::function<void(const QVariant&)> next,
                            const std::shared_ptr<Lookup>& lookup)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Never started for the question: a desktop without it is not KDE.
    message.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, method, lookup, next = std::move(next)] {
                watcher->deleteLater();
                // The watcher is already scheduled for deletion, so a stale reply is simply
                // dropped and its lookup's done is never called.
                if (lookup->generation != m_generation)
                    return;
                const QDBusMessage reply = watcher->reply();
                if (reply.type() != QDBusMessage::ReplyMessage) {
                    // Not KDE, or a kglobalaccel that changed: the portal's word stands.
                    DebugLog::write(QStringLiteral("kglobalaccel: ") + method +
                                    QStringLiteral(" failed (") + reply.errorName() +
                                    QStringLiteral(")"));
                    lookup->done({});
                    return;
                }
                // Every method used here answers with a single value, so only the first argument
                // is passed on.
                next(reply.arguments().value(0));
            });
}
