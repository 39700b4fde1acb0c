/*
 * Finds the whisper-cli program and a ggml model file, prepares one recording and turns it into
 * text by running the program as a child process. transcribe checks the program, the model and the
 * audio, then measures speech with SpeechDetection; when there is none it answers nothingHeard
 * without starting anything. With the short window on, it writes the speech-only cut beside the
 * recording and shrinks the encoder window to fit it. run starts whisper-cli through runCli,
 * repeats a failed graphics-card run on the processor, and maps the outcome to text or an error.
 * The optional callbacks for model, language, window, hints, graphics card and timing are
 * consulted on each transcription, and an unset one falls back to a default.
 */
#include "dictation/WhisperCLITranscriber.h"

#include "common/ChildProcess.h"
#include "common/DebugLog.h"
#include "dictation/RecogniserRules.h"
#include "dictation/SpeechDetection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryFile>
#include <utility>

namespace {

const QString kExecutableName = QStringLiteral("Whisper/whisper-cli");
const QString kModelFolder = QStringLiteral("Whisper");
const QString kModelPrefix = QStringLiteral("ggml-");
const QString kModelSuffix = QStringLiteral(".bin");

const QString kFetchCommand = QStringLiteral("wendlo-fetch-model");

// `bundled` inside each base directory that is set, in order, then the development paths.
QStringList candidates(const QStringList& baseDirectories, const QString& bundled,
                       const QStringList& development)
{
    QStringList paths;
    for (const QString& base : baseDirectories) {
        if (!base.isEmpty())
            paths << QDir(base).filePath(bundled);
    }
    // The development paths are relative to the working directory, not the executable, so they
    // match only when the process runs from the directory that holds them.
    const QDir workingDirectory(QDir::currentPath());
    for (const QString& relative : development)
        paths << workingDirectory.filePath(relative);
    return paths;
}

// How the "model not found" text names the download command: bare when a shell finds this
// app's copy, else by its full path beside the executable (a build tree, an unlisted prefix).
QString fetchCommand()
{
    // Without an application object there is no directory to look in, so the bare name is used.
    if (!QCoreApplication::instance())
        return kFetchCommand;
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(kFetchCommand));
    if (!beside.isFile() || !beside.isExecutable())
        return kFetchCommand;
    const QString found = QStandardPaths::findExecutable(kFetchCommand);
    // The paths are compared canonically, so a link on the search path to this same file still
    // counts as found.
    if (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == beside.canonicalFilePath())
        return kFetchCommand;
    return beside.absoluteFilePath();
}

// whisper.cpp prints token by token and can split a multi-byte character between two tokens:
// one bad sequence must not cost the rest of the text, so it becomes U+FFFD.
QString decodeUtf8(const QByteArray& bytes, const char* stream)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // By default the decoder puts U+FFFD in place of each invalid sequence and flags the error, so
    // the text is returned either way. Only the stream name and byte count go to the log, never
    // the words.
    if (!decoder.hasError())
        return text;
    DebugLog::write(QStringLiteral("whisper-cli %1 was not valid UTF-8, bytes=%2: invalid "
                                   "sequences replaced by U+FFFD")
                        .arg(QLatin1String(stream))
                        .arg(bytes.size()));
    return text;
}

