/*
 * Tests DictationCoordinator end to end against fake backends, driving it only through its hot
 * key, menu calls and event loop. Harness builds the backends from FakeDictationBackends and swaps
 * in a HookedAudioCapture and a GatedTranscriber, so a test can act at a given recording or hold
 * transcriptions back. It also records every state the coordinator publishes. Each test presses,
 * releases or toggles, waits with waitUntil/spinFor, and then compares the published states, the
 * coordinator's own debug-log lines, beeps, alerts and the text that reached the fake field.
 * Parameterised tables cover every state against every input, fast toggles, failures, early
 * releases and a late microphone.
 */
#include "dictation/DictationCoordinator.h"

#include "common/PrivateTempDir.h"
#include "dictation/WhisperCLITranscriber.h"
#include "fakes/FakeDictationBackends.h"
#include "fakes/GatedTranscriber.h"
#include "support/ProcessAlive.h"
#include "support/QtPrinters.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

// gtest calls this overload to print a DictationState in a failed expectation, so mismatches show
// the state's label instead of raw bytes.
void PrintTo(const DictationState& state, std::ostream* os)
{
    *os << state.label().toStdString();
}

namespace {

using Kind = DictationState::Kind;

// Lets a test act when the recorder asks for its n-th recording (probes included).
class HookedAudioCapture : public FakeAudioCapture
{
public:
    // Tells the hook which recording is about to be made. n is computed before the base call, from
    // the paths made so far, so the first recording (the permission probe) is n = 1 and a retry
    // probe is n = 2.
    Result<std::unique_ptr<AudioRecording>> makeRecording(const QString& path) override
    {
        // With no hook set, the capture behaves exactly as FakeAudioCapture does.
        if (onMake)
            onMake(int(madePaths.size()) + 1);
        // Delegating keeps madePaths, openCount and the per-recording settings in `next` working
        // as in the base fake.
        return FakeAudioCapture::makeRecording(path);
    }
    // Runs on the coordinator's call into the capture, before that recording exists. Tests use it
    // to change `next` or the permission the probe will read, for example denying it only at n ==
    // 2.
    std::function<void(int n)> onMake;
};

// Lines the coordinator itself writes; collaborators' lines are left out.
const QStringList coordinatorLinePrefixes = {"requestMicrophoneAndStart",
                                             "microphone trusted",
                                             "recorder.promptForPermission",
                                             "recording start",
                                             "recording stopped at",
                                             "raw transcript=",
                                             "cleaned transcript=",
                                             "text inserted",
                                             "error=",
                                             "accessibility trusted=",
                                             "requesting microphone access",
                                             "sound server record permission",
                                             "hot key registration failed",
                                             "transcription"};

// Owns a coordinator wired to fakes for one test and gives short verbs for the hot key plus
// readers for state, log and field. Its member order matters: coordinator is declared after fakes
// and gate, and the destructor tears it down explicitly before they go.
struct Harness
{
    // With holdTranscriptions true the gate stays closed, so a dictation stops at Transcribing
    // until a test calls gate->open(). timeLimit and afterDictationNote are passed into the
    // backends unchanged.
    explicit Harness(bool holdTranscriptions = false, TranscriptionTimeLimit timeLimit = {},
                     std::function<QString()> afterDictationNote = {})
    {
        // The log file is shared by every coordinator in the process, so it is emptied here;
        // coordinatorLog() then returns only this harness's lines.
        QFile::remove(logPath());
        // make() builds backends tied to this harness's fakes; the lines below override the parts
        // the tests steer.
        DictationBackends b = fakes.make();
        // Recordings are deleted once transcribed, which the early-release tests check through
        // recordingFiles().
        b.keepRecordings = false;
        b.transcriptionTimeLimit = timeLimit;
        b.afterDictationNote = std::move(afterDictationNote);
        // The backends take ownership of the capture, while audio and fakes.audioCapture keep
        // plain pointers to it. Those pointers are valid only while this coordinator lives, which
        // is why tests that rebuild the coordinator reassign audio.
        auto capture = std::make_unique<HookedAudioCapture>();
        audio = capture.get();
        fakes.audioCapture = capture.get();
        b.audioCapture = std::move(capture);
        // The gate wraps fakes.transcriber, so setAnswer() and calls() on the fake still apply
        // while the gate decides when answers come back.
        gate = std::make_shared<GatedTranscriber>(fakes.transcriber);
        b.transcriber = gate;
        coordinator = std::make_unique<DictationCoordinator>(std::move(b));
        // Every published state is appended. The lambda captures this, so a Harness must not be
        // copied or moved once constructed.
        coordinator->onStateChange = [this](const DictationState& s) { published << s; };
        if (!holdTranscriptions)
            gate->open();
    }
    // The gate is opened first so a pool task blocked in it can finish; otherwise waitForDone()
    // could wait on it. The pool is drained last so no task runs after the fakes are destroyed.
    ~Harness()
    {
        gate->open();
        coordinator.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // The log path comes from the environment the test runner sets, the same variable the debug
    // log itself reads.
    static QString logPath() { return qEnvironmentVariable("QUOR_DEBUG_LOG"); }
    // A file that cannot be opened yields an empty list, so a test expecting no coordinator lines
    // also passes when nothing was written.
    static QStringList coordinatorLog()
    {
        QFile file(logPath());
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        // The whole file is read and split on newlines; the empty piece after a final newline
        // matches no prefix and is dropped.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            // Each log line carries a seven-character lead-in before its message, and prefixes are
            // matched against what follows it.
            const QString message = line.mid(7);
            // The first matching prefix keeps the line and stops the search, so a line is listed
            // once even if several prefixes would fit.
            for (const QString& prefix : coordinatorLinePrefixes) {
                if (message.startsWith(prefix)) {
                    lines << message;
                    break;
                }
            }
        }
        return lines;
    }

    DictationState state() const { return coordinator->state(); }
    // Restarting sincePress marks the start of the hold that release() and toggle() later wait
    // out.
    void press()
    {
        sincePress.start();
        fakes.hotKey->press();
    }
    // A release after a real hold; `tap()` lets go at once.
    void release()
    {
        // The key goes up only once the coordinator's minimum hold plus a 10 ms margin has passed
        // since press(). If minimumHoldMs were 250 and 100 ms had passed, left would be 160 ms.
        // With no earlier press() the timer is invalid and left is 0.
        const qint64 left = sincePress.isValid()
                                ? DictationCoordinator::minimumHoldMs + 10 - sincePress.elapsed()
                                : 0;
        if (left > 0) // a negative wait would be no bound at all
            spinFor(int(left));
        fakes.hotKey->release();
    }
    // Without any wait the release falls inside the minimum hold, which the coordinator treats as
    // a tap.
    void tap() { fakes.hotKey->release(); }
    // A toggle that ends a recording comes after a real hold, as `release()` does.
    void toggle()
    {
        // A toggle that starts a recording does not restart sincePress, so in the toggle table,
        // where press() is never called, the timer stays invalid and the waits come only from
        // waitsBeforeToggles.
        if (state().isRecording())
            release_wait();
        coordinator->toggle();
    }
    // Same wait as release() without letting the key go, for toggle() to end a recording after a
    // hold.
    void release_wait()
    {
        const qint64 left = sincePress.isValid()
                                ? DictationCoordinator::minimumHoldMs + 10 - sincePress.elapsed()
                                : 0;
        if (left > 0)
            spinFor(int(left));
    }
    // Polls the state for up to ms milliseconds (3000 by default) and returns false on timeout, so
    // callers wrap it in ASSERT_TRUE.
    bool waitFor(Kind kind, int ms = 3000)
    {
        return waitUntil([&] { return state().kind == kind; }, ms);
    }
    // The ASSERT inside returns only from this helper; a caller that goes on after a failed start
    // reports its own failures as well.
    void startRecording()
    {
        press();
        ASSERT_TRUE(waitFor(Kind::Recording));
    }
    // A field holding no value reads as an empty string, which is what tests expect when nothing
    // was inserted.
    QString fieldText() const { return fakes.accessibility->field->value.value_or(QString()); }
    // Clears what was published and what the presence fake saw, but neither the log file nor
    // madePaths. Counts over those two still include earlier steps.
    void forget()
    {
        published.clear();
        fakes.presence->events.clear();
        fakes.presence->beeps = 0;
        fakes.presence->alerts.clear();
    }

