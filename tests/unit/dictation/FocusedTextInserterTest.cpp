/*
 * Exercises FocusedTextInserter against fake accessibility, clipboard and synthetic-key backends,
 * which the fixture builds, hands to the inserter and keeps raw pointers to so each test can
 * script them. The tests cover three routes: an in-place edit of the focused field through
 * accessibility, a key-chord paste that restores the user's clipboard once the target has read it,
 * and typed keys when the clipboard is unavailable. insert() must report through its callback only
 * later, from the event loop, so tests spin the loop with waitUntil or spinFor. Most tests also
 * read the debug log to see which route was taken and why.
 */
#include "dictation/FocusedTextInserter.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeSyntheticKeys.h"
#include "support/DebugLogLines.h"
#include "support/Wait.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Positions in the cases below count UTF-16 units, so in "a" plus this string plus " b" the caret
// just after it is 3 and the string's length is 3.
const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
const QString plain = QStringLiteral("text/plain");

// Short waits, so the tests run quickly; their order is what matters.
constexpr ClipboardPaste::Timing fast{.settleMs = 5,
                                      .readWaitMs = 300,
                                      .quietMs = 20,
                                      .ownWindowMs = 60,
                                      .unwatchedMs = 80,
                                      .keyboardWaitMs = 400};

// The user's clipboard before a dictation: two items, one with two formats and one binary, so a
// restore must bring back every item and format, not only text.
QList<ClipboardItem> userItems()
{
    // The byte array takes an explicit length of 6 so that the embedded zero byte stays in the
    // data and the comparison covers raw bytes.
    return {ClipboardItem{{"text/plain", "user text"}, {"text/html", "<b>u</b>"}},
            ClipboardItem{{"image/png", QByteArray("\x89PNG\0\1", 6)}}};
}

// A single item holding only text/plain; it carries no hint entry, so comparing against it also
// checks that no extra marker is left behind.
QList<ClipboardItem> textItem(const QString& text)
{
    return {ClipboardItem{{plain, text.toUtf8()}}};
}

class InserterTest : public ::testing::Test
{
protected:
    // The debug log file named by the environment is removed first, so that logged() returns only
    // this test's lines.
    InserterTest()
    {
        QFile::remove(qEnvironmentVariable("QUOR_DEBUG_LOG"));
        // The fakes go to the inserter as unique_ptrs, and the raw pointers stay valid only while
        // the inserter lives; after inserter.reset() they dangle.
        auto accessibility = std::make_unique<FakeAccessibility>();
        auto clipboard = std::make_unique<FakeClipboard>();
        auto keys = std::make_unique<FakeSyntheticKeys>();
        a11y = accessibility.get();
        board = clipboard.get();
        keystrokes = keys.get();
        inserter = std::make_unique<FocusedTextInserter>(
            std::move(accessibility), std::move(clipboard), std::move(keys), fast);
    }

    // The counts are checked later, unchanged, as proof that no write reached either selection.
    void userHasCopied()
    {
        board->clipboard().contents = userItems();
        board->clipboard().count = 7;
        board->primary().contents = textItem("selected words");
        board->primary().count = 3;
    }

    // The target application: on the chord it reads what the chord pastes.
    void targetPastes()
    {
        // The chord name picks the selection: "shift+insert" reads PRIMARY and any other chord
        // reads CLIPBOARD. targetReads() is what lets the inserter see that the text was taken and
        // restore the user's items.
        keystrokes->onPaste = [this] {
            const Selection from = keystrokes->posted.last() == "shift+insert"
                                       ? Selection::Primary
                                       : Selection::Clipboard;
            seenByTarget = board->items(from);
            board->targetReads(from);
        };
    }

    // Inserts and runs the event loop until the inserter reports back.
    Failure insertAndWait(const QString& text)
    {
        // The callback captures these locals by reference; the loop is spun here until it fires,
        // for at most 3000 ms.
        bool finished = false;
        Failure result;
        inserter->insert(text, [&](Failure failure) {
            finished = true;
            result = std::move(failure);
        });
        // A report from inside insert() itself fails this: completion must be deferred.
        EXPECT_FALSE(finished) << "reported inside insert()";
        EXPECT_TRUE(waitUntil([&] { return finished; }, 3000)) << "never reported";
        return result;
    }

