// The dictation options as the user meets them in the settings window and the tray menu:
// the recent dictations, the words and translation for the recogniser, the microphone.
#include "app/AppSettings.h"
#include "app/SettingsWindowController.h"
#include "common/MainThreadTask.h"
#include "dictation/TextCleanup.h"
#include "fakes/FakeAudioSources.h"
#include "support/Wait.h"
#include "unit/app/ShellFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace {

// --- What the settings file gives -----------------------------------------------------------

TEST(DictationOptionSettings, DefaultsJunkAndRoundTrips)
{
    // The directory is removed with this object at the end of the test, so no run sees a file left
    // by another.
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    // Every call builds a new AppSettings over a new QSettings on the same INI path, with an empty
    // environment, so a value read after writing must have gone through the file and not through
    // one object's memory.
    const auto settings = [&] {
        return AppSettings(std::make_unique<QSettings>(path, QSettings::IniFormat), {});
    };
    {
        // A file that does not exist yet gives the defaults: recent dictations on, translation and
        // sounds off, no words, and the default microphone, which is the empty name.
        const AppSettings fresh = settings();
        EXPECT_TRUE(fresh.recentDictations());
        EXPECT_FALSE(fresh.translate());
        EXPECT_FALSE(fresh.sounds());
        EXPECT_EQ(fresh.vocabulary(), QString());
        EXPECT_EQ(fresh.microphone(), QString());
    }
    {
        // The writing object lives only in this block, so it is gone before the reader below opens
        // the file.
        AppSettings written = settings();
        written.setRecentDictations(false);
        written.setTranslate(true);
        written.setSounds(true);
        // The words hold a non-ASCII letter and a line break, so the round trip checks both the
        // encoding and a value that spans lines.
        written.setVocabulary("Zo\u00eb\n-Kubernetes");
        // A microphone is kept as a pair: the source name used to open it and the description
        // shown to the user; both are read back separately below.
        written.setMicrophone("alsa_input.usb-headset", "USB headset");
    }
    const AppSettings read = settings();
    EXPECT_FALSE(read.recentDictations());
    EXPECT_TRUE(read.translate());
    EXPECT_TRUE(read.sounds());
    EXPECT_EQ(read.vocabulary(), "Zo\u00eb\n-Kubernetes");
    EXPECT_EQ(read.microphone(), "alsa_input.usb-headset");
    EXPECT_EQ(read.microphoneDescription(), "USB headset");

    // Hand-edited junk reads as the default; "1" and "true" are both on.
    QSettings store(path, QSettings::IniFormat);
    // Each case writes one raw value and reads it through a new AppSettings. Only "0" reads as off
    // here; "maybe" and a list are not a yes or no, so they read as the default, which is on for
    // this option.
    for (const auto& [value, on] :
         std::vector<std::pair<QVariant, bool>>{{QVariant("1"), true},
                                                {QVariant("TRUE"), true},
                                                {QVariant("0"), false},
                                                {QVariant("maybe"), true},
                                                {QVariant(QStringList{"a", "b"}), true}}) {
        store.setValue(AppSettings::recentDictationsKey(), value);
        // sync writes the raw value out, so the AppSettings opened on the next line reads it from
        // the file.
        store.sync();
        EXPECT_EQ(settings().recentDictations(), on) << value.toString().toStdString();
    }
    // A list where text is expected, and a number where a source name is expected, both read back
    // as empty, which is the default for each.
    store.setValue(AppSettings::vocabularyKey(), QStringList{"a", "b"});
    store.setValue(AppSettings::microphoneKey(), 42);
    store.sync();
    EXPECT_EQ(settings().vocabulary(), QString());
    EXPECT_EQ(settings().microphone(), QString());

    // Back to the default microphone and no words: nothing stays behind.
    AppSettings cleared = settings();
    // An empty name and words that are only spaces and a line break both count as nothing. The
    // keys are then removed, not kept with empty values, and that holds for the description key
    // too.
    cleared.setMicrophone(QString(), QString());
    cleared.setVocabulary("  \n ");
    EXPECT_FALSE(store.contains(AppSettings::microphoneKey()));
    EXPECT_FALSE(store.contains(AppSettings::microphoneDescriptionKey()));
    EXPECT_FALSE(store.contains(AppSettings::vocabularyKey()));
}

