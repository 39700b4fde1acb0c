/*
 * Unit tests drive HotKeyController through a fake backend that records what it registers and can
 * stand in for a desktop pressing, releasing, refusing, recovering or renaming the key later. Each
 * test keeps a raw pointer to the fake before handing ownership to the controller, then pokes the
 * fake and checks the controller's callbacks, problem(), keyText(), binding() and
 * runtimeBinding(). start() returning an empty optional means the key was registered. A failure is
 * a user-facing sentence naming the key, the reason and where to choose another key. The
 * parameterised suite at the end pins the exact binding lines built for each Compositor value.
 */
#include "dictation/HotKeyController.h"

#include "fakes/FakeHotKeyBackend.h"
#include "platform/shortcuts/CompositorBindings.h"

#include <gtest/gtest.h>

namespace {

TEST(HotKeyController, PressAndReleaseCallTheirCallbacks)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    // The pointer is taken before the move because the controller owns the backend afterwards; it
    // stays valid only as long as the controller lives.
    FakeHotKeyBackend* fake = backend.get();
    HotKeyController controller(std::move(backend));
    QStringList calls;
    controller.onPress = [&] { calls << "press"; };
    controller.onRelease = [&] { calls << "release"; };
    // An empty optional is success, so ASSERT_FALSE means the key was registered and the fake now
    // holds a handler.
    ASSERT_FALSE(controller.start());

    // press() and release() return whether the fake had a handler to call, so true here shows
    // registration installed one.
    EXPECT_TRUE(fake->press());
    EXPECT_TRUE(fake->release());
    EXPECT_EQ(calls, QStringList({"press", "release"}));
}

TEST(HotKeyController, HandlesTransitionsWithoutCallbacks)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    HotKeyController controller(std::move(backend));
    ASSERT_FALSE(controller.start());
    // With onPress and onRelease left unset, the transitions still run through the controller
    // without crashing.
    EXPECT_TRUE(fake->press());
    EXPECT_TRUE(fake->release());
}

TEST(HotKeyController, StartRegistersOnceAndReportsTheRefusal)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    // Setting the failure before construction makes the fake refuse the very first registration
    // with this reason.
    fake->failure = QStringLiteral("Super + D is already taken by another program");
    HotKeyController controller(std::move(backend));
    int calls = 0;
    controller.onPress = [&] { ++calls; };

    const std::optional<QString> failure = controller.start();
    ASSERT_TRUE(failure);
    // Names the key, the reason, and where to choose another.
    EXPECT_TRUE(failure->startsWith("Super + D could not be registered: " + *fake->failure))
        << failure->toStdString();
    EXPECT_TRUE(failure->contains("Settings")) << failure->toStdString();
    // The start failure is also kept as the standing problem, not only returned.
    EXPECT_EQ(controller.problem(), failure);
    EXPECT_EQ(fake->registerCalls, 1);
    // A refused registration installs no handler, so the fake has nothing to call and onPress
    // never runs.
    EXPECT_FALSE(fake->press()); // no handler was installed
    EXPECT_EQ(calls, 0);
}

TEST(HotKeyController, RegistersTheChosenKey)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    const HotKey f9 = HotKey::parse("F9").value();
    HotKeyController controller(std::move(backend), f9);
    ASSERT_FALSE(controller.start());
    // grabbed holds the combination the fake registered, here plain F9 with no modifiers.
    EXPECT_EQ(fake->grabbed, QKeyCombination(Qt::Key_F9));
}

TEST(HotKeyController, ChangeBeforeStartOnlyChoosesTheKey)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    HotKeyController controller(std::move(backend));
    const HotKey key = HotKey::parse("Ctrl+Alt+Space").value();
    // Before start(), change() only stores the key: nothing is registered, so it returns no
    // failure.
    EXPECT_FALSE(controller.change(key));
    EXPECT_EQ(fake->registerCalls, 0);
    ASSERT_FALSE(controller.start());
    // Exactly one registration, of the chosen key, shows the default key was never registered
    // first.
    EXPECT_EQ(fake->registered, QList<QKeyCombination>{key.combination()});
}