    // Dereferences the fake's field, so it must not be called in a test that has reset it.
    FakeTextField& field() { return *a11y->field; }

    // The log's messages, without the "[Quor] " prefix.
    static QStringList logged() { return debugLogMessages(qEnvironmentVariable("QUOR_DEBUG_LOG")); }

    FakeAccessibility* a11y = nullptr;
    FakeClipboard* board = nullptr;
    FakeSyntheticKeys* keystrokes = nullptr;
    QList<ClipboardItem> seenByTarget;
    std::unique_ptr<FocusedTextInserter> inserter;
};

// One in-place case. The selection is start and length in UTF-16 units, or none; caret is where
// the field's selection must end up, as a zero-length range, after the splice.
struct InPlaceCase
{
    const char* name;
    QString value;
    std::optional<TextRange> selection;
    QString text;
    QString expected;
    qsizetype caret;
};

class InPlaceInsertion : public InserterTest, public ::testing::WithParamInterface<InPlaceCase>
{
};

// Success here means exactly one value write, no keys posted, the clipboard item list and its
// count left as they were, and a single log line naming the accessibility route.
TEST_P(InPlaceInsertion, SplicesTheTextAndPutsTheCaretBehindIt)
{
    const InPlaceCase& c = GetParam();
    userHasCopied();
    field().value = c.value;
    field().selection = c.selection;

    EXPECT_EQ(insertAndWait(c.text), std::nullopt);

    EXPECT_EQ(field().value, c.expected);
    EXPECT_EQ(field().selection, (TextRange{c.caret, 0}));
    EXPECT_EQ(field().valueWrites, 1);
    EXPECT_TRUE(keystrokes->posted.isEmpty());
    EXPECT_EQ(board->clipboard().contents, userItems());
    EXPECT_EQ(board->clipboard().count, 7);
    EXPECT_EQ(logged(), QStringList{"inserted via accessibility value update"});
}

// Traces: "alpha beta" with caret 6 gets the 18-unit sentence plus one seam space before "beta",
// so the caret lands at 6 + 18 + 1 = 25. "abc" with no selection appends after a letter, so a
// space goes first: "abc def", caret 7. "world" with caret 0 gets "Hello." plus a space, caret 7.
// A selection {6,5} over "world" is replaced, caret 6 + 5 = 11. Next to the emoji no space is
// added.
INSTANTIATE_TEST_SUITE_P(
    Fields, InPlaceInsertion,
    ::testing::Values(
        InPlaceCase{"SelectionReplaced", "Hello world", TextRange{6, 5}, "there", "Hello there",
                    11},
        InPlaceCase{"NoSelectionAppends", "abc ", std::nullopt, "def", "abc def", 7},
        InPlaceCase{"CaretAfterEmoji", "a" + emoji + " b", TextRange{3, 0}, "x",
                    "a" + emoji + "x b", 4},
        InPlaceCase{"EmojiInsertedCountsTwoUnits", "a b", TextRange{1, 0}, emoji + "!",
                    "a" + emoji + "! b", 4},
        InPlaceCase{"SelectedEmojiReplaced", "a" + emoji + " b", TextRange{1, 2}, "-", "a- b", 2},
        InPlaceCase{"EmptyField", "", std::nullopt, "Hi.", "Hi.", 3},
        InPlaceCase{"WholeTextSelected", "old", TextRange{0, 3}, "new", "new", 3},
        // The seam: one space where the dictation meets a word on either side.
        InPlaceCase{"MiddleOfText", "alpha beta", TextRange{6, 0}, "Hello from wendlo.",
                    "alpha Hello from wendlo. beta", 25},
        InPlaceCase{"AfterAWordWithoutSpace", "abc", std::nullopt, "def", "abc def", 7},
        InPlaceCase{"BeforeAWordAtTheStart", "world", TextRange{0, 0}, "Hello.", "Hello. world",
                    7}),
    [](const auto& info) { return std::string(info.param.name); });