// --- Recent dictations in the tray menu ------------------------------------------------------

class RecentMenu : public ::testing::Test
{
protected:
    // Every test in this suite starts from a launched shell, so the tray menu and its recent
    // submenu exist before the test body runs.
    RecentMenu()
    {
        shell.storeVersion(1);
        shell.launch();
    }

    TrayMenu& tray() const { return shell.delegate->trayMenu(); }

    // One dictation from the tray item, answered with `words`; waits for its end.
    void dictate(const QString& words)
    {
        // The fake transcriber gives these words for the next recording, so they must be set
        // before the toggle that ends it.
        shell.fakes.transcriber->setAnswer(words);
        tray().toggleMenuItem()->trigger();
        // The hold is counted only from here, once the state really is recording; counting from
        // the trigger could make the hold shorter than the minimum.
        ASSERT_TRUE(waitUntil([&] { return shell.delegate->currentState().isRecording(); }));
        // Longer than a tap, which a toggle discards as the hot key does.
        spinFor(int(DictationCoordinator::minimumHoldMs) + 10);
        // The second trigger stops the recording. Both idle and error count as the end, because a
        // refused insertion ends in error and the test for that case uses this helper too.
        tray().toggleMenuItem()->trigger();
        ASSERT_TRUE(waitUntil([&] {
            const DictationState& state = shell.delegate->currentState();
            return state.isIdle() || state.isError();
        }));
    }

    // The entries' titles, then the last item's.
    QStringList items() const
    {
        QStringList titles;
        // Separators are skipped, so the list is the entry titles, or the placeholder, followed by
        // "Clear Recent".
        for (QAction* action : tray().recentMenu()->actions()) {
            if (!action->isSeparator())
                titles << action->text();
        }
        return titles;
    }

