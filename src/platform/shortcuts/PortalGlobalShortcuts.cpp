/*
 * Binds one hold-to-talk hot key through the desktop portal's GlobalShortcuts interface on the
 * session bus, and turns the portal's Activated and Deactivated signals into press and release
 * calls on the registered handler. registerHotKey closes any earlier session and sends
 * CreateSession. handleAnswer receives each Request's answer by step and either takes the bound
 * shortcuts from that answer or follows up with BindShortcuts. handleBound then asks
 * KGlobalAccelKeys what the desktop's shortcut daemon really gave the entry before reporting a
 * trigger or a failure. The signal handlers share m_session, m_pressed and m_checking, and fail
 * and closeSession tear a session down, releasing a held key first.
 */
#include "platform/shortcuts/PortalGlobalShortcuts.h"

#include "common/DebugLog.h"
#include "platform/KeySyms.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QKeySequence>
#include <QStringList>
#include <algorithm>

namespace {

using Portal::pathText;
using Portal::sessionInterface;
using Portal::vardict;
const QString& portalService = Portal::service;
const QString& portalPath = Portal::path;
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

} // namespace

// The macro specialises a template in the global namespace, so it sits between the two
// anonymous-namespace blocks; PortalShortcut still resolves here because an anonymous namespace's
// names are visible in the enclosing scope.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

// Writes one entry as an (sa{sv}) structure: the id string, then the property dictionary. The
// order must match the signature and the reader below.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Both the element type and the list type must be registered before a QVariant holding them can be
// sent or read as a D-Bus argument. The function-local static runs the registration once, however
// many objects are built.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)registered;
}

// Portal answers carry the a(sa{sv}) array as a QDBusArgument. Any other value, such as the
// invalid QVariant of a missing map key, gives an empty list, which ownShortcut then reads as "no
// entry of ours".
QList<PortalShortcut> shortcutList(const QVariant& value)
{
    QList<PortalShortcut> list;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> list;
    return list;
}

// Only non-zero responses reach here; codes 1 and 2 get their own wording, and any other code is
// shown as a number.
QString responseReason(uint response)
{
    switch (response) {
    case 1:
        return QStringLiteral("the desktop's shortcut dialog was cancelled");
    case 2:
        return QStringLiteral("the desktop refused the shortcut");
    default:
        return QStringLiteral("the desktop's shortcut portal answered %1").arg(response);
    }
}

// Wendlo's one shortcut, as CreateSession and BindShortcuts take it.
QList<PortalShortcut> wendloShortcuts(const QString& trigger)
{
    // Each entry is the id first and the properties second, matching PortalShortcut's fields. The
    // preferred trigger is the text trigger() built.
    return {{PortalGlobalShortcuts::shortcutId,
             {{QStringLiteral("description"), QStringLiteral("Dictate with Wendlo (hold to talk)")},
              {QStringLiteral("preferred_trigger"), trigger}}}};
}

struct TriggerModifier
{
    Qt::KeyboardModifier modifier;
    const char* name;
};
// The table's order fixes the order of the prefixes: Ctrl+Shift+D gives "CTRL+SHIFT+" followed by
// the keysym name. Modifiers missing from the table, such as the keypad one, add nothing.
constexpr TriggerModifier triggerModifiers[] = {{Qt::ControlModifier, "CTRL"},
                                                {Qt::AltModifier, "ALT"},
                                                {Qt::ShiftModifier, "SHIFT"},
                                                {Qt::MetaModifier, "LOGO"}};

} // namespace

const QString PortalGlobalShortcuts::shortcutId = QStringLiteral("dictate");
const QString PortalGlobalShortcuts::sessionToken = QStringLiteral("wendlo");

// Returns false on a disconnected bus, on an error reply, or on a reply without arguments;
// otherwise it requires version 1 or later.
bool PortalGlobalShortcuts::isOffered(const QDBusConnection& bus, int timeoutMs)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << shortcutsInterface << QStringLiteral("version");
    // Blocks without an event loop, once at start, before any window exists.
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        DebugLog::write(QStringLiteral("shortcut portal: not offered (") + reply.errorName() +
                        QStringLiteral(")"));
        return false;
    }
    // The Get reply wraps the property in a variant. A value that is not a number converts to 0,
    // so it counts as not offered.
    const uint version = reply.arguments().first().value<QDBusVariant>().variant().toUInt();
    DebugLog::write(QStringLiteral("shortcut portal: version ") + QString::number(version));
    return version >= 1;
}

