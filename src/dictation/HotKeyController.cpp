/*
 * Turns the user's hot key into onPress and onRelease calls and keeps the texts about it current.
 * The constructor gives the back end handlers for late refusals, recoveries and desktop-chosen
 * triggers, and registerKey adds a transition handler for each key it registers. start() must run
 * first: until then change() only stores the key and every back-end report is ignored. m_problem,
 * m_trigger and the run-time binding fields all describe the key in use, and each change to them
 * that the back end reports or addRuntimeBinding causes ends in statusChanged().
 */
#include "dictation/HotKeyController.h"

#include "common/DebugLog.h"

namespace {
constexpr std::uint32_t hotKeyId = 1;
}

HotKeyController::HotKeyController(std::unique_ptr<HotKeyBackend> backend, HotKey hotKey)
    : m_backend(std::move(backend)), m_hotKey(hotKey)
{
    // The back end is owned by this controller, so the handler cannot outlive `this`.
    m_backend->setFailureHandler(
        [this](QKeyCombination key, const QString& reason) { handleLateFailure(key, reason); });
    m_backend->setRecoveryHandler([this](QKeyCombination key) { handleRecovery(key); });
    m_backend->setTriggerHandler(
        [this](QKeyCombination key, const QString& trigger) { handleTrigger(key, trigger); });
}

QString HotKeyController::registrationFailure(const QString& keyText, const QString& reason)
{
    return QStringLiteral("%1 could not be registered: %2.").arg(keyText, reason);
}

QString HotKeyController::keyText() const
{
    // Prefers the desktop's own trigger, since that is what actually fires the key; an empty
    // trigger means none was reported.
    return m_trigger.isEmpty() ? m_hotKey.displayText() : m_trigger;
}

QString HotKeyController::bindingInstructions(const HotKey& key, const CompositorBinding& binding,
                                              bool asAlternative)
{
    const QString bind = asAlternative ? QStringLiteral("Or bind") : QStringLiteral("Bind");
    // Without config lines the user gets commands to run instead: start on press and stop on
    // release, or the toggle command for desktops whose shortcuts can only start a command.
    if (binding.lines.isEmpty()) {
        const QString where = binding.compositor.isEmpty()
                                  ? QStringLiteral("your desktop's keyboard shortcuts")
                                  : QStringLiteral("%1's key bindings").arg(binding.compositor);
        return QStringLiteral("%1 %2 in %3: run %4 when it is pressed and %5 when it is "
                              "released, or %6 where a shortcut can only start a command.")
            .arg(bind, key.displayText(), where, binding.startCommand, binding.stopCommand,
                 binding.toggleCommand);
    }
    const QString then =
        binding.reload.isEmpty() ? QString() : QStringLiteral(", then run %1").arg(binding.reload);
    return QStringLiteral("%1 %2 in %3: add these lines to %4%5:\n%6")
        .arg(bind, key.displayText(), binding.compositor, binding.configFile, then,
             binding.lines.join(QLatin1Char('\n')));
}

QString HotKeyController::advice(const HotKey& key) const
{
    QString text = QStringLiteral(" Choose another hot key in Settings\u2026 (tray menu, or "
                                  "wendlo --settings).");
    // Any back end that can describe a compositor binding for the key adds it as a second way out,
    // even one that does not need such a binding.
    if (const std::optional<CompositorBinding> binding =
            m_backend->compositorBinding(key.combination()))
        text += QLatin1Char(' ') + bindingInstructions(key, *binding, true);
    return text;
}

std::optional<QString> HotKeyController::binding() const
{
    // Only back ends that need a compositor binding give instructions; elsewhere registration
    // alone makes the key work.
    if (!m_backend->needsCompositorBinding())
        return std::nullopt;
    const std::optional<CompositorBinding> binding =
        m_backend->compositorBinding(m_hotKey.combination());
    if (!binding)
        return std::nullopt;
    return bindingInstructions(m_hotKey, *binding);
}

