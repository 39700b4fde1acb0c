// The remote-desktop portal's keyboard against a stand-in portal on the private session bus
// (apps/remote-desktop-portal.py): consent once and restore silently after, the keys a paste
// and a text send, and the failures (a refusal, a session the desktop ends, a key the portal
// refuses) said as failures.
#include "RemoteDesktopPortal.h"
#include "platform/portal/RemoteDesktopKeyboard.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using State = RemoteDesktopKeyboard::State;

// Each test makes its own portal; the fixture keeps only the restore token, so a second keyboard
// in the same test starts with whatever the first one saved.
class RemoteDesktopKeyboardTest : public ::testing::Test
{
protected:
    // A keyboard started against the portal, its token kept in `savedToken`.
    std::unique_ptr<RemoteDesktopKeyboard> startKeyboard()
    {
        // The store reads and writes savedToken through these two lambdas, which is how one
        // keyboard's token reaches the next keyboard started by this fixture.
        KeyboardTokenStore store{[this] { return savedToken; },
                                 [this](const QString& token) { savedToken = token; }};
        auto keyboard =
            std::make_unique<RemoteDesktopKeyboard>(QDBusConnection::sessionBus(), store);
        keyboard->start();
        RemoteDesktopKeyboard* k = keyboard.get();
        // Waits up to 5 s for the start to leave Starting, whatever state it reaches (Ready,
        // Refused and so on), and returns the keyboard either way; each test checks the state
        // itself.
        EXPECT_TRUE(waitUntil([k] { return k->state() != State::Starting; }, 5000));
        return keyboard;
    }

    // typeText's answer, waited for.
    std::optional<QString> type(RemoteDesktopKeyboard& keyboard, const QString& text)
    {
        // The outer optional says whether the callback ran at all; the inner one is the keyboard's
        // answer, empty on success and holding the failure text otherwise.
        std::optional<std::optional<QString>> answer;
        keyboard.typeText(text, [&](std::optional<QString> failure) { answer = failure; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000)) << "never answered";
        // With no answer in 10 s this returns the text never answered, so a silent keyboard also
        // fails the tests' nullopt checks.
        return answer.value_or(QStringLiteral("never answered"));
    }

    QString savedToken;
};

TEST_F(RemoteDesktopKeyboardTest, UserConsentsOnceAndTheNextRunRestoresWithoutADialog)
{
    RemoteDesktopPortal portal;
    ASSERT_TRUE(portal.started());
    ASSERT_TRUE(RemoteDesktopKeyboard::isOffered(QDBusConnection::sessionBus(), 3000));

    auto first = startKeyboard();
    EXPECT_EQ(first->state(), State::Ready);
    EXPECT_EQ(savedToken, "token-1");
    // The first keyboard is destroyed before the second starts, so the second can only get consent
    // by restoring from savedToken.
    first.reset();

    auto second = startKeyboard();
    EXPECT_EQ(second->state(), State::Ready);
    EXPECT_EQ(savedToken, "token-2") << "each start hands out the next single-use token";
    // Only SelectDevices and Start calls are compared: the first SelectDevices passes an empty
    // restore token and Start shows a dialog, the second passes token-1 and Start is restored
    // without one.
    EXPECT_EQ(portal.calls().filter(QRegularExpression("^(SelectDevices|Start)")),
              (QStringList{"SelectDevices types=1 persist_mode=2 restore_token=", "Start dialog",
                           "SelectDevices types=1 persist_mode=2 restore_token=token-1",
                           "Start restored"}));
}

TEST_F(RemoteDesktopKeyboardTest, ChordTextAndHotKeyGoOutAsKeysymsInOrder)
{
    RemoteDesktopPortal portal;
    ASSERT_TRUE(portal.started());
    auto keyboard = startKeyboard();
    ASSERT_EQ(keyboard->state(), State::Ready);

    ASSERT_TRUE(keyboard->postPaste(PasteChord::ControlV));
    EXPECT_EQ(type(*keyboard, QString::fromUtf8("é\n😀")), std::nullopt);
    ASSERT_TRUE(keyboard->postHotKey(Qt::MetaModifier | Qt::Key_D, true));
    ASSERT_TRUE(keyboard->postHotKey(Qt::MetaModifier | Qt::Key_D, false));
    // The paste chord's four events come first, then é, the newline and the emoji each as a press
    // and a release, then the hot key's two posts, modifier down before the key and up after it.
    const QStringList expected{"Keysym 0xffe3 1",    "Keysym 0x76 1",   "Keysym 0x76 0",
                               "Keysym 0xffe3 0",    "Keysym 0xe9 1",   "Keysym 0xe9 0",
                               "Keysym 0xff0d 1",    "Keysym 0xff0d 0", "Keysym 0x101f600 1",
                               "Keysym 0x101f600 0", "Keysym 0xffeb 1", "Keysym 0x64 1",
                               "Keysym 0x64 0",      "Keysym 0xffeb 0"};
    // Waits until at least as many keys have arrived, then compares the whole list, so extra keys
    // fail the test as well as missing ones.
    EXPECT_TRUE(waitUntil([&] { return portal.keys().size() >= expected.size(); }, 5000));
    EXPECT_EQ(portal.keys(), expected);
    // The portal does not keep keys in order that come before the one ahead was answered.
    EXPECT_FALSE(portal.calls().contains("Keysym overlap"))
        << portal.calls().join('\n').toStdString();
}