// The diagnostic without ggml's report of the back ends it loaded at start, which every run
// prints and which says nothing about a failure.
QString withoutBackendLoading(const QString& diagnostic)
{
    QStringList kept;
    for (const QString& line : diagnostic.split(QLatin1Char('\n'))) {
        // Lines are dropped by prefix only; every other line, blank ones included, is kept in
        // order.
        if (!line.startsWith(QLatin1String("load_backend: ")) &&
            !line.startsWith(QLatin1String("ggml_vulkan: ")))
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

// One whisper-cli run as it ended.
struct CliRun
{
    ChildProcessOutcome outcome;
    QString output;
    QString diagnostic;
};

CliRun runCli(const QString& program, const QStringList& arguments, bool gpuAllowed,
              ChildProcessStop& stop)
{
    QProcess process;
    process.setProgram(program);
    // A CPU-only run gets both the -ng switch and an environment in which the Vulkan loader finds
    // no driver.
    if (gpuAllowed) {
        process.setArguments(arguments);
    } else {
        process.setArguments(arguments + WhisperCLITranscriber::cpuOnlyArguments());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        WhisperCLITranscriber::keepOffGpu(environment);
        process.setProcessEnvironment(environment);
    }
    // Separate channels keep the transcript on standard output apart from the messages on standard
    // error, which become the diagnostic.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    CliRun run;
    // Output beyond maxOutputBytes ends the run as TooMuchOutput, which run turns into an error.
    run.outcome = ChildProcessRun::run(process, stop, WhisperCLITranscriber::maxOutputBytes);
    run.output = decodeUtf8(process.readAllStandardOutput(), "standard output");
    run.diagnostic = decodeUtf8(process.readAllStandardError(), "standard error");
    if (run.outcome.succeeded())
        DebugLog::write(QStringLiteral("recogniser device: ") +
                        WhisperCLITranscriber::deviceIn(run.diagnostic, gpuAllowed));
    return run;
}

// A run that may use the graphics card and failed there gets one more on the processor alone:
// a driver's fault must not cost the dictation.
bool needsCpuRerun(const CliRun& run)
{
    const bool crashed = run.outcome.kind == ChildProcessOutcome::Kind::Crashed;
    const bool failed = crashed || (run.outcome.kind == ChildProcessOutcome::Kind::Exited &&
                                    run.outcome.exitCode != 0);
    // Only a crash or a non-zero exit counts. A cancelled run, one stopped for too much output, or
    // one that never started is never repeated.
    if (!failed || !WhisperCLITranscriber::gpuMayHaveFailed(run.diagnostic, crashed))
        return false;
    const QString how = crashed ? QStringLiteral("crashed")
                                : QStringLiteral("exited with %1").arg(run.outcome.exitCode);
    // This is the last line of the trimmed diagnostic. Without a newline, lastIndexOf gives -1 and
    // the whole text is kept.
    QString last = run.diagnostic.trimmed();
    last = last.mid(last.lastIndexOf(QLatin1Char('\n')) + 1);
    DebugLog::write(QStringLiteral("recogniser %1 with the graphics card in play (%2); running "
                                   "it again on the CPU")
                        .arg(how, last));
    return true;
}

} // namespace

WhisperCLITranscriber::WhisperCLITranscriber(QString resourceDirectory, QString userDataDirectory)
    : m_resourceDirectory(std::move(resourceDirectory)),
      m_userDataDirectory(std::move(userDataDirectory))
{
}

QString WhisperCLITranscriber::defaultResourceDirectory()
{
    if (!QCoreApplication::instance())
        return QString();
    // cleanPath folds the "..", so an executable in /usr/bin gives a directory under /usr/share.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/wendlo");
}

QString WhisperCLITranscriber::defaultUserDataDirectory()
{
    return userDataDirectory(QProcessEnvironment::systemEnvironment());
}

QString WhisperCLITranscriber::userDataDirectory(const QProcessEnvironment& environment)
{
    QString base = environment.value(QStringLiteral("XDG_DATA_HOME"));
    // XDG_DATA_HOME counts only when set and absolute. Otherwise HOME is used, or QDir::homePath()
    // when HOME is absent, followed by /.local/share. A HOME that is set but empty, or relative,
    // gives an empty result, which the searches below skip.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        const QString home = environment.value(QStringLiteral("HOME"), QDir::homePath());
        if (home.isEmpty() || QDir::isRelativePath(home))
            return QString();
        base = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base + QStringLiteral("/wendlo"));
}

Result<QString> WhisperCLITranscriber::executablePath() const
{
    const QStringList paths =
        candidates({m_resourceDirectory}, kExecutableName,
                   {QStringLiteral("experiment/vendor/whisper.cpp/build-static/bin/whisper-cli"),
                    QStringLiteral("experiment/vendor/whisper.cpp/build/bin/whisper-cli")});
    // The first runnable match wins: the bundled program in the resource directory, then the
    // static development build, then the other build.
    for (const QString& path : paths) {
        // A directory is "executable" by its search bit but can never be run.
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return path;
    }
    QString message = QStringLiteral("Bundled whisper-cli not found");
    // The expected path is named only when a resource directory is known.
    if (!m_resourceDirectory.isEmpty())
        message += QStringLiteral(" (expected at %1)")
                       .arg(QDir(m_resourceDirectory).filePath(kExecutableName));
    return QuorError{message};
}

