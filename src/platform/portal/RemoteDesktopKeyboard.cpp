/*
 * Types into the desktop through the RemoteDesktop portal. start runs three portal requests in a
 * chain, CreateSession, then SelectDevices for a keyboard (restoring a stored grant when there is
 * one), then Start, each answer arriving in handleAnswer with the step that sent it; only a Start
 * that grants a keyboard makes the state Ready. Pastes, hot keys and text become Typing jobs in
 * m_typing, whose keysyms go out one NotifyKeyboardKeysym at a time, the next only after the
 * previous call is answered, while m_down tracks what is pressed. end cancels requests, ignores
 * key answers still due, releases held keys, closes the session and answers every waiting job with
 * the reason.
 */
#include "platform/portal/RemoteDesktopKeyboard.h"

#include "common/DebugLog.h"
#include "platform/KeySyms.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {

using Portal::pathText;
using Portal::sessionInterface;
using Portal::vardict;
const QString& portalService = Portal::service;
const QString& portalPath = Portal::path;
const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

// Bit for the keyboard in the portal's device-type mask; offered and granted masks are tested
// against it with &, and SelectDevices asks for it alone.
constexpr uint keyboardDevice = 1;
// Kept until the user revokes it, across runs.
constexpr uint persistUntilRevoked = 2;
// A desktop answers a key at once; one that has not answered by then is taken as gone, and the
// keys already pressed are released.
constexpr int keyTimeoutMs = 3000;

// GetAll values may arrive wrapped in a QDBusVariant; one level is unwrapped so toUInt sees the
// number, and any other value passes through unchanged.
QVariant unwrapped(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

// One send's strokes, sent one by one; the first failure is the answer.
struct RemoteDesktopKeyboard::Typing
{
    // Strokes of this send; next indexes the first one not yet sent, and failure keeps only the
    // first error.
    Strokes strokes;
    std::size_t next = 0;
    std::optional<QString> failure;
    std::function<void(std::optional<QString>)> done;

    // done runs at most once: it is moved out and cleared before the call, so a second answer,
    // such as end reaching a job that already finished, does nothing.
    void answer(std::optional<QString> result)
    {
        if (!done)
            return;
        auto finished = std::move(done);
        done = nullptr;
        finished(std::move(result));
    }
};

// Offered only for version 1 or later with the keyboard bit set: AvailableDeviceTypes 3 gives 3 &
// 1 = 1 and passes, while 2 fails.
bool RemoteDesktopKeyboard::isOffered(const QDBusConnection& bus, int timeoutMs)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage getAll = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    getAll << remoteDesktopInterface;
    // Blocks without an event loop, once at start, before any window exists.
    const QDBusMessage reply = bus.call(getAll, QDBus::Block, timeoutMs);
    // An error reply, a timeout or a reply without arguments all count as not offered, and the
    // error name goes to the log.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        DebugLog::write(QStringLiteral("remote-desktop portal: not offered (") + reply.errorName() +
                        QStringLiteral(")"));
        return false;
    }
    const QVariantMap properties = vardict(reply.arguments().first());
    const uint version = unwrapped(properties.value(QStringLiteral("version"))).toUInt();
    const uint types = unwrapped(properties.value(QStringLiteral("AvailableDeviceTypes"))).toUInt();
    DebugLog::write(QStringLiteral("remote-desktop portal: version %1 device types %2")
                        .arg(version)
                        .arg(types));
    return version >= 1 && (types & keyboardDevice) != 0;
}