    FakeDictationBackends fakes;
    // Non-owning; the capture belongs to the coordinator's backends.
    HookedAudioCapture* audio = nullptr;
    // Transcriptions wait here until opened, so `transcribing` can be observed.
    std::shared_ptr<GatedTranscriber> gate;
    std::unique_ptr<DictationCoordinator> coordinator;
    // Filled by onStateChange in construction order unless a test replaces the callback; cleared
    // by forget().
    QList<DictationState> published;
    // Invalid until the first press(), which makes release() and release_wait() wait nothing.
    QElapsedTimer sincePress;
};

// Recordings the fake capture left in the private folder.
QStringList recordingFiles()
{
    // Matches only names of 36 uppercase hexadecimal digits and dashes followed by .wav, so other
    // files in the private folder are not counted.
    static const QRegularExpression uuidWav("^[0-9A-F-]{36}\\.wav$");
    // Looks in the same folder the recordings and the leftover test use, by the same folder name.
    return QDir(PrivateTempDir::folderPath("QuorDictation")).entryList(QDir::Files).filter(uuidWav);
}

// The message every microphone-permission failure in these tests ends with.
const QString enableMicrophone = QStringLiteral("Enable Microphone for Wendlo");

// Checks the order of start(): idle is published, seen by the callback while registerCalls is
// still 0, and only then is the hot key registered. Construction alone registers nothing.
TEST(DictationCoordinator, StartPublishesIdleThenRegistersTheHotKey)
{
    Harness h;
    EXPECT_EQ(h.fakes.hotKey->registerCalls, 0) << "construction calls no platform service";
    // Replacing onStateChange lets the check run at the very moment idle is published.
    h.coordinator->onStateChange = [&](const DictationState& s) {
        h.published << s;
        EXPECT_EQ(h.fakes.hotKey->registerCalls, 0) << "idle is published before registering";
    };
    h.coordinator->start();
    EXPECT_EQ(h.published, QList{DictationState::idle()});
    EXPECT_EQ(h.fakes.hotKey->registerCalls, 1);
    // A clean start writes none of the coordinator's own log lines.
    EXPECT_TRUE(h.coordinatorLog().isEmpty());
}

// A refused registration becomes an error whose message embeds the refusal's reason, with one beep
// and two log lines. The message stays available through hotKeyProblem().
TEST(DictationCoordinator, HotKeyRefusedEndsInErrorNamingTheReason)
{
    Harness h;
    h.fakes.hotKey->failure = QStringLiteral("another program holds it");
    h.coordinator->start();
    const auto error = DictationState::error(
        QStringLiteral("Super + D could not be registered: another program holds it. Choose "
                       "another hot key in Settings\u2026 (tray menu, or wendlo --settings)."));
    EXPECT_EQ(h.published, (QList{DictationState::idle(), error}));
    EXPECT_EQ(h.fakes.presence->beeps, 1);
    EXPECT_EQ(h.coordinatorLog(), (QStringList{"hot key registration failed: " + error.message,
                                               "error=" + error.message}));
    EXPECT_EQ(h.coordinator->hotKeyProblem(), error.message);

    // The menu's toggle still works.
    h.forget();
    // The state is an error, not a recording, so toggle() goes straight to coordinator->toggle()
    // and starts a dictation without the hot key.
    h.toggle();
    ASSERT_TRUE(h.waitFor(Kind::Recording));
    EXPECT_EQ(h.published, (QList{DictationState::recording()}));
}

// changeHotKey's result is true while the new key is also refused and false once one registers, as
// the two checks here show. Only the working key publishes idle and clears hotKeyProblem().
TEST(DictationCoordinator, AWorkingNewHotKeyEndsTheRegistrationError)
{
    Harness h;
    // The standard key is refused at start, which puts the coordinator in error before forget().
    h.fakes.hotKey->refused << HotKey::standard().combination();
    h.coordinator->start();
    ASSERT_TRUE(h.coordinator->state().isError());
    h.forget();

    const HotKey taken = HotKey::parse(QStringLiteral("Ctrl+Alt+T")).value();
    h.fakes.hotKey->refused << taken.combination();
    EXPECT_TRUE(h.coordinator->changeHotKey(taken));
    EXPECT_TRUE(h.coordinator->state().isError());

    const HotKey key = HotKey::parse(QStringLiteral("Ctrl+Alt+Space")).value();
    EXPECT_FALSE(h.coordinator->changeHotKey(key));
    EXPECT_EQ(h.coordinator->hotKey(), key);
    EXPECT_FALSE(h.coordinator->hotKeyProblem());
    EXPECT_EQ(h.published, QList{DictationState::idle()});
}

// A desktop that answers later: its refusal is the error state when nothing is under way, and
// waits in hotKeyProblem() while a dictation runs.
TEST(DictationCoordinator, ALaterHotKeyRefusalIsTheErrorOnlyWhenIdle)
{
    // Counts status notifications to show that a later refusal notifies once whether or not it
    // becomes the published error.
    Harness h;
    int changes = 0;
    h.coordinator->onHotKeyStatusChange = [&] { ++changes; };
    h.coordinator->start();
    h.forget();
    // refuseLater simulates the desktop withdrawing an already granted key; with nothing under way
    // the refusal is published as the error.
    ASSERT_TRUE(h.fakes.hotKey->refuseLater(HotKey::standard().combination(), "refused"));
    const QString problem = "Super + D could not be registered: refused. Choose another hot key "
                            "in Settings\u2026 (tray menu, or wendlo --settings).";
    EXPECT_EQ(h.published, QList{DictationState::error(problem)});
    EXPECT_EQ(changes, 1);

    const HotKey f9 = HotKey::parse(QStringLiteral("F9")).value();
    // Moving to F9 works, which ends the earlier error and leaves the coordinator idle.
    ASSERT_FALSE(h.coordinator->changeHotKey(f9));
    EXPECT_TRUE(h.state().isIdle());
    h.startRecording();
    h.forget();
    // During a recording the refusal publishes nothing and the recording goes on, yet
    // hotKeyProblem() holds it and the status callback still fires.
    ASSERT_TRUE(h.fakes.hotKey->refuseLater(f9.combination(), "refused"));
    EXPECT_TRUE(h.published.isEmpty());
    EXPECT_TRUE(h.state().isRecording());
    EXPECT_TRUE(h.coordinator->hotKeyProblem());
    EXPECT_EQ(changes, 2);
}

// A grab lost and won back (a keyboard mapping change): the error it left ends, but not an
// error of something else that came after it.
TEST(DictationCoordinator, AHotKeyThatWorksAgainEndsItsOwnErrorOnly)
{
    // recover() wins the grab back. It publishes idle only while the current error is the one the
    // hot key caused, and leaves any later error in place.
    Harness h;
    h.coordinator->start();
    const QKeyCombination superD = HotKey::standard().combination();
    ASSERT_TRUE(h.fakes.hotKey->refuseLater(superD, "another program already uses it"));
    ASSERT_TRUE(h.state().isError());
    h.forget();
    ASSERT_TRUE(h.fakes.hotKey->recover(superD));
    EXPECT_EQ(h.published, QList{DictationState::idle()});
    EXPECT_FALSE(h.coordinator->hotKeyProblem());

    ASSERT_TRUE(h.fakes.hotKey->refuseLater(superD, "another program already uses it"));
    // setError replaces the hot-key error with an unrelated one, so the recovery below must
    // publish nothing.
    h.coordinator->setError("Something else");
    h.forget();
    ASSERT_TRUE(h.fakes.hotKey->recover(superD));
    EXPECT_TRUE(h.published.isEmpty());
    EXPECT_EQ(h.state().message, "Something else");
}

// The whole happy path: four states in order, the coordinator's log lines in order, the cleaned
// text in the field, and no beep.
TEST(DictationCoordinator, SuccessfulDictationLogsAndPublishesInOrder)
{
    Harness h;
    h.coordinator->start();
    h.press();
    ASSERT_TRUE(h.waitFor(Kind::Recording));
    h.release();
    // Waits for the fourth state; spinFor(20) then gives any stray late publication a chance to
    // show up in the comparison.
    ASSERT_TRUE(waitUntil([&] { return h.published.size() == 4; }));
    spinFor(20);

    EXPECT_EQ(h.published, (QList{DictationState::idle(), DictationState::recording(),
                                  DictationState::transcribing(), DictationState::idle()}));
    // A single made path shows the capture opened for the permission probe is kept as the
    // recording rather than a second one opened.
    ASSERT_EQ(h.audio->madePaths.size(), 1) << "the probe's capture is the recording";
    const QString path = h.audio->madePaths.at(0);
    // The recording's path appears in the stop line; the raw fake answer is logged before the
    // cleaned one with its capital and full stop.
    EXPECT_EQ(h.coordinatorLog(),
              (QStringList{"requestMicrophoneAndStart state=granted", "microphone trusted=true",
                           "recorder.promptForPermission confirmed=true state=granted",
                           "recording started", "recording stopped at " + path,
                           "raw transcript=hello world", "cleaned transcript=Hello world.",
                           "text inserted"}));
    EXPECT_EQ(h.fieldText(), QStringLiteral("Hello world."));
    EXPECT_EQ(h.fakes.presence->beeps, 0);
}

// A transcript marked as nothing heard ends idle with a note as its label, not in error: no beep,
// no write to the field, no error line.
TEST(DictationCoordinator, NothingHeardEndsIdleWithItsNoteWithoutABeep)
{
    Harness h;
    h.coordinator->start();
    h.fakes.transcriber->setAnswer(OneShotWhisperTranscriber::nothingHeard());
    h.startRecording();
    h.forget();
    h.release();
    ASSERT_TRUE(waitUntil([&] { return h.published.size() == 2; }));
    spinFor(20);

    const DictationState ended =
        DictationState::idle(QStringLiteral("Nothing was heard \u2014 hold the key while you speak"));
    EXPECT_EQ(h.published, (QList{DictationState::transcribing(), ended}));
    EXPECT_TRUE(h.state().isIdle());
    EXPECT_EQ(h.state().label(), ended.message);
    EXPECT_EQ(h.fakes.presence->beeps, 0);
    EXPECT_EQ(h.fakes.accessibility->field->valueWrites, 0);
    EXPECT_TRUE(h.coordinatorLog().filter("error=").isEmpty());
}

// afterDictationNote is called per dictation. The first call returns a note shown with idle; the
// second returns an empty string and yields the plain idle state.
TEST(DictationCoordinator, NoteAfterADictationIsShownOnceItsTextIsIn)
{
    QStringList notes{QStringLiteral("base takes 1.2 s here"), QString()};
    // Once both notes are taken, takeFirst() is not called again; an empty QString is returned
    // instead.
    Harness h(false, {}, [&] { return notes.isEmpty() ? QString() : notes.takeFirst(); });
    h.coordinator->start();
    for (const QString& expected : {QStringLiteral("base takes 1.2 s here"), QString()}) {
        h.startRecording();
        h.release();
        ASSERT_TRUE(waitUntil([&] { return h.state().isIdle(); }));
        EXPECT_EQ(h.state(), DictationState::idle(expected));
    }
    // The second insertion is joined to the first with one space, as the expected field text
    // shows.
    EXPECT_EQ(h.fieldText(), QStringLiteral("Hello world. Hello world."));
}

// Which states to reach, which input to give, and what must follow.
enum class Input
{
    Press,
    Release,
    Toggle
};
// Expected result: a new recording, a transcription of the current one, a beep with no state
// change, or no reaction at all.
enum class Outcome
{
    StartSequence,
    StopAndTranscribe,
    Beep,
    Nothing
};

// One row of the state table: starting state, input, expected outcome.
struct InputCase
{
    Kind state;
    Input input;
    Outcome outcome;
};

// Prints the row as two integers so gtest can name a failing parameter.
void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << int(c.state) << "/" << int(c.input);
}

