// Dictation on KDE Plasma 5.27 as Debian ships it (tests/integration/kde-session): KWin
// headless with kglobalaccel inside it, the real xdg-desktop-portal and xdg-desktop-portal-kde,
// the real app on Qt's Wayland plug-in with the real whisper-cli (tiny model). The hot key
// comes through the portal's GlobalShortcuts, pressed through KWin's fake-input protocol as a
// hand would; text lands in a GTK field through AT-SPI, or by a paste through the portal's
// RemoteDesktop keyboard into a field without accessible text.
#include "integration/FieldApp.h"
#include "integration/Installation.h"
#include "integration/KdeSession.h"
#include "integration/SessionApp.h"
#include "platform/shortcuts/PortalGlobalShortcuts.h"
#include "support/SpokenAudio.h"
#include "support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace KdeSession;

const QString kModelText = QStringLiteral(" hello from plasma");
const QString kInserted = QStringLiteral("Hello from plasma.");

QByteArray clipboard()
{
    QProcess paste;
    paste.start("wl-paste", {"--no-newline"});
    paste.waitForFinished(5000);
    return paste.readAllStandardOutput();
}

// Empty when it worked, else what went wrong.
QString setClipboard(const QByteArray& text)
{
    // wl-copy serves the selection from the background until another one replaces it.
    QProcess copy;
    copy.start("wl-copy", {QString::fromUtf8(text)});
    if (!copy.waitForFinished(5000) || copy.exitCode() != 0)
        return "wl-copy failed: " + QString::fromUtf8(copy.readAllStandardError());
    if (!waitUntil([&] { return clipboard() == text; }, 5000))
        return "the clipboard holds \"" + QString::fromUtf8(clipboard()) + "\"";
    return {};
}

// The field's text with the seams' spaces left out: what `count` dictations must leave.
bool holdsExactly(const QString& text, int count)
{
    return QString(text).remove(' ') == QString(kInserted).remove(' ').repeated(count);
}

class KdePlasma : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::optional<QString> missing = KdeSession::missing())
            GTEST_SKIP() << missing->toStdString();
        if (!QFileInfo(kWhisperCli).isExecutable())
            GTEST_SKIP() << "whisper-cli not built at " << kWhisperCli.toStdString()
                         << " (run scripts/build-whisper)";
        // Each test meets the desktop as a first run does.
        ASSERT_TRUE(forgetWendloShortcut());
        m_app = m_installation.make(kModelText);
        ASSERT_FALSE(m_app.isEmpty()) << m_installation.error.toStdString();
        qputenv("GDK_BACKEND", "wayland");
        ASSERT_TRUE(m_keys.ready()) << "KWin offered the key client no fake input";
    }

    // Holds Super+`key` long enough to say something; whether the dictation's text came.
    bool dictate(SessionApp& app, int key)
    {
        const auto ended = [&] { return app.lineCount("text inserted") + app.lineCount("error="); };
        const int done = ended();
        // Something to hear, with quiet before and after it: a silent hold never reaches the
        // recogniser, and the quiet is the floor that speech is measured against.
        SpokenAudio::Playback sound;
        if (!sound.start(SpokenAudio::join(
                {SpokenAudio::silence(0.3), SpokenAudio::hiss(0.5, -20, unsigned(done + 1))}))) {
            ADD_FAILURE() << "could not play into the session's microphone";
            return false;
        }
        if (!m_keys.hold(keyLeftMeta, key, 1200)) {
            ADD_FAILURE() << "holding the key failed: " << m_keys.lastError.toStdString();
            return false;
        }
        if (waitUntil([&] { return ended() > done; }, 30000))
            return true;
        ADD_FAILURE() << "no dictation ended within 30 s of the release";
        return false;
    }

    Installation m_installation;
    QString m_app;
    Keys m_keys;
};