// For Meta+Alt+Space this gives "ALT+LOGO+" followed by the keysym name for Space. A key that
// KeySyms cannot name gives nothing at all, whatever its modifiers.
std::optional<QString> PortalGlobalShortcuts::trigger(QKeyCombination key)
{
    const std::optional<QString> keysym = KeySyms::name(key);
    if (!keysym)
        return std::nullopt;
    QStringList parts;
    for (const TriggerModifier& modifier : triggerModifiers) {
        if (key.keyboardModifiers() & modifier.modifier)
            parts << QString::fromLatin1(modifier.name);
    }
    parts << *keysym;
    return parts.join(QLatin1Char('+'));
}

// Each ", "-separated trigger is split on '+': the last piece is the key name and the others must
// all be known modifier words, or that trigger is skipped. For example, "Meta+D" tested against
// Meta+D gives the modifier Meta; the name "D" then matches the keysym name ignoring case, or
// failing that through QKeySequence's parse to Qt::Key_D.
bool PortalGlobalShortcuts::describesKey(const QString& description, QKeyCombination key)
{
    const std::optional<QString> keysym = KeySyms::name(key);
    for (const QString& trigger : description.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        QStringList parts = trigger.trimmed().split(QLatin1Char('+'));
        const QString name = parts.takeLast();
        Qt::KeyboardModifiers modifiers;
        bool known = true;
        for (const QString& part : parts) {
            const QString word = part.trimmed().toUpper();
            if (word == QLatin1String("CTRL") || word == QLatin1String("CONTROL"))
                modifiers |= Qt::ControlModifier;
            else if (word == QLatin1String("ALT"))
                modifiers |= Qt::AltModifier;
            else if (word == QLatin1String("SHIFT"))
                modifiers |= Qt::ShiftModifier;
            else if (word == QLatin1String("LOGO") || word == QLatin1String("META") ||
                     word == QLatin1String("SUPER"))
                modifiers |= Qt::MetaModifier;
            else
                known = false;
        }
        // The keypad modifier is removed from the key's side because the portal syntax has no word
        // for it; otherwise a keypad key could never match.
        if (!known || modifiers != (key.keyboardModifiers() & ~Qt::KeypadModifier))
            continue;
        // A keysym name ("d", "space") or the toolkit's ("D", "Space", "PgUp").
        if (keysym && name.compare(*keysym, Qt::CaseInsensitive) == 0)
            return true;
        // Only the bare name is parsed, and exactly one key is required, so a name that parses to
        // several keys is not a match.
        const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
        if (sequence.count() == 1 && sequence[0].key() == key.key())
            return true;
    }
    return false;
}

// The three signal connections take every session's signals on the portal path; isOurs and the
// session check in handleShortcutsChanged sort out this object's own. The watcher lets a portal
// that stops fail the session instead of leaving it silent.
PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, Compositor compositor,
                                             QString command, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_compositor(compositor),
      m_command(std::move(command)),
      m_requests(new PortalRequests(m_bus, QStringLiteral("wendlo"), this)),
      m_desktopKeys(new KGlobalAccelKeys(m_bus, this))
{
    registerTypes();
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(handleActivated(QDBusMessage)));
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Deactivated"),
                  this, SLOT(handleDeactivated(QDBusMessage)));
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("ShortcutsChanged"),
                  this, SLOT(handleShortcutsChanged(QDBusMessage)));
    auto* watcher = new QDBusServiceWatcher(portalService, m_bus,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &PortalGlobalShortcuts::handlePortalGone);
}

// Closing on destruction tells the portal the session is over instead of leaving it open.
PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    closeSession();
}