    // Gives the first action whose text is exactly the title, or null. Titles hold doubled
    // ampersands, so a caller must look up the text as the menu shows it.
    QAction* item(const QString& title) const
    {
        for (QAction* action : tray().recentMenu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // Holds the launched delegate and the fakes the tests drive: transcriber, clipboard,
    // accessibility and sound cues.
    ShellFixture shell;
};

TEST_F(RecentMenu, ListsTheTenNewestFirstAndCopiesTheOneChosen)
{
    // Before any dictation the submenu is visible and holds only the placeholder and a disabled
    // "Clear Recent".
    ASSERT_NE(tray().recentMenuItem(), nullptr);
    EXPECT_TRUE(tray().recentMenuItem()->isVisible());
    EXPECT_EQ(tray().recentMenuItem()->text(), "Recent");
    EXPECT_EQ(items(), QStringList({"No dictations yet", "Clear Recent"}));
    EXPECT_FALSE(item("Clear Recent")->isEnabled());

    const QString longWords = "a dictation long enough to be cut in the menu because it goes on "
                              "and on";
    // Eleven dictations in all: the long one first, then ten numbered ones. The menu keeps ten, so
    // the long one, being the oldest, must drop out.
    dictate(longWords);
    for (int i = 1; i <= 10; ++i)
        dictate(QStringLiteral("dictation number %1 & more").arg(i));

    // The expected titles run newest first, 10 down to 1. Each one goes through TextCleanup::clean
    // as the stored text does, and "&" is doubled because QAction reads a single "&" as a mnemonic
    // mark; "dictation number 3 & more" therefore shows with "&&".
    QStringList expected;
    for (int i = 10; i >= 1; --i)
        expected << TextCleanup::clean(QStringLiteral("dictation number %1 & more").arg(i))
                        .replace("&", "&&");
    expected << "Clear Recent";
    EXPECT_EQ(items(), expected); // the long one fell off the end

    // The whole text reaches the clipboard, not the title.
    shell.delegate->recentDictations().add(TextCleanup::clean(longWords));
    // The title is the shortened form shown in the menu, ending in an ellipsis (U+2026); choosing
    // it must still put the whole cleaned text on the clipboard.
    const QString title = RecentDictations::title(TextCleanup::clean(longWords));
    EXPECT_TRUE(title.endsWith(QChar(0x2026)));
    ASSERT_NE(item(title), nullptr);
    item(title)->trigger();
    // The clipboard is polled rather than read at once, since the copy is not seen on it right
    // after the trigger.
    ASSERT_TRUE(waitUntil([&] {
        return plainText(shell.fakes.clipboard->items(Selection::Clipboard)) ==
               TextCleanup::clean(longWords);
    }));

    // Clearing empties the list and brings back the placeholder as the first item.
    item("Clear Recent")->trigger();
    ASSERT_TRUE(waitUntil([&] { return items().first() == "No dictations yet"; }));
}

TEST_F(RecentMenu, ATranscriptThatCouldNotBeInsertedIsThereToo)
{
    // With accessibility not trusted the fake refuses the insertion, so the dictation ends in
    // error. The transcript is still kept as the newest recent entry, so the user can copy it from
    // there.
    shell.fakes.accessibility->trusted = false; // the insertion is refused
    dictate("words that went nowhere");
    ASSERT_TRUE(shell.delegate->currentState().isError());
    EXPECT_EQ(items().first(), TextCleanup::clean("words that went nowhere"));
}

TEST_F(RecentMenu, TurnedOffInSettingsTheMenuGoesAndForgets)
{
    dictate("kept for a moment");
    // Turning the option off hides the submenu and empties the stored entries at once; a dictation
    // made while it is off adds nothing.
    shell.delegate->settingsWindowController().setRecentDictations(false);
    EXPECT_FALSE(tray().recentMenuItem()->isVisible());
    EXPECT_TRUE(shell.delegate->recentDictations().entries().isEmpty());
    dictate("not kept");
    EXPECT_TRUE(shell.delegate->recentDictations().entries().isEmpty());

    // Turned back on, the menu is empty: what was forgotten does not come back.
    shell.delegate->settingsWindowController().setRecentDictations(true);
    EXPECT_TRUE(tray().recentMenuItem()->isVisible());
    EXPECT_EQ(items(), QStringList({"No dictations yet", "Clear Recent"}));
}

// --- Start and stop sounds ------------------------------------------------------------------

TEST_F(RecentMenu, SoundsPlayAsTheRecordingStartsAndEndsOnlyWhenTurnedOn)
{
    using Cue = SoundCues::Cue;
    // Sounds are off by default, so the first dictation plays no cue.
    dictate("no sound by default");
    EXPECT_TRUE(shell.soundCues->played.empty());

    shell.delegate->settingsWindowController().setSounds(true);
    dictate("with sounds");
    // With sounds on, one dictation plays exactly a Start cue and then a Stop cue.
    EXPECT_EQ(shell.soundCues->played, std::vector<Cue>({Cue::Start, Cue::Stop}));

    shell.delegate->settingsWindowController().setSounds(false);
    dictate("quiet again");
    // The count stays at 2 because played gathers cues across dictations: turned off, the third
    // dictation adds none.
    EXPECT_EQ(shell.soundCues->played.size(), 2u);
}

// --- The settings window's rows ---------------------------------------------------------------

class OptionsWindow : public ::testing::Test
{
protected:
    // Two more models, the default model's path and two audio sources are all set before launch.
    // The fake sources are then handed to the window, which is opened, and the constructor waits
    // until the microphone list is filled.
    OptionsWindow()
    {
        shell.storeVersion(1);
        shell.otherModels.insert("large-v3", dir.filePath("ggml-large-v3.bin"));
        shell.otherModels.insert("small.en", dir.filePath("ggml-small.en.bin"));
        shell.modelPath = dir.filePath("ggml-large-v3-turbo.bin");
        sources->sources = {{"alsa_input.usb-headset", "USB headset"},
                            {"alsa_input.pci-analog", "Built-in Audio Analog Stereo"}};
        shell.launch();
        window = &shell.delegate->settingsWindowController();
        // The fake shares its State with the fixture through sources. A test can therefore change
        // the listed sources and see which meter is open, even though the window owns the fake.
        window->setAudioSources(std::make_unique<FakeAudioSources>(sources));
        shell.delegate->openSettings();
        listed();
    }

    // The window asks the server for its inputs as it opens; the answer comes as a task.
    void listed() const
    {
        // The box always holds the Default entry, so more than one entry means the listed sources
        // have arrived.
        EXPECT_TRUE(waitUntil([&] { return microphones().size() > 1; }));
    }

    // Finds a widget of the window by its object name; the result is null if no such child exists.
    template <typename T> T* child(const char* name) const
    {
        return window->window()->findChild<T*>(QString::fromLatin1(name));
    }
    QStringList microphones() const
    {
        QStringList texts;
        auto* box = child<QComboBox>("microphoneBox");
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }
    QString stored(const QString& key) const
    {
        // Each call opens a new QSettings on the shell's file and reads the raw value as text, so
        // a missing key reads as an empty string.
        return QSettings(shell.settingsPath(), QSettings::IniFormat).value(key).toString();
    }

    QTemporaryDir dir;
    // Shared between the fixture and the fake given to the window: the sources it lists, the meter
    // it has open and the level callback.
    std::shared_ptr<FakeAudioSources::State> sources = std::make_shared<FakeAudioSources::State>();
    ShellFixture shell;
    // Points to the controller owned by the delegate; it is set only after launch.
    SettingsWindowController* window = nullptr;
};

TEST_F(OptionsWindow, TranslationIsOfferedOnlyWithAModelThatCanTranslate)
{
    auto* box = child<QCheckBox>("translateBox");
    auto* note = child<QLabel>("translateNote");
    // Of these three models only large-v3 offers translation. The other two hide the check box and
    // show a note that names the model instead.
    struct Case
    {
        const char* model;
        bool offered;
    };
    for (const Case& c :
         {Case{"large-v3-turbo", false}, Case{"large-v3", true}, Case{"small.en", false}}) {
        window->chooseModel(c.model);
        EXPECT_EQ(box->isVisible(), c.offered) << c.model;
        EXPECT_EQ(note->isVisible(), !c.offered) << c.model;
        if (!c.offered)
            EXPECT_TRUE(note->text().contains(c.model)) << note->text().toStdString();
    }
    // With a model that can translate, clicking the box stores the value as the text "true".
    window->chooseModel("large-v3");
    box->click();
    EXPECT_EQ(stored(AppSettings::translateKey()), "true");
    // The language still names what is spoken.
    EXPECT_EQ(child<QComboBox>("languageBox")->currentIndex(), 0);
}

TEST_F(OptionsWindow, TheWordsAreKeptAsTypedAndACutIsNeverSilent)
{
    auto* edit = child<QPlainTextEdit>("vocabularyEdit");
    auto* note = child<QLabel>("vocabularyNote");
    // The text is stored at once, exactly as typed, and the note gives a token count without a
    // warning.
    edit->setPlainText("Siobh\u00e1n\nKubernetes");
    EXPECT_EQ(stored(AppSettings::vocabularyKey()), "Siobh\u00e1n\nKubernetes");
    EXPECT_TRUE(note->text().contains("223 tokens")) << note->text().toStdString();
    EXPECT_FALSE(note->text().contains("Too long"));

    // Sixty repetitions of "word " followed by "lastword" go over the recogniser's limit. The
    // stored value is still the full text, the note starts with a warning, and the note does not
    // show the final word.
    const QString many = QString("word ").repeated(60) + "lastword";
    edit->setPlainText(many);
    EXPECT_EQ(stored(AppSettings::vocabularyKey()), many); // the user's text, whole
    EXPECT_TRUE(note->text().startsWith("Too long for the recogniser"))
        << note->text().toStdString();
    EXPECT_FALSE(note->text().contains("lastword"));
}

TEST_F(OptionsWindow, MicrophonesByDescriptionWithALevelMeterWhileOpen)
{
    // The first entry is the default, which follows the system. The sources follow in the order
    // they were listed, shown by description and not by source name.
    EXPECT_EQ(microphones(), QStringList({"Default \u2014 follows the system", "USB headset",
                                          "Built-in Audio Analog Stereo"}));
    // openMeter holds the name of the source whose level stream is open; the empty name is the
    // default's stream.
    EXPECT_EQ(sources->openMeter, QString()); // the default's level

    // Choosing index 1 stores both the name and the description, switches the capture to that
    // source and moves the meter to it.
    child<QComboBox>("microphoneBox")->setCurrentIndex(1);
    EXPECT_EQ(stored(AppSettings::microphoneKey()), "alsa_input.usb-headset");
    EXPECT_EQ(stored(AppSettings::microphoneDescriptionKey()), "USB headset");
    EXPECT_EQ(shell.microphone->name(), "alsa_input.usb-headset");
    EXPECT_EQ(sources->openMeter, "alsa_input.usb-headset");

    ASSERT_TRUE(sources->onLevel);
    // The level callback takes a fraction: 0.5 shows as 50 on the bar. The value arrives later, so
    // the test waits for it.
    sources->onLevel(0.5f);
    auto* level = child<QProgressBar>("microphoneLevel");
    EXPECT_TRUE(waitUntil([&] { return level->value() == 50; }));

    // Closing the window closes the stream; opening it again measures the chosen source.
    window->close();
    EXPECT_FALSE(sources->openMeter);
    EXPECT_EQ(level->value(), 0);
    // With the headset gone from the list, reopening still meters the stored choice by name. The
    // choice stays in the box, after the present sources, marked "(not found)", and the status
    // label says it is not connected.
    sources->sources.erase(sources->sources.begin()); // the headset is unplugged
    shell.delegate->openSettings();
    EXPECT_EQ(sources->openMeter, "alsa_input.usb-headset");
    EXPECT_TRUE(waitUntil([&] {
        return microphones() ==
               QStringList({"Default \u2014 follows the system", "Built-in Audio Analog Stereo",
                            "USB headset (not found)"});
    })) << microphones().join(", ").toStdString();
    EXPECT_EQ(child<QComboBox>("microphoneBox")->currentText(), "USB headset (not found)");
    EXPECT_TRUE(child<QLabel>("microphoneStatus")
                    ->text()
                    .startsWith("USB headset is not "
                                "connected"));

    // Going back to Default removes the key from the file and gives the capture the empty name.
    child<QComboBox>("microphoneBox")->setCurrentIndex(0);
    EXPECT_FALSE(QSettings(shell.settingsPath(), QSettings::IniFormat)
                     .contains(AppSettings::microphoneKey()));
    EXPECT_EQ(shell.microphone->name(), QString());
}

// A missing source is said once in the tray status, for the dictation it concerns.
TEST_F(OptionsWindow, AMissingMicrophoneIsToldOnceInTheTrayStatus)
{
    // The headset is chosen first, so a report about it concerns the user's own choice.
    child<QComboBox>("microphoneBox")->setCurrentIndex(1);
    TrayMenu& tray = shell.delegate->trayMenu();
    EXPECT_FALSE(tray.noticeMenuItem()->isVisible());

    const auto start = [&] {
        tray.toggleMenuItem()->trigger();
        ASSERT_TRUE(waitUntil([&] { return shell.delegate->currentState().isRecording(); }));
    };
    const auto stop = [&] {
        tray.toggleMenuItem()->trigger();
        ASSERT_TRUE(waitUntil([&] { return shell.delegate->currentState().isIdle(); }));
    };
    // The capture reports from its own thread; the report is told as a task after it.
    const auto reportMissing = [&] {
        // The report is followed by a task posted to the microphone object. Once that task has
        // run, the report posted before it has been handled, and the notice can be checked.
        shell.microphone->reportMissing("alsa_input.usb-headset");
        bool told = false;
        postTask(shell.microphone.get(), [&] { told = true; });
        ASSERT_TRUE(waitUntil([&] { return told; }));
    };

    start();
    reportMissing();
    // The notice names the missing source by its description and says the default is in use.
    EXPECT_TRUE(tray.noticeMenuItem()->isVisible());
    EXPECT_EQ(tray.noticeMenuItem()->text(),
              "USB headset not found \u2014 using the default microphone");
    stop();
    EXPECT_TRUE(tray.noticeMenuItem()->isVisible()); // still there after the dictation

    // The next dictation finds it missing again: nothing more is said.
    start();
    reportMissing();
    // The notice from the first dictation is cleared when the next one starts, and a second report
    // of the same source does not bring it back.
    EXPECT_FALSE(tray.noticeMenuItem()->isVisible());
    stop();
}

} // namespace
