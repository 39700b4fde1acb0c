// Every window and alert of the shell laid out with its real texts: nothing cut, clipped or
// overlapping, at the desktop's default font and with the font enlarged by a quarter. The
// same executable runs again at 120 dpi (a 1.25 device pixel ratio), the way a desktop's
// text scale reaches Qt on X11.
//
// WENDLO_SHELL_LAYOUT_SNAPSHOT_DIR keeps a PNG of each case for a person to look at.

#include "app/AppSettings.h"
#include "app/QtUpdateNotifier.h"
#include "app/SettingsWindowController.h"
#include "dictation/DictationCoordinator.h"
#include "fakes/FakeDictationBackends.h"
#include "onboarding/OnboardingPractice.h"
#include "onboarding/OnboardingWindowController.h"
#include "permissions/PermissionsWindowController.h"
#include "platform/qt/QtDesktopPresence.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>

namespace {

using Mic = MicrophonePermissionState;

// Runs pending layout requests until the tree is settled (each round reaches one more level).
void settleLayout()
{
    // Ten rounds put a bound on the loop. In each round, sendPostedEvents delivers the layout
    // requests already queued. processEvents then handles the resizes they cause, and those
    // resizes queue the requests for the next level down.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Picks the clearest name for a problem report. It uses the object name if one is set. Otherwise
// it uses a label's first 40 characters in quotes, or a button's whole title in quotes. If none of
// these apply, it uses the class name, so an unnamed, empty label shows as QLabel.
QString nameOf(const QWidget* widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return '"' + label->text().left(40) + '"';
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return '"' + button->text() + '"';
    return QString::fromLatin1(widget->metaObject()->className());
}

// Gives the widget's geometry in the window's coordinates. This lets rectangles of widgets with
// different parents be compared directly in the containment and overlap checks.
QRect rectIn(const QWidget* window, const QWidget* widget)
{
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

// What a person would see as broken: a text cut short (a wrapped label lower than its lines
// need, a one-line label or a button narrower or lower than its text), a control reaching
// outside a parent that clips it, or two controls on top of each other.
QStringList layoutProblems(const QWidget* window)
{
    // Only labels, buttons and plain text edits are checked. findChildren searches the whole tree,
    // not just direct children, and widgets hidden with respect to the window are skipped.
    QList<const QWidget*> controls;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        if (qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
            qobject_cast<const QPlainTextEdit*>(widget))
            controls << widget;
    }

    QStringList problems;
    for (const QWidget* control : controls) {
        const QString name = nameOf(control);
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            // A label with neither text nor pixmap draws nothing, so its size cannot cut anything
            // off.
            if (label->text().isEmpty() && label->pixmap().isNull())
                continue;
            // A wrapping label's width is taken as given, and only its height is judged. Example:
            // a label 300 px wide whose text wraps to three 17 px lines needs 51. If it is only 34
            // px high, it is reported.
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (label->height() < needed) {
                    problems << QStringLiteral("%1: %2 px high, its text needs %3 at width %4")
                                    .arg(name)
                                    .arg(label->height())
                                    .arg(needed)
                                    .arg(label->width());
                }
            } else {
                // A label that does not wrap shows one line at its hint, so it must be at least
                // its sizeHint in both directions.
                const QSize needed = label->sizeHint();
                if (label->width() < needed.width() || label->height() < needed.height()) {
                    problems << QStringLiteral("%1: %2×%3, its text needs %4×%5")
                                    .arg(name)
                                    .arg(label->width())
                                    .arg(label->height())
                                    .arg(needed.width())
                                    .arg(needed.height());
                }
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            // Buttons get the same test against their sizeHint. Plain text edits get no size test
            // here, only the containment and overlap checks below.
            const QSize needed = button->sizeHint();
            if (button->width() < needed.width() || button->height() < needed.height()) {
                problems << QStringLiteral("%1: %2×%3, its title needs %4×%5")
                                .arg(name)
                                .arg(button->width())
                                .arg(button->height())
                                .arg(needed.width())
                                .arg(needed.height());
            }
        }
        // Walks up every ancestor, not only the direct parent, because a grandparent can clip too.
        // It stops at the first ancestor that does not contain the control, so each control is
        // reported at most once.
        const QRect own = rectIn(window, control);
        for (const QWidget* parent = control->parentWidget(); parent;
             parent = parent->parentWidget()) {
            // The window's own rect starts at (0,0). That is the frame the other rectangles were
            // mapped into, so it is used instead of mapping the window to itself.
            const QRect area = parent == window ? window->rect() : rectIn(window, parent);
            if (!area.contains(own)) {
                problems << QStringLiteral("%1 reaches outside %2").arg(name, nameOf(parent));
                break;
            }
            if (parent == window)
                break;
        }
    }
    // Compares every pair once (j starts after i). QRect::intersects needs a shared pixel, so
    // controls that only touch edge to edge do not count as overlapping.
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QWidget* a = controls[i];
            const QWidget* b = controls[j];
            // A control drawn inside another checked control, such as a button placed inside a
            // label, always lies within it and is not an overlap.
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            if (rectIn(window, a).intersects(rectIn(window, b)))
                problems << QStringLiteral("%1 overlaps %2").arg(nameOf(a), nameOf(b));
        }
    }
    return problems;
}