// Builds test names such as "RecordingToggle". The arrays are indexed by each enum's integer
// value, so they assume Kind runs Idle, Recording, Transcribing, Error from 0 and Input follows
// its declared order.
std::string inputCaseName(const InputCase& c)
{
    const char* states[] = {"Idle", "Recording", "Transcribing", "Error"};
    const char* inputs[] = {"Press", "Release", "Toggle"};
    return std::string(states[int(c.state)]) + inputs[int(c.input)];
}

class DictationCoordinatorInput : public ::testing::TestWithParam<InputCase>
{
};

// Drives the coordinator into the row's state, gives the input, then checks only what follows that
// input.
TEST_P(DictationCoordinatorInput, DoesWhatTheStateSays)
{
    const InputCase c = GetParam();
    // Transcriptions are held only for the Transcribing row, so that state lasts until the input
    // arrives.
    Harness h(/*holdTranscriptions=*/c.state == Kind::Transcribing);
    h.coordinator->start();
    switch (c.state) {
    case Kind::Idle:
        break;
    case Kind::Recording:
        h.startRecording();
        break;
    case Kind::Transcribing:
        h.startRecording();
        h.release();
        ASSERT_TRUE(h.waitFor(Kind::Transcribing));
        break;
    case Kind::Error:
        // An error is reached through a denied microphone request. The permission is then granted
        // again, so a press from the error state can really record.
        h.fakes.recordPermission->current = MicrophonePermissionState::Denied;
        h.coordinator->requestMicrophoneAccess(true, true, {});
        h.fakes.recordPermission->current = MicrophonePermissionState::Granted;
        // The presence fake answers the alert, and only then does the error state follow.
        ASSERT_TRUE(h.waitFor(Kind::Error)); // once the alert is answered
        break;
    }
    // Kept to prove that Beep and Nothing outcomes leave the state exactly as it was.
    const DictationState before = h.state();
    // In the Transcribing row the gate is still closed, so this count is taken before that
    // transcription has answered.
    const qsizetype transcriptionsBefore = h.coordinatorLog().filter("raw transcript=").size();
    h.forget();

    switch (c.input) {
    case Input::Press:
        h.press();
        break;
    case Input::Release:
        h.release();
        break;
    case Input::Toggle:
        // In the Recording row toggle() first waits out the hold, so the stop counts as a real
        // recording, not a tap.
        h.toggle();
        break;
    }

    switch (c.outcome) {
    case Outcome::StartSequence:
        ASSERT_TRUE(h.waitFor(Kind::Recording));
        EXPECT_EQ(h.published, (QList{DictationState::recording()}));
        break;
    case Outcome::StopAndTranscribe:
        // Exactly two states must follow a stop, transcribing then idle, and exactly one more
        // transcript must be logged.
        ASSERT_TRUE(waitUntil([&] { return h.published.size() == 2; }));
        EXPECT_EQ(h.published, (QList{DictationState::transcribing(), DictationState::idle()}));
        EXPECT_EQ(h.coordinatorLog().filter("raw transcript=").size(), transcriptionsBefore + 1);
        break;
    case Outcome::Beep:
        // A beep shows the input was refused; 50 more ms then check that nothing was published
        // after it.
        ASSERT_TRUE(waitUntil([&] { return h.fakes.presence->beeps == 1; }));
        spinFor(50);
        EXPECT_TRUE(h.published.isEmpty());
        EXPECT_EQ(h.state(), before);
        break;
    case Outcome::Nothing:
        // Without any expected event, 100 ms of event loop is the window in which nothing may
        // happen.
        spinFor(100);
        EXPECT_TRUE(h.published.isEmpty());
        EXPECT_EQ(h.fakes.presence->beeps, 0);
        EXPECT_EQ(h.state(), before);
        break;
    }
}

// Every state crossed with every input. From Transcribing a press records the next dictation while
// the earlier one waits at the gate, and a release with no key down does nothing.
INSTANTIATE_TEST_SUITE_P(
    StateTable, DictationCoordinatorInput,
    ::testing::Values(InputCase{Kind::Idle, Input::Press, Outcome::StartSequence},
                      InputCase{Kind::Idle, Input::Release, Outcome::Nothing},
                      InputCase{Kind::Idle, Input::Toggle, Outcome::StartSequence},
                      InputCase{Kind::Recording, Input::Press, Outcome::Nothing},
                      InputCase{Kind::Recording, Input::Release, Outcome::StopAndTranscribe},
                      InputCase{Kind::Recording, Input::Toggle, Outcome::StopAndTranscribe},
                      // A dictation still transcribing: the next one records meanwhile.
                      InputCase{Kind::Transcribing, Input::Press, Outcome::StartSequence},
                      InputCase{Kind::Transcribing, Input::Release, Outcome::Nothing},
                      InputCase{Kind::Transcribing, Input::Toggle, Outcome::StartSequence},
                      // No idle between the press and the recording, from error either.
                      InputCase{Kind::Error, Input::Press, Outcome::StartSequence},
                      InputCase{Kind::Error, Input::Release, Outcome::Nothing},
                      InputCase{Kind::Error, Input::Toggle, Outcome::StartSequence}),
    [](const auto& info) { return inputCaseName(info.param); });