RemoteDesktopKeyboard::RemoteDesktopKeyboard(QDBusConnection bus, KeyboardTokenStore tokens,
                                             QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_tokens(std::move(tokens)),
      m_requests(new PortalRequests(m_bus, QStringLiteral("wendlo_rd"), this))
{
    // Only the portal leaving the bus is watched; handlePortalGone ignores it unless a session is
    // starting or ready.
    auto* watcher = new QDBusServiceWatcher(portalService, m_bus,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &RemoteDesktopKeyboard::handlePortalGone);
}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard()
{
    // Requests are cancelled first so none answers into this object; held keys go up while
    // m_session still names the session, and only then is it closed.
    m_requests->cancelAll();
    releaseHeldKeys();
    if (!m_session.isEmpty())
        Portal::closeSession(m_bus, m_session);
}

QString RemoteDesktopKeyboard::unavailableReason() const
{
    switch (m_state) {
    case State::Ready:
        return {};
    case State::NotStarted:
    case State::Starting:
        return QStringLiteral("the desktop has not yet allowed Wendlo to type (answer its "
                              "remote-control question)");
    case State::Refused:
    case State::Ended:
        return m_reason;
    }
    // Reached only for a value outside the enumerators.
    return m_reason;
}

void RemoteDesktopKeyboard::start()
{
    // start works once: from NotStarted only, so after end, even a refusal, later calls do
    // nothing.
    if (m_state != State::NotStarted)
        return;
    if (!m_bus.isConnected()) {
        end(State::Ended, QStringLiteral("there is no connection to the session bus"));
        return;
    }
    setState(State::Starting);
    const QString token = m_requests->nextToken();
    QDBusMessage create = QDBusMessage::createMethodCall(
        portalService, portalPath, remoteDesktopInterface, QStringLiteral("CreateSession"));
    // The request's own token goes to sendRequest so its answer comes back with this step; the
    // second token names the session itself.
    create << QVariantMap{{QStringLiteral("handle_token"), token},
                          {QStringLiteral("session_handle_token"), m_requests->nextToken()}};
    sendRequest(create, token, Step::CreateSession);
}

void RemoteDesktopKeyboard::sendRequest(const QDBusMessage& call, const QString& token, Step step)
{
    // Every request's answer is routed through handleAnswer tagged with the step that sent it,
    // which is how the chain knows what comes next.
    m_requests->send(call, token, [this, step](const PortalRequests::Answer& answer) {
        handleAnswer(step, answer);
    });
}

void RemoteDesktopKeyboard::handleAnswer(Step step, const PortalRequests::Answer& answer)
{
    // Checked in order: a failed call, then a request that never answered, then the response code;
    // each ends the chain.
    if (!answer.callError.isEmpty()) {
        end(State::Ended, QStringLiteral("the desktop's remote-control portal failed (%1)")
                              .arg(answer.callError));
        return;
    }
    const uint response = answer.response;
    const QVariantMap& results = answer.results;
    if (!answer.answered) {
        end(State::Ended, QStringLiteral("the desktop's remote-control portal answered nothing"));
        return;
    }
    // Codes 1 and 2 count as refusals, blamed on the user only at Start, where the question is
    // asked; any other nonzero code ends the chain with the code in the reason.
    if (response == 1 || response == 2) {
        end(State::Refused,
            step == Step::Start
                ? QStringLiteral("you did not allow Wendlo to control the keyboard (restart "
                                 "Wendlo to be asked again)")
                : QStringLiteral("the desktop refused Wendlo's keyboard access"));
        return;
    }
    if (response != 0) {
        end(State::Ended,
            QStringLiteral("the desktop's remote-control portal answered %1").arg(response));
        return;
    }
    switch (step) {
    case Step::CreateSession:
        m_session = pathText(results.value(QStringLiteral("session_handle")));
        if (m_session.isEmpty()) {
            end(State::Ended, QStringLiteral("the desktop's remote-control portal opened no "
                                             "session"));
            return;
        }
        // Subscribing to Closed before the next step means a session the desktop closes while the
        // user is still being asked ends this object too.
        m_bus.connect(portalService, m_session, sessionInterface, QStringLiteral("Closed"), this,
                      SLOT(handleSessionClosed(QDBusMessage)));
        selectDevices();
        return;
    case Step::SelectDevices:
        startSession();
        return;
    case Step::Start: {
        const uint devices = results.value(QStringLiteral("devices")).toUInt();
        const QString restoreToken = results.value(QStringLiteral("restore_token")).toString();
        // The old token is spent either way; without a new one the next run asks again.
        if (m_tokens.save)
            m_tokens.save(restoreToken);
        // A grant without the keyboard bit is a refusal, after the token has already been stored.
        if (!(devices & keyboardDevice)) {
            end(State::Refused, QStringLiteral("the desktop gave Wendlo no keyboard to type with"));
            return;
        }
        DebugLog::write(
            QStringLiteral("remote-desktop keyboard: granted") +
            (restoreToken.isEmpty() ? QStringLiteral(" (no restore token)") : QString()));
        setState(State::Ready);
        return;
    }
    }
}

void RemoteDesktopKeyboard::selectDevices()
{
    const QString token = m_requests->nextToken();
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("types"), keyboardDevice},
                        {QStringLiteral("persist_mode"), persistUntilRevoked}};
    // With no loader or an empty stored token no restore_token is sent, so the desktop asks the
    // user.
    const QString restoreToken = m_tokens.load ? m_tokens.load() : QString();
    if (!restoreToken.isEmpty())
        options.insert(QStringLiteral("restore_token"), restoreToken);
    DebugLog::write(restoreToken.isEmpty()
                        ? QStringLiteral("remote-desktop keyboard: asking the user")
                        : QStringLiteral("remote-desktop keyboard: restoring the grant"));
    QDBusMessage select = QDBusMessage::createMethodCall(
        portalService, portalPath, remoteDesktopInterface, QStringLiteral("SelectDevices"));
    select << QVariant::fromValue(QDBusObjectPath(m_session)) << options;
    sendRequest(select, token, Step::SelectDevices);
}