// setUp changes the fake accessibility before insert() runs; why is the reason line expected ahead
// of the two fallback lines, or empty when none is logged.
struct FallbackCase
{
    const char* name;
    std::function<void(FakeAccessibility&)> setUp;
    QString why; // logged: why the paste goes, or goes unspaced
};

class FallbackToPaste : public InserterTest, public ::testing::WithParamInterface<FallbackCase>
{
};

// With "Hello " and caret 6 a seam would add nothing, so the target must see exactly "dictated" in
// every case, with the hint entry, while only the clipboard selection is borrowed and put back.
TEST_P(FallbackToPaste, PastesAndRestoresTheUsersClipboardOnceTheTargetReadIt)
{
    userHasCopied();
    field().value = "Hello ";
    field().selection = TextRange{6, 0};
    GetParam().setUp(*a11y);
    // Taken after setUp, because some cases reset the field; it checks that the fallback leaves an
    // existing field's value untouched.
    const std::optional<QString> fieldBefore = a11y->field ? a11y->field->value : std::nullopt;
    targetPastes();

    EXPECT_EQ(insertAndWait("dictated"), std::nullopt);

    EXPECT_EQ(keystrokes->posted, QStringList{"paste"});
    QStringList expected{"falling back to clipboard insertion", "sending the paste chord ctrl+v"};
    if (!GetParam().why.isEmpty())
        expected.prepend(GetParam().why);
    EXPECT_EQ(logged(), expected);
    EXPECT_EQ(plainText(seenByTarget), "dictated");
    EXPECT_EQ(seenByTarget.value(0).value(FakeClipboard::hint), "secret")
        << "marked for clipboard managers";
    if (a11y->field) {
        EXPECT_EQ(a11y->field->value, fieldBefore);
    }
    EXPECT_EQ(board->clipboard().contents, userItems());
    EXPECT_EQ(board->primary().contents, textItem("selected words")) << "Ctrl+V reads no PRIMARY";
    EXPECT_EQ(board->primary().count, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FallbackToPaste,
    ::testing::Values(
        FallbackCase{"NoFocusedElement", [](FakeAccessibility& a) { a.field.reset(); },
                     "no focused element found; a paste goes without seam spacing"},
        // A stalled bus never answers: the field is not reached in time, and nothing waits.
        FallbackCase{"AccessibilityBusStalled", [](FakeAccessibility& a) { a.stalled = true; },
                     ""},
        FallbackCase{"NoTextValue", [](FakeAccessibility& a) { a.field->value.reset(); },
                     "focused element has no readable text; a paste goes without seam spacing"},
        FallbackCase{"SelectionPastTheEnd",
                     [](FakeAccessibility& a) {
                         // One past the 6 characters of "Hello ".
                         a.field->selection = TextRange{7, 0};
                     },
                     "caret 7+0 does not fit the field's 6 characters; a paste goes without "
                     "seam spacing"},
        FallbackCase{"SelectionRunsPastTheEnd",
                     [](FakeAccessibility& a) {
                         // Start 3 fits but 3 + 4 = 7 runs past 6.
                         a.field->selection = TextRange{3, 4};
                     },
                     "caret 3+4 does not fit the field's 6 characters; a paste goes without "
                     "seam spacing"},
        FallbackCase{"NegativeSelection",
                     [](FakeAccessibility& a) {
                         // A negative start is rejected even with zero length.
                         a.field->selection = TextRange{-1, 0};
                     },
                     "caret -1+0 does not fit the field's 6 characters; a paste goes without "
                     "seam spacing"},
        FallbackCase{"SelectionSplitsAnEmoji",
                     [](FakeAccessibility& a) {
                         // "a" plus the emoji is 3 units; caret 2 falls between the emoji's two
                         // units, so it counts as not fitting even though 2 is below 3.
                         a.field->value = "a" + emoji;
                         a.field->selection = TextRange{2, 0};
                     },
                     "caret 2+0 does not fit the field's 3 characters; a paste goes without "
                     "seam spacing"},
        FallbackCase{"ValueWriteRefused",
                     [](FakeAccessibility& a) { a.field->refuseValueWrite = true; },
                     "focused field takes no edit through accessibility"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields that can be read but not edited through accessibility (KWrite, Chromium): the paste
// lands at their caret, so it carries the spaces read around it.
struct ReadableCase
{
    // Names the case in the generated test name.
    const char* name;
    QString value;
    std::optional<TextRange> selection;
    // Exactly what the target must read from the clipboard, seam spaces included.
    QString pasted;
};

class PasteIntoReadableField : public InserterTest,
                               public ::testing::WithParamInterface<ReadableCase>
{
};

// refuseValueWrite forces the paste route while the value and caret stay readable, so the spacing
// must come from the text around the caret.
TEST_P(PasteIntoReadableField, GetsTheSpacesOfItsCaret)
{
    field().value = GetParam().value;
    field().selection = GetParam().selection;
    field().refuseValueWrite = true;
    targetPastes();

    EXPECT_EQ(insertAndWait("Hello."), std::nullopt);

    EXPECT_EQ(plainText(seenByTarget), GetParam().pasted);
    EXPECT_EQ(field().value, GetParam().value);
    // With no caret only the reason line is checked, by contains(), because other log lines
    // surround it.
    if (!GetParam().selection) {
        EXPECT_TRUE(
            logged().contains("focused field reports no caret; a paste goes without seam spacing"))
            << logged().join('\n').toStdString();
    }
}

// "alpha beta" caret 6 has a space before and "b" after, giving "Hello. "; caret 5 has "a" before
// and a space after, giving " Hello."; "alphabeta" caret 5 needs both. Replacing "XX" between
// spaces needs none.
INSTANTIATE_TEST_SUITE_P(
    Fields, PasteIntoReadableField,
    ::testing::Values(ReadableCase{"BeforeAWord", "alpha beta", TextRange{6, 0}, "Hello. "},
                      ReadableCase{"AfterAWord", "alpha beta", TextRange{5, 0}, " Hello."},
                      ReadableCase{"BetweenTwoWords", "alphabeta", TextRange{5, 0}, " Hello. "},
                      ReadableCase{"SelectionReplaced", "alpha XX beta", TextRange{6, 2}, "Hello."},
                      ReadableCase{"EmptyField", "", TextRange{0, 0}, "Hello."},
                      // Where the caret is cannot be guessed: the text goes as dictated.
                      ReadableCase{"NoCaretReported", "alpha", std::nullopt, "Hello."}),
    [](const auto& info) { return std::string(info.param.name); });

// The fake uppercases what is written; the altered value still counts as a finished insertion.
// "ABC " is 4 units and "hello." is 6, so the caret goes to 10.
TEST_F(InserterTest, FieldThatAltersTheTextCountsAsDoneWithoutAPaste)
{
    userHasCopied();
    field().value = "ABC ";
    field().transform = [](const QString& s) { return s.toUpper(); };

    EXPECT_EQ(insertAndWait("hello."), std::nullopt);

    EXPECT_EQ(field().value, "ABC HELLO.");
    EXPECT_EQ(field().valueWrites, 1);
    EXPECT_EQ(field().selection, (TextRange{10, 0}));
    EXPECT_TRUE(keystrokes->posted.isEmpty());
    EXPECT_EQ(board->clipboard().count, 7);
}

// A secret field must not be read even once, so no splice is tried and the text goes by paste with
// no seam spacing.
TEST_F(InserterTest, MaskedFieldIsNeverReadAndGetsAPaste)
{
    userHasCopied();
    field().value = QString(3, QChar(0x25CF)); // what a password field reads back as
    field().secret = true;
    targetPastes();

    EXPECT_EQ(insertAndWait("hunter2"), std::nullopt);

    EXPECT_EQ(field().reads, 0);
    EXPECT_EQ(field().valueWrites, 0);
    EXPECT_EQ(keystrokes->posted, QStringList{"paste"});
    EXPECT_EQ(plainText(seenByTarget), "hunter2");
    EXPECT_EQ(board->clipboard().contents, userItems());
}

// The value write succeeded; refusing only the caret move does not trigger a paste.
TEST_F(InserterTest, RefusedCaretMoveStillCountsAsInserted)
{
    field().value = "abc";
    field().refuseSelectionWrite = true;

    EXPECT_EQ(insertAndWait("."), std::nullopt);

    EXPECT_EQ(field().value, "abc.");
    EXPECT_TRUE(keystrokes->posted.isEmpty());
}

// Without trust the inserter asks once and fails before any field, key or clipboard work, and logs
// nothing.
TEST_F(InserterTest, UntrustedProcessPromptsAndNeverTouchesTheClipboard)
{
    userHasCopied();
    a11y->trusted = false;

    const Failure failure = insertAndWait("text");

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Accessibility access is required for text insertion");
    EXPECT_EQ(a11y->prompts, 1);
    EXPECT_EQ(field().valueWrites, 0);
    EXPECT_TRUE(keystrokes->posted.isEmpty());
    EXPECT_EQ(board->clipboard().contents, userItems());
    EXPECT_EQ(board->clipboard().count, 7);
    EXPECT_TRUE(logged().isEmpty());
}

// Empty text returns success before the trust check: no prompt despite trusted being false.
TEST_F(InserterTest, EmptyTextDoesNothing)
{
    a11y->trusted = false;
    userHasCopied();

    EXPECT_EQ(insertAndWait(""), std::nullopt);

    EXPECT_EQ(a11y->prompts, 0);
    EXPECT_EQ(field().valueWrites, 0);
    EXPECT_TRUE(keystrokes->posted.isEmpty());
    EXPECT_EQ(board->clipboard().count, 7);
}

// The chord cannot be sent, so the dictated text stays on the clipboard; spinning 100 ms
// afterwards checks that no late restore overwrites it.
TEST_F(InserterTest, FailedPasteLeavesTheDictatedTextOnTheClipboard)
{
    userHasCopied();
    a11y->field.reset();
    keystrokes->works = false;

    const Failure failure = insertAndWait("keep me");

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Could not create paste event");
    spinFor(100);
    EXPECT_EQ(plainText(board->clipboard().contents), "keep me");
}

// No onPaste handler, so nothing reads the clipboard. The text is left for the user with one
// ordinary write, holding plain text only and no hint entry.
TEST_F(InserterTest, PasteNobodyReadsLeavesTheTextAndSaysHowToPasteIt)
{
    userHasCopied();
    a11y->field.reset();

    const Failure failure = insertAndWait("not lost");

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, QString::fromUtf8("Text copied — paste it with Ctrl+V"));
    EXPECT_EQ(board->clipboard().contents, textItem("not lost")) << "no longer marked transient";
    EXPECT_EQ(board->clipboard().writes, 1);
}

// reads is false, so a read can never be observed and the text is left on the clipboard as above.
TEST_F(InserterTest, ClipboardThatCannotReportReadsLeavesTheTextToo)
{
    a11y->field.reset();
    board->reads = false;

    const Failure failure = insertAndWait("by hand");

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, QString::fromUtf8("Text copied — paste it with Ctrl+V"));
    EXPECT_EQ(plainText(board->clipboard().contents), "by hand");
}

// With the clipboard unavailable nothing is written and no chord is sent; the failure carries both
// the reason and the quoted text so the words are not lost.
TEST_F(InserterTest, ClipboardKeptFromUsIsNeverTouchedAndTheTextReachesTheUser)
{
    userHasCopied();
    a11y->field.reset();
    board->unavailable = QStringLiteral("this desktop lets no background application use the "
                                        "clipboard");

    const Failure failure = insertAndWait("kept safe");

    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->message.contains(*board->unavailable)) << failure->message.toStdString();
    EXPECT_TRUE(failure->message.contains(QString::fromUtf8("“kept safe”")));
    EXPECT_TRUE(keystrokes->posted.isEmpty());
    EXPECT_EQ(board->clipboard().contents, userItems());
    EXPECT_EQ(board->clipboard().count, 7);
    EXPECT_EQ(board->primary().count, 3);
}

// Where the clipboard is kept from us but the keys can type (the desktop portal's keyboard).
class TypingWithoutClipboard : public InserterTest
{
protected:
    // No field and no clipboard, but keys can type, so only the typing route remains.
    TypingWithoutClipboard()
    {
        userHasCopied();
        a11y->field.reset();
        board->unavailable = QStringLiteral("this desktop lets no background application use "
                                            "the clipboard");
        keystrokes->types = true;
    }

    // The counts 7 and 3 set by userHasCopied() must survive untouched.
    void expectClipboardUntouched()
    {
        EXPECT_EQ(board->clipboard().contents, userItems());
        EXPECT_EQ(board->clipboard().count, 7);
        EXPECT_EQ(board->primary().count, 3);
    }
};

// A single "type" post and no chord: the text goes as keystrokes.
TEST_F(TypingWithoutClipboard, TypesTheTextAndLeavesTheClipboardAlone)
{
    EXPECT_EQ(insertAndWait("typed in"), std::nullopt);
    EXPECT_EQ(keystrokes->typed, QStringList{"typed in"});
    EXPECT_EQ(keystrokes->posted, QStringList{"type"}) << "no paste chord";
    expectClipboardUntouched();
}

// answerLater holds the typing answer until answerTyping(), so the test can check that the
// inserter waits for it instead of taking the send as success.
TEST_F(TypingWithoutClipboard, KeysThatFailSayWhyAndTheTextReachesTheUser)
{
    keystrokes->answerLater = true;
    keystrokes->typeFailure = QStringLiteral("you did not allow Wendlo to control the keyboard");
    bool finished = false;
    Failure failure;
    inserter->insert("not lost", [&](Failure f) {
        finished = true;
        failure = std::move(f);
    });
    ASSERT_TRUE(waitUntil([&] { return !keystrokes->typed.isEmpty(); }, 1000));
    spinFor(50);
    EXPECT_FALSE(finished) << "a failure arriving later must not be taken for success";

    // Releases the held answer, which carries typeFailure; the message must then join the
    // clipboard reason, the key failure and the quoted text.
    keystrokes->answerTyping();
    ASSERT_TRUE(waitUntil([&] { return finished; }, 1000));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->message.contains(*board->unavailable)) << failure->message.toStdString();
    EXPECT_TRUE(failure->message.contains(*keystrokes->typeFailure))
        << failure->message.toStdString();
    EXPECT_TRUE(failure->message.contains(QString::fromUtf8("“not lost”")));
    expectClipboardUntouched();
}