// Pictures go to the directory named in the environment. Without that setting they go to one
// scratch directory shared by every call in the process. mkpath creates the directory when it is
// missing and succeeds when it already exists.
QString snapshotDirectory()
{
    static QTemporaryDir scratch;
    const QString directory =
        qEnvironmentVariable("WENDLO_SHELL_LAYOUT_SNAPSHOT_DIR", scratch.path());
    QDir().mkpath(directory);
    return directory;
}

// The application font enlarged by `scale` for the life of the object.
class ScaledApplicationFont
{
public:
    // The font before scaling is saved first, so the destructor restores it exactly when the
    // test's scope ends.
    explicit ScaledApplicationFont(double scale) : m_saved(QApplication::font())
    {
        QFont font = m_saved;
        // A font set in pixels reports a point size of -1, so the pixel size is scaled instead.
        // Example: 10 pt becomes 12.5 pt, and 16 px becomes qRound(20.0) = 20 px.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * scale);
        else
            font.setPixelSize(qRound(font.pixelSize() * scale));
        QApplication::setFont(font);
    }
    ~ScaledApplicationFont() { QApplication::setFont(m_saved); }

private:
    QFont m_saved;
};

// "font1.25-dpr1" and the like: what a picture was taken under.
QString conditionName(double fontScale, const QWidget* window)
{
    // QString::arg(double) uses the %g style, so the scales 1.0 and 1.25 print as 1 and 1.25.
    return QStringLiteral("font%1-dpr%2").arg(fontScale).arg(window->devicePixelRatioF());
}

void keepPicture(QWidget* window, const QString& name)
{
    const QString path = QDir(snapshotDirectory()).filePath(name + ".png");
    // grab renders the widget into a pixmap, and save picks PNG from the file suffix. A failed
    // save is a non-fatal expectation that reports the path.
    EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
}

std::string joined(const QStringList& problems)
{
    // Each problem after the first goes on its own line, indented two spaces. This matches the "
    // " the callers stream before the first problem.
    return problems.join(QStringLiteral("\n  ")).toStdString();
}

// One state of the permissions window: a name for the test and picture, plus the two permissions
// it is rendered with.
struct PermissionsCase
{
    const char* name;
    Mic microphone;
    bool accessibility;
};

// Each instance gets a permission state and a font scale.
class PermissionsLayout : public ::testing::TestWithParam<std::tuple<PermissionsCase, double>>
{
};

TEST_P(PermissionsLayout, ShowsEveryTextWhole)
{
    const auto& [c, fontScale] = GetParam();
    // The scaled font must be in place before the controller is made, so its widgets are built and
    // laid out with it.
    ScaledApplicationFont font(fontScale);
    PermissionsWindowController controller;
    controller.showWindow();
    controller.render(c.microphone, c.accessibility);
    settleLayout();
    QWidget* window = controller.window();

    // The width stays at 480 at both font scales. Only the height may grow beyond 290 to fit
    // larger text.
    EXPECT_EQ(window->width(), 480);
    EXPECT_GE(window->height(), 290);
    // gtest evaluates the streamed message only when the expectation fails, so the second
    // layoutProblems call runs only to print the list.
    EXPECT_EQ(layoutProblems(window), QStringList()) << "  " << joined(layoutProblems(window));
    keepPicture(window, QStringLiteral("permissions-%1-%2")
                            .arg(QLatin1String(c.name), conditionName(fontScale, window)));
}

// Six states times two font scales gives twelve instances, named for example
// deniedUntrusted_largerFont.
INSTANTIATE_TEST_SUITE_P(
    States, PermissionsLayout,
    ::testing::Combine(
        ::testing::Values(PermissionsCase{"grantedTrusted", Mic::Granted, true},
                          PermissionsCase{"grantedUntrusted", Mic::Granted, false},
                          PermissionsCase{"deniedTrusted", Mic::Denied, true},
                          PermissionsCase{"deniedUntrusted", Mic::Denied, false},
                          PermissionsCase{"undeterminedTrusted", Mic::Undetermined, true},
                          PermissionsCase{"undeterminedUntrusted", Mic::Undetermined, false}),
        ::testing::Values(1.0, 1.25)),
    [](const auto& info) {
        // Any scale above 1 counts as the larger font. The suffix keeps the two instances of the
        // same state apart.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) > 1 ? "_largerFont" : "_defaultFont");
    });

