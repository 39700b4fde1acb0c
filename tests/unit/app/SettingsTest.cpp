/*
 * Covers how settings are read from and written to an INI file, how the start-at-login desktop
 * entry is written, and how the settings window and the onboarding's practice step show the hot
 * key, the model and their problems. The Settings fixture gives every test its own temporary INI
 * file. store() returns a new QSettings on that file each time, so what one AppSettings writes is
 * read back by another. The window tests launch a full ShellFixture with faked hot key and model
 * lookup, then drive widgets found by object name and check both the labels and what reached the
 * file.
 */
#include "app/AppSettings.h"
#include "app/AutostartEntry.h"
#include "app/SettingsWindowController.h"
#include "onboarding/OnboardingWindowController.h"
#include "unit/app/ShellFixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QProcessEnvironment environmentWith(std::initializer_list<std::pair<QString, QString>> values)
{
    // The environment starts empty and holds only the given pairs, so nothing from the real
    // process environment reaches the path rules under test.
    QProcessEnvironment environment;
    for (const auto& [name, value] : values)
        environment.insert(name, value);
    return environment;
}

class Settings : public ::testing::Test
{
protected:
    std::unique_ptr<QSettings> store()
    {
        // Each call gives a new QSettings on the same file in the fixture's temporary directory;
        // the caller owns it.
        return std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat);
    }
    // The temporary QSettings is destroyed at the end of the statement, and its destructor writes
    // the value out.
    void storeValue(const QString& key, const QVariant& value) { store()->setValue(key, value); }

    QTemporaryDir m_dir;
};

// --- What the settings file and WENDLO_HOTKEY give -----------------------------------------

struct HotKeySettingCase
{
    const char* name;
    // No value means the key is absent from the file.
    std::optional<QVariant> stored;
    const char* environment; // WENDLO_HOTKEY, or nullptr
    const char* expected;    // portable text
    // Whether hotKeyFromEnvironment must report that the environment variable chose the key.
    bool fromEnvironment;
};

class HotKeySetting : public Settings, public ::testing::WithParamInterface<HotKeySettingCase>
{
};

TEST_P(HotKeySetting, ReadsTheKeyOrTheDefault)
{
    const HotKeySettingCase& c = GetParam();
    if (c.stored)
        storeValue(AppSettings::hotKeyKey(), *c.stored);
    QProcessEnvironment environment;
    if (c.environment)
        environment.insert("WENDLO_HOTKEY", c.environment);
    // AppSettings reads the variable only from the environment passed in here, never from the
    // process's own environment.
    const AppSettings settings(store(), environment);
    EXPECT_EQ(settings.hotKey().portableText(), QString::fromUtf8(c.expected));
    EXPECT_EQ(settings.hotKeyFromEnvironment(), c.fromEnvironment);
}

