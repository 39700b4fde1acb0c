// Insertion through AT-SPI into real Qt and GTK 3 fields, which count offsets differently.
#include "FieldApp.h"
#include "dictation/FocusedTextInserter.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeSyntheticKeys.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiAccessibilityTrust.h"
#include "support/FocusedField.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <future>
#include <gtest/gtest.h>

namespace {

const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");  // outside the BMP
const QString party = QString::fromUtf8("\xF0\x9F\x8E\x89"); // outside the BMP

// Each is added to a string as two QString units: in AfterEmoji the selection start 3 falls just
// after grin, and the expected caret of 7 counts grin and party as two units each.
struct FieldKind
{
    // The toolkit the helper application is started with; `widget` picks the kind of field it
    // shows, and `name` becomes the first half of the generated test name.
    FieldApp::Toolkit toolkit;
    const char* widget;
    const char* name;
};

// One edit: the field's starting text, an optional selection start and length (no start leaves the
// selection where the helper puts it), the dictated text, and the field text and caret expected
// afterwards.
struct InsertCase
{
    const char* name;
    QString text;
    std::optional<int> selectStart;
    int selectLength;
    QString inserted;
    QString expected;
    int caret;
};

// The inserter over the real AT-SPI back end, with a clipboard and keys that only record.
struct RealInserter
{
    // Raw pointers to the three parts are taken before `std::move` hands them to the inserter,
    // because the moves leave the local unique_ptrs empty.
    RealInserter()
    {
        // Limits: 300 ms per AT-SPI call, 1.5 s for a desktop search, and at most 4000 nodes
        // visited.
        auto accessibility = std::make_unique<AtspiAccessibility>(
            std::make_unique<AtspiAccessibilityTrust>(),
            AtspiAccessibility::Limits{.callTimeoutMs = 300, .searchMs = 1500, .maxNodes = 4000});
        auto clipboard = std::make_unique<FakeClipboard>();
        auto keys = std::make_unique<FakeSyntheticKeys>();
        a11y = accessibility.get();
        board = clipboard.get();
        keystrokes = keys.get();
        // The clipboard starts with "user text", so the fallback tests can check that a paste
        // gives it back afterwards.
        board->clipboard().contents = {ClipboardItem{{"text/plain", "user text"}}};
        // The "target" reads what a paste offers, as a real application does.
        keystrokes->onPaste = [this] { board->targetReads(); };
        inserter = std::make_unique<FocusedTextInserter>(std::move(accessibility),
                                                         std::move(clipboard), std::move(keys));
    }

    // Waits until the field with `text` has focus and is visible through AT-SPI.
    bool focusedFieldHolds(const QString& text)
    {
        // Polls for up to 10 s while the event loop runs; `readFocusedField` returns an optional
        // of the lambda's result, which is compared to `text`.
        return waitUntil(
            [&] {
                return readFocusedField(*a11y, [](FocusedTextElement* element) {
                           // With no focused element the lambda yields nullopt, which never equals
                           // `text`, so polling goes on.
                           return element ? element->value() : std::nullopt;
                       }) == text;
            },
            10000);
    }

    // Inserts and runs the event loop until the inserter reports back.
    Failure insert(const QString& text)
    {
        // Filled by the inserter's callback; an empty Failure inside it means success.
        std::optional<Failure> result;
        inserter->insert(text, [&](Failure failure) { result = std::move(failure); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 10000)) << "never reported";
        // On a timeout this returns a QuorError instead of reading an empty optional, so the
        // caller's check against nullopt fails.
        return result.value_or(QuorError{QStringLiteral("never reported")});
    }