// The design's size stays where the texts fit, and the window shrinks back to it.
TEST(PermissionsLayoutSize, KeepsItsSizeWhereTheContentFits)
{
    // Renders one state and then another in the same window. The final size must come back to
    // exactly 480×290, so a window that grew on the first render has to shrink again.
    PermissionsWindowController controller;
    controller.showWindow();
    controller.render(Mic::Denied, false);
    settleLayout();
    controller.render(Mic::Granted, true);
    settleLayout();
    EXPECT_EQ(controller.window()->size(), QSize(480, 290));
}

struct OnboardingCase
{
    const char* name;
    OnboardingState state;
};

// When matched is set, the practice text holds the expected sentence; otherwise it is empty.
OnboardingCase onboardingCase(const char* name, OnboardingStep step, Mic microphone,
                              bool accessibility, bool matched = false)
{
    return {name,
            {step, microphone, accessibility,
             matched ? OnboardingPractice::expectedSentence() : QString()}};
}

class OnboardingLayout : public ::testing::TestWithParam<std::tuple<OnboardingCase, double>>
{
};

TEST_P(OnboardingLayout, ShowsEveryTextWhole)
{
    const auto& [c, fontScale] = GetParam();
    ScaledApplicationFont font(fontScale);
    // The controller gets a callable that always returns 42.0, so every run renders with the same
    // value.
    OnboardingWindowController controller([] { return 42.0; });
    controller.showWindow();
    controller.render(c.state);
    settleLayout();
    QWidget* window = controller.window();

    // The onboarding window keeps exactly 860×700 at both font scales, so all the text has to fit
    // inside that fixed size.
    EXPECT_EQ(window->size(), QSize(860, 700));
    EXPECT_EQ(layoutProblems(window), QStringList()) << "  " << joined(layoutProblems(window));
    const QString path =
        QDir(snapshotDirectory())
            .filePath(QStringLiteral("onboarding-%1-%2.png")
                          .arg(QLatin1String(c.name), conditionName(fontScale, window)));
    // captureSnapshot is expected to return std::nullopt once it has written the picture to the
    // path.
    EXPECT_EQ(controller.captureSnapshot(path), std::nullopt);
}

// Nine states times two font scales gives eighteen instances.
INSTANTIATE_TEST_SUITE_P(
    Steps, OnboardingLayout,
    ::testing::Combine(
        ::testing::Values(
            onboardingCase("welcome", OnboardingStep::Welcome, Mic::Undetermined, false),
            onboardingCase("microphoneUndetermined", OnboardingStep::Microphone, Mic::Undetermined,
                           false),
            onboardingCase("microphoneDenied", OnboardingStep::Microphone, Mic::Denied, false),
            onboardingCase("microphoneGranted", OnboardingStep::Microphone, Mic::Granted, false),
            onboardingCase("accessibilityMissing", OnboardingStep::Accessibility, Mic::Granted,
                           false),
            onboardingCase("accessibilityGranted", OnboardingStep::Accessibility, Mic::Granted,
                           true),
            onboardingCase("practiceEmpty", OnboardingStep::Practice, Mic::Granted, true),
            onboardingCase("practiceMatched", OnboardingStep::Practice, Mic::Granted, true, true),
            onboardingCase("ready", OnboardingStep::Ready, Mic::Granted, true, true)),
        ::testing::Values(1.0, 1.25)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) > 1 ? "_largerFont" : "_defaultFont");
    });

// A hot key that cannot be grabbed: the practice step shows the whole problem and its button.
class OnboardingHotKeyLayout : public ::testing::TestWithParam<double>
{
};

// The practice step at the window's fixed size with nothing clipped or overlapping; its picture
// is kept as `picture`-<condition>.
void expectPracticeStepWhole(OnboardingWindowController& controller, double fontScale,
                             const QString& picture)
{
    // The hot key must be set before this call. The practice step is rendered with both
    // permissions granted and an empty practice text, so only the hot-key text differs between
    // callers.
    controller.showWindow();
    controller.render({OnboardingStep::Practice, Mic::Granted, true, QString()});
    settleLayout();
    QWidget* window = controller.window();
    EXPECT_EQ(window->size(), QSize(860, 700));
    EXPECT_EQ(layoutProblems(window), QStringList()) << "  " << joined(layoutProblems(window));
    // The picture name is the given prefix plus the condition, for example
    // onboarding-practiceHotKeyProblem-font1.25-dpr1.
    keepPicture(window, picture + u'-' + conditionName(fontScale, window));
}