// A key that is absent, junk, only modifiers, a number or a list all fall back to Super+D. A valid
// environment key wins over the stored one and is flagged. An environment value that is only a
// modifier, or is blank, is ignored, and the stored key or the default applies.
INSTANTIATE_TEST_SUITE_P(
    Table, HotKeySetting,
    ::testing::Values(
        HotKeySettingCase{"Absent", std::nullopt, nullptr, "Super+D", false},
        HotKeySettingCase{"Stored", QVariant("Ctrl+Alt+Space"), nullptr, "Ctrl+Alt+Space", false},
        HotKeySettingCase{"StoredKeypad", QVariant("Num+5"), nullptr, "Num+5", false},
        HotKeySettingCase{"Junk", QVariant("%%% not a key"), nullptr, "Super+D", false},
        HotKeySettingCase{"ModifierOnly", QVariant("Ctrl+Alt"), nullptr, "Super+D", false},
        HotKeySettingCase{"Number", QVariant(42), nullptr, "Super+D", false},
        HotKeySettingCase{"List", QVariant(QStringList{"F9", "F10"}), nullptr, "Super+D", false},
        HotKeySettingCase{"EnvironmentWins", QVariant("Ctrl+Alt+Space"), "F9", "F9", true},
        HotKeySettingCase{"BadEnvironmentFallsBackToStored", QVariant("Ctrl+Alt+Space"), "Ctrl",
                          "Ctrl+Alt+Space", false},
        HotKeySettingCase{"BlankEnvironmentIgnored", std::nullopt, "  ", "Super+D", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, HotKeyAndLanguageRoundTrip)
{
    {
        AppSettings settings(store(), {});
        // The key is stored in portable form without spaces, and displayText puts spaces around
        // each plus sign.
        settings.setHotKey(HotKey::parse("Ctrl+Alt+Space").value());
        settings.setLanguage("de");
    }
    EXPECT_EQ(store()->value(AppSettings::hotKeyKey()).toString(), "Ctrl+Alt+Space");
    AppSettings again(store(), {});
    EXPECT_EQ(again.hotKey().displayText(), "Ctrl + Alt + Space");
    EXPECT_EQ(again.language(), "de");
    // An empty language removes the key instead of storing an empty value, and then reads as
    // empty.
    again.setLanguage(QString());
    EXPECT_FALSE(store()->contains(AppSettings::languageKey()));
    EXPECT_EQ(again.language(), QString());
}

TEST_F(Settings, LanguageJunkReadsAsTheDefault)
{
    // An unknown code, a number, an empty string and a list all read as the empty default. Text is
    // trimmed and lowercased, so " DE " reads as "de", and "auto" is kept as its own value.
    for (const QVariant& junk :
         {QVariant("klingon"), QVariant(7), QVariant(""), QVariant(QStringList{"de"})}) {
        storeValue(AppSettings::languageKey(), junk);
        EXPECT_EQ(AppSettings(store(), {}).language(), QString()) << junk.toString().toStdString();
    }
    storeValue(AppSettings::languageKey(), " DE ");
    EXPECT_EQ(AppSettings(store(), {}).language(), "de");
    storeValue(AppSettings::languageKey(), "auto");
    EXPECT_EQ(AppSettings(store(), {}).language(), "auto");
}

// --- Start at login -------------------------------------------------------------------------

TEST_F(Settings, ModelRoundTrip)
{
    {
        AppSettings settings(store(), {});
        // With nothing stored, the model is "large-v3-turbo".
        EXPECT_EQ(settings.model(), "large-v3-turbo");
        settings.setModel("small-q5_1");
    }
    AppSettings again(store(), {});
    EXPECT_EQ(again.model(), "small-q5_1");
    QSettings other(m_dir.filePath("settings.ini"), QSettings::IniFormat);
    // modelIn reads the same value straight from a QSettings, with no AppSettings around it.
    EXPECT_EQ(AppSettings::modelIn(other), "small-q5_1");
    // Setting an empty model removes the key, so the default applies again.
    again.setModel(QString());
    EXPECT_EQ(again.model(), "large-v3-turbo");
    EXPECT_FALSE(store()->contains(AppSettings::modelKey()));
}

TEST_F(Settings, ModelJunkReadsAsTheDefault)
{
    // Values that are empty, contain a slash or a space, start with a dash, or are not text all
    // read as the default model.
    for (const QVariant& junk :
         {QVariant(QString()), QVariant("../../etc/passwd"), QVariant("-v"),
          QVariant("small model"), QVariant(42), QVariant(QStringList{"small", "base"})}) {
        storeValue(AppSettings::modelKey(), junk);
        EXPECT_EQ(AppSettings(store(), {}).model(), "large-v3-turbo")
            << junk.toString().toStdString();
    }
}

TEST_F(Settings, GpuIsUsedUnlessTurnedOff)
{
    {
        AppSettings settings(store(), {});
        // The card is on by default. Only the off state is kept in the file: turning it on again
        // removes the key.
        EXPECT_TRUE(settings.useGpu());
        settings.setUseGpu(false);
    }
    QSettings other(m_dir.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_FALSE(AppSettings::useGpuIn(other));
    AppSettings again(store(), {});
    EXPECT_FALSE(again.useGpu());
    again.setUseGpu(true);
    EXPECT_TRUE(again.useGpu());
    EXPECT_FALSE(store()->contains(AppSettings::useGpuKey()));
    // A value that is not a yes or no leaves the card in use.
    for (const QVariant& junk : {QVariant("maybe"), QVariant(QString()), QVariant(2)}) {
        storeValue(AppSettings::useGpuKey(), junk);
        EXPECT_TRUE(AppSettings(store(), {}).useGpu()) << junk.toString().toStdString();
    }
}

TEST_F(Settings, AutostartEntryIsWrittenAndRemoved)
{
    // With XDG_CONFIG_HOME set, the entry goes into its autostart folder; the second argument is
    // the program the entry runs.
    const AutostartEntry entry(environmentWith({{"XDG_CONFIG_HOME", m_dir.filePath("config")}}),
                               "/opt/wendlo/bin/wendlo");
    EXPECT_EQ(entry.path(), m_dir.filePath("config/autostart/wendlo.desktop"));
    EXPECT_FALSE(entry.isEnabled());

    // The writes go through a copy, yet the original reports enabled afterwards, so isEnabled goes
    // by the file and not by the object's own state.
    AutostartEntry writer = entry;
    // setEnabled returns an empty Failure on success.
    ASSERT_EQ(writer.setEnabled(true), std::nullopt);
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    file.close();
    // The file opens with the desktop entry group header and holds the application type and an
    // Exec line with the program path.
    EXPECT_TRUE(contents.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(contents.contains("\nType=Application\n"));
    EXPECT_TRUE(contents.contains("\nExec=/opt/wendlo/bin/wendlo\n")) << contents.toStdString();
    EXPECT_TRUE(entry.isEnabled());

    // Switching off deletes the file rather than marking it off inside.
    ASSERT_EQ(writer.setEnabled(false), std::nullopt);
    EXPECT_FALSE(QFile::exists(entry.path()));
    EXPECT_FALSE(entry.isEnabled());
    // Switching off twice is no failure.
    EXPECT_EQ(writer.setEnabled(false), std::nullopt);
}

TEST_F(Settings, AutostartFolderFollowsTheBaseDirectoryRules)
{
    const QString home = m_dir.filePath("home");
    // Without XDG_CONFIG_HOME, the folder is .config under HOME.
    EXPECT_EQ(AutostartEntry(environmentWith({{"HOME", home}}), "w").path(),
              home + "/.config/autostart/wendlo.desktop");
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    EXPECT_EQ(
        AutostartEntry(environmentWith({{"HOME", home}, {"XDG_CONFIG_HOME", "rel"}}), "w").path(),
        home + "/.config/autostart/wendlo.desktop");
}

TEST_F(Settings, AutostartEntrySwitchedOffByTheDesktopCountsAsOff)
{
    AutostartEntry entry(environmentWith({{"XDG_CONFIG_HOME", m_dir.path()}}), "wendlo");
    ASSERT_EQ(entry.setEnabled(true), std::nullopt);
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The desktop may keep the file and hide it; an entry that contains Hidden=true counts as off
    // even though it exists.
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(entry.isEnabled());
}

TEST_F(Settings, AutostartFailureNamesTheFile)
{
    // A file where the folder should be.
    QFile blocker(m_dir.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartEntry entry(environmentWith({{"XDG_CONFIG_HOME", m_dir.path()}}), "wendlo");
    const Failure failure = entry.setEnabled(true);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->message.contains(m_dir.filePath("autostart")))
        << failure->message.toStdString();
}

TEST(AutostartExec, QuotesWhatTheDesktopEntryRulesReserve)
{
    // A plain path is left as it is. A space puts the whole value in double quotes. Inside the
    // quotes, $ and " each get two backslashes: /x/$HOME"q"/w becomes "/x/\\$HOME\\"q\\"/w". A %
    // is doubled to %% without quoting.
    EXPECT_EQ(AutostartEntry::execValue("/usr/bin/wendlo"), "/usr/bin/wendlo");
    EXPECT_EQ(AutostartEntry::execValue("/home/a b/wendlo"), "\"/home/a b/wendlo\"");
    EXPECT_EQ(AutostartEntry::execValue("/x/$HOME\"q\"/w"), "\"/x/\\\\$HOME\\\\\"q\\\\\"/w\"");
    EXPECT_EQ(AutostartEntry::execValue("/x/100%/w"), "/x/100%%/w");
}

// --- The window -----------------------------------------------------------------------------

class SettingsWindow : public ::testing::Test
{
protected:
    SettingsWindow()
    {
        // Every window test starts from a launched shell with the settings window already open.
        shell.storeVersion(1);
        shell.launch();
        window = &shell.delegate->settingsWindowController();
        shell.delegate->openSettings();
    }

    template <typename T> T* child(const char* name) const
    {
        return window->window()->findChild<T*>(QString::fromLatin1(name));
    }
    // The label that says which key dictates, or what is wrong with it.
    QString status() const { return child<QLabel>("hotKeyStatus")->text(); }
    QString stored(const QString& key) const
    {
        return QSettings(shell.settingsPath(), QSettings::IniFormat).value(key).toString();
    }

    ShellFixture shell;
    SettingsWindowController* window = nullptr;
};

TEST_F(SettingsWindow, TheTrayItemOpensIt)
{
    // The window is closed first, so it being visible afterwards proves the tray item opened it.
    window->close();
    shell.delegate->trayMenu().settingsMenuItem()->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->window()->windowTitle(), "Wendlo Settings");
    EXPECT_EQ(status(), "Hold Super + D to dictate.");
    // The standard key is Meta+D in Qt, and the edit shows it as "Super + D".
    EXPECT_EQ(child<QKeySequenceEdit>("hotKeyEdit")->keySequence(),
              QKeySequence(Qt::META | Qt::Key_D));
    EXPECT_EQ(child<QKeySequenceEdit>("hotKeyEdit")->findChild<QLineEdit*>()->text(), "Super + D");
}

TEST_F(SettingsWindow, NewKeyIsGrabbedStoredAndNamedEverywhere)
{
    const QKeyCombination key(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space);
    // chooseHotKey returns no value on success. The key is grabbed, stored in portable form and
    // named in the status line.
    EXPECT_EQ(window->chooseHotKey(key), std::nullopt);
    EXPECT_EQ(shell.fakes.hotKey->grabbed, key);
    EXPECT_EQ(stored(AppSettings::hotKeyKey()), "Ctrl+Alt+Space");
    EXPECT_EQ(status(), "Hold Ctrl + Alt + Space to dictate.");

    // The onboarding names it too.
    shell.delegate->onboarding().present(true);
    shell.delegate->onboarding().advance();
    shell.delegate->onboarding().advance();
    shell.delegate->onboarding().advance();
    ASSERT_EQ(shell.delegate->onboarding().state().step, OnboardingStep::Practice);
    QWidget* onboarding = shell.delegate->onboardingWindowController().window();
    EXPECT_EQ(onboarding->findChild<QLabel*>("subtitleLabel")->text(),
              "Click the field. Hold Ctrl + Alt + Space. Speak. Release.");
    EXPECT_FALSE(onboarding->findChild<QPushButton*>("hotKeySettingsButton")->isVisible());
}

// Where the compositor binds the key, the settings window and the practice step show how,
// as information; a refusal that comes later (a portal) shows as the problem in both.
TEST(SettingsWindowOnWayland, TheCompositorsBindingAndALaterRefusalAreShownWhereTheKeyIs)
{
    // The instruction the practice step must show: where to add the compositor's binding lines and
    // how to reload its configuration.
    const QString lines = "Bind Super + D in sway: add these lines to ~/.config/sway/config, then "
                          "run swaymsg reload:\nbindsym --no-repeat Mod4+d exec wendlo "
                          "--start-dictation\nbindsym --release Mod4+d exec wendlo --stop-dictation";
    ShellFixture shell;
    shell.make();
    // The fake is set up after make and before the launch call, so launch already finds that the
    // key must be bound by the compositor.
    shell.fakes.hotKey->bindingNeeded = true;
    shell.fakes.hotKey->binding = CompositorBinding{
        "sway",
        "~/.config/sway/config",
        "swaymsg reload",
        {"bindsym --no-repeat Mod4+d exec wendlo --start-dictation",
         "bindsym --release Mod4+d exec wendlo --stop-dictation"},
        "wendlo --start-dictation",
        "wendlo --stop-dictation",
        "wendlo --toggle-dictation"};
    shell.delegate->launch().applicationDidFinishLaunching();
    // No version was stored, so the onboarding starts at its first step.
    ASSERT_EQ(shell.delegate->onboarding().state().step, OnboardingStep::Welcome);
    for (int step = 0; step < 3; ++step)
        shell.delegate->onboarding().advance();
    ASSERT_EQ(shell.delegate->onboarding().state().step, OnboardingStep::Practice);
    QWidget* onboarding = shell.delegate->onboardingWindowController().window();
    auto* instruction = onboarding->findChild<QLabel*>("practiceInstructionLabel");
    EXPECT_EQ(instruction->text(), lines);
    // The instruction can be selected with the mouse, so the user can copy the lines.
    EXPECT_TRUE(instruction->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(onboarding->findChild<QPushButton*>("hotKeySettingsButton")->isVisible());
    EXPECT_EQ(onboarding->findChild<QLabel*>("subtitleLabel")->text(),
              "Click the field. Hold Super + D. Speak. Release.");

    shell.delegate->openSettings();
    QWidget* settings = shell.delegate->settingsWindowController().window();
    const auto status = [&] { return settings->findChild<QLabel*>("hotKeyStatus")->text(); };
    // The settings status puts one sentence before the same lines, saying that the compositor
    // binds the key and not the application.
    EXPECT_EQ(status(), "Super + D is bound in the compositor on this desktop, not by Wendlo. " +
                            lines);

    // A refusal that comes later (a portal's answer) is the problem in both places at once.
    const QString refused = "Super + D could not be registered: the desktop refused the shortcut. "
                            "Choose another hot key in Settings\u2026 (tray menu, or wendlo "
                            "--settings).";
    // The binding need is cleared and a refusal comes later. Both the status and the practice
    // instruction then show the same refusal text, and the subtitle tells the user to choose
    // another key.
    shell.fakes.hotKey->bindingNeeded = false;
    shell.fakes.hotKey->binding.reset();
    ASSERT_TRUE(shell.fakes.hotKey->refuseLater(HotKey::standard().combination(),
                                                "the desktop refused the shortcut"));
    EXPECT_EQ(status(), refused);
    EXPECT_EQ(instruction->text(), refused);
    EXPECT_EQ(onboarding->findChild<QLabel*>("subtitleLabel")->text(),
              "Super + D cannot be used here. Choose another hot key first.");
}

// Where sway's IPC is reachable, the practice step and the settings window offer to add the
// bindings for the session, on a click in either; both say where that stands and that the
// bindings last until sway reloads; "Copy" gives the lines for the configuration file.
TEST(SettingsWindowOnWayland, BindingsAreAddedForTheSessionOnTheUsersClick)
{
    ShellFixture shell;
    shell.make();
    shell.fakes.hotKey->bindingNeeded = true;
    // Unlike the test before, this binding carries the commands that add the lines to the running
    // compositor, one argument list per line; this is what makes the "Add" buttons appear.
    shell.fakes.hotKey->binding = CompositorBinding{
        "sway",
        "~/.config/sway/config",
        "swaymsg reload",
        {"bindsym --no-repeat Mod4+d exec wendlo --start-dictation",
         "bindsym --release Mod4+d exec wendlo --stop-dictation"},
        "wendlo --start-dictation",
        "wendlo --stop-dictation",
        "wendlo --toggle-dictation",
        {{"swaymsg", "--", "bindsym --no-repeat Mod4+d exec wendlo --start-dictation"},
         {"swaymsg", "--", "bindsym --release Mod4+d exec wendlo --stop-dictation"}}};
    shell.delegate->launch().applicationDidFinishLaunching();
    for (int step = 0; step < 3; ++step)
        shell.delegate->onboarding().advance();
    ASSERT_EQ(shell.delegate->onboarding().state().step, OnboardingStep::Practice);
    QWidget* onboarding = shell.delegate->onboardingWindowController().window();
    auto* practiceAdd = onboarding->findChild<QPushButton*>("addBindingButton");
    auto* practiceNote = onboarding->findChild<QLabel*>("bindingNoteLabel");
    ASSERT_TRUE(practiceAdd && practiceNote);
    EXPECT_TRUE(practiceAdd->isVisible());
    EXPECT_EQ(practiceAdd->text(), "Add to sway now");
    const QString offer = "Wendlo can add them to sway now, without editing a file. They last "
                          "until sway reloads its configuration; to keep them, add the lines to "
                          "~/.config/sway/config.";
    // The offer says the bindings last only until the compositor reloads its configuration, and
    // names the file that keeps them.
    EXPECT_EQ(practiceNote->text(), offer);

    shell.delegate->openSettings();
    QWidget* settings = shell.delegate->settingsWindowController().window();
    auto* settingsAdd = settings->findChild<QPushButton*>("addBindingButton");
    auto* settingsNote = settings->findChild<QLabel*>("bindingNote");
    EXPECT_TRUE(settingsAdd->isVisible());
    EXPECT_EQ(settingsNote->text(), offer);

    // A click in the practice step applies the bindings for the standard key. Both buttons are
    // disabled while that runs, so only one run happens at a time, and the settings note says it
    // is in progress.
    practiceAdd->click();
    EXPECT_EQ(shell.fakes.hotKey->appliedFor,
              QList<QKeyCombination>{HotKey::standard().combination()});
    EXPECT_FALSE(practiceAdd->isEnabled()) << "one run at a time";
    EXPECT_FALSE(settingsAdd->isEnabled());
    EXPECT_EQ(settingsNote->text(), "Adding the bindings to sway\u2026");
    // applied with no failure reports success. Both notes then show the same added text, and the
    // settings button is enabled again.
    shell.fakes.hotKey->applied(std::nullopt);
    const QString added = "Added to sway: hold Super + D to dictate. They last until sway "
                          "reloads its configuration; to keep them, add the lines to "
                          "~/.config/sway/config.";
    EXPECT_EQ(practiceNote->text(), added);
    EXPECT_EQ(settingsNote->text(), added);
    EXPECT_TRUE(settingsAdd->isEnabled());

    // Copy puts the configuration lines, each ending in a newline, on the application's clipboard,
    // not on the shell's faked one.
    settings->findChild<QPushButton*>("copyBindingButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "bindsym --no-repeat Mod4+d exec wendlo --start-dictation\n"
              "bindsym --release Mod4+d exec wendlo --stop-dictation\n");
}

TEST_F(SettingsWindow, ConflictIsShownInPlaceAndTheOldKeyStays)
{
    const QKeyCombination taken(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T);
    // The fake refuses this key, as if another program held it.
    shell.fakes.hotKey->refused << taken;
    // A refused key returns a failure message. The status names both keys, and the coordinator,
    // the grab, the file and the edit all keep the old key; nothing is stored.
    const std::optional<QString> failure = window->chooseHotKey(taken);
    ASSERT_TRUE(failure);
    EXPECT_EQ(status(), "Ctrl + Alt + T could not be registered: another program already uses it. "
                        "Still using Super + D.");
    EXPECT_EQ(shell.coordinator->hotKey(), HotKey::standard());
    EXPECT_EQ(shell.fakes.hotKey->grabbed, HotKey::standard().combination());
    EXPECT_EQ(stored(AppSettings::hotKeyKey()), QString());
    EXPECT_EQ(child<QKeySequenceEdit>("hotKeyEdit")->keySequence(),
              QKeySequence(Qt::META | Qt::Key_D));
}

TEST_F(SettingsWindow, KeyThatCannotBeAHotKeyIsRefusedWithoutAGrab)
{
    // A lone letter is refused before any registration is tried: the fake's registration count
    // does not change.
    const qsizetype before = shell.fakes.hotKey->registered.size();
    EXPECT_TRUE(window->chooseHotKey(QKeyCombination(Qt::Key_A)));
    EXPECT_EQ(shell.fakes.hotKey->registered.size(), before);
    EXPECT_TRUE(status().startsWith("That key cannot be the hot key: A alone would be taken from every "
                                  "other program; add Ctrl, Alt or Super."))
        << status().toStdString();
}

TEST_F(SettingsWindow, LanguageChoiceIsStoredAndAutomaticIsOffered)
{
    auto* box = child<QComboBox>("languageBox");
    // Index 0 is the default, with empty data.
    EXPECT_EQ(box->currentData().toString(), QString());
    EXPECT_EQ(box->count(), 102); // the default, automatic, and whisper's hundred languages
    // The box's data is the language code and its text is the language's name.
    box->setCurrentIndex(box->findData("de"));
    EXPECT_EQ(stored(AppSettings::languageKey()), "de");
    EXPECT_EQ(box->itemText(box->findData("de")), "German");
    box->setCurrentIndex(box->findData("auto"));
    EXPECT_EQ(stored(AppSettings::languageKey()), "auto");
    // Going back to index 0 removes the key from the file.
    box->setCurrentIndex(0);
    EXPECT_FALSE(
        QSettings(shell.settingsPath(), QSettings::IniFormat).contains(AppSettings::languageKey()));
}

TEST_F(SettingsWindow, StartAtLoginSwitchWritesTheEntry)
{
    QTemporaryDir config;
    // A shell of its own, so the autostart folder can be pointed at a temporary XDG_CONFIG_HOME
    // before launch.
    ShellFixture own;
    own.storeVersion(1);
    QProcessEnvironment environment;
    environment.insert("XDG_CONFIG_HOME", config.path());
    own.launch(environment);
    own.delegate->openSettings();
    QWidget* root = own.delegate->settingsWindowController().window();
    auto* box = root->findChild<QCheckBox*>("autostartBox");
    ASSERT_FALSE(box->isChecked());
    // Checking the box writes the entry at once, and unchecking deletes the file.
    box->setChecked(true);
    const QString path = config.filePath("autostart/wendlo.desktop");
    ASSERT_TRUE(QFile::exists(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Exec=/opt/wendlo/bin/wendlo\n"));
    box->setChecked(false);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(SettingsWindow, GraphicsCardSwitchIsStored)
{
    auto* box = child<QCheckBox>("gpuBox");
    EXPECT_TRUE(box->isChecked());
    // Unchecking stores "false". render reads it back and keeps the box unchecked, and checking
    // the box again removes the key.
    box->setChecked(false);
    EXPECT_EQ(stored(AppSettings::useGpuKey()), "false");
    window->render();
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    EXPECT_FALSE(
        QSettings(shell.settingsPath(), QSettings::IniFormat).contains(AppSettings::useGpuKey()));
}

TEST_F(SettingsWindow, ShowsTheModelInUseOrHowToGetIt)
{
    // With no model path the label says "Not found", and the hint names the missing default model.
    EXPECT_EQ(child<QLabel>("modelPath")->text(), "Not found");
    EXPECT_EQ(child<QLabel>("modelHint")->text(), "Bundled large-v3-turbo model not found");
    // render reads the path again, so the label shows it and the hint is hidden.
    shell.modelPath = "/data/Whisper/ggml-large-v3-turbo.bin";
    window->render();
    EXPECT_EQ(child<QLabel>("modelPath")->text(), shell.modelPath);
    EXPECT_FALSE(child<QLabel>("modelHint")->isVisible());
}

TEST_F(SettingsWindow, ModelChoiceListsTheInstalledAndKeepsAMissingChoice)
{
    auto* box = child<QComboBox>("modelBox");
    // Nothing installed: the default is still the choice, marked missing.
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), "large-v3-turbo (not found)");

    shell.modelPath = "/data/Whisper/ggml-large-v3-turbo.bin";
    shell.otherModels = {{"base", "/res/Whisper/ggml-base.bin"},
                         {"small", "/data/Whisper/ggml-small.bin"}};
    window->render();
    // Three entries: the default first, followed by the other installed models, with base at index
    // 1.
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentData().toString(), "large-v3-turbo");
    EXPECT_EQ(box->itemText(1), "base");

    int changes = 0;
    window->onModelChanged = [&changes] { ++changes; };
    // Choosing a model stores it, calls onModelChanged exactly once and shows that model's path.
    box->setCurrentIndex(box->findData("small"));
    EXPECT_EQ(stored(AppSettings::modelKey()), "small");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(child<QLabel>("modelPath")->text(), "/data/Whisper/ggml-small.bin");
    EXPECT_FALSE(child<QLabel>("modelHint")->isVisible());

    shell.otherModels.remove("small");
    // With the chosen model gone, render keeps it in the box marked not found. The stored choice
    // stays, and the callback is not called again.
    window->render();
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), "small (not found)");
    EXPECT_EQ(child<QLabel>("modelPath")->text(), "Not found");
    EXPECT_EQ(child<QLabel>("modelHint")->text(), "Bundled small model not found");
    EXPECT_EQ(stored(AppSettings::modelKey()), "small");
    EXPECT_EQ(changes, 1); // showing the window again chooses nothing
}

TEST_F(SettingsWindow, ModelsShowTheirTypicalWaitAndShortWindowsCanBeTurnedOff)
{
    shell.modelPath = "/data/Whisper/ggml-large-v3-turbo.bin";
    shell.otherModels = {{"base", "/res/Whisper/ggml-base.bin"}};
    // Each model's text gets its typical wait after an em dash, exactly as the lookup gives it.
    shell.typicalWaits = {{"large-v3-turbo", "not yet measured"},
                          {"base", "typically 1.2 s on this computer"}};
    window->render();
    auto* models = child<QComboBox>("modelBox");
    EXPECT_EQ(models->itemText(models->findData("large-v3-turbo")),
              "large-v3-turbo \u2014 not yet measured");
    EXPECT_EQ(models->itemText(models->findData("base")),
              "base \u2014 typically 1.2 s on this computer");

    auto* faster = child<QCheckBox>("shortWindowBox");
    EXPECT_EQ(faster->text(), "Faster recognition of short dictations");
    EXPECT_TRUE(faster->isChecked()) << "on by default";
    // Unlike the card switch, this option stores both "false" and "true" instead of removing the
    // key when on.
    faster->setChecked(false);
    EXPECT_EQ(stored(AppSettings::shortWindowKey()), "false");
    window->render();
    EXPECT_FALSE(faster->isChecked());
    faster->setChecked(true);
    EXPECT_EQ(stored(AppSettings::shortWindowKey()), "true");
}

// The user picked another trigger in the desktop's shortcut dialog: the texts name what fires
// the key now, while the setting (and what Wendlo asks the desktop for) stays the hot key.
TEST_F(SettingsWindow, TheDesktopsOwnTriggerIsNamedWhereTheKeyIs)
{
    shell.delegate->onboarding().present(true);
    for (int step = 0; step < 3; ++step)
        shell.delegate->onboarding().advance();
    ASSERT_EQ(shell.delegate->onboarding().state().step, OnboardingStep::Practice);
    QWidget* onboarding = shell.delegate->onboardingWindowController().window();
    const auto subtitle = [&] { return onboarding->findChild<QLabel*>("subtitleLabel")->text(); };

    // The fake reports that the desktop fires the key with another trigger. The subtitle and the
    // status name that trigger, while the edit and the file keep the standard key.
    ASSERT_TRUE(shell.fakes.hotKey->chooseTrigger(HotKey::standard().combination(), "Ctrl+Alt+K"));
    EXPECT_EQ(subtitle(), "Click the field. Hold Ctrl+Alt+K. Speak. Release.");
    EXPECT_EQ(status(), "Hold Ctrl+Alt+K to dictate: the desktop's shortcut settings chose it. "
                        "Super + D stays the key Wendlo asks for.");
    EXPECT_EQ(child<QKeySequenceEdit>("hotKeyEdit")->findChild<QLineEdit*>()->text(), "Super + D");
    EXPECT_EQ(stored(AppSettings::hotKeyKey()), QString());

    // Refused later, the problem names what the user pressed.
    ASSERT_TRUE(shell.fakes.hotKey->refuseLater(HotKey::standard().combination(),
                                                "the desktop ended Wendlo's shortcut session"));
    EXPECT_TRUE(status().startsWith("Ctrl+Alt+K could not be registered: the desktop ended "
                                    "Wendlo's shortcut session."))
        << status().toStdString();

    // A new key is the desktop's to describe anew.
    EXPECT_EQ(window->chooseHotKey(QKeyCombination(Qt::Key_F9)), std::nullopt);
    EXPECT_EQ(status(), "Hold F9 to dictate.");
    EXPECT_EQ(subtitle(), "Click the field. Hold F9. Speak. Release.");
}

// --- A hot key that cannot be grabbed -------------------------------------------------------

TEST(HotKeyProblem, PracticeStepShowsItAndOffersTheSetting)
{
    ShellFixture shell;
    shell.make();
    // The standard key is refused before launch, so the practice step meets the problem as soon as
    // it is reached.
    shell.fakes.hotKey->refused << HotKey::standard().combination();
    shell.delegate->launch().applicationDidFinishLaunching();
    for (int i = 0; i < 3; ++i)
        shell.delegate->onboarding().advance();
    ASSERT_EQ(shell.delegate->onboarding().state().step, OnboardingStep::Practice);

    QWidget* onboarding = shell.delegate->onboardingWindowController().window();
    EXPECT_EQ(onboarding->findChild<QLabel*>("subtitleLabel")->text(),
              "Super + D cannot be used here. Choose another hot key first.");
    EXPECT_EQ(onboarding->findChild<QLabel*>("practiceInstructionLabel")->text(),
              "Super + D could not be registered: another program already uses it. Choose "
              "another hot key in Settings\u2026 (tray menu, or wendlo --settings).");
    // The button opens the settings window, where another key can be chosen.
    auto* button = onboarding->findChild<QPushButton*>("hotKeySettingsButton");
    ASSERT_TRUE(button->isVisible());
    button->click();
    EXPECT_TRUE(shell.delegate->settingsWindowController().isVisible());

    // A key that works takes the problem away at once.
    EXPECT_EQ(shell.delegate->settingsWindowController().chooseHotKey(
                  QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space)),
              std::nullopt);
    // A key that registers hides the button and updates the subtitle at once, without leaving the
    // practice step.
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(onboarding->findChild<QLabel*>("subtitleLabel")->text(),
              "Click the field. Hold Ctrl + Alt + Space. Speak. Release.");
}

TEST(HotKeyProblem, LaunchRegistersTheStoredKey)
{
    ShellFixture shell;
    // The key is stored before launch, and launch registers exactly that key; the default is never
    // registered first.
    QSettings(shell.settingsPath(), QSettings::IniFormat)
        .setValue(AppSettings::hotKeyKey(), "Ctrl+Alt+Space");
    shell.storeVersion(1);
    shell.launch();
    EXPECT_EQ(shell.fakes.hotKey->registered,
              QList{QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space)});
}

} // namespace