// Toggles however fast they come: each flips between recording and not as the user sees it,
// one capture at most is ever open, and a toggled recording shorter than a tap is discarded.
struct ToggleCase
{
    // Name used for the generated test.
    const char* name;
    // How the fake capture's first samples arrive: at once, never unless delivered by hand, or as
    // a failure.
    FakeAudioRecording::FirstSamples firstSamples;
    QList<int> waitsBeforeToggles; // ms of event loop before each toggle
    // How many recordings must reach the recogniser. An even number of toggles always ends
    // stopped, and only a stop after a hold counts.
    int transcriptions;
};

class DictationCoordinatorToggles : public ::testing::TestWithParam<ToggleCase>
{
};

// Toggles with event-loop waits between them; the coordinator's toggle() is reached directly
// because press() is never called. For AHold, {0, 400} starts at once and stops after 400 ms,
// giving one transcription; ShorterThanATap stops after 100 ms and gives none.
TEST_P(DictationCoordinatorToggles, AreExact)
{
    const ToggleCase c = GetParam();
    Harness h;
    h.audio->next.firstSamples = c.firstSamples;
    h.coordinator->start();
    // The most captures seen open at once, sampled both when a state is published and after each
    // toggle.
    int mostOpen = 0;
    h.coordinator->onStateChange = [&](const DictationState& s) {
        h.published << s;
        mostOpen = std::max(mostOpen, h.audio->openCount());
    };
    for (int wait : c.waitsBeforeToggles) {
        spinFor(wait);
        h.toggle();
        mostOpen = std::max(mostOpen, h.audio->openCount());
    }
    // A capture still waiting for its first samples gets them now.
    for (const QString& path : h.audio->madePaths)
        h.audio->deliver(path, true);
    // Waits until the last toggle's effect has settled and no dictation is still queued.
    ASSERT_TRUE(waitUntil(
        [&] { return !h.state().isRecording() && h.coordinator->pendingDictations() == 0; }));
    spinFor(50);

    EXPECT_FALSE(h.state().isRecording());
    EXPECT_EQ(h.audio->openCount(), 0);
    // At no sampled moment were two captures open, however fast the toggles came.
    EXPECT_LE(mostOpen, 1);
    EXPECT_EQ(h.fakes.transcriber->calls().size(), c.transcriptions);
    EXPECT_FALSE(h.state().isError()) << h.state().label().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ToggleTable, DictationCoordinatorToggles,
    ::testing::Values(
        ToggleCase{"TwoAtOnce", FakeAudioRecording::FirstSamples::AtOnce, {0, 0}, 0},
        ToggleCase{
            "TwoAtOnceWhileTheStartSettles", FakeAudioRecording::FirstSamples::Never, {0, 0}, 0},
        ToggleCase{"ThirtyInATightLoop", FakeAudioRecording::FirstSamples::AtOnce,
                   QList<int>(30, 0), 0},
        ToggleCase{"ThirtyWithTheLoopBetween", FakeAudioRecording::FirstSamples::AtOnce,
                   QList<int>(30, 1), 0},
        ToggleCase{"ShorterThanATap", FakeAudioRecording::FirstSamples::AtOnce, {0, 100}, 0},
        ToggleCase{"AHold", FakeAudioRecording::FirstSamples::AtOnce, {0, 400}, 1},
        ToggleCase{"AHoldEndedWhileTheStartSettles",
                   FakeAudioRecording::FirstSamples::Never,
                   {0, 400},
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// One failure row: a step that provokes it, the exact error message, whether an alert must come
// first, and optional extra checks.
struct FailureCase
{
    const char* name;
    std::function<void(Harness&)> provoke;
    QString message;
    bool alertFirst;
    // Left empty for rows with nothing beyond the common checks.
    std::function<void(const Harness&)> also = {};
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class DictationCoordinatorFailure : public ::testing::TestWithParam<FailureCase>
{
};

// Every failure must end with the same error state, log line and single beep. The last presence
// event must be the beep, so a row's alert always comes before it.
TEST_P(DictationCoordinatorFailure, EndsInErrorWithItsMessage)
{
    // The parameter outlives the test body, so holding a reference to it is enough.
    const FailureCase& c = GetParam();
    Harness h;
    h.coordinator->start();
    h.forget();
    c.provoke(h);
    // Waits for any error, then 20 ms more so a second, different error would replace it before
    // the checks.
    ASSERT_TRUE(waitUntil([&] { return h.state().isError(); }));
    spinFor(20);

    EXPECT_EQ(h.state(), DictationState::error(c.message));
    ASSERT_FALSE(h.published.isEmpty());
    EXPECT_EQ(h.published.last(), DictationState::error(c.message));
    EXPECT_EQ(h.coordinatorLog().last(), "error=" + c.message);
    EXPECT_EQ(h.fakes.presence->beeps, 1);
    EXPECT_EQ(h.fakes.presence->alerts.size(), c.alertFirst ? 1 : 0);
    EXPECT_EQ(h.fakes.presence->events.last(), QStringLiteral("beep"));
    if (c.also)
        c.also(h);
}

INSTANTIATE_TEST_SUITE_P(
    FailureTable, DictationCoordinatorFailure,
    ::testing::Values(
        FailureCase{"permissionDenied",
                    [](Harness& h) {
                        // A permission already denied fails at the press, with the alert offering
                        // the settings.
                        h.fakes.recordPermission->current = MicrophonePermissionState::Denied;
                        h.press();
                    },
                    enableMicrophone, true},
        FailureCase{"promptRefused",
                    [](Harness& h) {
                        // Undetermined permission makes the coordinator ask. The row waits for
                        // that request to be pending before refusing it.
                        h.fakes.recordPermission->current = MicrophonePermissionState::Undetermined;
                        h.press();
                        ASSERT_TRUE(waitUntil(
                            [&] { return !h.fakes.recordPermission->pending.isEmpty(); }));
                        h.fakes.recordPermission->answer(false);
                    },
                    enableMicrophone, true},
        FailureCase{"probeNotConfirmed",
                    [](Harness& h) {
                        // Every recording made fails before its first samples and then reads the
                        // permission as denied. The probe itself cannot confirm, and the alert
                        // shows.
                        h.audio->onMake = [&h](int) {
                            h.audio->next.firstSamples = FakeAudioRecording::FirstSamples::Fail;
                            h.fakes.recordPermission->current = MicrophonePermissionState::Denied;
                        };
                        h.press();
                    },
                    enableMicrophone, true},
        // The capture ends before its first samples while the permission reads granted.
        FailureCase{"startFailedThenProbeNotConfirmed",
                    [](Harness& h) {
                        // The first capture fails while the permission still reads granted, so the
                        // coordinator retries with another probe. That retry probe, n == 2, sees
                        // the permission denied; the row expects the microphone message without an
                        // alert and one retry line in the log.
                        h.audio->next.firstSamples = FakeAudioRecording::FirstSamples::Fail;
                        h.audio->onMake = [&h](int n) {
                            if (n == 2)
                                h.fakes.recordPermission->current =
                                    MicrophonePermissionState::Denied;
                        };
                        h.press();
                    },
                    enableMicrophone, false,
                    [](const Harness& h) {
                        EXPECT_EQ(h.coordinatorLog().filter("retrying after recorder probe").size(),
                                  1);
                    }},
        FailureCase{"startFailedAgainWithThePermissionGranted",
                    [](Harness& h) {
                        // Both captures fail while the permission stays granted, so after one
                        // retry the error is the generic start failure. Both captures are closed.
                        h.audio->next.firstSamples = FakeAudioRecording::FirstSamples::Fail;
                        h.press();
                    },
                    QStringLiteral("Could not start recording"), false,
                    [](const Harness& h) {
                        EXPECT_EQ(h.coordinatorLog().filter("retrying after recorder probe").size(),
                                  1);
                        // Two made paths: the first probe and the retry probe, and no third
                        // attempt.
                        EXPECT_EQ(h.audio->madePaths.size(), 2) << "probe, retry probe";
                        EXPECT_EQ(h.audio->openCount(), 0);
                    }},
        // The reason reaches the user, not only the log.
        FailureCase{"diskFullAtThePress",
                    [](Harness& h) {
                        // The failure's own text is appended after a colon, so the user sees the
                        // cause.
                        h.audio->next.prepareOk = false;
                        h.audio->next.prepareFailure =
                            QuorError{QStringLiteral("No space left on device")};
                        h.press();
                    },
                    QStringLiteral("Could not start recording: No space left on device"), false},
        // The sound server went away 2 s into the hold: the 2 s are still dictated.
        FailureCase{"microphoneStoppedBeforeTheRelease",
                    [](Harness& h) {
                        // The capture ends early after 2000 ms, shown to the user as "2.0 s". What
                        // was recorded is still transcribed and inserted before the error is
                        // shown.
                        h.audio->next.recordedMs = 2000;
                        h.audio->next.endedEarly = true;
                        h.startRecording();
                        h.release();
                    },
                    QStringLiteral("The microphone stopped after 2.0 s; the rest of what you "
                                   "said was not recorded."),
                    false,
                    [](const Harness& h) {
                        EXPECT_EQ(h.fieldText(), QStringLiteral("Hello world."));
                        EXPECT_EQ(h.coordinatorLog().filter("text inserted").size(), 1);
                    }},
        FailureCase{"stopFailed", [](Harness& h) { h.coordinator->stopAndTranscribe(); },
                    QStringLiteral("Recording was not active"), false},
        FailureCase{"transcriptionFailed",
                    [](Harness& h) {
                        // The recogniser's error message becomes the state's message as it is.
                        h.fakes.transcriber->setAnswer(QuorError{"whisper-cli exited with 3"});
                        h.startRecording();
                        h.release();
                    },
                    QStringLiteral("whisper-cli exited with 3"), false},
        FailureCase{"cleanedTranscriptEmpty",
                    [](Harness& h) {
                        // Whitespace alone cleans to nothing, so neither the field nor the
                        // clipboard may be touched.
                        h.fakes.transcriber->setAnswer(QStringLiteral(" \n\t "));
                        h.startRecording();
                        h.release();
                    },
                    QStringLiteral("Transcript was empty"), false,
                    [](const Harness& h) {
                        EXPECT_EQ(h.fakes.accessibility->field->valueWrites, 0);
                        EXPECT_TRUE(h.fakes.clipboard->items(Selection::Clipboard).isEmpty());
                    }},
        FailureCase{"insertionFailed",
                    [](Harness& h) {
                        // Without accessibility trust the insertion step fails after a
                        // transcription that worked.
                        h.fakes.accessibility->trusted = false;
                        h.startRecording();
                        h.release();
                    },
                    QStringLiteral("Accessibility access is required for text insertion"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the alert's title, text and buttons, then each answer: button 0, button 1 and an answer
// with no button. Only button 0 opens the microphone privacy settings; every answer ends in the
// same error.
TEST(DictationCoordinator, PermissionAlertTextsAndOpenSettings)
{
    for (const std::optional<int> button :
         {std::optional<int>(0), std::optional<int>(1), std::optional<int>()}) {
        SCOPED_TRACE(button.value_or(-1));
        Harness h;
        h.coordinator->start();
        // Answers are held, so the state can be checked while the alert is still open.
        h.fakes.presence->holdAnswers = true;
        h.fakes.recordPermission->current = MicrophonePermissionState::Denied;
        h.coordinator->requestMicrophoneAccess(true, true, {});

        ASSERT_EQ(h.fakes.presence->alerts.size(), 1);
        EXPECT_EQ(h.fakes.presence->alerts.first(),
                  (QStringList{"Microphone Permission Needed",
                               "Enable Microphone for Wendlo so it can record your speech.",
                               "Open Settings|Cancel"}));
        // The error follows the answer, as after a blocking alert.
        spinFor(20);
        EXPECT_EQ(h.fakes.presence->events, (QStringList{"activate", "alert"}));
        // Before the answer the state stays idle and nothing beeps: the error waits for the alert.
        EXPECT_EQ(h.state(), DictationState::idle());

        h.fakes.presence->answer(button);
        // The beep comes on the answer, after activation and alert.
        EXPECT_EQ(h.fakes.presence->events, (QStringList{"activate", "alert", "beep"}));
        EXPECT_EQ(h.fakes.settingsLinks->opened,
                  button == 0 ? QStringList{"Privacy_Microphone"} : QStringList{});
        EXPECT_EQ(h.state(), DictationState::error(enableMicrophone));
    }
}

// An alert answered only after the permission was granted elsewhere and a new dictation began. The
// refusal is logged, but it neither publishes an error nor ends that recording.
TEST(DictationCoordinator, LateAlertAnswerLeavesADictationStartedMeanwhile)
{
    Harness h;
    h.coordinator->start();
    h.fakes.presence->holdAnswers = true;
    h.fakes.recordPermission->current = MicrophonePermissionState::Denied;
    h.press();
    // Waits until the alert is pending, then taps to end the refused press.
    ASSERT_TRUE(waitUntil([&] { return !h.fakes.presence->pending.isEmpty(); }));
    h.tap();
    // Granted in the system settings while the alert is still open; the next hold records.
    h.fakes.recordPermission->current = MicrophonePermissionState::Granted;
    h.startRecording();
    h.forget();

    // The late answer; its error line reaches the log while the recording is left in place.
    h.fakes.presence->answer(1);
    spinFor(20);
    EXPECT_TRUE(h.state().isRecording());
    EXPECT_TRUE(h.published.isEmpty());
    EXPECT_EQ(h.coordinatorLog().last(), "error=" + enableMicrophone);
    h.release();
    EXPECT_TRUE(h.waitFor(Kind::Idle));
    EXPECT_EQ(h.fieldText(), "Hello world.");
}

// With false as the first argument, no alert is shown: settings open at once and the error is set
// directly. Start() was not called here.
TEST(DictationCoordinator, WithoutAlertTheDeniedPathOpensSettingsDirectly)
{
    Harness h;
    h.fakes.recordPermission->current = MicrophonePermissionState::Denied;
    h.coordinator->requestMicrophoneAccess(false, true, {});
    EXPECT_TRUE(h.fakes.presence->alerts.isEmpty());
    EXPECT_EQ(h.fakes.settingsLinks->opened, QStringList{"Privacy_Microphone"});
    EXPECT_EQ(h.state(), DictationState::error(enableMicrophone));
}

// The sound server's answer comes on a thread that is joined at once. The coordinator must still
// move to Recording on its own thread and log the request steps in order.
TEST(DictationCoordinator, PromptAnsweredOnAnotherThreadStartsRecording)
{
    Harness h;
    h.coordinator->start();
    h.forget();
    h.fakes.recordPermission->current = MicrophonePermissionState::Undetermined;
    h.press();
    ASSERT_TRUE(waitUntil([&] { return !h.fakes.recordPermission->pending.isEmpty(); }));
    // The app is brought forward once for the permission prompt.
    EXPECT_EQ(h.fakes.presence->activations, 1);
    std::thread([&] { h.fakes.recordPermission->answer(true); }).join();

    ASSERT_TRUE(h.waitFor(Kind::Recording));
    EXPECT_EQ(h.published, (QList{DictationState::recording()}));
    EXPECT_EQ(h.coordinatorLog(),
              (QStringList{"requestMicrophoneAndStart state=undetermined",
                           "requesting microphone access from the sound server",
                           "sound server record permission granted=true",
                           "recorder.promptForPermission confirmed=true state=granted",
                           "recording started"}));
}

// Releases while the capture has not delivered yet, and taps: what is published, whether
// anything is transcribed, and that no capture stays open.
struct EarlyReleaseCase
{
    // Name used for the generated test.
    const char* name;
    bool samplesBeforeRelease; // the recording had begun when the key went up
    bool tap;                  // shorter than the minimum hold
    // The exact states expected after forget(), in order.
    QList<DictationState> published;
    // Whether one transcription and insertion must follow.
    bool transcribed;
};

void PrintTo(const EarlyReleaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class DictationCoordinatorEarlyRelease : public ::testing::TestWithParam<EarlyReleaseCase>
{
};

// The first capture never starts on its own, so the test decides whether its samples come before
// or after the key goes up. It then checks that no capture or recording file is left.
TEST_P(DictationCoordinatorEarlyRelease, EndsAsAUserExpects)
{
    const EarlyReleaseCase& c = GetParam();
    Harness h;
    h.coordinator->start();
    h.forget();
    h.audio->next.firstSamples = FakeAudioRecording::FirstSamples::Never;
    h.press();
    // Waits until the coordinator is waiting on exactly one capture, which is then the only made
    // path.
    ASSERT_TRUE(waitUntil([&] { return h.audio->log->waitingForSamples.size() == 1; }));
    const QString path = h.audio->madePaths.first();
    if (c.samplesBeforeRelease) {
        ASSERT_TRUE(h.audio->deliver(path, true));
        ASSERT_TRUE(h.waitFor(Kind::Recording));
    }
    // A tap discards the dictation; a release after a real hold keeps it.
    c.tap ? h.tap() : h.release();
    spinFor(50);
    if (!c.samplesBeforeRelease)
        h.audio->deliver(path, true); // too late for a tap: the capture is gone
    // Waits for the row's number of states, then 100 ms more in case anything else is published.
    ASSERT_TRUE(waitUntil([&] { return h.published.size() == c.published.size(); }));
    spinFor(100);

    EXPECT_EQ(h.published, c.published);
    EXPECT_EQ(h.state(), DictationState::idle());
    EXPECT_EQ(h.fieldText(), c.transcribed ? QStringLiteral("Hello world.") : QString());
    EXPECT_EQ(h.fakes.transcriber->calls().size(), c.transcribed ? 1 : 0);
    EXPECT_EQ(h.fakes.presence->beeps, 0);
    EXPECT_EQ(h.audio->openCount(), 0) << "no capture left open";
    // Whatever the outcome, no recording file stays in the private folder.
    EXPECT_TRUE(recordingFiles().isEmpty());
}

// A tap before the capture began publishes nothing at all; after it began it shows recording, then
// idle. A hold released before the capture began still records and transcribes.
INSTANTIATE_TEST_SUITE_P(
    Releases, DictationCoordinatorEarlyRelease,
    ::testing::Values(EarlyReleaseCase{"TapBeforeTheRecordingBegan", false, true, {}, false},
                      EarlyReleaseCase{"TapAfterTheRecordingBegan",
                                       true,
                                       true,
                                       {DictationState::recording(), DictationState::idle()},
                                       false},
                      // The recording ends as soon as it has begun and is transcribed.
                      EarlyReleaseCase{"HoldReleasedBeforeTheRecordingBegan",
                                       false,
                                       false,
                                       {DictationState::recording(), DictationState::transcribing(),
                                        DictationState::idle()},
                                       true}),
    [](const auto& info) { return std::string(info.param.name); });

// The capture's first samples come only after a real hold ended: what the recording holds
// decides whether there is anything to transcribe.
struct LateMicrophoneCase
{
    const char* name;
    // How much audio the late capture reports having recorded.
    qint64 recordedMs;
    bool transcribed;
};

class DictationCoordinatorLateMicrophone : public ::testing::TestWithParam<LateMicrophoneCase>
{
};

// The key is released 20 ms before the first samples arrive. The recorded length then decides
// between transcribing and an error that says the microphone started too late.
TEST_P(DictationCoordinatorLateMicrophone, SaysSoWhenTheHoldWasNotHeard)
{
    const LateMicrophoneCase& c = GetParam();
    Harness h;
    h.coordinator->start();
    h.forget();
    h.audio->next.firstSamples = FakeAudioRecording::FirstSamples::Never;
    h.audio->next.recordedMs = c.recordedMs;
    h.press();
    ASSERT_TRUE(waitUntil([&] { return h.audio->log->waitingForSamples.size() == 1; }));
    h.release();
    spinFor(20);
    ASSERT_TRUE(h.audio->deliver(h.audio->madePaths.first(), true));
    // Three states when transcribed, two when not.
    ASSERT_TRUE(waitUntil([&] { return h.published.size() == (c.transcribed ? 3 : 2); }));
    spinFor(100);

    EXPECT_EQ(h.fakes.transcriber->calls().size(), c.transcribed ? 1 : 0);
    EXPECT_EQ(h.fieldText(), c.transcribed ? QStringLiteral("Hello world.") : QString());
    if (c.transcribed) {
        EXPECT_EQ(h.state(), DictationState::idle());
    } else {
        EXPECT_TRUE(h.state().isError());
        // Only the message's fixed ending is matched, since its leading number comes from timing.
        EXPECT_TRUE(h.state().message.contains(
            " s after the key went down, too late to record what you said."))
            << h.state().message.toStdString();
        EXPECT_EQ(h.fakes.presence->beeps, 1);
    }
    EXPECT_EQ(h.audio->openCount(), 0);
    EXPECT_TRUE(recordingFiles().isEmpty());
}

// 20 ms of audio cannot hold a hold of at least minimumHoldMs; 330 ms is taken as the whole hold
// arriving in the first delivery.
INSTANTIATE_TEST_SUITE_P(
    Releases, DictationCoordinatorLateMicrophone,
    ::testing::Values(LateMicrophoneCase{"OnlySamplesAfterTheRelease", 20, false},
                      // A server that hands over everything since the press in its first
                      // delivery lost nothing.
                      LateMicrophoneCase{"TheWholeHoldInTheFirstDelivery", 330, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A repeated press while the first capture settles must not open a second capture or publish a
// second recording.
TEST(DictationCoordinator, TwoPressesBeforeTheRecordingBeganShareOneCapture)
{
    Harness h;
    h.coordinator->start();
    h.forget();
    h.audio->next.firstSamples = FakeAudioRecording::FirstSamples::Never;
    h.press();
    spinFor(20);
    // Goes through the fake key directly, so sincePress still measures from the first press.
    h.fakes.hotKey->press(); // pressed again (a repeat) while the start settles
    spinFor(20);
    ASSERT_EQ(h.audio->madePaths.size(), 1);
    ASSERT_TRUE(h.audio->deliver(h.audio->madePaths.first(), true));
    ASSERT_TRUE(h.waitFor(Kind::Recording));
    spinFor(100);
    EXPECT_EQ(h.published, (QList{DictationState::recording()}));
    EXPECT_EQ(h.coordinatorLog().filter("recording started").size(), 1);
    // The one capture is still open and recording until the release.
    EXPECT_EQ(h.audio->openCount(), 1);

    h.release();
    ASSERT_TRUE(h.waitFor(Kind::Idle));
    EXPECT_EQ(h.fieldText(), QStringLiteral("Hello world."));
}

// A tap closes its settling capture; the next press opens a fresh one. Only the second capture
// ever records.
TEST(DictationCoordinator, APressWhileATapSettlesLeavesOneCapture)
{
    Harness h;
    h.coordinator->start();
    h.forget();
    h.audio->next.firstSamples = FakeAudioRecording::FirstSamples::Never;
    h.press();
    spinFor(20);
    h.tap();
    spinFor(20);
    h.press();
    ASSERT_TRUE(waitUntil([&] { return h.audio->madePaths.size() == 2; }));
    // Delivering to the tapped capture returns false because it is already closed.
    EXPECT_FALSE(h.audio->deliver(h.audio->madePaths.first(), true)) << "the tap's capture closed";
    ASSERT_TRUE(h.audio->deliver(h.audio->madePaths.last(), true));
    ASSERT_TRUE(h.waitFor(Kind::Recording));
    EXPECT_EQ(h.audio->openCount(), 1);
    h.release();
    ASSERT_TRUE(h.waitFor(Kind::Idle));
    EXPECT_EQ(h.fieldText(), QStringLiteral("Hello world."));
    EXPECT_EQ(h.audio->openCount(), 0);
}

// Recordings go once their transcription has ended, whatever its outcome, unless kept for
// the debug log; leftovers of an earlier run go at start.
TEST(DictationCoordinator, RecordingsAreDeletedAfterTranscriptionUnlessKept)
{
    // Runs all four combinations of kept or deleted and succeeded or failed transcription, each
    // with a leftover recording from an earlier run.
    for (const bool keep : {false, true}) {
        for (const bool succeeds : {true, false}) {
            SCOPED_TRACE(std::string(keep ? "kept " : "") + (succeeds ? "success" : "failure"));
            // Clears recordings left by earlier cases, so the counts below start from zero.
            for (const QString& name : recordingFiles())
                QFile::remove(PrivateTempDir::folderPath("QuorDictation") + "/" + name);
            // The leftover's name matches recordingFiles()'s pattern, so it is counted like a real
            // recording.
            const QString leftover = PrivateTempDir::ensureFolder("QuorDictation").value() +
                                     "/0A1B2C3D-0000-4000-8000-00000000000F.wav";
            QFile(leftover).open(QIODevice::WriteOnly);

            Harness h;
            // The coordinator built by Harness is dropped before another is built from fresh
            // backends. This one bypasses the gate, so transcriptions answer at once, and sets no
            // onStateChange, so published stays empty.
            h.coordinator.reset();
            DictationBackends b = h.fakes.make();
            b.keepRecordings = keep;
            auto capture = std::make_unique<HookedAudioCapture>();
            h.audio = capture.get();
            b.audioCapture = std::move(capture);
            if (!succeeds)
                h.fakes.transcriber->setAnswer(QuorError{"whisper-cli exited with 3"});
            h.coordinator = std::make_unique<DictationCoordinator>(std::move(b));
            h.coordinator->start();
            // start() deletes the leftover only when recordings are not kept.
            EXPECT_EQ(QFile::exists(leftover), keep);

            h.startRecording();
            h.release();
            ASSERT_TRUE(waitUntil([&] { return h.state().isIdle() || h.state().isError(); }));
            EXPECT_EQ(h.state().isIdle(), succeeds);
            spinFor(50);
            // Kept means the leftover plus the new recording, 2; otherwise both are gone, 0.
            EXPECT_EQ(recordingFiles().size(), keep ? 2 : 0);
        }
    }
}

// Once the permission is granted, a request probes once, returns the error to idle and records
// nothing.
TEST(DictationCoordinator, MicrophoneRequestWithoutActionClearsErrorWithoutRecording)
{
    Harness h;
    h.coordinator->start();
    h.fakes.recordPermission->current = MicrophonePermissionState::Denied;
    h.coordinator->requestMicrophoneAccess(true, true, {});
    ASSERT_TRUE(h.waitFor(Kind::Error));

    h.fakes.recordPermission->current = MicrophonePermissionState::Granted;
    h.forget();
    h.coordinator->requestMicrophoneAccess(true, true, {});
    ASSERT_TRUE(h.waitFor(Kind::Idle));
    spinFor(50);
    EXPECT_EQ(h.published, QList{DictationState::idle()});
    // forget() does not clear madePaths, so this count covers both requests: the denied one opened
    // no capture.
    EXPECT_EQ(h.audio->madePaths.size(), 1) << "only the probe";
    EXPECT_EQ(h.audio->openCount(), 0) << "which ended with its answer";
    EXPECT_TRUE(h.coordinatorLog().filter("recording started").isEmpty());
}

// A granted permission ends the error it caused; a dictation under way goes on.
TEST(DictationCoordinator, ConfirmedPermissionsEndAnErrorButNoDictation)
{
    // Permission requests during a recording publish nothing and leave it running. Later, a
    // granted permission ends an error of that kind, and an untrusted answer changes nothing.
    Harness h;
    h.coordinator->start();
    h.startRecording();
    h.forget();
    h.coordinator->requestAccessibilityPermission();
    h.coordinator->requestMicrophoneAccess(true, true, {});
    spinFor(100);
    EXPECT_TRUE(h.published.isEmpty());
    EXPECT_TRUE(h.state().isRecording());
    // requestAccessibilityPermission prompts once and logs the trust answer.
    EXPECT_EQ(h.fakes.accessibilityTrust->prompts, 1);
    EXPECT_TRUE(h.coordinatorLog().contains("accessibility trusted=true"));
    h.release();
    ASSERT_TRUE(h.waitFor(Kind::Idle));

    // A microphone error set by hand is ended by the next granted request, which publishes idle.
    h.coordinator->setError(QStringLiteral("Enable Microphone for Wendlo"));
    h.forget();
    h.coordinator->requestMicrophoneAccess(true, true, {});
    ASSERT_TRUE(h.waitFor(Kind::Idle));
    EXPECT_EQ(h.published, QList{DictationState::idle()});

    h.coordinator->setError(QStringLiteral("Accessibility access is required"));
    h.forget();
    h.coordinator->requestAccessibilityPermission();
    EXPECT_EQ(h.published, QList{DictationState::idle()});

    h.forget();
    h.fakes.accessibilityTrust->trusted = false;
    h.coordinator->requestAccessibilityPermission();
    EXPECT_TRUE(h.published.isEmpty());
    // Still untrusted: the error stays and only the log records the answer.
    EXPECT_EQ(h.coordinatorLog().last(), "accessibility trusted=false");
}

// Each entry leaves work pending at a different point, from the queued press to a transcription
// already running. Destroying the coordinator must stop all of it from logging or inserting later.
TEST(DictationCoordinator, DestroyedWithWorkPendingDoesNothing)
{
    const std::function<void(Harness&)> pendingWork[] = {
        [](Harness& h) { h.press(); },                                    // the press task
        [](Harness& h) { h.press(), spinFor(50); },                       // the probe's report
        [](Harness& h) { h.startRecording(), h.release(); },              // the transcription task
        [](Harness& h) { h.startRecording(), h.release(), spinFor(50); }, // a running transcription
    };
    for (const auto& leave : pendingWork) {
        Harness h(/*holdTranscriptions=*/true);
        h.coordinator->start();
        leave(h);
        const QStringList logBefore = h.coordinatorLog();
        // Holds the field so its value can be read after the coordinator and its late work are
        // gone.
        const std::shared_ptr<FakeTextField> field = h.fakes.accessibility->field;
        h.coordinator.reset();
        h.gate->open();
        QThreadPool::globalInstance()->waitForDone();
        // 600 ms of event loop after the pool is drained gives any stray queued call time to show.
        spinFor(600);
        EXPECT_EQ(h.coordinatorLog(), logBefore);
        EXPECT_EQ(field->value, QString());
    }
}

// The recogniser is slow; the user goes on dictating. Nothing said is lost: each dictation is
// inserted in the order spoken, and a finishing one never ends a newer recording.
TEST(DictationCoordinator, DictationsDuringATranscriptionQueueAndLandInSpokenOrder)
{
    // Holds transcriptions so several dictations queue up behind one another.
    Harness h(/*holdTranscriptions=*/true);
    // Each recording is answered with its own words, in the order the recogniser got them.
    class Numbered : public OneShotWhisperTranscriber
    {
    public:
        // Shares the harness's gate, so opening it releases every waiting transcription.
        explicit Numbered(std::shared_ptr<GatedTranscriber> gate) : m_gate(std::move(gate)) {}
        // Waits on the gate and drops its answer, then numbers each call in the order transcribe()
        // was entered. The coordinator's cleaning turns "number 1" into "Number 1.".
        Result<QString> transcribe(const QString& file, ChildProcessStop& stop) const override
        {
            (void)m_gate->transcribe(file, stop);
            return QStringLiteral("number %1").arg(++m_count);
        }

    private:
        std::shared_ptr<GatedTranscriber> m_gate;
        // Atomic because pool threads may call transcribe() at the same time; mutable because
        // transcribe() is const.
        mutable std::atomic<int> m_count{0};
    };
    // Rebuilds the coordinator around Numbered; onStateChange is set again because the new
    // coordinator starts without a callback.
    h.coordinator.reset();
    DictationBackends b = h.fakes.make();
    b.keepRecordings = false;
    auto capture = std::make_unique<HookedAudioCapture>();
    h.audio = capture.get();
    b.audioCapture = std::move(capture);
    b.transcriber = std::make_shared<Numbered>(h.gate);
    h.coordinator = std::make_unique<DictationCoordinator>(std::move(b));
    h.coordinator->onStateChange = [&h](const DictationState& s) { h.published << s; };
    h.coordinator->start();

    // Fills the queue to its limit, with each new recording shown while earlier ones wait. The
    // check below expects that limit to be 3.
    for (int i = 0; i < DictationCoordinator::maxPendingDictations; ++i) {
        h.startRecording(); // the pill shows the new recording
        h.release();
        ASSERT_TRUE(h.waitFor(Kind::Transcribing));
    }
    EXPECT_EQ(h.coordinator->pendingDictations(), 3);
    // A fourth is refused, and the user is told why; the three stay.
    h.forget();
    // One more press is refused with a beep and an error log line. The three waiting dictations
    // keep the state at Transcribing.
    h.press();
    ASSERT_TRUE(waitUntil([&] { return h.fakes.presence->beeps == 1; }));
    h.tap();
    EXPECT_TRUE(h.state().isTranscribing());
    EXPECT_TRUE(h.coordinatorLog().last().startsWith("error=Wendlo is still transcribing your "
                                                     "last 3 dictations"));

    // One more starts while they finish, and is not ended by them.
    h.gate->open();
    // As soon as one slot frees up, a fourth dictation starts recording; the queue emptying must
    // not end it.
    ASSERT_TRUE(waitUntil([&] { return h.coordinator->pendingDictations() < 3; }));
    h.startRecording();
    ASSERT_TRUE(waitUntil([&] { return h.coordinator->pendingDictations() == 0; }));
    spinFor(50);
    EXPECT_TRUE(h.state().isRecording());
    h.release();
    // 39 is the length of the expected text: four "Number N." of 9 characters each plus 3 spaces.
    ASSERT_TRUE(waitUntil([&] { return h.state().isIdle() && h.fieldText().size() >= 39; }));
    EXPECT_EQ(h.fieldText(), QStringLiteral("Number 1. Number 2. Number 3. Number 4."));
    EXPECT_EQ(h.audio->openCount(), 0);
}

// Cancel acts on every dictation waiting, and says how many were dropped.
TEST(DictationCoordinator, CancelDropsEveryWaitingDictationAndSaysHowMany)
{
    // With two dictations waiting, cancel ends in an error naming the count, and the late answers
    // released by the gate insert nothing.
    Harness h(/*holdTranscriptions=*/true);
    h.coordinator->start();
    for (int i = 0; i < 2; ++i) {
        h.startRecording();
        h.release();
        ASSERT_TRUE(h.waitFor(Kind::Transcribing));
    }
    h.coordinator->cancelTranscription();
    EXPECT_EQ(h.state(), DictationState::error(QStringLiteral(
                             "Cancelled 2 dictations; their text was not inserted.")));
    EXPECT_EQ(h.coordinator->pendingDictations(), 0);
    h.gate->open();
    spinFor(100);
    EXPECT_EQ(h.fieldText(), QString());
    EXPECT_EQ(h.coordinatorLog().filter("transcription cancelled: 2 dictations dropped").size(), 1);
}

// A transcription that finishes while the hot key is held again is not pasted at once. The grab
// would take the paste chord, so both texts are pasted after the release.
TEST(DictationCoordinator, TranscriptionEndingWhileTheHotKeyIsHeldAgainIsPastedOnItsRelease)
{
    Harness h(/*holdTranscriptions=*/true);
    h.coordinator->start();
    // With the field gone, insertion can only use the clipboard and the paste chord.
    h.fakes.accessibility->field.reset(); // a field reached only by paste
    QStringList pasted;
    // Records the clipboard text at each paste and reports it read, so a paste can complete.
    h.fakes.pasteKeys->onPaste = [&] {
        pasted << plainText(h.fakes.clipboard->items(Selection::Clipboard)).value_or("?");
        h.fakes.clipboard->targetReads();
    };
    h.startRecording();
    h.release();
    ASSERT_TRUE(h.waitFor(Kind::Transcribing));

    h.press(); // held: its grab takes every key, a chord now would reach nobody
    ASSERT_TRUE(h.waitFor(Kind::Recording)); // and the next dictation records meanwhile
    h.gate->open();
    ASSERT_TRUE(waitUntil([&] {
        return h.coordinatorLog().contains(QStringLiteral("cleaned transcript=Hello world."));
    }));
    spinFor(100);
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_TRUE(h.state().isRecording());

    h.release();
    // Both the held-back text and the new dictation's text are pasted, in order.
    ASSERT_TRUE(waitUntil([&] { return h.state().isIdle() && pasted.size() == 2; }));
    EXPECT_EQ(pasted, (QStringList{"Hello world.", "Hello world."}));
    EXPECT_EQ(h.coordinatorLog().last(), "text inserted");
}

// Cancelling a single dictation returns to idle with no beep, unlike cancelling two, which ends in
// an error. The log line still gives the count.
TEST(DictationCoordinator, CancelStopsTheTranscriptionAndReturnsToIdle)
{
    Harness h(/*holdTranscriptions=*/true);
    h.coordinator->start();
    h.startRecording();
    h.release();
    ASSERT_TRUE(h.waitFor(Kind::Transcribing));
    h.forget();

    h.coordinator->cancelTranscription();

    EXPECT_EQ(h.state(), DictationState::idle());
    EXPECT_EQ(h.published, QList<DictationState>{DictationState::idle()});
    EXPECT_EQ(h.fakes.presence->beeps, 0);
    EXPECT_EQ(h.coordinatorLog().last(), "transcription cancelled: 1 dictations dropped");
    // The run's late answer is dropped; the next dictation works as ever.
    h.gate->open();
    // After the gate opens, the cancelled run's answer must not reach the field.
    spinFor(50);
    EXPECT_EQ(h.fieldText(), QString());
    h.startRecording();
    h.release();
    ASSERT_TRUE(waitUntil([&] { return h.fieldText() == QStringLiteral("Hello world."); }));
}

// Cancel with no transcription has no effect, and cancel during a recording leaves it recording. A
// cancel right after stopAndTranscribe() comes before the run starts, so the recogniser is never
// called.
TEST(DictationCoordinator, CancelInOtherStatesOrBeforeTheRunStartsIsSafe)
{
    Harness h;
    h.coordinator->start();
    h.coordinator->cancelTranscription();
    EXPECT_EQ(h.state(), DictationState::idle());
    h.startRecording();
    h.coordinator->cancelTranscription();
    EXPECT_TRUE(h.state().isRecording());

    // Cancelled between the stop and the start of the run: the recogniser never runs.
    h.coordinator->stopAndTranscribe();
    h.coordinator->cancelTranscription();
    spinFor(100);
    EXPECT_EQ(h.state(), DictationState::idle());
    EXPECT_TRUE(h.fakes.transcriber->calls().isEmpty());
    EXPECT_EQ(h.fieldText(), QString());
}

TEST(DictationCoordinator, ATranscriptionPastItsTimeLimitEndsInError)
{
    // A 100 ms limit with the gate closed makes the transcription overrun; the answer released
    // afterwards must be dropped.
    Harness h(/*holdTranscriptions=*/true, {std::chrono::milliseconds(100), 0.0});
    h.coordinator->start();
    h.startRecording();
    h.release();
    ASSERT_TRUE(h.waitFor(Kind::Transcribing));
    h.forget();

    ASSERT_TRUE(h.waitFor(Kind::Error));
    EXPECT_EQ(h.state(), DictationState::error("Transcription took too long"));
    EXPECT_EQ(h.fakes.presence->beeps, 1);
    h.gate->open();
    spinFor(50);
    EXPECT_EQ(h.fieldText(), QString());
    // After forget() only the error state is published.
    EXPECT_EQ(h.published, QList<DictationState>{h.state()});
}

// The real recogniser runner with a stand-in that never exits: ending the coordinator (as
// Quit does) kills it, and nothing is left waiting on the pool.
TEST(DictationCoordinator, DestroyedWhileTheRecogniserHangsKillsIt)
{
    // The real whisper-cli runner against a script that writes its process id and then execs sleep
    // 600. exec keeps that id, so the id written is the sleeping process's.
    QTemporaryDir dir;
    const QString program = dir.filePath("Whisper/whisper-cli");
    QDir().mkpath(dir.filePath("Whisper"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 600\n")
                     .arg(dir.filePath("pid"))
                     .toUtf8());
    script.close();
    // Owner-only permissions include execute, so the runner can start the script.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A one-byte file where the runner looks for its model.
    QFile model(dir.filePath("Whisper/ggml-large-v3-turbo.bin"));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("m");
    model.close();

    FakeDictationBackends fakes;
    DictationBackends b = fakes.make();
    b.transcriber = std::make_shared<WhisperCLITranscriber>(dir.path());
    // Built without Harness: no gate, no log cleanup, and the coordinator owns the capture
    // fakes.audioCapture points at.
    auto coordinator = std::make_unique<DictationCoordinator>(std::move(b));
    coordinator->start();
    fakes.hotKey->press();
    ASSERT_TRUE(waitUntil([&] { return coordinator->state().isRecording(); }));
    // The fake recording leaves no file; the runner wants one.
    QFile recording(fakes.audioCapture->madePaths.last());
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.write("RIFF");
    recording.close();
    // Waits past the minimum hold so the release transcribes rather than discards.
    spinFor(int(DictationCoordinator::minimumHoldMs) + 10); // a hold, not a tap
    fakes.hotKey->release();
    // The id file appears once the script runs, which is when Transcribing is under way.
    ASSERT_TRUE(waitUntil([&] { return pidFrom(dir.filePath("pid")) > 0; }));
    const qint64 recogniser = pidFrom(dir.filePath("pid"));
    ASSERT_TRUE(processAlive(recogniser));
    EXPECT_TRUE(coordinator->state().isTranscribing());

    // Destroying the coordinator must kill the hanging recogniser.
    coordinator.reset();

    // The pool must drain within 5 s, and the recogniser's process must be gone.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    EXPECT_FALSE(processAlive(recogniser));
}

} // namespace