// While the hot key is held, 150 ms pass with nothing typed; releasing it starts the typing, which
// then succeeds.
TEST_F(TypingWithoutClipboard, WaitsForTheHotKeyToBeLetGo)
{
    inserter->setKeyboardHeld(true);
    bool finished = false;
    inserter->insert("after release", [&](Failure failure) {
        finished = true;
        EXPECT_EQ(failure, std::nullopt);
    });
    spinFor(150);
    EXPECT_TRUE(keystrokes->typed.isEmpty()) << "typed keys would mix with the held modifiers";

    inserter->setKeyboardHeld(false);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 1000));
    EXPECT_EQ(keystrokes->typed, QStringList{"after release"});
}

// The typing answer is taken out of the fake and invoked after the inserter is destroyed; the
// callback must not run.
TEST_F(TypingWithoutClipboard, LateAnswerAfterTheInserterIsGoneIsDropped)
{
    keystrokes->answerLater = true;
    bool called = false;
    inserter->insert("dictated", [&](Failure) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return !keystrokes->typed.isEmpty(); }, 1000));
    SyntheticKeys::TypeDone late = std::move(keystrokes->pendingTyping);

    inserter.reset();
    late(std::nullopt);
    spinFor(50);
    EXPECT_FALSE(called);
}

// No handler reads the clipboard, yet with the target being this program's own window the paste
// succeeds and the user's items come back.
TEST_F(InserterTest, OwnWindowPastesWithoutAReadAndIsRestored)
{
    userHasCopied();
    a11y->field.reset();
    keystrokes->target.ownWindow = true;

    EXPECT_EQ(insertAndWait("practice"), std::nullopt);

    EXPECT_EQ(keystrokes->posted, QStringList{"paste"});
    EXPECT_EQ(board->clipboard().contents, userItems());
}