TEST(HotKeyController, RefusedChangeKeepsTheWorkingKey)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    const HotKey taken = HotKey::parse("Ctrl+Alt+T").value();
    // Listing a combination in refused makes the fake reject it when the controller tries to
    // register it.
    fake->refused << taken.combination();
    HotKeyController controller(std::move(backend));
    int presses = 0;
    controller.onPress = [&] { ++presses; };
    ASSERT_FALSE(controller.start());

    const std::optional<QString> failure = controller.change(taken);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith("Ctrl + Alt + T could not be registered: another program"))
        << failure->toStdString();
    // The refused key is not adopted; the controller stays on the standard key, which still
    // answers presses.
    EXPECT_EQ(controller.hotKey(), HotKey::standard());
    // A refused change is reported only through its return value and does not become the standing
    // problem.
    EXPECT_FALSE(controller.problem());
    EXPECT_TRUE(fake->press());
    EXPECT_EQ(presses, 1);
}

TEST(HotKeyController, WorkingChangeClearsTheProblemOfAKeyThatNeverWorked)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    fake->refused << HotKey::standard().combination();
    HotKeyController controller(std::move(backend));
    // Here start() does return a failure, because the standard key itself is refused.
    ASSERT_TRUE(controller.start());
    ASSERT_TRUE(controller.problem());

    const HotKey key = HotKey::parse("Ctrl+Alt+Space").value();
    EXPECT_FALSE(controller.change(key));
    EXPECT_EQ(controller.hotKey(), key);
    // Registering a new key successfully clears the problem left by the key that never worked.
    EXPECT_FALSE(controller.problem());
    EXPECT_EQ(fake->grabbed, key.combination());
}

// A desktop that answers later (a portal): its refusal becomes the problem of the key in use,
// with what to do, and a refusal of a key replaced since is dropped.
TEST(HotKeyController, ALaterRefusalIsTheProblemOfTheKeyInUseOnly)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    HotKeyController controller(std::move(backend));
    int changes = 0;
    controller.onStatusChange = [&] { ++changes; };
    ASSERT_FALSE(controller.start());

    const HotKey f9 = HotKey::parse("F9").value();
    ASSERT_FALSE(controller.change(f9));
    // Super + D was replaced by F9 before this late refusal arrived, so the controller drops it
    // and fires no status change.
    ASSERT_TRUE(fake->refuseLater(HotKey::standard().combination(), "the desktop refused it"));
    EXPECT_FALSE(controller.problem());
    EXPECT_EQ(changes, 0);

    // A late refusal of the key in use becomes the problem and fires exactly one onStatusChange.
    ASSERT_TRUE(fake->refuseLater(f9.combination(), "the desktop refused the shortcut"));
    EXPECT_EQ(controller.problem(),
              QString("F9 could not be registered: the desktop refused the shortcut. Choose "
                      "another hot key in Settings\u2026 (tray menu, or wendlo --settings)."));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(controller.hotKey(), f9);

    // A key that works ends it.
    EXPECT_FALSE(controller.change(HotKey::parse("F10").value()));
    EXPECT_FALSE(controller.problem());
}