bool WhisperCLITranscriber::isModelName(const QString& name)
{
    // A name starts with a letter, followed by letters, digits, '.', '_' or '-'. It holds no '/'
    // or space, so the file stays inside the model folder and the name is one word in the download
    // command.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9._-]*$"));
    return pattern.match(name).hasMatch();
}

QString WhisperCLITranscriber::modelFileName(const QString& name)
{
    // For example, base.en becomes ggml-base.en.bin.
    return kModelPrefix + name + kModelSuffix;
}

QString WhisperCLITranscriber::fetchModelCommand()
{
    return fetchCommand();
}

Result<QString> WhisperCLITranscriber::modelPath() const
{
    // An unset chooser and an empty choice both mean the default model.
    const QString chosen = m_model ? m_model() : QString();
    return modelPath(chosen.isEmpty() ? defaultModel() : chosen);
}

Result<QString> WhisperCLITranscriber::modelPath(const QString& name) const
{
    const QString file = modelFileName(name);
    const QString bundled = kModelFolder + QLatin1Char('/') + file;
    // The search order is the bundled resources, then the user's data folder, then the development
    // checkout; the first existing file wins.
    const QStringList paths =
        candidates({m_resourceDirectory, m_userDataDirectory}, bundled,
                   {QStringLiteral("experiment/vendor/whisper.cpp/models/") + file});
    for (const QString& path : paths) {
        if (QFileInfo(path).isFile())
            return path;
    }
    // The package leaves the models out: say where the chosen one goes and what gets it.
    const bool standard = name == defaultModel();
    const QString missing = standard ? QStringLiteral("Bundled large-v3-turbo model not found. ")
                                     : QStringLiteral("Chosen %1 model not found. ").arg(name);
    // Only the default model gets the bare command; any other model has its name appended, so the
    // command fetches that one.
    const QString command = standard ? fetchCommand() : fetchCommand() + QLatin1Char(' ') + name;
    // Without a user data directory there is no folder to name, only the command.
    if (m_userDataDirectory.isEmpty())
        return QuorError{missing + QStringLiteral("Run %1 to download it.").arg(command)};
    const QString folder = QDir(m_userDataDirectory).filePath(kModelFolder);
    return QuorError{missing + QStringLiteral("Put %1 into %2/ (run %3 to download it there).")
                                   .arg(file, folder, command)};
}

QStringList WhisperCLITranscriber::installedModels() const
{
    QStringList names;
    // The resource directory is searched before the user's, with names in file-name order within
    // each; a name found in both is listed once.
    for (const QString& base : {m_resourceDirectory, m_userDataDirectory}) {
        if (base.isEmpty())
            continue;
        // Files only: a broken link or a folder of that name could never be loaded.
        const QStringList files = QDir(QDir(base).filePath(kModelFolder))
                                      .entryList({kModelPrefix + QLatin1Char('*') + kModelSuffix},
                                                 QDir::Files, QDir::Name);
        for (const QString& file : files) {
            // The prefix and suffix are cut off, so ggml-small.en.bin gives small.en. A file named
            // only ggml-.bin leaves an empty name, which isModelName rejects.
            const QString name = file.mid(kModelPrefix.size(),
                                          file.size() - kModelPrefix.size() - kModelSuffix.size());
            if (isModelName(name) && !names.contains(name))
                names << name;
        }
    }
    return names;
}

QStringList WhisperCLITranscriber::arguments(const QString& model, const QString& audio,
                                             const RunOptions& options)
{
    // -nt drops the timestamps and -np the progress and system prints, so standard output carries
    // only the text.
    QStringList list{QStringLiteral("-m"),  model,
                     QStringLiteral("-f"),  audio,
                     QStringLiteral("-nt"), QStringLiteral("-np")};
    if (!options.language.isEmpty())
        list << QStringLiteral("-l") << options.language;
    // -ac shrinks the encoder window, and -mc 0 goes with it so that no earlier text is carried as
    // context. An audioContext of 0 leaves both out, and the full window runs.
    if (options.audioContext > 0)
        list << QStringLiteral("-ac") << QString::number(options.audioContext)
             << QStringLiteral("-mc") << QStringLiteral("0");
    if (options.suppressNonSpeech)
        list << QStringLiteral("-sns");
    return list;
}