// For a shift+insert target both selections hold the text at the chord; afterwards each gets its
// own earlier contents back.
TEST_F(InserterTest, ShiftInsertTargetGetsTheTextOnBothSelectionsAndBothComeBack)
{
    userHasCopied();
    a11y->field.reset();
    keystrokes->target.chord = PasteChord::ShiftInsert;
    QList<ClipboardItem> clipboardAtChord;
    keystrokes->onPaste = [&] {
        clipboardAtChord = board->items(Selection::Clipboard);
        seenByTarget = board->items(Selection::Primary);
        board->targetReads(Selection::Primary);
    };

    EXPECT_EQ(insertAndWait("ls -l"), std::nullopt);

    EXPECT_EQ(keystrokes->posted, QStringList{"shift+insert"});
    EXPECT_EQ(plainText(clipboardAtChord), "ls -l");
    EXPECT_EQ(plainText(seenByTarget), "ls -l");
    EXPECT_EQ(board->clipboard().contents, userItems());
    EXPECT_EQ(board->primary().contents, textItem("selected words"));
    EXPECT_EQ(logged().last(), "sending the paste chord shift+insert");
}

// 150 ms is past the shorter waits in fast (20, 60 and 80 ms) but within its 300 ms read wait, so
// the text must still be on the clipboard until targetReads() is called.
TEST_F(InserterTest, RestoreWaitsUntilTheTargetHasReadTheText)
{
    userHasCopied();
    a11y->field.reset();
    bool finished = false;
    inserter->insert("slow target", [&](Failure) { finished = true; });

    ASSERT_TRUE(waitUntil([&] { return !keystrokes->posted.isEmpty(); }, 1000));
    spinFor(150); // a busy target, well past a fixed short delay
    EXPECT_FALSE(finished);
    EXPECT_EQ(plainText(board->clipboard().contents), "slow target");

    board->targetReads();
    ASSERT_TRUE(waitUntil([&] { return finished; }, 1000));
    EXPECT_EQ(board->clipboard().contents, userItems());
}