TEST(HotKeyController, TheDesktopsOwnTriggerNamesTheKeyInUseUntilItChanges)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    HotKeyController controller(std::move(backend));
    int changes = 0;
    controller.onStatusChange = [&] { ++changes; };
    ASSERT_FALSE(controller.start());
    const QKeyCombination superD = HotKey::standard().combination();

    // The desktop's own trigger text is shown as given ("Ctrl+Alt+K", no spaces), while hotKey()
    // still reports the key that was registered.
    ASSERT_TRUE(fake->chooseTrigger(superD, "Ctrl+Alt+K"));
    EXPECT_EQ(controller.keyText(), "Ctrl+Alt+K");
    EXPECT_EQ(controller.hotKey(), HotKey::standard());
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(fake->chooseTrigger(superD, "Ctrl+Alt+K"));
    EXPECT_EQ(changes, 1) << "the same trigger again is no change";
    // An empty trigger falls back to the key's own spaced name, "Super + D", and counts as a
    // second change.
    ASSERT_TRUE(fake->chooseTrigger(superD, ""));
    EXPECT_EQ(controller.keyText(), "Super + D");
    EXPECT_EQ(changes, 2);

    // An answer about a key replaced since is dropped; the new key starts from its own name.
    ASSERT_TRUE(fake->chooseTrigger(superD, "Ctrl+Alt+K"));
    const HotKey f9 = HotKey::parse("F9").value();
    ASSERT_FALSE(controller.change(f9));
    EXPECT_EQ(controller.keyText(), "F9");
    // Once F9 is in use, answers about Super + D are ignored, so the text stays "F9".
    ASSERT_TRUE(fake->chooseTrigger(superD, "Ctrl+Alt+L"));
    EXPECT_EQ(controller.keyText(), "F9");
}

TEST(HotKeyController, AKeyThatWorksAgainEndsItsLaterProblem)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    HotKeyController controller(std::move(backend));
    int changes = 0;
    controller.onStatusChange = [&] { ++changes; };
    ASSERT_FALSE(controller.start());
    const QKeyCombination superD = HotKey::standard().combination();
    // A recovery with no problem standing is not a change, so changes stays 0.
    ASSERT_TRUE(fake->recover(superD));
    EXPECT_EQ(changes, 0) << "nothing was wrong";

    ASSERT_TRUE(fake->refuseLater(superD, "another program took it"));
    ASSERT_TRUE(controller.problem());
    // A recovery only ends a problem for the same combination; F9 is not the key in use.
    ASSERT_TRUE(fake->recover(QKeyCombination(Qt::Key_F9)));
    EXPECT_TRUE(controller.problem()) << "another key working says nothing of this one";
    ASSERT_TRUE(fake->recover(superD));
    EXPECT_FALSE(controller.problem());
    // One change for the late refusal and one for the recovery of Super + D.
    EXPECT_EQ(changes, 2);
}

// Where the compositor binds the key there is no problem, only how to bind it, for the key
// in use; elsewhere the binding is the way out of a refusal.
TEST(HotKeyController, TheCompositorsBindingFollowsTheKey)
{
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    fake->bindingNeeded = true;
    // The expected text shows which positional fields are used: the compositor's name, the file to
    // edit, the reload command, and the line templates whose KEY becomes the key's combined value
    // in base 16.
    fake->binding = CompositorBinding{"sway", "~/.config/sway/config", "swaymsg reload",
                                      {"press KEY", "release KEY"}, "w --start-dictation",
                                      "w --stop-dictation", "w --toggle-dictation"};
    HotKeyController controller(std::move(backend));
    ASSERT_FALSE(controller.start());
    EXPECT_FALSE(controller.problem());
    // superD is the hex form the fake writes in place of KEY in each template line.
    const QString superD = QString::number(HotKey::standard().combination().toCombined(), 16);
    EXPECT_EQ(controller.binding(),
              "Bind Super + D in sway: add these lines to ~/.config/sway/config, then run "
              "swaymsg reload:\npress " + superD + "\nrelease " + superD);
    const HotKey f9 = HotKey::parse("F9").value();
    ASSERT_FALSE(controller.change(f9));
    // After the change the binding lines are rebuilt for F9's combined value.
    EXPECT_TRUE(controller.binding()->contains("press " +
                                               QString::number(f9.combination().toCombined(), 16)));

    fake->bindingNeeded = false;
    // The flag is changed after start(), so this relies on binding() asking the backend each time
    // it is called.
    EXPECT_FALSE(controller.binding()) << "a key the app takes itself needs no binding";
    fake->failure = "the desktop refused it";
    // The new controller gets a copy of the fake made at this point, so with no binding needed its
    // refusal offers the binding as a way out after the Settings hint.
    HotKeyController refused(std::make_unique<FakeHotKeyBackend>(*fake));
    ASSERT_TRUE(refused.start());
    EXPECT_TRUE(refused.problem()->endsWith("(tray menu, or wendlo --settings). Or bind Super + D "
                                            "in sway: add these lines to ~/.config/sway/config, "
                                            "then run swaymsg reload:\npress " + superD +
                                            "\nrelease " + superD))
        << refused.problem()->toStdString();
}