// Returns text only for problems found at once; a refusal from the portal arrives later through
// fail and the failure handler, and nullopt means the request went out.
std::optional<QString> PortalGlobalShortcuts::registerHotKey(QKeyCombination key, Handler handler)
{
    const std::optional<QString> wanted = trigger(key);
    if (!wanted)
        return QStringLiteral("the desktop's shortcut portal has no name for this key");
    if (!m_bus.isConnected())
        return QStringLiteral("there is no connection to the session bus");
    // Portals bind a session's shortcuts once: a new key needs a session of its own.
    if (m_pressed) {
        m_pressed = false;
        if (m_handler)
            m_handler(HotKeyTransition::Released);
    }
    closeSession();
    // Answers still due to the previous registration are dropped so they cannot act on the new
    // key's state.
    m_requests->cancelAll();
    m_desktopKeys->cancel();
    m_checking = false;
    // Only a second registration in one run, with a different key, asks to replace: the first call
    // (m_hasKey false) keeps the key the desktop stored, and re-registering the same key does not
    // replace it either.
    m_replaceKey = m_hasKey && m_key != key;
    m_hasKey = true;
    m_key = key;
    m_trigger = *wanted;
    m_boundTrigger.clear();
    m_handler = std::move(handler);

    // The token names the Request object that will carry CreateSession's answer.
    const QString token = m_requests->nextToken();
    QDBusMessage create = QDBusMessage::createMethodCall(
        portalService, portalPath, shortcutsInterface, QStringLiteral("CreateSession"));
    // KDE's portal binds only the shortcuts named here (BindShortcuts just opens its settings);
    // the published interface binds them through BindShortcuts.
    create << QVariantMap{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("session_handle_token"), sessionToken},
        {QStringLiteral("shortcuts"), QVariant::fromValue(wendloShortcuts(m_trigger))}};
    sendRequest(create, token, Step::CreateSession);
    DebugLog::write(QStringLiteral("shortcut portal: asking for ") + m_trigger);
    return std::nullopt;
}

std::optional<CompositorBinding> PortalGlobalShortcuts::compositorBinding(QKeyCombination key) const
{
    return CompositorBindings::binding(m_compositor, key, m_command);
}

void PortalGlobalShortcuts::sendRequest(const QDBusMessage& call, const QString& token, Step step)
{
    // The callback captures this; m_requests is a child of this object, so it cannot call back
    // after this object is destroyed.
    m_requests->send(call, token, [this, step](const PortalRequests::Answer& answer) {
        handleAnswer(step, answer);
    });
}

// Transport errors are checked first, then a missing answer or a non-zero response; only a success
// reaches the step handling.
void PortalGlobalShortcuts::handleAnswer(Step step, const PortalRequests::Answer& answer)
{
    if (!answer.callError.isEmpty()) {
        fail(QStringLiteral("the desktop's shortcut portal failed (%1)").arg(answer.callError));
        return;
    }
    if (!answer.answered || answer.response != 0) {
        fail(!answer.answered
                 ? QStringLiteral("the desktop's shortcut portal answered with nothing")
                 : responseReason(answer.response));
        return;
    }
    const QVariantMap& results = answer.results;
    switch (step) {
    case Step::CreateSession: {
        // An answer without a usable session handle ends the registration, because every later
        // call and signal filter needs the handle.
        const QString session = pathText(results.value(QStringLiteral("session_handle")));
        if (session.isEmpty()) {
            fail(QStringLiteral("the desktop's shortcut portal opened no session"));
            return;
        }
        m_session = session;
        // The desktop may end the session itself (the user withdrew the shortcut).
        m_bus.connect(portalService, session, sessionInterface, QStringLiteral("Closed"), this,
                      SLOT(handleSessionClosed(QDBusMessage)));
        // KDE answers with the shortcuts it bound at once; the published interface with none.
        if (const std::optional<QVariantMap> ours =
                ownShortcut(results.value(QStringLiteral("shortcuts"))))
            handleBound(ours);
        else
            bindShortcut(session);
        return;
    }
    case Step::BindShortcuts: {
        // A BindShortcuts answer without a "shortcuts" key still goes on to the daemon check; a
        // list that lacks our id is a refusal.
        const auto bound = results.constFind(QStringLiteral("shortcuts"));
        if (bound == results.constEnd()) {
            handleBound(std::nullopt);
            return;
        }
        if (const std::optional<QVariantMap> ours = ownShortcut(*bound)) {
            handleBound(ours);
            return;
        }
        fail(QStringLiteral("the desktop bound no shortcut for Wendlo"));
        return;
    }
    }
}