// A key the desktop refuses or never answers ends the send there, and whatever is down goes
// up; the next send starts afresh.
TEST_F(RemoteDesktopKeyboardTest, ARefusedOrUnansweredKeyStopsTheSendAndReleasesWhatIsDown)
{
    // Both faults are armed on v (int('v') is 0x76): one refuses its press, the other never
    // answers it; each fault gets a fresh portal and keyboard.
    for (const char* fault : {"FailPress", "HangPress"}) {
        SCOPED_TRACE(fault);
        RemoteDesktopPortal portal;
        ASSERT_TRUE(portal.started());
        auto keyboard = startKeyboard();
        ASSERT_EQ(keyboard->state(), State::Ready);
        ASSERT_TRUE(portal.call(fault, {int('v')}));

        ASSERT_TRUE(keyboard->postPaste(PasteChord::ControlV));
        const std::optional<QString> failure = type(*keyboard, "vw");
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->contains("the desktop refused a key (keysym 0x76"))
            << failure->toStdString();
        EXPECT_EQ(type(*keyboard, "x"), std::nullopt);
        // After the paste, the typed v's press and the release that follows it are logged, w never
        // goes out, and the separate send of x arrives whole.
        EXPECT_EQ(portal.keys(), (QStringList{"Keysym 0xffe3 1", "Keysym 0x76 1", "Keysym 0x76 0",
                                              "Keysym 0xffe3 0", "Keysym 0x76 1", "Keysym 0x76 0",
                                              "Keysym 0x78 1", "Keysym 0x78 0"}));
    }
}

TEST_F(RemoteDesktopKeyboardTest, RefusalIsRememberedAndEveryKeystrokeSaysWhy)
{
    // With --refuse 1 the start ends in Refused and no token is saved, so the later calls show how
    // a refusal is reported.
    RemoteDesktopPortal portal({"--refuse", "1"});
    ASSERT_TRUE(portal.started());
    auto keyboard = startKeyboard();
    EXPECT_EQ(keyboard->state(), State::Refused);
    EXPECT_TRUE(savedToken.isEmpty());

    const std::optional<QString> failure = type(*keyboard, "lost?");
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("did not allow Wendlo to control the keyboard"))
        << failure->toStdString();
    EXPECT_FALSE(keyboard->postPaste(PasteChord::ControlV));
    // Starting again in the same run must not ask again: the portal still counts a single Start
    // call, and no key ever reaches it.
    keyboard->start();
    EXPECT_EQ(portal.calls().filter("Start").size(), 1) << "asked again in the same run";
    EXPECT_TRUE(portal.keys().isEmpty());
}

TEST_F(RemoteDesktopKeyboardTest, SessionEndedByTheDesktopOrARefusedKeyIsAFailure)
{
    RemoteDesktopPortal portal;
    ASSERT_TRUE(portal.started());
    auto keyboard = startKeyboard();
    ASSERT_EQ(keyboard->state(), State::Ready);

    // Refused keys fail one send without ending the session: once FailKeys is off again, the next
    // send succeeds.
    ASSERT_TRUE(portal.call("FailKeys", {true}));
    const std::optional<QString> refused = type(*keyboard, "ab");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains("refused a key")) << refused->toStdString();
    ASSERT_TRUE(portal.call("FailKeys", {false}));
    EXPECT_EQ(type(*keyboard, "ok"), std::nullopt);

    // The session is ended from the portal's side and the keyboard learns of it later, hence the
    // wait for Ended before sending.
    ASSERT_TRUE(portal.call("EndSessions"));
    ASSERT_TRUE(waitUntil([&] { return keyboard->state() == State::Ended; }, 5000));
    const std::optional<QString> ended = type(*keyboard, "after");
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->contains("ended Wendlo's keyboard access")) << ended->toStdString();
    EXPECT_FALSE(keyboard->postHotKey(Qt::MetaModifier | Qt::Key_D, true));
}

TEST_F(RemoteDesktopKeyboardTest, WithoutThePortalItIsNotOffered)
{
    // No RemoteDesktopPortal runs in this test, so isOffered must answer false within its 3 s
    // limit.
    EXPECT_FALSE(RemoteDesktopKeyboard::isOffered(QDBusConnection::sessionBus(), 3000));
}

} // namespace