WhisperCLITranscriber::Prompt WhisperCLITranscriber::prompt(const QString& vocabulary)
{
    // One entry a line reads as a list to the recogniser too.
    QStringList entries;
    // Each nonblank line, with its whitespace collapsed, becomes one entry, and the entries are
    // joined with ", ".
    for (const QString& line : vocabulary.split(QLatin1Char('\n'))) {
        const QString entry = line.simplified();
        if (!entry.isEmpty())
            entries << entry;
    }
    const QString whole = entries.join(QStringLiteral(", "));
    // promptTokenLimit is compared here with the UTF-8 byte count.
    if (whole.toUtf8().size() <= promptTokenLimit)
        return {whole, false};

    // The longest start that fits, never ending inside a character, then back to a break
    // between words where there is one.
    qsizetype end = 0;
    qsizetype bytes = 0;
    // Steps one code point at a time, taking a surrogate pair as one, and adds its UTF-8 bytes
    // until the next code point would pass the limit. end is then the index after the last code
    // point that fits.
    for (qsizetype i = 0; i < whole.size();) {
        const qsizetype next =
            (whole.at(i).isHighSurrogate() && i + 1 < whole.size()) ? i + 2 : i + 1;
        bytes += whole.mid(i, next - i).toUtf8().size();
        if (bytes > promptTokenLimit)
            break;
        end = i = next;
    }
    qsizetype wordEnd = end;
    // Moves back while both end and the character before it lie inside a word, stopping after a
    // space or a comma. With a limit of 10 bytes, "alpha, beta" fits up to "alpha, bet". The walk
    // stops at the "b", and "alpha, " is trimmed and stripped of its comma to give "alpha".
    while (wordEnd > 0 && !whole.at(wordEnd).isSpace() && !whole.at(wordEnd - 1).isSpace() &&
           whole.at(wordEnd - 1) != QLatin1Char(','))
        --wordEnd;
    // A single word longer than the limit walks back to 0, so the byte cut is kept instead.
    if (wordEnd > 0)
        end = wordEnd;
    QString text = whole.left(end).trimmed();
    while (text.endsWith(QLatin1Char(',')))
        text.chop(1);
    return {text, true};
}

bool WhisperCLITranscriber::canTranslate(const QString& model)
{
    // The literal ".en" must end at a word edge, so base.en and medium.en-q5_0 count as
    // English-only. Any name containing turbo cannot translate either.
    static const QRegularExpression englishOnly(QStringLiteral("\\.en\\b"));
    return !model.contains(englishOnly) && !model.contains(QStringLiteral("turbo"));
}

QStringList WhisperCLITranscriber::hintArguments(const Hints& hints, const QString& model)
{
    QStringList list;
    const Prompt text = prompt(hints.vocabulary);
    // --prompt is added only when some vocabulary remains, and --translate only when it is asked
    // for and the model can translate.
    if (!text.text.isEmpty())
        list << QStringLiteral("--prompt") << text.text;
    if (hints.translate && canTranslate(model))
        list << QStringLiteral("--translate");
    return list;
}

Result<QString> WhisperCLITranscriber::transcribe(const QString& audioFile) const
{
    // The stop object is local and nothing else can reach it, so this run can only end by itself.
    ChildProcessStop never;
    return transcribe(audioFile, never);
}