std::optional<QVariantMap> PortalGlobalShortcuts::ownShortcut(const QVariant& list)
{
    for (const PortalShortcut& shortcut : shortcutList(list)) {
        if (shortcut.id == shortcutId)
            return shortcut.properties;
    }
    return std::nullopt;
}

// `described` tells a description that is present but empty (no key) apart from one that is absent
// (the portal said nothing).
void PortalGlobalShortcuts::handleBound(const std::optional<QVariantMap>& ours)
{
    const bool described = ours && ours->contains(QStringLiteral("trigger_description"));
    const QString description =
        ours ? ours->value(QStringLiteral("trigger_description")).toString() : QString();
    // KDE's portal describes the key it asked kglobalaccel for, even when another action
    // holds that key and Wendlo's entry got none; only kglobalaccel says what the entry holds.
    m_checking = true;
    m_desktopKeys->check(
        sessionToken, shortcutId, m_key, m_replaceKey,
        [this, described, description](const KGlobalAccelKeys::Outcome& outcome) {
            m_checking = false;
            using Kind = KGlobalAccelKeys::Outcome::Kind;
            switch (outcome.kind) {
            // Held reports the trigger that was asked for. setBoundTrigger then finds that it
            // names m_key and stores an empty bound trigger.
            case Kind::Held:
                reportBound(m_trigger);
                return;
            case Kind::None:
                fail(outcome.holder.isEmpty()
                         ? QStringLiteral("the desktop gave Wendlo's shortcut no key, though "
                                          "it describes it as %1 (free the key in the "
                                          "desktop's shortcut settings, or choose another key)")
                               .arg(description.isEmpty() ? m_trigger : description)
                         : QStringLiteral("it is already %1 shortcut (free it in the desktop's "
                                          "shortcut settings, or choose another key)")
                               .arg(outcome.holder));
                return;
            // Other and Unknown fall back on the portal's own description: present but empty means
            // no key, and absent counts as the key asked for.
            case Kind::Other:
            case Kind::Unknown:
                break;
            }
            if (described && description.isEmpty()) {
                fail(QStringLiteral("the desktop gave Wendlo's shortcut no key (free the key in "
                                    "the desktop's shortcut settings, or choose another key)"));
                return;
            }
            reportBound(description);
        });
}

void PortalGlobalShortcuts::reportBound(const QString& described)
{
    DebugLog::write(QStringLiteral("shortcut portal: bound ") + m_trigger +
                    (described.isEmpty() ? QString() : QStringLiteral(" trigger=") + described));
    setBoundTrigger(described);
}

// The arguments are the session object path, the shortcut list, an empty parent-window string, and
// options naming the Request token.
void PortalGlobalShortcuts::bindShortcut(const QString& sessionHandle)
{
    const QString token = m_requests->nextToken();
    QDBusMessage bind = QDBusMessage::createMethodCall(
        portalService, portalPath, shortcutsInterface, QStringLiteral("BindShortcuts"));
    bind << QVariant::fromValue(QDBusObjectPath(sessionHandle))
         << QVariant::fromValue(wendloShortcuts(m_trigger)) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    sendRequest(bind, token, Step::BindShortcuts);
}

// Activated and Deactivated carry the session path first and the shortcut id second; with no
// session open, nothing is ours.
bool PortalGlobalShortcuts::isOurs(const QDBusMessage& message) const
{
    const QList<QVariant> arguments = message.arguments();
    return !m_session.isEmpty() && arguments.size() >= 2 &&
           pathText(arguments.at(0)) == m_session && arguments.at(1).toString() == shortcutId;
}