TEST_P(OnboardingHotKeyLayout, PracticeStepShowsTheProblemWhole)
{
    const double fontScale = GetParam();
    ScaledApplicationFont font(fontScale);
    OnboardingWindowController controller([] { return 42.0; });
    // A long key combination and a long problem message push the practice step's text to its
    // largest.
    controller.setHotKey(QStringLiteral("Ctrl + Alt + Shift + Super + Keypad Enter"),
                         QStringLiteral("Ctrl + Alt + Shift + Super + Keypad Enter could not be "
                                        "registered: another program already uses it. Choose "
                                        "another hot key in Settings\u2026 (tray menu, or wendlo "
                                        "--settings)."));
    expectPracticeStepWhole(controller, fontScale,
                            QStringLiteral("onboarding-practiceHotKeyProblem"));
}

// The compositor's binding lines in the practice step, whole, to be copied.
TEST_P(OnboardingHotKeyLayout, PracticeStepShowsTheBindingLinesWhole)
{
    const double fontScale = GetParam();
    ScaledApplicationFont font(fontScale);
    OnboardingWindowController controller([] { return 42.0; });
    // No problem message is given here (std::nullopt). The third argument holds several lines
    // separated by newlines, and all of them must appear whole.
    controller.setHotKey(
        QStringLiteral("Ctrl + Alt + Shift + Super + Keypad Enter"), std::nullopt,
        QStringLiteral("Bind Ctrl + Alt + Shift + Super + Keypad Enter in sway: add these lines "
                       "to ~/.config/sway/config, then run swaymsg reload:\n"
                       "bindsym --no-repeat Ctrl+Mod1+Shift+Mod4+KP_Enter exec wendlo "
                       "--start-dictation\n"
                       "bindsym --release Ctrl+Mod1+Shift+Mod4+KP_Enter exec wendlo "
                       "--stop-dictation"));
    expectPracticeStepWhole(controller, fontScale,
                            QStringLiteral("onboarding-practiceHotKeyBinding"));
}

// Only the font scale varies, so the instance names are just the scale's name.
INSTANTIATE_TEST_SUITE_P(FontScales, OnboardingHotKeyLayout, ::testing::Values(1.0, 1.25),
                         [](const auto& info) {
                             return std::string(info.param > 1 ? "largerFont" : "defaultFont");
                         });

struct SettingsCase
{
    const char* name;
    bool conflict;     // a refused key shown in place
    bool modelMissing; // the recogniser's long "where it goes" message
};

class SettingsLayout : public ::testing::TestWithParam<std::tuple<SettingsCase, double>>
{
};

TEST_P(SettingsLayout, ShowsEveryTextWhole)
{
    const auto& [c, fontScale] = GetParam();
    ScaledApplicationFont font(fontScale);
    // The settings live in a file in the temporary directory, and nothing is taken from the
    // environment.
    QTemporaryDir dir;
    AppSettings settings(std::make_unique<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat),
                         {});
    FakeDictationBackends fakes;
    DictationCoordinator dictation(fakes.make());
    // The fake hot-key service refuses Ctrl+Alt+T, so choosing that key later produces the refusal
    // the conflict case needs.
    fakes.hotKey->refused << QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
    dictation.start();
    QProcessEnvironment environment;
    // The autostart entry gets an environment whose configuration home points into the temporary
    // directory.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath("config"));
    const bool missing = c.modelMissing;
    // ModelFiles takes three callables: the installed model names, the lookup of a name to a file
    // or error, and the wait text shown beside a name.
    SettingsWindowController controller(
        settings, dictation, AutostartEntry(environment, QStringLiteral("/usr/bin/wendlo")),
        ModelFiles{
            [missing] {
                // With the model missing, only small is installed. The lookup then fails with the
                // long message this case exists to lay out.
                return missing
                           ? QStringList{QStringLiteral("small")}
                           : QStringList{QStringLiteral("large-v3-turbo"), QStringLiteral("small")};
            },
            [missing](const QString&) -> Result<QString> {
                if (missing)
                    return QuorError{QStringLiteral(
                        "Bundled large-v3-turbo model not found. Put ggml-large-v3-turbo.bin into "
                        "/home/someone/.local/share/wendlo/Whisper/ (run wendlo-fetch-model to "
                        "download it there).")};
                return QStringLiteral("/usr/share/wendlo/Whisper/ggml-large-v3-turbo.bin");
            },
            [](const QString& name) {
                // Gives each model a different length of wait text, so both are laid out.
                return name == QStringLiteral("small") ? QStringLiteral("not yet measured")
                                                       : QStringLiteral("typically 41 s on this "
                                                                        "computer");
            }});
    controller.showWindow();
    // Start at login is switched on so the settings window shows it enabled.
    controller.setStartAtLogin(true);
    // Choosing the refused key makes the window show the refusal where the key is chosen.
    if (c.conflict)
        controller.chooseHotKey(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T));
    settleLayout();
    QWidget* window = controller.window();
    EXPECT_EQ(layoutProblems(window), QStringList()) << "  " << joined(layoutProblems(window));
    keepPicture(window, QStringLiteral("settings-%1-%2")
                            .arg(QLatin1String(c.name), conditionName(fontScale, window)));
}