void RemoteDesktopKeyboard::startSession()
{
    const QString token = m_requests->nextToken();
    QDBusMessage startCall = QDBusMessage::createMethodCall(
        portalService, portalPath, remoteDesktopInterface, QStringLiteral("Start"));
    // The empty string is the parent window identifier, so the dialog has no parent window.
    startCall << QVariant::fromValue(QDBusObjectPath(m_session)) << QString()
              << QVariantMap{{QStringLiteral("handle_token"), token}};
    sendRequest(startCall, token, Step::Start);
}

void RemoteDesktopKeyboard::handleSessionClosed(const QDBusMessage& message)
{
    // Closed signals for any other session path are ignored.
    if (message.path() != m_session)
        return;
    // Clearing m_session first means end neither sends key releases nor closes a session the
    // desktop already closed; the held keys are only forgotten.
    m_session.clear();
    end(State::Ended, QStringLiteral("the desktop ended Wendlo's keyboard access (restart "
                                     "Wendlo to get it back)"));
}

void RemoteDesktopKeyboard::handlePortalGone()
{
    // A portal leaving before start, or after an end, changes nothing.
    if (m_state != State::Starting && m_state != State::Ready)
        return;
    m_session.clear();
    end(State::Ended, QStringLiteral("the desktop's remote-control portal stopped"));
}

void RemoteDesktopKeyboard::end(State state, const QString& reason)
{
    // Said once: later keystrokes fail with the same reason, quietly.
    DebugLog::write(QStringLiteral("remote-desktop keyboard: ") + reason);
    m_requests->cancelAll();
    // Answers still due belong to the session being ended.
    ++m_keyGeneration;
    m_keyInFlight = false;
    releaseHeldKeys();
    if (!m_session.isEmpty()) {
        m_bus.disconnect(portalService, m_session, sessionInterface, QStringLiteral("Closed"), this,
                         SLOT(handleSessionClosed(QDBusMessage)));
        Portal::closeSession(m_bus, m_session);
        m_session.clear();
    }
    m_reason = reason;
    // stateChanged is emitted before the waiting jobs are answered.
    setState(state);
    // Keys still to go can no longer be sent.
    std::deque<std::shared_ptr<Typing>> typing = std::move(m_typing);
    m_typing.clear();
    for (const std::shared_ptr<Typing>& job : typing)
        job->answer(reason);
}

void RemoteDesktopKeyboard::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

RemoteDesktopKeyboard::Strokes RemoteDesktopKeyboard::chordStrokes(PasteChord chord)
{
    const std::uint32_t modifier =
        chord == PasteChord::ShiftInsert ? KeySyms::shiftL : KeySyms::controlL;
    const std::uint32_t key = chord == PasteChord::ShiftInsert ? KeySyms::insert : 'v';
    // Modifier down, key down, key up, modifier up: Shift with Insert, otherwise Control with v.
    return {{modifier, true}, {key, true}, {key, false}, {modifier, false}};
}

std::optional<RemoteDesktopKeyboard::Strokes>
RemoteDesktopKeyboard::hotKeyStrokes(QKeyCombination key, bool down)
{
    // A key with no keysym gives nothing, and postHotKey then returns false.
    const std::optional<std::uint32_t> keysym = KeySyms::keysym(key);
    if (!keysym)
        return std::nullopt;
    Strokes modifiers;
    const Qt::KeyboardModifiers held = key.keyboardModifiers();
    for (const auto& [modifier, sym] :
         {std::pair{Qt::ControlModifier, KeySyms::controlL},
          std::pair{Qt::ShiftModifier, KeySyms::shiftL}, std::pair{Qt::AltModifier, KeySyms::altL},
          std::pair{Qt::MetaModifier, KeySyms::superL}}) {
        if (held & modifier)
            modifiers.emplace_back(sym, down);
    }
    Strokes strokes;
    // Pressing sends the modifiers in Control, Shift, Alt, Meta order and then the key; releasing
    // sends the key and then the modifiers reversed. Example: Control+Shift+K down gives Control,
    // Shift, K pressed, and up gives K, Shift, Control released.
    if (down) {
        strokes = modifiers;
        strokes.emplace_back(*keysym, true);
    } else {
        strokes.emplace_back(*keysym, false);
        strokes.insert(strokes.end(), modifiers.rbegin(), modifiers.rend());
    }
    return strokes;
}

RemoteDesktopKeyboard::Strokes RemoteDesktopKeyboard::textStrokes(const QString& text)
{
    Strokes strokes;
    // Each keysym is pressed and released before the next; empty text gives no strokes, and send
    // then answers at once with success.
    for (const std::uint32_t keysym : KeySyms::ofText(text)) {
        strokes.emplace_back(keysym, true);
        strokes.emplace_back(keysym, false);
    }
    return strokes;
}