// Another program copies after the read; the inserter must keep "newer" and write nothing back.
TEST_F(InserterTest, ClipboardTakenByAnotherProgramAfterThePasteIsKept)
{
    userHasCopied();
    a11y->field.reset();
    keystrokes->onPaste = [&] {
        board->targetReads();
        board->userCopies("newer");
    };

    EXPECT_EQ(insertAndWait("dictated"), std::nullopt);

    EXPECT_EQ(board->clipboard().contents, textItem("newer"));
    EXPECT_EQ(board->clipboard().writes, 0);
}

// A manager taking the text over after the read does not stop the restore.
TEST_F(InserterTest, ManagerThatTookTheTranscriptOverStillGetsTheUsersClipboardBack)
{
    userHasCopied();
    a11y->field.reset();
    keystrokes->onPaste = [&] {
        board->targetReads();
        board->managerTakesOver(); // serves the same text, count moved once more
    };

    EXPECT_EQ(insertAndWait("dictated"), std::nullopt);

    EXPECT_EQ(board->clipboard().contents, userItems());
}

// The manager takes the clipboard on the next loop turn after our write; the inserter must not
// write again (one transient write) and still finishes with the user's items restored.
TEST_F(InserterTest, ManagerServingTheTranscriptBeforeTheChordIsLeftToServeIt)
{
    userHasCopied();
    a11y->field.reset();
    bool chord = false;
    keystrokes->onPaste = [&] {
        chord = true;
        seenByTarget = board->items(Selection::Clipboard); // read from the manager: not seen
    };
    board->onTransientWrite = [&] { QTimer::singleShot(0, [&] { board->managerTakesOver(); }); };

    EXPECT_EQ(insertAndWait("dictated"), std::nullopt);

    EXPECT_TRUE(chord);
    EXPECT_EQ(plainText(seenByTarget), "dictated");
    EXPECT_EQ(board->transientWrites, 1) << "no tug of war with the manager";
    EXPECT_EQ(board->clipboard().contents, userItems());
}