// Where the compositor's IPC is reachable, the user can have the binding added for the
// session: each stage is announced, says how long the bindings last, and belongs to its key.
TEST(HotKeyController, RuntimeBindingIsAddedOnRequestAndFollowsTheKey)
{
    using Stage = HotKeyController::RuntimeBinding::Stage;
    auto backend = std::make_unique<FakeHotKeyBackend>();
    FakeHotKeyBackend* fake = backend.get();
    fake->bindingNeeded = true;
    fake->binding = CompositorBinding{"sway", "~/.config/sway/config", "swaymsg reload",
                                      {"press KEY", "release KEY"}, "w --start-dictation",
                                      "w --stop-dictation", "w --toggle-dictation",
                                      {{"swaymsg", "--", "press"}, {"swaymsg", "--", "release"}}};
    HotKeyController controller(std::move(backend));
    int changes = 0;
    controller.onStatusChange = [&] { ++changes; };
    ASSERT_FALSE(controller.start());

    ASSERT_TRUE(controller.runtimeBinding());
    EXPECT_EQ(controller.runtimeBinding()->stage, Stage::Offered);
    EXPECT_EQ(controller.runtimeBinding()->note,
              "Wendlo can add them to sway now, without editing a file. They last until sway "
              "reloads its configuration; to keep them, add the lines to ~/.config/sway/config.");

    // The request moves the stage from Offered to Adding and hands the current key to the fake,
    // which records it in appliedFor.
    controller.addRuntimeBinding();
    EXPECT_EQ(controller.runtimeBinding()->stage, Stage::Adding);
    // appliedFor stays at one entry, so a request made while Adding is ignored.
    controller.addRuntimeBinding(); // a second click while it runs starts nothing
    EXPECT_EQ(fake->appliedFor, QList<QKeyCombination>{HotKey::standard().combination()});
    // The fake finishes the asynchronous apply: no error means success, and a string is the
    // failure reason.
    fake->applied(std::nullopt);
    EXPECT_EQ(controller.runtimeBinding()->stage, Stage::Added);
    EXPECT_EQ(controller.runtimeBinding()->note,
              "Added to sway: hold Super + D to dictate. They last until sway reloads its "
              "configuration; to keep them, add the lines to ~/.config/sway/config.");
    // Offered to Adding and Adding to Added each fired onStatusChange.
    EXPECT_EQ(changes, 2);

    // Another key needs its own bindings; a failure names the reason and the way around it.
    ASSERT_FALSE(controller.change(HotKey::parse("F9").value()));
    // A new key resets the runtime binding to Offered, since the added bindings were for the old
    // key.
    EXPECT_EQ(controller.runtimeBinding()->stage, Stage::Offered);
    controller.addRuntimeBinding();
    fake->applied(QStringLiteral("swaymsg: Unable to connect to /nowhere"));
    EXPECT_EQ(controller.runtimeBinding()->stage, Stage::Failed);
    EXPECT_EQ(controller.runtimeBinding()->note,
              "Could not add the bindings: swaymsg: Unable to connect to /nowhere. Add the lines "
              "to ~/.config/sway/config instead.");

    fake->binding->runtimeCommands.clear();
    // With the runtime command list emptied, runtimeBinding() reports nothing to offer.
    EXPECT_FALSE(controller.runtimeBinding()) << "no IPC, no offer";
    controller.addRuntimeBinding();
    // The two entries are Super + D and F9; the request without an offer applied nothing.
    EXPECT_EQ(fake->appliedFor.size(), 2);
}