    AtspiAccessibility* a11y = nullptr;
    FakeClipboard* board = nullptr;
    FakeSyntheticKeys* keystrokes = nullptr;
    std::unique_ptr<FocusedTextInserter> inserter;
};

// Parameters are the cross product of field kinds and edit cases.
class AtspiInsertion : public ::testing::TestWithParam<std::tuple<FieldKind, InsertCase>>
{
};

TEST_P(AtspiInsertion, EditsTheFieldInPlace)
{
    const auto& [kind, c] = GetParam();
    FieldApp app(kind.toolkit, kind.widget, c.text, c.selectStart, c.selectLength);
    ASSERT_TRUE(app.started());
    RealInserter real;
    ASSERT_TRUE(real.focusedFieldHolds(c.text));

    // A nullopt Failure means the inserter reported success.
    EXPECT_EQ(real.insert(c.inserted), std::nullopt);

    EXPECT_TRUE(app.waitForText(c.expected)) << app.state().text.toStdString();
    EXPECT_TRUE(waitUntil([&] { return app.state().cursor == c.caret; }, 3000))
        << "cursor " << app.state().cursor;
    // Equal anchor and cursor mean no text is left selected after the insertion.
    EXPECT_EQ(app.state().anchor, app.state().cursor);
    // The edit went through accessibility: no paste was posted and the clipboard was never
    // written.
    EXPECT_TRUE(real.keystrokes->posted.isEmpty());
    EXPECT_EQ(real.board->clipboard().count, 0);
}

// Four fields times five cases gives 20 tests, named like "QtLine_Append"; the expected caret sits
// after the space the inserter adds before following text, e.g. MiddleOfText: "alpha " (6) +
// "Hello." (6) + " " = 13, and ReplaceEmojiSelection: grin (2) + "é" (1) + " " = 4.
INSTANTIATE_TEST_SUITE_P(
    Fields, AtspiInsertion,
    ::testing::Combine(
        ::testing::Values(FieldKind{FieldApp::Toolkit::Qt, "line", "QtLine"},
                          FieldKind{FieldApp::Toolkit::Qt, "plain", "QtPlain"},
                          FieldKind{FieldApp::Toolkit::Gtk, "line", "GtkEntry"},
                          FieldKind{FieldApp::Toolkit::Gtk, "plain", "GtkTextView"}),
        ::testing::Values(
            InsertCase{"Append", "abc", std::nullopt, 0, "def", "abc def", 7},
            InsertCase{"ReplaceSelection", "Hello world", 6, 5, "there", "Hello there", 11},
            InsertCase{"MiddleOfText", "alpha beta", 6, 0, "Hello.", "alpha Hello. beta", 13},
            InsertCase{"AfterEmoji", "a" + grin + "b", 3, 0, "x" + party,
                       "a" + grin + "x" + party + " b", 7},
            InsertCase{"ReplaceEmojiSelection", grin + grin + "z", 2, 2, "é", grin + "é z", 4})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

class AtspiFaults : public ::testing::TestWithParam<FieldKind>
{
};

// The first insertion makes the inserter remember this field; the application is then destroyed at
// the end of the inner scope, so the second insertion must fall back to a paste.
TEST_P(AtspiFaults, FieldThatVanishesFallsBackToPaste)
{
    RealInserter real;
    {
        FieldApp app(GetParam().toolkit, GetParam().widget, "gone");
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(real.focusedFieldHolds("gone"));
        ASSERT_EQ(real.insert("!"), std::nullopt); // remembers this field
        ASSERT_TRUE(app.waitForText("gone!"));
    }

    EXPECT_EQ(real.insert("later"), std::nullopt);

    // Exactly one paste keystroke, and nothing else, was posted.
    EXPECT_EQ(real.keystrokes->posted, QStringList{"paste"});
    // After the paste, the clipboard is expected to return to the "user text" it held before,
    // within 2 s.
    EXPECT_TRUE(waitUntil(
        [&] { return plainText(real.board->clipboard().contents) == "user text"; }, 2000));
}

// The edit callback runs off the test thread and is held between its read and its write until the
// application has gone, so the write meets a vanished element.
TEST_P(AtspiFaults, ElementGoneBetweenReadAndWriteRefusesTheWrite)
{
    auto app = std::make_unique<FieldApp>(GetParam().toolkit, GetParam().widget, "abc");
    ASSERT_TRUE(app->started());
    RealInserter real;
    ASSERT_TRUE(real.focusedFieldHolds("abc"));
    // The turn reads, then waits on its thread until the application is gone, then writes.
    struct Seen
    {
        std::optional<QString> before;
        std::optional<ValueWrite> write;
        std::optional<QString> after;
    };
    // Shared pointers let the callback's by-value captures keep this state and the promises alive
    // however long its thread runs.
    auto seen = std::make_shared<Seen>();
    auto gone = std::make_shared<std::promise<void>>();
    std::shared_future<void> goneSignal = gone->get_future().share();
    auto read = std::make_shared<std::promise<void>>();
    std::future<void> readSignal = read->get_future();
    std::optional<bool> ran;
    // The completion callback's bool is asserted true below: the edit is reported as run even
    // though its write was refused.
    real.a11y->editFocused(
        [seen, goneSignal, read](FocusedTextElement* element) {
            if (element)
                seen->before = element->value();
            // The promise is set before the null check so the test's wait also ends when no
            // element was found; `before` then stays empty and the check on "abc" fails.
            read->set_value();
            if (!element)
                return;
            // Blocks the edit's thread until the test has destroyed the application.
            goneSignal.wait();
            seen->write = element->setValue("abcd");
            seen->after = element->value();
        },
        10000, [&](bool r) { ran = r; });
    // A zero wait_for only polls the future, so the event loop keeps running between checks.
    ASSERT_TRUE(waitUntil(
        [&] { return readSignal.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        5000));
    // The application is destroyed before the edit is released, so the write runs against an
    // application that no longer exists.
    app.reset();
    gone->set_value();
    ASSERT_TRUE(waitUntil([&] { return ran.has_value(); }, 15000));

    ASSERT_TRUE(*ran);
    EXPECT_EQ(seen->before, "abc");
    EXPECT_EQ(seen->write, ValueWrite::Refused);
    EXPECT_EQ(seen->after, std::nullopt);
}

TEST_P(AtspiFaults, HungApplicationFallsBackToPaste)
{
    FieldApp app(GetParam().toolkit, GetParam().widget, "abc");
    ASSERT_TRUE(app.started());
    RealInserter real;
    ASSERT_TRUE(real.focusedFieldHolds("abc"));
    ASSERT_EQ(real.insert("!"), std::nullopt);
    ASSERT_TRUE(app.waitForText("abc!"));

    // SIGSTOP freezes the helper, so its AT-SPI calls go unanswered until SIGCONT.
    app.signal(SIGSTOP);
    EXPECT_EQ(real.insert("e"), std::nullopt);
    app.signal(SIGCONT);

    // The frozen field gets a paste instead of an accessibility write.
    EXPECT_EQ(real.keystrokes->posted, QStringList{"paste"});
    spinFor(300);
    // Given 300 ms after the process resumes, the text still reads "abc!": no delayed write
    // arrived, and the paste keystroke was only recorded.
    EXPECT_EQ(app.state().text, "abc!");
}

// Only single-line fields are used here; tests are named "Qt" and "Gtk".
INSTANTIATE_TEST_SUITE_P(Fields, AtspiFaults,
                         ::testing::Values(FieldKind{FieldApp::Toolkit::Qt, "line", "Qt"},
                                           FieldKind{FieldApp::Toolkit::Gtk, "line", "Gtk"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With maxNodes set to 0, only focus events can find the field, since the search visits nothing.
TEST_P(AtspiFaults, FieldIsKnownFromFocusEventsWithoutSearchingTheDesktop)
{
    // A search that can visit no accessible finds nothing: only focus events can name it.
    AtspiAccessibility a11y(
        std::make_unique<AtspiAccessibilityTrust>(),
        AtspiAccessibility::Limits{.callTimeoutMs = 300, .searchMs = 1500, .maxNodes = 0});
    spinFor(1500); // tracking starts after the app's own start
    // The field takes focus a moment after its start, as when the user clicks into it (a
    // toolkit may not yet know that anyone listens during its first moments).
    const QStringList later = GetParam().toolkit == FieldApp::Toolkit::Gtk
                                  ? QStringList{"--focus-later", "700"}
                                  : QStringList{};
    // Only GTK gets "--focus-later 700", which delays its focus by that argument.
    FieldApp app(GetParam().toolkit, GetParam().widget, "tracked", std::nullopt, 0, later);
    ASSERT_TRUE(app.started());

    EXPECT_TRUE(waitUntil(
        [&] {
            return readFocusedField(a11y, [](FocusedTextElement* element) {
                       return element ? element->value() : std::nullopt;
                   }) == QString("tracked");
        },
        10000));
}

// The field turns input to upper case; the test checks that the text arrives once, not duplicated,
// and without a paste.
TEST(AtspiFields, FieldThatUpperCasesTakesTheTextOnceWithoutAPaste)
{
    FieldApp app(FieldApp::Toolkit::Gtk, "upper", "ABC");
    ASSERT_TRUE(app.started());
    RealInserter real;
    ASSERT_TRUE(real.focusedFieldHolds("ABC"));

    EXPECT_EQ(real.insert("hello."), std::nullopt);

    EXPECT_TRUE(app.waitForText("ABC HELLO.")) << app.state().text.toStdString();
    // The pause gives a second copy time to show up, if one were coming.
    spinFor(300);
    EXPECT_EQ(app.state().text, "ABC HELLO.");
    EXPECT_TRUE(real.keystrokes->posted.isEmpty());
}

TEST(AtspiFields, PasswordEntryIsNeitherReadNorRewritten)
{
    FieldApp app(FieldApp::Toolkit::Gtk, "password", "abc");
    ASSERT_TRUE(app.started());
    RealInserter real;
    ASSERT_TRUE(waitUntil(
        [&] {
            // This waits until the focused element exists and reports itself as secret.
            return readFocusedField(*real.a11y, [](FocusedTextElement* element) {
                       return element && element->isSecret();
                   }) == true;
        },
        10000));
    // An outer optional holding an empty inner one means an element was found but `value()` gave
    // nullopt; with no element the lambda would have returned "no field".
    EXPECT_EQ(readFocusedField(*real.a11y,
                               [](FocusedTextElement* element) {
                                   return element ? element->value() : QString("no field");
                               }),
              std::make_optional(std::optional<QString>()));

    EXPECT_EQ(real.insert("hello."), std::nullopt);

    // The secret field is filled by a paste rather than by rewriting its value.
    EXPECT_EQ(real.keystrokes->posted, QStringList{"paste"});
    spinFor(300);
    // The text stays "abc" because the paste keystroke was only recorded.
    EXPECT_EQ(app.state().text, "abc") << "the real text, not bullets";
}

void setAccessibilityEnabled(bool on)
{
    // Properties.Set on the accessibility bus's org.a11y.Status IsEnabled; the bool is wrapped in
    // QDBusVariant because Set takes its value as a variant.
    QDBusMessage set = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Set");
    set << QString("org.a11y.Status") << QString("IsEnabled")
        << QVariant::fromValue(QDBusVariant(on));
    // The call blocks until the reply arrives; its result is not checked.
    QDBusConnection::sessionBus().call(set);
}

TEST(AtspiTrust, PromptSwitchesAccessibilityOn)
{
    AtspiAccessibilityTrust trust;
    setAccessibilityEnabled(false);

    // Answered from the bus's last reply: each question asks again in the background.
    EXPECT_TRUE(waitUntil([&] { return !trust.isTrusted(); }, 3000));
    // The return value is ignored; the later polling of `isTrusted` shows whether the prompt
    // switched accessibility on.
    trust.isTrustedWithPrompt();
    EXPECT_TRUE(waitUntil([&] { return trust.isTrusted(); }, 3000));

    // Accessibility is switched back on so the tests that follow can use AT-SPI.
    setAccessibilityEnabled(true);
}

TEST(AtspiTrust, UntrustedInserterFailsWithoutTouchingTheClipboard)
{
    RealInserter real;
    setAccessibilityEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return !real.a11y->isTrusted(); }, 3000));

    const Failure failure = real.insert("text");

    // Switched back on before any ASSERT can return early and leave it off.
    setAccessibilityEnabled(true);
    ASSERT_TRUE(failure);
    // The inserter refuses outright instead of falling back to a paste, so the clipboard and keys
    // are never touched.
    EXPECT_EQ(failure->message, "Accessibility access is required for text insertion");
    EXPECT_EQ(real.board->clipboard().count, 0);
    EXPECT_TRUE(real.keystrokes->posted.isEmpty());
}

} // namespace
