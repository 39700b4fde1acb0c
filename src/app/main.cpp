/*
 * Parses the command line and then prints help or the version, hands a command to a running
 * instance, or launches the app. A launch asks for the Wayland platform, builds the application,
 * routes quit signals to an orderly exit, and then either runs a preview alone, launches without
 * any instance check when the private folder is unavailable, or lets SingleInstance decide between
 * becoming the primary instance and handing over. Only the primary builds the AppDelegate, from
 * the services that makeServices wires together. Settings are read through callbacks that each
 * open the same "Wendlo" store when called, so later changes reach the recogniser without
 * rebuilding anything.
 */
#include "app/AppDelegate.h"
#include "app/AppLaunch.h"
#include "app/AppSettings.h"
#include "app/CommandLine.h"
#include "app/InstanceCommandClient.h"
#include "app/PreviewExport.h"
#include "app/QtUpdateNotifier.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/UpdaterController.h"
#include "common/DebugLog.h"
#include "common/FrontProgram.h"
#include "common/PrivateTempDir.h"
#include "dictation/DictationCoordinator.h"
#include "dictation/ModelPrefetcher.h"
#include "dictation/RecogniserTimes.h"
#include "dictation/SelfTestDriver.h"
#include "dictation/WhisperCLITranscriber.h"
#include "onboarding/OnboardingVersionStore.h"
#include "platform/PlatformFactory.h"
#include "platform/kernel/KernelPageCache.h"
#include "platform/logind/LogindResumeNotifier.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <cstdio>
#include <memory>