// Super+D is KWin's own "Peek at Desktop": kglobalaccel gives Wendlo's entry no key although
// the portal still describes it as Meta+D. The user is told who holds it and what to do; a
// free key then works, and keeps working across starts with one entry in the desktop's list.
TEST_F(KdePlasma, ATakenKeyIsReportedAndAFreeOneDictatesAndSurvivesARestart)
{
    {
        SessionApp app(m_app);
        ASSERT_TRUE(app.start()) << app.diagnostics().toStdString();
        ASSERT_TRUE(app.waitForLine("hot key registration failed: ", 10000))
            << app.diagnostics().toStdString();
        EXPECT_TRUE(app.hasLine("hot key registration failed: Super + D could not be registered: "
                                "it is already KWin's \u201cPeek at Desktop\u201d shortcut (free "
                                "it in the desktop's shortcut settings, or choose another key). "
                                "Choose another hot key in Settings"))
            << app.diagnostics().toStdString();
        EXPECT_FALSE(app.hasLine("shortcut portal: bound")) << app.diagnostics().toStdString();
    }

    FieldApp field(FieldApp::Toolkit::Gtk, "line", "");
    ASSERT_TRUE(field.started());
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        SessionApp app(m_app);
        app.extraEnvironment << "WENDLO_HOTKEY=Meta+J";
        ASSERT_TRUE(app.start()) << app.diagnostics().toStdString();
        ASSERT_TRUE(app.waitForLine("shortcut portal: bound LOGO+j", 10000))
            << app.diagnostics().toStdString();
        spinFor(300);
        EXPECT_FALSE(app.hasLine("hot key registration failed")) << app.diagnostics().toStdString();
        ASSERT_TRUE(dictate(app, keyJ)) << app.diagnostics().toStdString();
        EXPECT_TRUE(waitUntil([&] { return holdsExactly(field.state().text, start); }, 5000))
            << "field holds: " << field.state().text.toStdString() << "\n"
            << app.diagnostics().toStdString();
        EXPECT_EQ(app.lineCount("state=Recording"), 1) << app.diagnostics().toStdString();
    }
    EXPECT_EQ(shortcutComponents().filter("wendlo").size(), 1)
        << shortcutComponents().join(' ').toStdString();
}

// Dictations into a GTK field (AT-SPI) and into a field without accessible text (clipboard and
// the portal keyboard's Ctrl+V), the user's clipboard holding "USERCLIP" before each: every one
// lands exactly once, the clipboard comes back, and no key stays down afterwards (a held
// Control would turn the next typed x into a shortcut). WENDLO_KDE_DICTATIONS sets how many
// per field.
TEST_F(KdePlasma, HeldKeyDictationsLandOnceAndLeaveTheClipboardAndTheKeysAsTheyWere)
{
    const int rounds = qEnvironmentVariableIntValue("WENDLO_KDE_DICTATIONS") > 0
                           ? qEnvironmentVariableIntValue("WENDLO_KDE_DICTATIONS")
                           : 3;
    SessionApp app(m_app);
    app.extraEnvironment << "WENDLO_HOTKEY=Meta+J";
    ASSERT_TRUE(app.start()) << app.diagnostics().toStdString();
    ASSERT_TRUE(app.waitForLine("shortcut portal: bound LOGO+j", 10000))
        << app.diagnostics().toStdString();
    ASSERT_TRUE(app.waitForLine("remote-desktop keyboard: granted", 10000))
        << app.diagnostics().toStdString();

    QTemporaryDir keyLog;
    const QString keysFile = keyLog.filePath("keys");
    const struct
    {
        const char* name;
        FieldApp::Toolkit toolkit;
        const char* widget;
        QStringList extra;
    } fields[] = {{"gtk-field", FieldApp::Toolkit::Gtk, "line", {}},
                  {"paste-only", FieldApp::Toolkit::Qt, "paste-only", {"--keys", keysFile}}};
    for (const auto& [name, toolkit, widget, extra] : fields) {
        SCOPED_TRACE(name);
        FieldApp field(toolkit, widget, "", std::nullopt, 0, extra);
        ASSERT_TRUE(field.started());
        int landed = 0, restored = 0;
        for (int round = 1; round <= rounds; ++round) {
            ASSERT_EQ(setClipboard("USERCLIP"), "") << app.diagnostics().toStdString();
            ASSERT_TRUE(dictate(app, keyJ)) << app.diagnostics().toStdString();
            // Auto-repeat from a key left down would keep adding; give it the time to show.
            spinFor(500);
            landed += waitUntil([&] { return holdsExactly(field.state().text, round); }, 5000);
            restored += waitUntil([] { return clipboard() == "USERCLIP"; }, 5000);
            std::printf("%s dictation %d: field %s, clipboard %s\n", name, round,
                        holdsExactly(field.state().text, round) ? "exact" : "WRONG",
                        clipboard() == "USERCLIP" ? "back" : "LOST");
        }
        EXPECT_EQ(landed, rounds) << "field holds: " << field.state().text.toStdString() << "\n"
                                  << app.diagnostics().toStdString();
        EXPECT_EQ(restored, rounds) << app.diagnostics().toStdString();
        EXPECT_FALSE(app.hasLine("error=")) << app.diagnostics().toStdString();

        // No modifier left down: a plain x is a plain x.
        const QString before = field.state().text;
        ASSERT_TRUE(m_keys.tap(keyX));
        if (toolkit == FieldApp::Toolkit::Gtk) {
            EXPECT_TRUE(field.waitForText(before + "x")) << field.state().text.toStdString();
        } else {
            const auto pressed = [&] {
                QFile file(keysFile);
                file.open(QIODevice::ReadOnly);
                return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
            };
            EXPECT_TRUE(waitUntil([&] { return pressed().value(pressed().size() - 1) == "X"; }))
                << pressed().join(' ').toStdString();
            EXPECT_EQ(pressed().filter(QRegularExpression("^ctrl\\+V$")).size(), rounds)
                << pressed().join(' ').toStdString();
            EXPECT_TRUE(pressed().filter(QRegularExpression("^V$")).isEmpty())
                << pressed().join(' ').toStdString();
        }
    }

    // Quit as the user does and start again: the same key still dictates.
    QProcess quit;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : app.environment())
        environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    quit.setProcessEnvironment(environment);
    quit.start(m_app, {"--quit"});
    ASSERT_TRUE(quit.waitForFinished(10000) && quit.exitCode() == 0)
        << quit.readAllStandardError().toStdString();
    ASSERT_TRUE(app.waitForExit(10000)) << app.diagnostics().toStdString();
    const int bound = app.lineCount("shortcut portal: bound LOGO+j");
    ASSERT_TRUE(app.start()) << app.diagnostics().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return app.lineCount("shortcut portal: bound LOGO+j") > bound; }, 10000))
        << app.diagnostics().toStdString();
    FieldApp field(FieldApp::Toolkit::Gtk, "line", "");
    ASSERT_TRUE(field.started());
    ASSERT_TRUE(dictate(app, keyJ)) << app.diagnostics().toStdString();
    EXPECT_TRUE(waitUntil([&] { return holdsExactly(field.state().text, 1); }))
        << "field holds: " << field.state().text.toStdString();
    std::printf("after a restart: field %s\n",
                holdsExactly(field.state().text, 1) ? "exact" : "WRONG");
}