// A writer replaces our text on the next loop turn after the write; the inserter must write again
// before the chord, so the target still sees "dictated".
TEST_F(InserterTest, ClipboardWrittenBeforeTheChordIsTakenBackFirst)
{
    userHasCopied();
    a11y->field.reset();
    targetPastes();
    // Another program writes between our write and the chord.
    board->onTransientWrite = [&] {
        QTimer::singleShot(0, [&] { board->userCopies("racing writer"); });
    };

    EXPECT_EQ(insertAndWait("dictated"), std::nullopt);

    EXPECT_EQ(plainText(seenByTarget), "dictated");
    EXPECT_TRUE(logged().contains("clipboard taken meanwhile; taking it again"));
}

// While held, no chord is sent and the clipboard is not even borrowed; after release the paste and
// restore go through as usual.
TEST_F(InserterTest, PasteWaitsForTheHotKeyToBeLetGo)
{
    userHasCopied();
    a11y->field.reset();
    targetPastes();
    inserter->setKeyboardHeld(true);
    bool finished = false;
    inserter->insert("held", [&](Failure failure) {
        finished = true;
        EXPECT_EQ(failure, std::nullopt);
    });

    spinFor(150);
    EXPECT_TRUE(keystrokes->posted.isEmpty()) << "the grab would swallow the chord";
    EXPECT_EQ(board->clipboard().contents, userItems()) << "untouched while waiting";

    inserter->setKeyboardHeld(false);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 1000));
    EXPECT_EQ(plainText(seenByTarget), "held");
    EXPECT_EQ(board->clipboard().contents, userItems());
}