namespace {

// Times per model, kept beside the other settings; shared by the recogniser, which records,
// and the settings window, which shows them.
std::shared_ptr<RecogniserTimes> makeRecogniserTimes()
{
    return std::make_shared<RecogniserTimes>(
        [] {
            // A factory rather than one settings object, so each caller gets a store of its own on
            // the same "Wendlo"/"Wendlo" location the other settings use.
            return std::make_unique<QSettings>(QStringLiteral("Wendlo"), QStringLiteral("Wendlo"));
        },
        [] { return WhisperCLITranscriber().installedModels(); },
        WhisperCLITranscriber::fetchModelCommand());
}

// The transcriber captures no option values here: each source callback reads the store when it is
// called, so a language, model or GPU choice made later in the settings window applies to the next
// dictation that asks.
DictationBackends makeDictationBackends(const std::shared_ptr<RecogniserTimes>& times,
                                         const std::shared_ptr<MicrophoneChoice>& microphone)
{
    KeyboardTokenStore keyboardTokens;
    keyboardTokens.load = [] {
        QSettings store(QStringLiteral("Wendlo"), QStringLiteral("Wendlo"));
        return store.value(AppSettings::keyboardRestoreTokenKey()).toString();
    };
    // An empty token removes the key instead of storing an empty value, so the next load finds
    // nothing stored.
    keyboardTokens.save = [](const QString& token) {
        QSettings store(QStringLiteral("Wendlo"), QStringLiteral("Wendlo"));
        if (token.isEmpty())
            store.remove(AppSettings::keyboardRestoreTokenKey());
        else
            store.setValue(AppSettings::keyboardRestoreTokenKey(), token);
    };
    auto backends =
        DictationBackends::withDesktop(PlatformFactory::makePlatformBackends(keyboardTokens));
    // The capture and the delegate's services hold the same MicrophoneChoice object, so a
    // microphone switched through the services is the one the capture records from.
    backends.audioCapture->setSourceChoice(microphone);
    auto transcriber = std::make_shared<WhisperCLITranscriber>();
    transcriber->setShortWindowSource([] {
        QSettings store(QStringLiteral("Wendlo"), QStringLiteral("Wendlo"));
        return AppSettings::shortWindowIn(store);
    });
    // Timings and the after-dictation note go through the same RecogniserTimes: record() fills it
    // while recognising, and takeNote() hands its note to the coordinator afterwards.
    transcriber->setTimingSink(
        [times](const QString& model, qint64 ms) { times->record(model, ms); });
    backends.afterDictationNote = [times] { return times->takeNote(); };
    // Read on the recogniser's thread, from a settings object of its own.
    transcriber->setLanguageSource([] {
        QSettings store(QStringLiteral("Wendlo"), QStringLiteral("Wendlo"));
        return AppSettings::languageIn(store);
    });
    transcriber->setModelSource([] {
        QSettings store(QStringLiteral("Wendlo"), QStringLiteral("Wendlo"));
        return AppSettings::modelIn(store);
    });
    transcriber->setGpuSource([] {
        QSettings store(QStringLiteral("Wendlo"), QStringLiteral("Wendlo"));
        return AppSettings::useGpuIn(store);
    });
    transcriber->setHintsSource([] {
        QSettings store(QStringLiteral("Wendlo"), QStringLiteral("Wendlo"));
        return WhisperCLITranscriber::Hints{AppSettings::vocabularyIn(store),
                                            AppSettings::translateIn(store)};
    });
    backends.transcriber = std::move(transcriber);
    return backends;
}

// One RecogniserTimes object is created here and captured by both the transcriber's timing sink
// and models.typicalWait, so a wait measured during dictation later shows in the settings window.
AppDelegateServices makeServices()
{
    AppDelegateServices services;
    const std::shared_ptr<RecogniserTimes> times = makeRecogniserTimes();
    services.soundCues = PlatformFactory::makeSoundCues();
    // The MicrophoneChoice needs the sound cues, so soundCues is assigned first; it must also
    // exist before the coordinator, whose audio capture receives it.
    services.microphone = std::make_shared<MicrophoneChoice>(services.soundCues);
    services.audioSources = PlatformFactory::makeAudioSources();
    services.coordinator = std::make_unique<DictationCoordinator>(
        makeDictationBackends(times, services.microphone));
    services.makeSelfTestBackends = &PlatformFactory::makeSelfTestBackends;
    services.accessibilityTrust = PlatformFactory::makeAccessibilityTrust();
    services.overlayBackend = PlatformFactory::makeOverlayWindowBackend();
    services.presence = PlatformFactory::makeDesktopPresence();
    services.defaults = OnboardingVersionStore::standardDefaults();
    services.environment = QProcessEnvironment::systemEnvironment();
    services.updateFeedUrl = UpdaterController::feedUrl(services.environment);
    services.version = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    services.updateNotifier = std::make_unique<QtUpdateNotifier>();
    // Starting at log-in goes through the front, like the desktop entry.
    services.executable = FrontProgram::path();
    services.isTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    services.settings = std::make_unique<AppSettings>(OnboardingVersionStore::standardDefaults(),
                                                      services.environment);
    // Each model query builds a fresh WhisperCLITranscriber, so it sees the installed files at the
    // moment of asking rather than the coordinator's transcriber.
    services.models.installed = [] { return WhisperCLITranscriber().installedModels(); };
    services.models.lookup = [](const QString& name) {
        return WhisperCLITranscriber().modelPath(name);
    };
    services.models.typicalWait = [times](const QString& name) {
        return times->typicalWaitText(name);
    };
    // The model path is resolved when the prefetcher calls this, from the model setting at that
    // moment, so a model chosen after start-up is the one it resolves.
    services.prefetcher = std::make_unique<ModelPrefetcher>(
        [] {
            QSettings store(QStringLiteral("Wendlo"), QStringLiteral("Wendlo"));
            return WhisperCLITranscriber().modelPath(AppSettings::modelIn(store));
        },
        std::make_shared<KernelPageCache>());
    services.makeResumeNotifier = [] { return std::make_unique<LogindResumeNotifier>(); };
    return services;
}

void printTo(std::FILE* stream, const QString& text)
{
    // Converted to the local 8-bit encoding and flushed at once, so the text is out before the
    // process returns or blocks in its event loop.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void setApplicationIdentity()
{
    // These are the same organisation and application names the QSettings stores above pass
    // explicitly; the version comes from the WENDLO_VERSION build macro.
    QCoreApplication::setOrganizationName(QStringLiteral("Wendlo"));
    QCoreApplication::setApplicationName(QStringLiteral("Wendlo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WENDLO_VERSION));
}

// In a Wayland session, Qt's native Wayland plug-in (X11 through XWayland only where it is
// missing), since Qt's own default there is X11. Returns whether it asked, so that the choice
// can be taken back once read, before any child process inherits it.
bool askForWaylandPlatform()
{
    // Nothing is asked outside a Wayland session or when the user already chose a platform;
    // "wayland;xcb" lists the plug-ins in the order Qt tries them.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return false;
    qputenv("QT_QPA_PLATFORM", "wayland;xcb");
    return true;
}

void printNotTaken(const QString& error)
{
    printTo(stderr,
            QStringLiteral("Wendlo did not take the command: ") + error + QLatin1Char('\n'));
}

// A command for the running instance: no display, no instance of our own.
int sendToRunningInstance(int argc, char** argv, InstanceCommand command)
{
    // A listening instance takes it before an application object would even exist.
    if (const Result<QString> folder = PrivateTempDir::ensureAppFolder()) {
        // The first try needs no application object: Accepted, Failed and Unanswered end here, and
        // only NotReached (or no folder) falls through to the event-loop attempt below.
        const InstanceCommandClient::Answer answer = InstanceCommandClient::send(
            SingleInstance::socketPathIn(folder.value()), command, SingleInstance::answerTimeoutMs);
        switch (answer.outcome) {
        case InstanceCommandClient::Outcome::Accepted:
            return 0;
        case InstanceCommandClient::Outcome::Failed:
            printNotTaken(answer.error);
            return CommandLine::exitFailure;
        case InstanceCommandClient::Outcome::Unanswered:
            // The wait is shown in whole seconds by integer division, so a 2500 ms timeout would
            // read "2 s".
            printTo(stderr, QStringLiteral("Wendlo took the command but did not answer within "
                                           "%1 s; it may still carry it out.\n")
                                .arg(SingleInstance::answerTimeoutMs / 1000));
            return CommandLine::exitNoAnswer;
        case InstanceCommandClient::Outcome::NotReached:
            break;
        }
    }

    // send() never becomes the instance: if no process holds the lock it reports notRunning and
    // lets the lock go again; otherwise it retries the socket until the timeout.
    QCoreApplication app(argc, argv);
    setApplicationIdentity();
    const Result<QString> folder = PrivateTempDir::ensureAppFolder();
    if (!folder) {
        printTo(stderr, QStringLiteral("wendlo: ") + folder.error().message + QLatin1Char('\n'));
        return CommandLine::exitFailure;
    }
    SingleInstance instance(folder.value());
    // The status stays a failure unless the running instance answered OK, so each exit path other
    // than reachedRunningInstance reports failure.
    int status = CommandLine::exitFailure;
    QObject::connect(&instance, &SingleInstance::reachedRunningInstance, [&status] {
        status = 0;
        QCoreApplication::exit(0);
    });
    QObject::connect(&instance, &SingleInstance::notRunning, [] {
        printTo(stderr, QStringLiteral("Wendlo is not running\n"));
        QCoreApplication::exit(CommandLine::exitFailure);
    });
    QObject::connect(&instance, &SingleInstance::runningInstanceUnresponsive,
                     [](const QString& error) {
                         printNotTaken(error);
                         QCoreApplication::exit(CommandLine::exitFailure);
                     });
    instance.send(command);
    QCoreApplication::exec();
    return status;
}

// Start and Stop act like pressing and releasing the hot key, and Toggle like the menu's
// Start/Stop item; Reopen only logs whether the launch handled it.
void carryOut(AppDelegate& delegate, InstanceCommand command)
{
    DebugLog::write(QStringLiteral("instance command=") + instanceCommandName(command));
    switch (command) {
    case InstanceCommand::Reopen: {
        const bool visible = delegate.hasVisibleWindows();
        const bool handled = delegate.launch().applicationShouldHandleReopen(visible);
        DebugLog::write(QStringLiteral("reopen visible=") + DebugLog::boolText(visible) +
                        QStringLiteral(" handled=") + DebugLog::boolText(handled));
        return;
    }
    case InstanceCommand::OpenSettings:
        delegate.openSettings();
        return;
    case InstanceCommand::StartDictation:
        delegate.coordinator().handlePress();
        return;
    case InstanceCommand::StopDictation:
        delegate.coordinator().handleRelease();
        return;
    case InstanceCommand::ToggleDictation:
        delegate.coordinator().toggle();
        return;
    case InstanceCommand::Quit:
        delegate.quit();
        return;
    }
}

} // namespace

// Help, version and usage errors are answered before any Qt application object exists, and
// SendCommand never creates a GUI application.
int main(int argc, char** argv)
{
    // A self-test is watched from its terminal or script: every line, the first included.
    if (qEnvironmentVariableIsSet(SelfTestDriver::phraseVariable))
        DebugLog::copyToStandardError();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLineRequest request = CommandLine::parse(arguments);
    switch (request.action) {
    case CommandLineRequest::Action::ShowHelp:
        printTo(stdout, CommandLine::helpText());
        return 0;
    case CommandLineRequest::Action::ShowVersion:
        printTo(stdout, CommandLine::versionText());
        return 0;
    case CommandLineRequest::Action::UsageError:
        printTo(stderr, QStringLiteral("wendlo: ") + request.error + QStringLiteral("\n\n") +
                            CommandLine::helpText());
        return CommandLine::exitUsage;
    case CommandLineRequest::Action::SendCommand:
        return sendToRunningInstance(argc, argv, request.command);
    case CommandLineRequest::Action::Launch:
        break;
    }

    // The variable is unset only if this process set it, and only after QApplication has read it,
    // so child processes such as the recogniser start without the forced platform.
    const bool askedForWayland = askForWaylandPlatform();
    QApplication app(argc, argv);
    if (askedForWayland)
        qunsetenv("QT_QPA_PLATFORM");
    setApplicationIdentity();
    DebugLog::write(QStringLiteral("qt platform=") + QGuiApplication::platformName());
    // Lets desktop shells match our windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("wendlo"));
    // Closing a window never ends the app: it lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // The one owner of everything long-lived, for the life of the process.
    std::unique_ptr<AppDelegate> delegate;

    // A session's end (and Ctrl+C, a closed terminal) runs the same orderly exit as Quit.
    QuitSignals quitSignals([&delegate](int signal) {
        DebugLog::write(QStringLiteral("quit: ") + QuitSignals::name(signal));
        if (delegate)
            delegate->quit();
        else
            QCoreApplication::quit();
    });

    // Builds the delegate, which is null until then: a quit signal before launch falls back to
    // QCoreApplication::quit(), and instance commands are ignored. The settings window opens at
    // launch only for the OpenSettings command.
    const auto launch = [&delegate](InstanceCommand command) {
        delegate = std::make_unique<AppDelegate>(makeServices());
        AppLaunch* launch = &delegate->launch();
        // Connected before applicationDidFinishLaunching, so an activation during launch already
        // reaches AppLaunch.
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, launch,
                         [launch](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive)
                                 launch->applicationDidBecomeActive();
                         });
        launch->applicationDidFinishLaunching(command == InstanceCommand::OpenSettings);
    };

    // A preview runs alone: it neither becomes nor disturbs the one instance.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A preview always launches as Reopen and skips the lock and socket, so it can run beside an
    // instance already running.
    if (PreviewExport::onboardingPreviewStep(environment) ||
        PreviewExport::overlayPreviewMode(environment)) {
        launch(InstanceCommand::Reopen);
        return QApplication::exec();
    }

    // A later launch hands over to the running instance instead of fighting over the hot key.
    std::unique_ptr<SingleInstance> instance;
    const Result<QString> folder = PrivateTempDir::ensureAppFolder();
    // Without the private folder there is neither a lock nor a socket, so this process launches
    // without checking and may run beside another instance.
    if (!folder) {
        DebugLog::write(QStringLiteral("single instance check skipped: ") + folder.error().message);
        launch(request.command);
        return QApplication::exec();
    }

    instance = std::make_unique<SingleInstance>(folder.value());
    // SingleInstance answers a request before calling this, so a command that arrives before the
    // delegate has launched is still acknowledged to the sender but dropped here.
    instance->onCommand = [&delegate](InstanceCommand command) {
        if (delegate && delegate->launch().hasLaunched())
            carryOut(*delegate, command);
    };
    // A non-empty error means the socket could not listen: this process still launches, though
    // later launches cannot reach it.
    QObject::connect(instance.get(), &SingleInstance::becamePrimary,
                     [&launch, command = request.command](const QString& error) {
                         if (!error.isEmpty())
                             DebugLog::write(
                                 QStringLiteral("single instance socket unavailable: ") + error);
                         launch(command);
                     });
    QObject::connect(instance.get(), &SingleInstance::reachedRunningInstance, [] {
        DebugLog::write(QStringLiteral("already running: reopened the running instance"));
        QCoreApplication::exit(0);
    });
    // Exits with 1 and prints to stderr as well as the log, because the user started this launch
    // and the running instance could not take it.
    QObject::connect(
        instance.get(), &SingleInstance::runningInstanceUnresponsive, [](const QString& error) {
            const QString message =
                QStringLiteral("Wendlo is already running but did not answer: ") + error;
            DebugLog::write(message);
            printTo(stderr, message + QLatin1Char('\n'));
            QCoreApplication::exit(1);
        });
    // start() posts its attempt to the event loop, so every signal connected above is in place and
    // exit() can act once exec() below is running.
    instance->start(request.command);
    return QApplication::exec();
}