// The user takes the advice and picks other keys in Wendlo's settings during the run: each
// new key replaces the one KDE kept for Wendlo's entry, and its presses arrive.
TEST_F(KdePlasma, AKeyChosenDuringTheRunReplacesTheOneTheDesktopKept)
{
    PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), Compositor::Other, "wendlo");
    QStringList failures, transitions;
    shortcuts.setFailureHandler(
        [&](QKeyCombination, const QString& reason) { failures << reason; });
    const auto record = [&](HotKeyTransition t) {
        transitions << (t == HotKeyTransition::Pressed ? "pressed" : "released");
    };
    ASSERT_EQ(shortcuts.registerHotKey(QKeyCombination(Qt::MetaModifier, Qt::Key_D), record),
              std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }, 10000));
    EXPECT_TRUE(failures.first().contains("KWin's \u201cPeek at Desktop\u201d"))
        << failures.first().toStdString();

    for (const auto& [key, code] : {std::pair{Qt::Key_K, keyK}, std::pair{Qt::Key_J, keyJ}}) {
        SCOPED_TRACE(code);
        transitions.clear();
        ASSERT_EQ(shortcuts.registerHotKey(QKeyCombination(Qt::MetaModifier, key), record),
                  std::nullopt);
        spinFor(1500); // the portal and kglobalaccel answer
        ASSERT_TRUE(m_keys.hold(keyLeftMeta, code, 300)) << m_keys.lastError.toStdString();
        EXPECT_TRUE(waitUntil([&] { return transitions.size() >= 2; }, 5000));
        EXPECT_EQ(transitions, (QStringList{"pressed", "released"}));
    }
    EXPECT_EQ(failures.size(), 1) << failures.join('\n').toStdString();
    // The key given up is free again for the desktop.
    transitions.clear();
    ASSERT_TRUE(m_keys.hold(keyLeftMeta, keyK, 300));
    spinFor(500);
    EXPECT_TRUE(transitions.isEmpty()) << transitions.join(' ').toStdString();
}

} // namespace
