#pragma once

#include "dictation/WhisperTranscriber.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

// Transcribes by running whisper-cli once per call, blocking until it has exited. Holds no
// state beyond where to look for the program and the model; both are looked up afresh on
// every call, first in the resource directory, then (the model only) in the user's data
// folder, then in the development builds below the current working directory. A model is
// named as published ("large-v3-turbo", "small-q5_1"); its file is "ggml-NAME.bin".
class WhisperCLITranscriber : public OneShotWhisperTranscriber
{
public:
    // An hour of speech is well under 100 kB of text: more than this is a recogniser gone
    // wrong, stopped before it fills the memory and the user's field.
    static constexpr qint64 maxOutputBytes = 1024 * 1024;

    // `resourceDirectory` holds "Whisper/whisper-cli" and "Whisper/ggml-NAME.bin" files;
    // empty means the application has none. `userDataDirectory` may hold
    // "Whisper/ggml-NAME.bin" files (a packaged app ships without a model); empty means
    // none. Without either, only the development paths are tried.
    explicit WhisperCLITranscriber(QString resourceDirectory = defaultResourceDirectory(),
                                   QString userDataDirectory = defaultUserDataDirectory());

    // `<directory of the executable>/../share/wendlo`, or empty without an application object.
    static QString defaultResourceDirectory();
    // `userDataDirectory` of this process's environment.
    static QString defaultUserDataDirectory();
    // `$XDG_DATA_HOME/wendlo`, or `~/.local/share/wendlo` when that is unset, empty or
    // relative (which the XDG rules say to ignore).
    static QString userDataDirectory(const QProcessEnvironment& environment);

    // `audioFile` is a plain file-system path to the recording. The child never outlives
    // Wendlo, and a stop kills it with everything it started.
    Result<QString> transcribe(const QString& audioFile, ChildProcessStop& stop) const override;
    // The same, never stopped.
    Result<QString> transcribe(const QString& audioFile) const;

    // The language the recogniser is told ("-l CODE"), asked afresh for every run and on the
    // run's own thread; empty leaves whisper-cli's default. Set before the first run.
    void setLanguageSource(std::function<QString()> language) { m_language = std::move(language); }

    // The model chosen for each run, asked afresh on the run's own thread; a source that is
    // unset or answers empty means `defaultModel()`. Set before the first run.
    void setModelSource(std::function<QString()> model) { m_model = std::move(model); }

    // Whether short dictations get a window sized to them (see RecogniserRules), asked
    // afresh for every run on its own thread; unset means yes. No gives the exact
    // `-m MODEL -f WAV -nt -np` command on the whole recording.
    void setShortWindowSource(std::function<bool()> enabled) { m_shortWindow = std::move(enabled); }

    // Told, on the run's own thread, how long the recogniser took for each dictation (all its
    // runs) and with which model (by name). Set before the first run.
    void setTimingSink(std::function<void(const QString& model, qint64 ms)> sink)
    {
        m_timingSink = std::move(sink);
    }

    // Whether a run may use the graphics card, asked afresh for every run and on the run's own
    // thread; unset means it may. Set before the first run.
    void setGpuSource(std::function<bool()> gpu) { m_gpu = std::move(gpu); }
    // What the user asked of the recogniser beyond the language: the words it should know and
    // translation into English.
    struct Hints
    {
        QString vocabulary;
        bool translate = false;
    };
    // Asked afresh for every run, on the run's own thread. Set before the first run.
    void setHintsSource(std::function<Hints()> hints) { m_hints = std::move(hints); }

    // The most prompt tokens whisper.cpp conditions a run on: half its 448-token text context,
    // less the marker that opens the prompt. Of a longer prompt it keeps the end and drops the
    // start without a word.
    static constexpr int promptTokenLimit = 223;
    // The vocabulary as the recogniser's prompt: one line, at most `promptTokenLimit` UTF-8
    // bytes (whisper.cpp's tokens are one byte or longer, so never more tokens than that),
    // cut after the last whole word that fits.
    struct Prompt
    {
        QString text;
        bool cut = false;
    };
    static Prompt prompt(const QString& vocabulary);
    // Whether the model was trained to translate: the English-only ".en" models and the
    // turbo models were not (whisper.cpp ignores or silently does not translate).
    static bool canTranslate(const QString& model);
    // whisper-cli's arguments for the hints, for the model named (kept apart from the run's
    // other arguments).
    static QStringList hintArguments(const Hints& hints, const QString& model);

    static QString defaultModel() { return QStringLiteral("large-v3-turbo"); }
    // Whether `name` can name a model file: letters, digits, ".", "_" and "-", starting with
    // a letter (never a path, never an option).
    static bool isModelName(const QString& name);
    static QString modelFileName(const QString& name);
    // How the user runs the model download: bare when a shell finds this app's copy.
    static QString fetchModelCommand();

    // What one whisper-cli run is asked for beyond its model and audio.
    struct RunOptions
    {
        // "-l CODE"; empty leaves whisper-cli's default.
        QString language;
        // The encoder's window in frames (50 a second), with no earlier text carried into it;
        // 0 keeps the model's full 30 s window.
        int audioContext = 0;
        // whisper-cli's own suppression of non-speech tokens ("[BLANK_AUDIO]", "(music)").
        bool suppressNonSpeech = false;
    };
    // whisper-cli's arguments for one run: every option the app gives it is chosen here.
    static QStringList arguments(const QString& model, const QString& audio,
                                 const RunOptions& options);

    // What keeps a run off the graphics card: whisper-cli's own switch, and an environment in
    // which the Vulkan loader finds no driver and no layer, so that a driver that fails while
    // it is merely loaded cannot end the run either.
    static QStringList cpuOnlyArguments();
    static void keepOffGpu(QProcessEnvironment& environment);
    // The device a run used, from whisper-cli's diagnostics: "GPU NAME" or "CPU" (with the
    // processor variant ggml chose, when it says). `gpuAllowed` is whether the run was.
    static QString deviceIn(const QString& diagnostic, bool gpuAllowed);
    // Whether a run that failed had a graphics card in play, so that the processor alone
    // may still succeed: a listed Vulkan device, or a crash (a driver can crash before it
    // says anything).
    static bool gpuMayHaveFailed(const QString& diagnostic, bool crashed);

    // The model file a run would use, or why there is none (the settings window shows it).
    Result<QString> modelPath() const;
    // The same for the model `name`.
    Result<QString> modelPath(const QString& name) const;
    // The names of the model files in the resource directory, then the user's data folder,
    // each once, sorted within a folder.
    QStringList installedModels() const;

private:
    Result<QString> executablePath() const;
    Result<QString> run(const QString& executable, const QStringList& arguments,
                        ChildProcessStop& stop) const;

    QString m_resourceDirectory;
    std::function<QString()> m_language;
    std::function<QString()> m_model;
    std::function<bool()> m_shortWindow;
    std::function<void(const QString&, qint64)> m_timingSink;
    std::function<bool()> m_gpu;
    std::function<Hints()> m_hints;
    QString m_userDataDirectory;
};