// One row of the parameterised suite: the compositor, the key as parsed by HotKey::parse, and the
// exact instructions expected.
struct BindingTextCase
{
    // Also used as the generated test-name suffix, so it has to stay a plain identifier.
    const char* name;
    Compositor compositor;
    const char* key;
    const char* text;
};

// The fixture adds nothing; it only carries BindingTextCase as the parameter type.
class BindingTexts : public ::testing::TestWithParam<BindingTextCase>
{
};

// What the user reads and copies into the compositor's configuration.
TEST_P(BindingTexts, NameTheKeyAndGiveTheExactLines)
{
    const BindingTextCase& c = GetParam();
    const HotKey key = HotKey::parse(c.key).value();
    // The last argument is the program name, which appears in every exec command of the expected
    // lines.
    const CompositorBinding binding =
        CompositorBindings::binding(c.compositor, key.combination(), "wendlo");
    // bindingInstructions is static, so the text is checked without a controller or backend.
    EXPECT_EQ(HotKeyController::bindingInstructions(key, binding), QString(c.text));
}

// The rows cover modifier spelling per compositor, a key without modifiers (an empty modifier
// field in the bind lines) and a keypad key, and Compositor::Other, which gets prose with start,
// stop and toggle commands instead of config lines.
INSTANTIATE_TEST_SUITE_P(
    Compositors, BindingTexts,
    ::testing::Values(
        BindingTextCase{"swaySuperD", Compositor::Sway, "Super+D",
                        "Bind Super + D in sway: add these lines to ~/.config/sway/config, then "
                        "run swaymsg reload:\n"
                        "bindsym --no-repeat Mod4+d exec wendlo --start-dictation\n"
                        "bindsym --release Mod4+d exec wendlo --stop-dictation"},
        BindingTextCase{"swayCtrlAltSpace", Compositor::Sway, "Ctrl+Alt+Space",
                        "Bind Ctrl + Alt + Space in sway: add these lines to "
                        "~/.config/sway/config, then run swaymsg reload:\n"
                        "bindsym --no-repeat Ctrl+Mod1+space exec wendlo --start-dictation\n"
                        "bindsym --release Ctrl+Mod1+space exec wendlo --stop-dictation"},
        BindingTextCase{"hyprlandSuperD", Compositor::Hyprland, "Super+D",
                        "Bind Super + D in Hyprland: add these lines to "
                        "~/.config/hypr/hyprland.conf:\n"
                        "bind = SUPER, D, exec, wendlo --start-dictation\n"
                        "bindr = SUPER, D, exec, wendlo --stop-dictation"},
        BindingTextCase{"hyprlandF9", Compositor::Hyprland, "F9",
                        "Bind F9 in Hyprland: add these lines to ~/.config/hypr/hyprland.conf:\n"
                        "bind = , F9, exec, wendlo --start-dictation\n"
                        "bindr = , F9, exec, wendlo --stop-dictation"},
        BindingTextCase{"hyprlandShiftSuperKeypad5", Compositor::Hyprland, "Shift+Super+Num+5",
                        "Bind Shift + Super + Keypad 5 in Hyprland: add these lines to "
                        "~/.config/hypr/hyprland.conf:\n"
                        "bind = SHIFT SUPER, KP_5, exec, wendlo --start-dictation\n"
                        "bindr = SHIFT SUPER, KP_5, exec, wendlo --stop-dictation"},
        BindingTextCase{"otherDesktop", Compositor::Other, "Super+D",
                        "Bind Super + D in your desktop's keyboard shortcuts: run wendlo "
                        "--start-dictation when it is pressed and wendlo --stop-dictation when "
                        "it is released, or wendlo --toggle-dictation where a shortcut can only "
                        "start a command."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
