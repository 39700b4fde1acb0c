/*
 * Checks how the app delegate picks and manages its windows, tray menu and dictation state, each
 * test on its own ShellFixture that stores a version, fakes the permissions and launches the
 * delegate. The fixture's settings (stored version, prefetcher, tray availability, held
 * transcriptions) are set before `launch` or `make`, because the launch reads them. Tests then
 * drive menu actions, reported states or launch callbacks and check window visibility, fake call
 * counts and log lines. Log checks take `logSize()` first and read only the lines after that
 * offset, so output from earlier tests does not count. Effects delivered later are awaited with
 * `waitUntil` or `spinFor`.
 */
#include "app/AppDelegate.h"

#include "fakes/FakePageCache.h"
#include "onboarding/OnboardingWindowController.h"
#include "overlay/RecordingOverlayWindowController.h"
#include "permissions/PermissionsWindowController.h"
#include "support/Wait.h"
#include "unit/app/ShellFixture.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using Mic = MicrophonePermissionState;

namespace {

// Starts from an empty environment rather than the system one, so a launch sees only the variables
// given here. Names are read as Latin-1 and values as UTF-8; a repeated name keeps its last value,
// since `insert` replaces.
QProcessEnvironment environmentWith(std::initializer_list<std::pair<const char*, const char*>> vars)
{
    QProcessEnvironment env;
    for (const auto& [name, value] : vars)
        env.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return env;
}

} // namespace

// One launch scenario: what version is stored, the permission states handed to `launch`, and which
// of the two windows should be visible afterwards.
struct LaunchCase
{
    // Used as the instance's test name suffix, so it must be a valid identifier and unique in the
    // table.
    const char* name;
    // `std::nullopt` stores nothing at all; a QVariant is stored as given, even one that is not a
    // number.
    std::optional<QVariant> storedVersion;
    Mic microphone;
    bool accessibility;
    bool onboardingShown;
    bool permissionsShown;
};

class LaunchChoiceTest : public ::testing::TestWithParam<LaunchCase>
{
};

// In the table, an absent, zero, negative or unreadable version always gives onboarding and never
// the permissions window, whatever the permissions. Versions 1 and 2 never give onboarding and
// show permissions only when the microphone is not Granted or accessibility is off. Every case
// registers the hot key once and has a tray icon.
TEST_P(LaunchChoiceTest, ShowsOnboardingOrPermissionsByStoredVersion)
{
    const LaunchCase& c = GetParam();
    ShellFixture shell;
    shell.storeVersion(c.storedVersion);
    AppDelegate& delegate = shell.launch({}, c.microphone, c.accessibility);

    EXPECT_EQ(shell.fakes.hotKey->registerCalls, 1);
    EXPECT_EQ(delegate.onboardingWindowController().isVisible(), c.onboardingShown);
    EXPECT_EQ(delegate.permissionsWindowController().isVisible(), c.permissionsShown);
    ASSERT_NE(delegate.trayMenu().statusItem(), nullptr);
    // Onboarding opens on its first step and carries the permission states passed to `launch`, so
    // its later steps can show them.
    if (c.onboardingShown) {
        EXPECT_EQ(delegate.onboarding().state().step, OnboardingStep::Welcome);
        EXPECT_EQ(delegate.onboarding().state().microphoneState, c.microphone);
        EXPECT_EQ(delegate.onboarding().state().accessibilityGranted, c.accessibility);
    }
}