std::optional<HotKeyController::RuntimeBinding> HotKeyController::runtimeBinding() const
{
    if (!m_backend->needsCompositorBinding())
        return std::nullopt;
    std::optional<CompositorBinding> binding = m_backend->compositorBinding(m_hotKey.combination());
    // No offer without run-time commands: the user can then only edit the configuration file.
    if (!binding || binding->runtimeCommands.isEmpty())
        return std::nullopt;
    RuntimeBinding result{*binding};
    const QKeyCombination key = m_hotKey.combination();
    const QString lasts =
        QStringLiteral("They last until %1 reloads its configuration; to keep them, add the "
                       "lines to %2.")
            .arg(binding->compositor, binding->configFile);
    // In this order, an add in flight outranks an earlier failure, and a failure outranks an
    // earlier success; each counts only when stored for the key in use, so after change() an old
    // key's result falls back to the plain offer.
    if (m_runtimeAdding == key) {
        result.stage = RuntimeBinding::Stage::Adding;
        result.note = QStringLiteral("Adding the bindings to %1\u2026").arg(binding->compositor);
    } else if (m_runtimeFailure && m_runtimeFailure->first == key) {
        result.stage = RuntimeBinding::Stage::Failed;
        result.note = QStringLiteral("Could not add the bindings: %1. Add the lines to %2 "
                                     "instead.")
                          .arg(m_runtimeFailure->second, binding->configFile);
    } else if (m_runtimeAdded == key) {
        result.stage = RuntimeBinding::Stage::Added;
        result.note = QStringLiteral("Added to %1: hold %2 to dictate. ")
                          .arg(binding->compositor, m_hotKey.displayText()) +
                      lasts;
    } else {
        result.note = QStringLiteral("Wendlo can add them to %1 now, without editing a file. ")
                          .arg(binding->compositor) +
                      lasts;
    }
    return result;
}

void HotKeyController::addRuntimeBinding()
{
    const QKeyCombination key = m_hotKey.combination();
    // A second request while one is in flight for this key, or one for a key with no run-time
    // offer, does nothing.
    if (m_runtimeAdding == key || !runtimeBinding())
        return;
    const QString keyName = m_hotKey.portableText();
    const bool started = m_backend->applyCompositorBinding(
        key, [this, key, keyName](std::optional<QString> failure) {
            // The back end is owned by this controller, so this cannot outlive `this`.
            if (m_runtimeAdding == key)
                m_runtimeAdding.reset();
            if (failure) {
                m_runtimeFailure = std::make_pair(key, *failure);
            } else {
                m_runtimeFailure.reset();
                m_runtimeAdded = key;
                DebugLog::write(QStringLiteral("hot key bound in the compositor for this "
                                               "session: ") +
                                keyName);
            }
            statusChanged();
        });
    // When the back end does not start the add, nothing is recorded and no status is reported.
    if (!started)
        return;
    m_runtimeAdding = key;
    m_runtimeFailure.reset();
    statusChanged();
}

std::optional<QString> HotKeyController::registerKey(const HotKey& key)
{
    // The back end is owned by this controller, so the handler cannot outlive `this`.
    if (const std::optional<QString> reason =
            m_backend->registerHotKey(key.combination(), [this](HotKeyTransition transition) {
                handleTransition(transition);
            }))
        return registrationFailure(key.displayText(), *reason);
    return std::nullopt;
}

std::optional<QString> HotKeyController::start()
{
    // Set before registering, so even after a failed start later recoveries and triggers from the
    // back end count.
    m_started = true;
    m_problem = registerKey(m_hotKey);
    // Only start's message carries the advice; change() returns the bare registration failure.
    if (m_problem)
        *m_problem += advice(m_hotKey);
    return m_problem;
}

std::optional<QString> HotKeyController::change(const HotKey& key)
{
    // Before start() nothing is registered: the key is only remembered, and start() registers it.
    if (!m_started) {
        m_hotKey = key;
        return std::nullopt;
    }
    // The same key is registered again only while it has a problem, so change() doubles as a
    // retry.
    if (key == m_hotKey && !m_problem)
        return std::nullopt;
    // On failure the key in use and its problem stay as they were.
    if (std::optional<QString> failure = registerKey(key))
        return failure;
    m_hotKey = key;
    m_problem.reset();
    m_trigger.clear(); // the desktop says anew what fires this key
    return std::nullopt;
}

void HotKeyController::handleLateFailure(QKeyCombination key, const QString& reason)
{
    // A refusal of a key that was replaced since is no longer news.
    if (!m_started || key != m_hotKey.combination())
        return;
    // Named as the user knew it to work; whatever fires it next is the desktop's to say.
    m_problem = registrationFailure(keyText(), reason) + advice(m_hotKey);
    // Cleared only after the message was built, since keyText() reads it to name the trigger the
    // user knew.
    m_trigger.clear();
    statusChanged();
}

void HotKeyController::handleRecovery(QKeyCombination key)
{
    if (!m_started || key != m_hotKey.combination() || !m_problem)
        return;
    m_problem.reset();
    statusChanged();
}

void HotKeyController::handleTrigger(QKeyCombination key, const QString& trigger)
{
    // A repeated report of the same trigger is dropped, so listeners hear only real changes.
    if (!m_started || key != m_hotKey.combination() || trigger == m_trigger)
        return;
    m_trigger = trigger;
    statusChanged();
}

void HotKeyController::statusChanged()
{
    if (onStatusChange)
        onStatusChange();
}

void HotKeyController::handleTransition(HotKeyTransition transition)
{
    // Any transition other than Pressed counts as a release.
    const std::function<void()>& handler =
        transition == HotKeyTransition::Pressed ? onPress : onRelease;
    if (handler)
        handler();
}