// A second Activated while the key is held is ignored, so the handler sees at most one Pressed per
// Released.
void PortalGlobalShortcuts::handleActivated(const QDBusMessage& message)
{
    // The portal reports a held key once; a repeat would be a second press.
    if (!isOurs(message) || m_pressed)
        return;
    m_pressed = true;
    if (m_handler)
        m_handler(HotKeyTransition::Pressed);
}

void PortalGlobalShortcuts::handleDeactivated(const QDBusMessage& message)
{
    // A Deactivated without a recorded press is dropped, so the handler never gets a release it
    // did not see pressed.
    if (!isOurs(message) || !m_pressed)
        return;
    m_pressed = false;
    if (m_handler)
        m_handler(HotKeyTransition::Released);
}

void PortalGlobalShortcuts::handleShortcutsChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // While kglobalaccel is asked, its answer decides; the portal echoes its changes.
    if (m_session.isEmpty() || m_checking || arguments.size() < 2 ||
        pathText(arguments.at(0)) != m_session)
        return;
    const std::optional<QVariantMap> ours = ownShortcut(arguments.at(1));
    if (!ours)
        return;
    // A missing description reads as empty and is accepted below as the asked key; only a present
    // but empty one means the key was taken away.
    const QString described = ours->value(QStringLiteral("trigger_description")).toString();
    DebugLog::write(QStringLiteral("shortcut portal: shortcuts changed trigger=") + described);
    if (ours->contains(QStringLiteral("trigger_description")) && described.isEmpty()) {
        fail(QStringLiteral("the desktop's shortcut settings took its key away (give it one "
                            "there, or choose another key)"));
        return;
    }
    setBoundTrigger(described);
}

// The handler is called only on a change. Asked for Meta+D, a description of "Meta+D" gives an
// empty value, equal to the cleared m_boundTrigger, so nothing is called; "CTRL+ALT+k" is stored
// and passed on.
void PortalGlobalShortcuts::setBoundTrigger(const QString& described)
{
    // A portal that says nothing, or names the key asked for in any wording, fires the key.
    const QString own =
        described.isEmpty() || describesKey(described, m_key) ? QString() : described;
    if (own == m_boundTrigger)
        return;
    m_boundTrigger = own;
    if (m_onTrigger)
        m_onTrigger(m_key, m_boundTrigger);
}

void PortalGlobalShortcuts::handleSessionClosed(const QDBusMessage& message)
{
    // Closed comes from the session object itself, so its path identifies the session. It is
    // disconnected while m_session still holds that path, then cleared so that fail's closeSession
    // sends no Close to an ended session.
    if (message.path() != m_session)
        return;
    m_bus.disconnect(portalService, m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(handleSessionClosed(QDBusMessage)));
    m_session.clear();
    fail(QStringLiteral("the desktop ended Wendlo's shortcut session"));
}

void PortalGlobalShortcuts::handlePortalGone()
{
    // With no session and no request pending, a portal that stops affects nothing here. Clearing
    // m_session first keeps closeSession from calling the portal that is gone.
    if (m_session.isEmpty() && m_requests->isEmpty())
        return;
    m_session.clear();
    m_requests->cancelAll();
    fail(QStringLiteral("the desktop's shortcut portal stopped"));
}

// The daemon check is cancelled first so that its late answer cannot report a bound key after the
// failure.
void PortalGlobalShortcuts::fail(const QString& reason)
{
    m_desktopKeys->cancel();
    m_checking = false;
    DebugLog::write(QStringLiteral("shortcut portal: ") + m_trigger + QStringLiteral(" refused: ") +
                    reason);
    closeSession();
    m_boundTrigger.clear();
    // A release that can no longer come must not leave a recording running.
    if (m_pressed) {
        m_pressed = false;
        if (m_handler)
            m_handler(HotKeyTransition::Released);
    }
    if (m_onFailure)
        m_onFailure(m_key, reason);
}

// Does nothing without a session, so a repeated call, such as one from fail followed by the
// destructor, sends Close at most once per session.
void PortalGlobalShortcuts::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(portalService, m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(handleSessionClosed(QDBusMessage)));
    Portal::closeSession(m_bus, m_session);
    m_session.clear();
}