INSTANTIATE_TEST_SUITE_P(
    States, SettingsLayout,
    ::testing::Combine(::testing::Values(SettingsCase{"ready", false, false},
                                         SettingsCase{"conflictAndNoModel", true, true}),
                       ::testing::Values(1.0, 1.25)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) > 1 ? "_largerFont" : "_defaultFont");
    });

class AlertLayout : public ::testing::TestWithParam<double>
{
};

// The visible message box, laid out; its picture is kept under `name`.
QStringList checkMessageBox(QMessageBox* box, const QString& name, double fontScale)
{
    // The picture is kept before the check, so it exists even when problems are found.
    settleLayout();
    keepPicture(box, QStringLiteral("alert-%1-%2").arg(name, conditionName(fontScale, box)));
    return layoutProblems(box);
}

TEST_P(AlertLayout, MicrophoneAlertShowsEveryTextWhole)
{
    ScaledApplicationFont font(GetParam());
    QtDesktopPresence presence;
    // The outer optional is set once the callback runs. The inner one holds whatever button value
    // the callback receives.
    std::optional<std::optional<int>> answer;
    presence.open(Alert{QStringLiteral("Microphone Permission Needed"),
                        QStringLiteral("Enable Microphone for Wendlo so it can record your speech."),
                        {QStringLiteral("Open Settings"), QStringLiteral("Cancel")}},
                  [&](std::optional<int> button) { answer = button; });
    // open returns while the box is still showing, so it is found as the active modal widget.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    const QStringList problems = checkMessageBox(box, QStringLiteral("microphone"), GetParam());
    // Clicks the first button from buttons(), which closes the box before the expectation is
    // checked. The problems were gathered before the click, while the box was shown.
    box->buttons().constFirst()->click();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(problems, QStringList()) << "  " << joined(problems);
}

TEST_P(AlertLayout, UpdateMessagesShowEveryTextWhole)
{
    ScaledApplicationFont font(GetParam());
    QtUpdateNotifier notifier;
    // Returns the first visible QMessageBox among the top-level widgets, or null if none is
    // showing.
    const auto shownBox = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        }
        return static_cast<QMessageBox*>(nullptr);
    };
    // The three update messages, each paired with the call that shows it. They are shown in turn
    // in the loop below.
    const std::vector<std::pair<QString, std::function<void()>>> messages{
        {QStringLiteral("upToDate"), [&] { notifier.showUpToDate(QStringLiteral("1.4.0")); }},
        {QStringLiteral("updateAvailable"),
         [&] {
             notifier.showUpdateAvailable(QStringLiteral("1.5.0"), QStringLiteral("1.4.0"),
                                          QUrl(QStringLiteral("https://example.org/wendlo")));
         }},
        {QStringLiteral("checkFailed"), [&] {
             notifier.showCheckFailed(QStringLiteral(
                 "The update server could not be reached: Connection refused by the host "
                 "updates.example.org"));
         }}};
    for (const auto& [name, show] : messages) {
        show();
        QMessageBox* box = shownBox();
        // ASSERT_NE returns from the whole test when a message shows no box, so the later messages
        // are not checked.
        ASSERT_NE(box, nullptr) << name.toStdString();
        const QStringList problems = checkMessageBox(box, name, GetParam());
        EXPECT_EQ(problems, QStringList()) << name.toStdString() << "\n  " << joined(problems);
    }
}

// Alerts are checked only at the two font scales, with one instance per scale.
INSTANTIATE_TEST_SUITE_P(Fonts, AlertLayout, ::testing::Values(1.0, 1.25), [](const auto& info) {
    return std::string(info.param > 1 ? "largerFont" : "defaultFont");
});

} // namespace