// The accessibility route sends no keys, so a held hot key does not delay it.
TEST_F(InserterTest, AccessibilityInsertionDoesNotWaitForTheHotKey)
{
    field().value = "";
    inserter->setKeyboardHeld(true);
    EXPECT_EQ(insertAndWait("Now."), std::nullopt);
    EXPECT_EQ(field().value, "Now.");
}

// The key is never released, so the 400 ms keyboard wait in fast runs out within the 3000 ms
// limit: no chord, and the text is left on the clipboard.
TEST_F(InserterTest, HotKeyHeldTooLongLeavesTheTextOnTheClipboard)
{
    userHasCopied();
    a11y->field.reset();
    inserter->setKeyboardHeld(true);

    const Failure failure = insertAndWait("waited");

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, QString::fromUtf8("Text copied — paste it with Ctrl+V"));
    EXPECT_TRUE(keystrokes->posted.isEmpty());
    EXPECT_EQ(plainText(board->clipboard().contents), "waited");
}

// Two inserts queued together run one at a time: each paste reads its own text and the callbacks
// come in call order.
TEST_F(InserterTest, InsertionsRunOneAfterAnotherInOrder)
{
    userHasCopied();
    a11y->field.reset();
    QStringList pasted;
    keystrokes->onPaste = [&] {
        pasted << plainText(board->items(Selection::Clipboard)).value_or("?");
        board->targetReads();
    };
    QStringList done;
    inserter->insert("first", [&](Failure) { done << "first"; });
    inserter->insert("second", [&](Failure) { done << "second"; });

    ASSERT_TRUE(waitUntil([&] { return done.size() == 2; }, 3000));
    EXPECT_EQ(done, (QStringList{"first", "second"}));
    EXPECT_EQ(pasted, (QStringList{"first", "second"}));
    EXPECT_EQ(board->clipboard().contents, userItems());
}

// Destroying the inserter while it waits for a read drops the callback; 400 ms outlasts the 300 ms
// read wait in fast.
TEST_F(InserterTest, PendingPasteIsDroppedWithTheInserter)
{
    userHasCopied();
    a11y->field.reset();
    bool called = false;
    inserter->insert("dictated", [&](Failure) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return !keystrokes->posted.isEmpty(); }, 1000));

    inserter.reset(); // takes the fake clipboard with it; a late restore would touch freed memory

    spinFor(400);
    EXPECT_FALSE(called);
}

} // namespace