Result<QString> WhisperCLITranscriber::transcribe(const QString& audioFile,
                                                  ChildProcessStop& stop) const
{
    Result<QString> executable = executablePath();
    if (!executable)
        return executable.error();
    const QString chosen = m_model ? m_model() : QString();
    // The model name is resolved once and reused for the model path, the translate check and the
    // timing sink, so all three agree.
    const QString modelName = chosen.isEmpty() ? defaultModel() : chosen;
    Result<QString> model = modelPath(modelName);
    if (!model)
        return model.error();

    // whisper-cli answers a missing file with its whole usage text and an unreadable one with
    // success and no text; neither makes a useful message.
    const QFileInfo audio(audioFile);
    if (!audio.isFile()) {
        DebugLog::write("transcription audio missing at " + audioFile);
        return QuorError{QStringLiteral("Recorded audio file not found")};
    }
    if (audio.size() == 0) {
        DebugLog::write("transcription audio empty at " + audioFile);
        return QuorError{QStringLiteral("Recorded audio file is empty")};
    }

    // A file that is not the recorder's PCM goes to whisper-cli as it is, whole.
    const std::optional<PcmWav> wav = PcmWav::read(audioFile);
    std::optional<SpeechDetection::Finding> speech;
    if (wav) {
        // Detection runs on the whole recording. A file that read rejects skips both detection and
        // the nothing-heard answer.
        speech = SpeechDetection::find(wav->samples, wav->sampleRate);
        DebugLog::write(
            QStringLiteral("speech %1 in %2 s: %3")
                .arg(speech->heard ? QStringLiteral("heard") : QStringLiteral("not heard"))
                .arg(wav->seconds(), 0, 'f', 2)
                .arg(speech->levelsText()));
        // Silence ends the call here, before whisper-cli is started at all.
        if (!speech->heard)
            return nothingHeard();
    }

    RunOptions options;
    options.language = m_language ? m_language() : QString();
    QString input = audioFile;
    // Beside the recording, in its private folder; removed when the run ends.
    QTemporaryFile trimmed(audioFile + QStringLiteral(".XXXXXX.wav"));
    // An unset window callback means the short window is on.
    const bool shortWindow = !m_shortWindow || m_shortWindow();
    // Without PCM samples the length stays 0. It is then only logged, because the short window and
    // its loop check both need the PCM reading.
    double seconds = wav ? wav->seconds() : 0;
    if (shortWindow && speech) {
        // Non-speech suppression comes with the short window even when nothing is trimmed off.
        options.suppressNonSpeech = true;
        PcmWav cut{wav->sampleRate,
                   {wav->samples.begin() + std::ptrdiff_t(speech->begin),
                    wav->samples.begin() + std::ptrdiff_t(speech->end)}};
        // A cut as long as the whole recording is not written. The temporary file is opened only
        // to reserve its unique name, then closed so that cut.write can replace it. If that write
        // fails, the original recording and its full length are used.
        if (cut.samples.size() < wav->samples.size() && trimmed.open()) {
            trimmed.close();
            if (cut.write(trimmed.fileName())) {
                input = trimmed.fileName();
                seconds = cut.seconds();
            }
        }
        // The frames come from the trimmed length when the cut was written, and from the whole
        // recording otherwise; a result of 0 leaves -ac off.
        options.audioContext = RecogniserRules::audioContextFrames(seconds);
    }

    const Hints hints = m_hints ? m_hints() : Hints{};
    // prompt is computed here only to log a cut; hintArguments computes it again for the
    // arguments.
    if (prompt(hints.vocabulary).cut)
        DebugLog::write(QStringLiteral("recogniser prompt cut to %1 bytes").arg(promptTokenLimit));
    const QStringList extra = hintArguments(hints, modelName);

    // The timer spans every run below, including the processor rerun and the full-window retry.
    QElapsedTimer took;
    took.start();
    Result<QString> text =
        run(executable.value(), arguments(model.value(), input, options) + extra, stop);
    // The short window's known failure: its answer is dropped and the full window runs once.
    if (text && options.audioContext > 0 &&
        (text.value().isEmpty() ||
         RecogniserRules::looksLikeRepetitionLoop(text.value(), seconds))) {
        DebugLog::write(QStringLiteral("short window of %1 frames gave %2: running the full window")
                            .arg(options.audioContext)
                            .arg(text.value().isEmpty() ? QStringLiteral("no text")
                                                        : QStringLiteral("a repetition loop")));
        options.audioContext = 0;
        text = run(executable.value(), arguments(model.value(), input, options) + extra, stop);
    }
    // Failed and cancelled runs return here, before any time is recorded.
    if (!text)
        return text;
    const qint64 ms = took.elapsed();
    DebugLog::write(QStringLiteral("recogniser %1 took %2 ms for %3 s of audio")
                        .arg(modelName)
                        .arg(ms)
                        .arg(seconds, 0, 'f', 2));
    // The sink receives the total for this dictation, retries included.
    if (m_timingSink)
        m_timingSink(modelName, ms);
    // This check comes after the timing, so the run still counts. An empty text is returned as it
    // is, not as nothing heard.
    if (!text.value().isEmpty() && RecogniserRules::isNonSpeechOnly(text.value()))
        return nothingHeard();
    return text;
}

