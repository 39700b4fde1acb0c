/*
 * Drives the onboarding window through its steps and records completion through a version store
 * kept in the given settings. attachWindow() must run first so that the window's buttons and
 * practice text reach advance, goBack, complete and updatePractice. Every change of state ends in
 * refresh(), which re-reads both permissions before rendering, so the window never shows stale
 * grants. Completion stores the version, closes the window and then calls onCompleted.
 */
#include "app/OnboardingFlow.h"

#include "dictation/DictationCoordinator.h"
#include "onboarding/OnboardingPractice.h"
#include "onboarding/OnboardingVersionStore.h"
#include "onboarding/OnboardingWindowController.h"
#include "permissions/PermissionsWindowController.h"
#include "platform/DesktopPresence.h"

#include <QPointer>
#include <QSettings>

OnboardingFlow::OnboardingFlow(OnboardingWindowController& window,
                               PermissionsWindowController& permissionsWindow,
                               std::unique_ptr<QSettings> defaults,
                               const DictationCoordinator& coordinator,
                               PermissionStatus permissions, DesktopPresence& presence,
                               QObject* parent)
    : QObject(parent), m_window(window), m_permissionsWindow(permissionsWindow),
      m_store(std::make_unique<OnboardingVersionStore>(std::move(defaults),
                                                       OnboardingVersionStore::defaultKey())),
      m_coordinator(coordinator), m_permissions(permissions), m_presence(presence)
{
}

OnboardingFlow::~OnboardingFlow() = default;

void OnboardingFlow::attachWindow()
{
    // The window's callbacks hold a QPointer, so a button pressed after this flow is destroyed
    // does nothing instead of calling into freed memory.
    QPointer<OnboardingFlow> weak(this);
    const auto weakly = [weak](void (OnboardingFlow::*operation)()) {
        return [weak, operation] {
            if (weak)
                (weak.data()->*operation)();
        };
    };
    m_window.onAdvance = weakly(&OnboardingFlow::advance);
    m_window.onBack = weakly(&OnboardingFlow::goBack);
    m_window.onFinish = weakly(&OnboardingFlow::complete);
    m_window.onPracticeTextChange = [weak](const QString& text) {
        if (weak)
            weak->updatePractice(text);
    };
}

bool OnboardingFlow::isDue() const
{
    // Due until a version of at least 1 has been stored, which complete() does.
    return m_store->storedVersion() < 1;
}

void OnboardingFlow::reset()
{
    m_state = OnboardingState{OnboardingStep::Welcome, m_permissions.microphone(),
                              m_permissions.accessibility(), QString()};
}

void OnboardingFlow::present(bool resetProgress)
{
    // Without a reset the current step and practice text are kept, so reopening resumes where the
    // user left off.
    if (resetProgress) {
        reset();
    } else {
        m_state.microphoneState = m_permissions.microphone();
        m_state.accessibilityGranted = m_permissions.accessibility();
    }
    m_window.showWindow();
    m_presence.raiseWindows();
    // The permissions window is closed so only the onboarding window asks for the grants.
    m_permissionsWindow.close();
    refresh();
}

void OnboardingFlow::advance()
{
    // The step moves only when the current state allows it; at the last step next() is empty and
    // the step stays, but the window is still re-rendered.
    if (mayContinue(m_state)) {
        if (const auto next = m_state.step.next())
            m_state.step = *next;
    }
    refresh();
}

void OnboardingFlow::goBack()
{
    if (const auto previous = m_state.step.previous())
        m_state.step = *previous;
    refresh();
}

void OnboardingFlow::updatePractice(const QString& text)
{
    // Shows the corrected practice transcript when there is one, else the text unchanged.
    m_state.practiceText = OnboardingPractice::correctedTranscript(text).value_or(text);
    refresh();
}

void OnboardingFlow::complete()
{
    // Completion is stored before the window closes and the callback runs.
    m_store->markCompleted();
    m_window.close();
    if (onCompleted)
        onCompleted();
}

void OnboardingFlow::refresh()
{
    m_state.microphoneState = m_permissions.microphone();
    m_state.accessibilityGranted = m_permissions.accessibility();
    m_window.render(m_state);
}

void OnboardingFlow::showHotKey()
{
    m_window.setHotKey(m_coordinator.hotKeyText(), m_coordinator.hotKeyProblem(),
                       m_coordinator.hotKeyBinding());
    // Without a runtime binding the offer stays empty, which clears any offer the window showed
    // before.
    std::optional<OnboardingWindowController::BindingOffer> offer;
    if (const auto binding = m_coordinator.hotKeyRuntimeBinding()) {
        using Stage = HotKeyController::RuntimeBinding::Stage;
        // The button names the compositor; the binding's lines are joined one per line, and the
        // two flags say whether adding is under way or has failed.
        offer = OnboardingWindowController::BindingOffer{
            QStringLiteral("Add to %1 now").arg(binding->binding.compositor), binding->note,
            binding->binding.lines.join(QLatin1Char('\n')), binding->stage == Stage::Adding,
            binding->stage == Stage::Failed};
    }
    m_window.setBindingOffer(offer);
}

bool OnboardingFlow::isVisible() const
{
    return m_window.isVisible();
}