// For example "negative" has the microphone denied and accessibility off, yet still expects
// onboarding and no permissions window: a version below 1 wins over missing permissions.
// "twoMicrophoneUndetermined" shows that Undetermined counts as missing.
INSTANTIATE_TEST_SUITE_P(
    StoredVersions, LaunchChoiceTest,
    ::testing::Values(
        LaunchCase{"absent", std::nullopt, Mic::Granted, true, true, false},
        LaunchCase{"zero", QVariant(0), Mic::Granted, true, true, false},
        LaunchCase{"negative", QVariant(-3), Mic::Denied, false, true, false},
        LaunchCase{"unreadable", QVariant("later"), Mic::Granted, true, true, false},
        LaunchCase{"oneAllGranted", QVariant(1), Mic::Granted, true, false, false},
        LaunchCase{"oneMicrophoneDenied", QVariant(1), Mic::Denied, true, false, true},
        LaunchCase{"twoAccessibilityMissing", QVariant(2), Mic::Granted, false, false, true},
        LaunchCase{"twoMicrophoneUndetermined", QVariant(2), Mic::Undetermined, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The step value is trimmed before matching ("  Practice\n" opens Practice), and a valid
// onboarding preview is chosen over an overlay preview set at the same time. A preview starts
// nothing: no hot key and no tray icon.
TEST(LaunchTest, OnboardingPreviewStepTakesOverAndWinsOverOverlay)
{
    ShellFixture shell;
    AppDelegate& delegate =
        shell.launch(environmentWith({{"QUOR_ONBOARDING_PREVIEW_STEP", "  Practice\n"},
                                      {"QUOR_OVERLAY_PREVIEW_MODE", "cycle"}}));

    EXPECT_TRUE(delegate.launch().isPreview());
    EXPECT_EQ(shell.fakes.hotKey->registerCalls, 0); // not started: no hot key
    EXPECT_EQ(delegate.trayMenu().statusItem(), nullptr);
    EXPECT_TRUE(delegate.onboardingWindowController().isVisible());
    EXPECT_EQ(delegate.onboardingWindowController().currentState().step, OnboardingStep::Practice);
    EXPECT_FALSE(delegate.overlayWindowController().isVisible());
    // No export directory: the preview ends on its own.
    EXPECT_TRUE(waitUntil([&] { return shell.presence->events.contains("terminate"); }, 3000));

    // While an onboarding preview is configured, becoming active does nothing.
    shell.presence->events.clear();
    // Cleared events first, so any activation or raise here would show up in the check below.
    delegate.launch().applicationDidBecomeActive();
    EXPECT_TRUE(shell.presence->events.isEmpty());
}

// The overlay mode is matched regardless of case ("CYCLE"), and an unknown onboarding step
// ("nowhere") does not block it; only the overlay preview applies.
TEST(LaunchTest, OverlayPreviewModeInCapitalsShowsThePill)
{
    ShellFixture shell;
    AppDelegate& delegate = shell.launch(environmentWith(
        {{"QUOR_ONBOARDING_PREVIEW_STEP", "nowhere"}, {"QUOR_OVERLAY_PREVIEW_MODE", "CYCLE"}}));
    EXPECT_TRUE(delegate.launch().isPreview());
    EXPECT_EQ(shell.fakes.hotKey->registerCalls, 0);
    EXPECT_EQ(delegate.trayMenu().statusItem(), nullptr);
    EXPECT_TRUE(delegate.overlayWindowController().isVisible());
    EXPECT_FALSE(delegate.onboardingWindowController().isVisible());
}

// A blank step and an unknown mode ("sideways") are both ignored, so the launch is the ordinary
// one, with hot key and tray.
TEST(LaunchTest, UnknownPreviewWordsRunTheOrdinaryLaunch)
{
    ShellFixture shell;
    AppDelegate& delegate = shell.launch(environmentWith(
        {{"QUOR_ONBOARDING_PREVIEW_STEP", "   "}, {"QUOR_OVERLAY_PREVIEW_MODE", "sideways"}}));
    EXPECT_FALSE(delegate.launch().isPreview());
    EXPECT_EQ(shell.fakes.hotKey->registerCalls, 1);
    EXPECT_NE(delegate.trayMenu().statusItem(), nullptr);
}

TEST(LaunchTest, SelfTestRunsOnlyForANonEmptyPhraseAfterTheWindows)
{
    // Takes the log offset, launches with the phrase, and keeps only the self-test and
    // launch-complete lines, in the order they were logged.
    const auto launchLines = [](ShellFixture& shell, const char* phrase) {
        const qint64 offset = logSize();
        shell.launch(environmentWith({{"QUOR_SELFTEST_PHRASE", phrase}}));
        QStringList lines;
        for (const QString& line : logLinesSince(offset))
            if (line.contains("self-test") || line.contains("launch complete"))
                lines << line;
        return lines;
    };
    ShellFixture empty;
    // An empty phrase logs no self-test at all.
    EXPECT_EQ(launchLines(empty, ""), QStringList{"[Quor] launch complete"});

    ShellFixture shell;
    // With a phrase, the self-test starts before "launch complete" is logged, and onboarding (no
    // version is stored here) is still shown.
    EXPECT_EQ(launchLines(shell, "hello there"),
              (QStringList{"[Quor] starting self-test", "[Quor] launch complete"}));
    EXPECT_TRUE(shell.delegate->onboardingWindowController().isVisible());
}

TEST(LaunchTest, SettingsLaunchOpensTheWindowUnlessItIsAPreview)
{
    ShellFixture shell;
    shell.storeVersion(1);
    // `make` builds the delegate without launching it, so the finish-launching callback can be
    // called directly with the settings flag.
    shell.make().launch().applicationDidFinishLaunching(/*showSettings=*/true);
    EXPECT_TRUE(shell.delegate->settingsWindowController().isVisible());
    EXPECT_EQ(shell.fakes.hotKey->registerCalls, 1);

    ShellFixture preview;
    // The same flag in a preview launch leaves the settings window closed.
    preview.make(environmentWith({{"QUOR_OVERLAY_PREVIEW_MODE", "cycle"}}))
        .launch()
        .applicationDidFinishLaunching(true);
    EXPECT_FALSE(preview.delegate->settingsWindowController().isVisible());
}

TEST(LaunchTest, ModelIsReadAheadAtLaunchOnResumeAndForANewChoice)
{
    // Each prefetcher's model source always gives the same path, and it shares the fake page cache
    // so the test can count its reads.
    const auto makePrefetcher = [](const std::shared_ptr<FakePageCache>& cache) {
        return std::make_unique<ModelPrefetcher>(
            []() -> Result<QString> { return QStringLiteral("/models/ggml-small.bin"); }, cache);
    };
    ShellFixture shell;
    shell.storeVersion(1);
    auto cache = std::make_shared<FakePageCache>();
    shell.prefetcher = makePrefetcher(cache);
    AppDelegate& delegate = shell.launch();
    // Waits until exactly `n` reads happened and the prefetcher has stopped, so a read still in
    // progress is not counted twice or missed.
    const auto readsSettle = [&](qsizetype n) {
        return waitUntil([&] {
            return cache->calls().size() == n && !delegate.launch().prefetcher()->isRunning();
        });
    };
    // Counts go 1, 2, 3: one read at launch, one on resume, one for a new model choice.
    EXPECT_TRUE(readsSettle(1));
    ASSERT_TRUE(shell.resume->resume());
    EXPECT_TRUE(readsSettle(2));
    delegate.settingsWindowController().onModelChanged();
    EXPECT_TRUE(readsSettle(3));

    // A preview reads nothing ahead and listens for no wake-up.
    ShellFixture preview;
    auto previewCache = std::make_shared<FakePageCache>();
    preview.prefetcher = makePrefetcher(previewCache);
    preview.launch(environmentWith({{"QUOR_OVERLAY_PREVIEW_MODE", "cycle"}}));
    // A preview never creates the resume listener; the 50 ms spin gives any queued read time to
    // show up in the cache.
    EXPECT_EQ(preview.resume, nullptr);
    spinFor(50);
    EXPECT_TRUE(previewCache->calls().isEmpty());
}

// MARK: toggle

// The rules per state are the coordinator's; here the items reach it.
TEST(ToggleTest, TheItemStartsAndStopsADictation)
{
    ShellFixture shell;
    shell.storeVersion(1);
    AppDelegate& delegate = shell.launch();
    QAction* toggle = delegate.trayMenu().toggleMenuItem();

    // The item's title changes only after the state is delivered, hence the wait before checking
    // it.
    toggle->trigger();
    ASSERT_TRUE(waitUntil([&] { return toggle->text() == "Stop Dictation"; }));
    EXPECT_TRUE(shell.coordinator->state().isRecording());
    // Longer than a tap, which a toggle discards as the hot key does.
    spinFor(int(DictationCoordinator::minimumHoldMs) + 10);

    // The coordinator turns to transcribing at once, while idle arrives later when the fake
    // transcriber has answered.
    toggle->trigger();
    EXPECT_TRUE(shell.coordinator->state().isTranscribing());
    ASSERT_TRUE(waitUntil([&] { return delegate.currentState() == DictationState::idle(); }));
    EXPECT_EQ(shell.fakes.transcriber->calls().size(), 1);
    EXPECT_EQ(toggle->text(), "Start Dictation");
}

TEST(CancelTest, TheCancelItemStopsTheTranscription)
{
    ShellFixture shell;
    // Keeps the transcription pending, so the cancel item stays visible long enough to be
    // triggered.
    shell.holdTranscriptions = true;
    shell.storeVersion(1);
    AppDelegate& delegate = shell.launch();
    TrayMenu& tray = delegate.trayMenu();
    tray.toggleMenuItem()->trigger();
    ASSERT_TRUE(waitUntil([&] { return shell.coordinator->state().isRecording(); }));
    // Holds longer than the minimum, or the stop would be discarded as a tap and no transcription
    // would begin.
    spinFor(int(DictationCoordinator::minimumHoldMs) + 10);
    tray.toggleMenuItem()->trigger();
    ASSERT_TRUE(waitUntil([&] { return tray.cancelTranscriptionMenuItem()->isVisible(); }));

    tray.cancelTranscriptionMenuItem()->trigger();

    // The coordinator is idle right after the trigger, but the menu hides the item only when the
    // state reaches it, hence the wait.
    EXPECT_EQ(shell.coordinator->state(), DictationState::idle());
    EXPECT_TRUE(waitUntil([&] { return !tray.cancelTranscriptionMenuItem()->isVisible(); }));
}

// What the tray should show for one delivered state; `statusLine` is unescaped, and the test
// doubles its "&" itself.
struct ChromeCase
{
    const char* name;
    DictationState state;
    QString statusLine; // as the user reads it
    QString toggleTitle;
    // Only the transcribing case sets this; the default false covers the rest.
    bool offersCancel = false;
};

class ChromeTest : public ::testing::TestWithParam<ChromeCase>
{
};

TEST_P(ChromeTest, FollowsTheDeliveredState)
{
    const ChromeCase& c = GetParam();
    ShellFixture shell;
    shell.storeVersion(1);
    AppDelegate& delegate = shell.launch();

    // The delegate applies the state later, so the test waits for it before reading the menu.
    shell.report(c.state);
    ASSERT_TRUE(waitUntil([&] { return delegate.currentState() == c.state; }));

    // Menu titles double "&" so that it shows as itself rather than as a mnemonic.
    EXPECT_EQ(delegate.trayMenu().statusMenuItem()->text(),
              QString(c.statusLine).replace("&", "&&"));
    EXPECT_EQ(delegate.trayMenu().toggleMenuItem()->text(), c.toggleTitle);
    EXPECT_EQ(delegate.trayMenu().cancelTranscriptionMenuItem()->isVisible(), c.offersCancel);
    // The tooltip joins the status line with a dash and the accessible names with a comma; all
    // three follow the same status line.
    EXPECT_EQ(delegate.trayMenu().statusItem()->toolTip(),
              QStringLiteral("Wendlo \u2014 ") + c.statusLine);
    EXPECT_EQ(delegate.trayMenu().statusItemAccessibleName(),
              QStringLiteral("Wendlo, ") + c.statusLine);
    EXPECT_EQ(delegate.trayMenu().menu()->accessibleName(),
              QStringLiteral("Wendlo, ") + c.statusLine);
    // Every item the menu shows is active (Qt disables the hidden ones).
    for (QAction* item : delegate.trayMenu().menu()->actions()) {
        if (item != delegate.trayMenu().statusMenuItem() && item->isVisible()) {
            EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
        }
    }
}

// Error lines are prefixed "Error: ". Only the first line of the message is shown, with an
// ellipsis when more follows. The first line of 250 "u"s is cut to 199 of them plus the ellipsis,
// and the 75 usage lines below it are dropped.
INSTANTIATE_TEST_SUITE_P(
    States, ChromeTest,
    ::testing::Values(
        ChromeCase{"idle", DictationState::idle(), "Idle", "Start Dictation"},
        // A dictation that ended with a note (nothing heard, a faster model) shows it.
        ChromeCase{"idleWithANote", DictationState::idle("Nothing was heard"), "Nothing was heard",
                   "Start Dictation"},
        ChromeCase{"recording", DictationState::recording(), "Recording", "Stop Dictation"},
        ChromeCase{"transcribing", DictationState::transcribing(), "Transcribing",
                   "Start Dictation", true},
        ChromeCase{"error", DictationState::error("Could not start recording"),
                   "Error: Could not start recording", "Start Dictation"},
        // A failing program's diagnostic can run to pages: the menu shows its first line.
        ChromeCase{"errorWithLineBreakAndAmpersand",
                   DictationState::error("whisper-cli failed & gave up\nexit 3, no output"),
                   QStringLiteral("Error: whisper-cli failed & gave up\u2026"), "Start Dictation"},
        ChromeCase{
            "errorOfUsageText",
            DictationState::error(QString(250, QChar('u')) + "\n" +
                                  QStringLiteral("usage: whisper-cli [options]\n").repeated(75)),
            "Error: " + QString(199, QChar('u')) + QChar(0x2026), "Start Dictation"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuTest, ItemsInOrderWithQuitOnCtrlQ)
{
    ShellFixture shell;
    shell.storeVersion(1);
    AppDelegate& delegate = shell.launch();

    // Separators are recorded as "---", so the order check also covers where they sit.
    QStringList titles;
    for (QAction* item : delegate.trayMenu().menu()->actions())
        titles << (item->isSeparator() ? QStringLiteral("---") : item->text());
    EXPECT_EQ(titles,
              (QStringList{"Idle", "" /* a notice, when there is one */, "Start Dictation",
                           "Cancel Transcription", "Recent", "---",
                           "Open Setup Guide", "Request Accessibility Permission",
                           "Request Microphone Permission", "---", QStringLiteral("Settings\u2026"),
                           QStringLiteral("Check for Updates\u2026"), "---", "Quit"}));
    EXPECT_EQ(delegate.trayMenu().statusItem()->contextMenu(), delegate.trayMenu().menu());
    EXPECT_FALSE(delegate.trayMenu().statusMenuItem()->isEnabled());

    // Only Quit has a shortcut, Ctrl+Q; every other item must have none.
    for (QAction* item : delegate.trayMenu().menu()->actions()) {
        const QKeySequence expected =
            item->text() == "Quit" ? QKeySequence(Qt::CTRL | Qt::Key_Q) : QKeySequence();
        EXPECT_EQ(item->shortcut(), expected) << item->text().toStdString();
    }
    // Quit is the last action, and triggering it asks the app to terminate.
    delegate.trayMenu().menu()->actions().constLast()->trigger();
    EXPECT_EQ(shell.presence->events.constLast(), "terminate");

    // Ctrl+Q quits while the menu is open, and no other key does anything there.
    shell.presence->events.clear();
    // The menu is popped up and awaited, so the key clicks below reach an open menu.
    delegate.trayMenu().menu()->popup(QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return delegate.trayMenu().menu()->isVisible(); }));
    // Ctrl+D does nothing while the menu is open, which is why events must stay empty.
    QTest::keyClick(delegate.trayMenu().menu(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(shell.presence->events.isEmpty());
    QTest::keyClick(delegate.trayMenu().menu(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(shell.presence->events, QStringList{"terminate"});
    delegate.trayMenu().menu()->hide();
}

TEST(MenuTest, NoTrayIsLoggedAndASecondLaunchStillReachesTheApp)
{
    ShellFixture shell;
    // Set before launch, so the delegate starts with no tray and logs it.
    shell.trayAvailable = false;
    shell.storeVersion(1);
    const qint64 offset = logSize();
    AppDelegate& delegate = shell.launch();
    EXPECT_TRUE(logLinesSince(offset).join('\n').contains("tray unavailable"));
    EXPECT_FALSE(delegate.hasVisibleWindows());

    // With no tray, reopening shows the permissions window and reports the reopen as handled.
    EXPECT_TRUE(delegate.launch().applicationShouldHandleReopen(false));
    EXPECT_TRUE(delegate.permissionsWindowController().isVisible());
}

// One refresh scenario: whether onboarding is showing, whether every permission is granted, and
// whether the refresh may present a window.
struct RefreshCase
{
    const char* name;
    bool onboardingVisible;
    bool allGranted;
    bool present;
};

class RefreshWindowsTest : public ::testing::TestWithParam<RefreshCase>
{
};

// With onboarding showing, a refresh only updates onboarding's permission states and neither opens
// the permissions window nor raises the app. Otherwise the window opens and the app is activated
// only when something is missing and `present` is true.
TEST_P(RefreshWindowsTest, KeepsWindowsInStep)
{
    const RefreshCase& c = GetParam();
    ShellFixture shell;
    shell.storeVersion(1);
    AppDelegate& delegate = shell.launch();
    if (c.onboardingVisible)
        delegate.onboarding().present(false);
    shell.setPermissions(c.allGranted ? Mic::Granted : Mic::Denied, c.allGranted);
    shell.presence->events.clear();

    delegate.launch().refreshPermissionWindow(c.present);

    if (c.onboardingVisible) {
        EXPECT_FALSE(delegate.permissionsWindowController().isVisible());
        EXPECT_TRUE(shell.presence->events.isEmpty()); // nothing raised
        EXPECT_EQ(delegate.onboardingWindowController().currentState().microphoneState,
                  c.allGranted ? Mic::Granted : Mic::Denied);
        EXPECT_EQ(delegate.onboarding().state().accessibilityGranted, c.allGranted);
        return;
    }
    EXPECT_EQ(delegate.permissionsWindowController().isVisible(), !c.allGranted && c.present);
    EXPECT_EQ(shell.presence->events.contains("activate"), !c.allGranted && c.present);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefreshWindowsTest,
                         ::testing::Values(RefreshCase{"onboardingMissingPresent", true, false,
                                                       true},
                                           RefreshCase{"onboardingGranted", true, true, false},
                                           RefreshCase{"grantedPresent", false, true, true},
                                           RefreshCase{"grantedQuiet", false, true, false},
                                           RefreshCase{"missingPresent", false, false, true},
                                           RefreshCase{"missingQuiet", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Becoming active rereads the permissions and closes the window once all of them are granted.
TEST(RefreshTest, AllGrantedClosesAnOpenPermissionsWindow)
{
    ShellFixture shell;
    shell.storeVersion(1);
    AppDelegate& delegate = shell.launch({}, Mic::Denied, true);
    ASSERT_TRUE(delegate.permissionsWindowController().isVisible());
    shell.setPermissions(Mic::Granted, true);
    delegate.launch().applicationDidBecomeActive();
    EXPECT_FALSE(delegate.permissionsWindowController().isVisible());
}

TEST(RefreshTest, DelayedRefreshesAfterARequestNeverPresent)
{
    ShellFixture shell;
    shell.storeVersion(1);
    AppDelegate& delegate = shell.launch({}, Mic::Denied, false);
    delegate.permissionsWindowController().close();
    const qint64 offset = logSize();

    // Both requests are made with the microphone denied, so the coordinator answers with an alert
    // rather than a prompt.
    delegate.launch().requestMicrophonePermission();
    delegate.launch().requestAccessibilityPermission();
    // Denied: the coordinator explains where to allow it.
    ASSERT_EQ(shell.fakes.presence->alerts.size(), 1);
    EXPECT_EQ(shell.fakes.presence->alerts[0][0], "Microphone Permission Needed");
    EXPECT_EQ(shell.fakes.accessibilityTrust->prompts, 1);
    EXPECT_TRUE(logLinesSince(offset).contains("[Quor] requestMicrophonePermission state=denied"));

    // The user grants accessibility in the prompt: the first refresh picks it up.
    shell.trust->trusted = true;
    spinFor(800);
    EXPECT_FALSE(delegate.permissionsWindowController().isVisible());
    EXPECT_EQ(delegate.permissionsWindowController()
                  .window()
                  ->findChild<QWidget*>("requestAccessibilityButton")
                  ->isHidden(),
              true);
    // Granting the microphone later is picked up by a further delayed refresh, which still does
    // not open the window.
    shell.fakes.recordPermission->current = Mic::Granted;
    spinFor(1500);
    EXPECT_FALSE(delegate.permissionsWindowController().isVisible());
}

TEST(StateDeliveryTest, StatesFromAnyThreadAreAppliedInOrderAndLogged)
{
    ShellFixture shell;
    shell.storeVersion(1);
    AppDelegate& delegate = shell.launch();
    // Lets the idle state from startup be logged before the offset is taken, so it is not counted
    // among the four states.
    spinFor(50); // the idle state that starting the coordinator reports
    const qint64 offset = logSize();

    std::thread worker([&] {
        shell.coordinator->onStateChange(DictationState::recording());
        shell.coordinator->onStateChange(DictationState::transcribing());
    });
    // The worker's two states and the main thread's two are all queued; `join` orders the worker's
    // before the main thread's.
    worker.join();
    shell.coordinator->onStateChange(DictationState::error("boom"));
    // Right after the call the state is still the earlier idle one, which shows that a report is
    // not applied at once.
    EXPECT_EQ(delegate.currentState(), DictationState::idle()); // always via a task
    shell.coordinator->onStateChange(DictationState::idle());

    ASSERT_TRUE(waitUntil([&] { return logLinesSince(offset).size() >= 4; }));
    QStringList states;
    for (const QString& line : logLinesSince(offset))
        if (line.startsWith("[Quor] state="))
            states << line.mid(13);
    EXPECT_EQ(states, (QStringList{"Recording", "Transcribing", "Error: boom", "Idle"}));
    EXPECT_EQ(delegate.currentState(), DictationState::idle());
}

TEST(StateDeliveryTest, RecordingShowsThePillAndIdleHidesIt)
{
    ShellFixture shell;
    shell.storeVersion(1);
    AppDelegate& delegate = shell.launch();
    // Recording shows the overlay pill, and idle hides it again.
    shell.report(DictationState::recording());
    EXPECT_TRUE(waitUntil([&] { return delegate.overlayWindowController().isVisible(); }));
    shell.report(DictationState::idle());
    EXPECT_TRUE(waitUntil([&] { return !delegate.overlayWindowController().isVisible(); }));
}

TEST(StateDeliveryTest, StateChangeDuringOnboardingRerendersItAndKeepsPermissionsClosed)
{
    ShellFixture shell;
    // No version is stored, so onboarding shows, with the microphone undetermined and
    // accessibility off.
    AppDelegate& delegate = shell.launch({}, Mic::Undetermined, false);
    ASSERT_TRUE(delegate.onboardingWindowController().isVisible());
    shell.setPermissions(Mic::Granted, true);
    // Any delivered state refreshes onboarding with the current permissions; the permissions
    // window stays closed while onboarding is up.
    shell.report(DictationState::error("Microphone access denied"));
    ASSERT_TRUE(waitUntil([&] { return delegate.currentState().isError(); }));
    EXPECT_EQ(delegate.onboardingWindowController().currentState().microphoneState, Mic::Granted);
    EXPECT_TRUE(delegate.onboardingWindowController().currentState().accessibilityGranted);
    EXPECT_FALSE(delegate.permissionsWindowController().isVisible());
}

TEST(StateDeliveryTest, StateReportedAfterTheDelegateIsGoneIsStillLogged)
{
    ShellFixture shell;
    shell.storeVersion(1);
    shell.launch();
    // The callback is copied before the delegate is destroyed, so it can still be called
    // afterwards.
    auto report = shell.coordinator->onStateChange;
    const qint64 offset = logSize();
    report(DictationState::recording());
    // The delegate is destroyed after the report but before the queued state is applied. The log
    // line still appears, so logging does not rely on the delegate being alive.
    shell.delegate.reset();
    spinFor(50);
    EXPECT_TRUE(logLinesSince(offset).contains("[Quor] state=Recording"));
}

TEST(ReopenTest, FollowsStoredVersionVisibilityAndPermissions)
{
    {
        ShellFixture shell;
        shell.storeVersion(1);
        AppDelegate& delegate = shell.launch({}, Mic::Denied, true);
        shell.presence->events.clear();
        // With the permissions window open, a reopen reports that it is not handled and raises
        // nothing.
        EXPECT_FALSE(delegate.launch().applicationShouldHandleReopen(true));
        EXPECT_TRUE(shell.presence->events.isEmpty());

        delegate.permissionsWindowController().close();
        // With the window closed and a permission still missing, a reopen shows the window again
        // and is handled.
        EXPECT_TRUE(delegate.launch().applicationShouldHandleReopen(false));
        EXPECT_TRUE(delegate.permissionsWindowController().isVisible());
    }
    {
        ShellFixture shell;
        shell.storeVersion(1);
        AppDelegate& delegate = shell.launch();
        // With everything granted, a reopen shows nothing and is not handled.
        EXPECT_FALSE(delegate.launch().applicationShouldHandleReopen(false));
        EXPECT_FALSE(delegate.hasVisibleWindows());
    }
    {
        ShellFixture shell;
        shell.storeVersion(0);
        AppDelegate& delegate = shell.launch();
        // Moves onboarding from Welcome to Microphone, so the check below can show that a reopen
        // keeps the current step rather than starting over.
        delegate.onboarding().advance();
        EXPECT_TRUE(delegate.launch().applicationShouldHandleReopen(true));
        EXPECT_EQ(delegate.onboarding().state().step, OnboardingStep::Microphone); // not reset
    }
}