Result<QString> WhisperCLITranscriber::run(const QString& executable, const QStringList& arguments,
                                           ChildProcessStop& stop) const
{
    const bool gpuAllowed = !m_gpu || m_gpu();
    CliRun run = runCli(executable, arguments, gpuAllowed, stop);
    // There is at most one repeat, and only for a run that was allowed the graphics card. The
    // outcome checks below describe whichever run came last.
    if (gpuAllowed && needsCpuRerun(run))
        run = runCli(executable, arguments, false, stop);
    if (run.outcome.kind == ChildProcessOutcome::Kind::TooMuchOutput) {
        DebugLog::write(
            QStringLiteral("whisper-cli wrote more than %1 bytes: stopped").arg(maxOutputBytes));
        return QuorError{QStringLiteral("The recogniser wrote more than %1 MB of text, far more "
                                        "than any dictation; nothing was inserted.")
                             .arg(maxOutputBytes / (1024 * 1024))};
    }
    if (run.outcome.kind == ChildProcessOutcome::Kind::FailedToStart)
        return QuorError{run.outcome.errorString};
    if (run.outcome.kind == ChildProcessOutcome::Kind::Stopped)
        return QuorError{QStringLiteral("Transcription was cancelled")};
    if (!run.outcome.succeeded()) {
        // A diagnostic of only blanks would be an error without words.
        const QString message = withoutBackendLoading(run.diagnostic).trimmed();
        return QuorError{message.isEmpty() ? QStringLiteral("Transcription failed") : message};
    }
    // Whitespace around the text is trimmed; a successful run without text gives an empty string.
    return run.output.trimmed();
}

QStringList WhisperCLITranscriber::cpuOnlyArguments()
{
    return {QStringLiteral("-ng")};
}

void WhisperCLITranscriber::keepOffGpu(QProcessEnvironment& environment)
{
    // A driver list that names no file: the loader has no driver to load. The older name
    // too, for loaders before 1.3.207.
    const QString noDriver = QStringLiteral("/nonexistent/wendlo-no-vulkan-driver.json");
    environment.insert(QStringLiteral("VK_DRIVER_FILES"), noDriver);
    environment.insert(QStringLiteral("VK_ICD_FILENAMES"), noDriver);
    // Disables every layer the Vulkan loader would otherwise add.
    environment.insert(QStringLiteral("VK_LOADER_LAYERS_DISABLE"), QStringLiteral("~all~"));
}

QString WhisperCLITranscriber::deviceIn(const QString& diagnostic, bool gpuAllowed)
{
    // whisper-cli names the device it chose unless told to print nothing (-np); ggml lists
    // the Vulkan devices it found as it loads its back ends, before that switch takes effect,
    // and whisper takes the first of them.
    static const QRegularExpression chosen(
        QStringLiteral("whisper_backend_init_gpu: using (\\S+) backend"));
    static const QRegularExpression listed(
        QStringLiteral("^ggml_vulkan: 0 = ([^|\\n]*?)\\s*(\\||$)"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression cpuVariant(
        QStringLiteral("loaded CPU backend from \\S*libggml-cpu-([A-Za-z0-9_.]+)\\.so"));
    // With the graphics card allowed, a chosen backend that is not the CPU names the GPU: by the
    // first listed Vulkan device when there is one, else by the backend name. Failing that, a
    // listed device still counts unless the diagnostic says no GPU was found.
    if (gpuAllowed) {
        const QRegularExpressionMatch name = listed.match(diagnostic);
        const QRegularExpressionMatch backend = chosen.match(diagnostic);
        if (backend.hasMatch() && !backend.captured(1).startsWith(QLatin1String("CPU")))
            return QStringLiteral("GPU ") +
                   (name.hasMatch() ? name.captured(1) : backend.captured(1));
        if (name.hasMatch() && !diagnostic.contains(QLatin1String("no GPU found")))
            return QStringLiteral("GPU ") + name.captured(1);
    }
    // Otherwise the device is the CPU, with the variant taken from the loaded library's name: a
    // backend loaded from libggml-cpu-haswell.so gives "CPU (haswell)".
    const QRegularExpressionMatch variant = cpuVariant.match(diagnostic);
    return variant.hasMatch() ? QStringLiteral("CPU (%1)").arg(variant.captured(1))
                              : QStringLiteral("CPU");
}

bool WhisperCLITranscriber::gpuMayHaveFailed(const QString& diagnostic, bool crashed)
{
    // A crash counts on its own. A non-zero exit counts only if a Vulkan device was listed or the
    // Vulkan backend was chosen.
    return crashed || diagnostic.contains(QLatin1String("ggml_vulkan: 0 = ")) ||
           diagnostic.contains(QLatin1String("whisper_backend_init_gpu: using Vulkan"));
}