bool RemoteDesktopKeyboard::postPaste(PasteChord chord)
{
    if (m_state != State::Ready) {
        DebugLog::write(QStringLiteral("remote-desktop keyboard: no paste: ") +
                        unavailableReason());
        return false;
    }
    // A chord that fails on its way is logged; the paste then sees no read and leaves the text
    // on the clipboard for the user.
    send(chordStrokes(chord), [](std::optional<QString> failure) {
        if (failure)
            DebugLog::write(QStringLiteral("remote-desktop keyboard: paste chord failed: ") +
                            *failure);
    });
    // True means the chord was queued, not that the desktop took it.
    return true;
}

bool RemoteDesktopKeyboard::postHotKey(QKeyCombination key, bool down)
{
    const std::optional<Strokes> strokes = hotKeyStrokes(key, down);
    if (!strokes || m_state != State::Ready)
        return false;
    send(*strokes, [](std::optional<QString> failure) {
        if (failure)
            DebugLog::write(QStringLiteral("remote-desktop keyboard: hot key failed: ") + *failure);
    });
    return true;
}

void RemoteDesktopKeyboard::typeText(const QString& text, TypeDone done)
{
    if (m_state != State::Ready) {
        done(unavailableReason());
        return;
    }
    // When not Ready, done has already run with the reason before typeText returns.
    send(textStrokes(text), std::move(done));
}

void RemoteDesktopKeyboard::send(const Strokes& strokes,
                                 std::function<void(std::optional<QString>)> done)
{
    auto job = std::make_shared<Typing>();
    job->strokes = strokes;
    job->done = std::move(done);
    // An empty send is answered with success before send returns, without entering the queue.
    if (strokes.empty()) {
        job->answer(std::nullopt);
        return;
    }
    m_typing.push_back(job);
    sendNext();
}

void RemoteDesktopKeyboard::sendNext()
{
    // xdg-desktop-portal passes calls on to the desktop without keeping their order, even from
    // one connection (a paste's v pressed after its Control was released fills the field with
    // v's): a key goes out only once the one before it was answered.
    while (!m_keyInFlight && !m_typing.empty()) {
        const std::shared_ptr<Typing> job = m_typing.front();
        // A job whose strokes are all sent leaves the queue and is answered with its first failure
        // or nothing, and the loop moves on to the next job.
        if (job->next == job->strokes.size()) {
            m_typing.pop_front();
            job->answer(job->failure);
            continue;
        }
        // m_down changes when a stroke is sent, not when it is answered, so a release after a
        // failure also covers a press still on its way.
        const auto [keysym, pressed] = job->strokes[job->next++];
        if (pressed)
            m_down.insert(keysym);
        else
            m_down.erase(keysym);
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktopInterface,
                                           QStringLiteral("NotifyKeyboardKeysym"));
        call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << int(keysym)
             << uint(pressed ? 1 : 0);
        // A key belongs to a session of the portal that runs; it never starts one.
        call.setAutoStartService(false);
        m_keyInFlight = true;
        const quint64 generation = m_keyGeneration;
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, keyTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, watcher, keysym, generation] {
                    watcher->deleteLater();
                    // Only the answer that matches the current generation clears m_keyInFlight and
                    // lets the next stroke go.
                    if (generation == m_keyGeneration)
                        handleKeyAnswer(keysym, watcher->isError() ? watcher->error().message()
                                                                   : QString());
                });
    }
}

void RemoteDesktopKeyboard::handleKeyAnswer(std::uint32_t keysym, const QString& error)
{
    m_keyInFlight = false;
    // A failing key always belongs to the front job, the only one sending; later errors in the
    // same job only let it continue.
    if (!error.isEmpty() && !m_typing.empty()) {
        const std::shared_ptr<Typing>& job = m_typing.front();
        if (!job->failure) {
            job->failure = QStringLiteral("the desktop refused a key (keysym 0x%1: %2)")
                               .arg(keysym, 0, 16)
                               .arg(error);
            DebugLog::write(QStringLiteral("remote-desktop keyboard: ") + *job->failure);
            // The rest of this send is dropped, and whatever is down goes up: a key left
            // pressed would repeat into the field, or turn the user's typing into shortcuts.
            job->strokes.resize(job->next);
            for (const std::uint32_t held : m_down)
                job->strokes.emplace_back(held, false);
        }
    }
    sendNext();
}

void RemoteDesktopKeyboard::releaseHeldKeys()
{
    // Releases are fired without waiting or ordering; with no session the held keys are only
    // forgotten.
    if (!m_session.isEmpty()) {
        for (const std::uint32_t keysym : m_down) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktopInterface,
                                               QStringLiteral("NotifyKeyboardKeysym"));
            call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << int(keysym)
                 << uint(0);
            m_bus.asyncCall(call, keyTimeoutMs);
        }
    }
    m_down.clear();
}
