/*
 * Checks WhisperCLITranscriber end to end. Each test writes shell scripts where it looks for
 * whisper-cli, plus placeholder model files, inside a scratch directory that is also the current
 * directory, then compares what transcribe returns. The scripts echo their arguments, environment
 * or process ids into their output or into files. Reading these back shows how the program was
 * found, launched, stopped, retried on the processor, or given a shorter audio window. Static
 * helpers such as deviceIn, prompt, arguments, canTranslate and userDataDirectory are checked
 * directly from tables.
 */
#include "dictation/WhisperCLITranscriber.h"

#include "dictation/SpeechDetection.h"
#include "support/ProcessAlive.h"
#include "support/SpokenAudio.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A scratch working directory holding stand-in programs; the real one is restored afterwards.
class ScratchDirectory
{
public:
    // m_previous is declared before m_dir, so the old directory is captured before the temporary
    // one is created.
    ScratchDirectory() : m_previous(QDir::currentPath())
    {
        EXPECT_TRUE(m_dir.isValid());
        // The current directory is process-wide. While this object lives, relative candidates such
        // as the experiment/... paths resolve inside the scratch directory.
        QDir::setCurrent(m_dir.path());
    }
    // The destructor body runs before m_dir is destroyed, so the process leaves the directory
    // before QTemporaryDir deletes it.
    ~ScratchDirectory() { QDir::setCurrent(m_previous); }

    // Relative paths are taken inside the scratch directory.
    QString path(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }

    // Creates missing parent folders, writes the bytes and returns the absolute path. A failed
    // open is reported, but the path is still returned.
    QString write(const QString& relative, const QByteArray& contents, bool executable = false)
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << file.toStdString();
        out.write(contents);
        out.close();
        // setPermissions replaces every bit. A plain file ends up readable and writable by its
        // owner only, and only executable files get run bits for owner, group and others.
        auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable)
            permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        out.setPermissions(permissions);
        return file;
    }

    // A shell stand-in for whisper-cli.
    QString program(const QString& relative, const QByteArray& body)
    {
        // The #!/bin/sh line lets the operating system run the file directly when the transcriber
        // launches it.
        return write(relative, "#!/bin/sh\n" + body + "\n", true);
    }

    // The contents are not a real WAV but are non-empty, so they pass the check that refuses an
    // empty recording.
    QString audio() { return write("audio.wav", "RIFF stand-in recording"); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

// All these paths are relative to the scratch directory. res/... and data/... sit under the
// resource and user data directories given to the constructor; the experiment/... candidates are
// reached through the current directory.
const QString kResourceProgram = "res/Whisper/whisper-cli";
const QString kResourceModel = "res/Whisper/ggml-large-v3-turbo.bin";
const QString kStaticProgram = "experiment/vendor/whisper.cpp/build-static/bin/whisper-cli";
const QString kBuildProgram = "experiment/vendor/whisper.cpp/build/bin/whisper-cli";
const QString kDevelopmentModel = "experiment/vendor/whisper.cpp/models/ggml-large-v3-turbo.bin";
const QString kUserModel = "data/Whisper/ggml-large-v3-turbo.bin";
const QString kUserProgram = "data/Whisper/whisper-cli";

// --- What the child's streams and exit status turn into ------------------------------------

struct RunCase
{
    // Set text when the run must succeed with that transcript. Leave it unset to compare error
    // against the whole message.
    const char* name;
    QByteArray script;
    std::optional<QString> text; // the transcript, or
    QString error;               // the error message
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhisperCLIRun : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(WhisperCLIRun, TurnsTheChildsStreamsAndStatusIntoTextOrError)
{
    ScratchDirectory scratch;
    scratch.program(kResourceProgram, GetParam().script);
    scratch.write(kResourceModel, "model");
    // Only a resource directory is given, so the script at res/Whisper/whisper-cli runs with the
    // placeholder model.
    const WhisperCLITranscriber transcriber(scratch.path("res"));

    const Result<QString> result = transcriber.transcribe(scratch.audio());

    if (GetParam().text) {
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result.value(), *GetParam().text);
    } else {
        ASSERT_FALSE(result.ok()) << result.value().toStdString();
        EXPECT_EQ(result.error().message, GetParam().error);
    }
}

// 900000 bytes of standard output, which stays under the 1 MB cap that OutputPastTheCap trips.
const QString kBig(900000, QChar('a'));

// A non-zero exit discards standard output and reports standard error, trimmed, as the message.
// Blank or missing diagnostics, or death by a signal, give "Transcription failed". Undecodable
// bytes become U+FFFD on either stream. Success trims only outer whitespace, and an empty
// transcript is still a success. 3 MiB on standard error beside 900000 bytes on standard output
// still succeeds, but 50 MiB or an endless stream on standard output ends the run with the cap
// message.
INSTANTIATE_TEST_SUITE_P(
    Streams, WhisperCLIRun,
    ::testing::Values(
        RunCase{"ExitOneSilently", "exit 1", {}, "Transcription failed"},
        RunCase{"ExitOneWithDiagnostic",
                "echo 'partial' ; echo 'error: failed to read audio' >&2 ; exit 1",
                {},
                "error: failed to read audio"},
        // An error with no words helps nobody: blank diagnostics count as none.
        RunCase{"ExitOneWithBlankDiagnostic",
                "printf ' \\n\\t \\n' >&2 ; exit 1",
                {},
                "Transcription failed"},
        RunCase{"ExitOneWithUndecodableDiagnostic",
                "printf 'bad \\377 byte\\n' >&2 ; exit 1",
                {},
                QString::fromUtf8("bad \uFFFD byte")},
        RunCase{"KilledBySignal", "echo 'half a sente'; kill -9 $$", {}, "Transcription failed"},
        RunCase{"EmptyOutput", "exit 0", QString(), {}},
        RunCase{"BlanksAroundText", "printf '   hello world\\n'", QString("hello world"), {}},
        RunCase{"LineBreaksInsideKept", "printf ' one\\n two \\n\\n'", QString("one\n two"), {}},
        RunCase{"NonAsciiText",
                "printf ' Grüße, naïve café — 東京\\n'",
                QString::fromUtf8("Grüße, naïve café — 東京"),
                {}},
        RunCase{"DiagnosticIgnoredOnSuccess",
                "echo ' text'; echo 'warning: slow' >&2",
                QString("text"),
                {}},
        // One bad sequence costs one character, not the transcript: a lone Latin-1 byte, a
        // character cut between tokens, and a stray continuation byte.
        RunCase{"UndecodableOutput",
                "printf ' caf\\351 au lait, d\\303 \\351t\\303\\251 \\240ok\\n'",
                QString::fromUtf8("caf\uFFFD au lait, d\uFFFD \uFFFDt\u00e9 \uFFFDok"),
                {}},
        // More than any pipe buffer on both streams before exiting must not stall the run.
        RunCase{"MegabytesOnBothStreams",
                "head -c 900000 /dev/zero | tr '\\0' 'a' ; "
                "head -c 3145728 /dev/zero | tr '\\0' 'b' >&2",
                kBig,
                {}},
        // A recogniser gone wrong is stopped at the cap, however much it would write.
        RunCase{"OutputPastTheCap",
                "head -c 52428800 /dev/zero | tr '\\0' 'a'",
                {},
                "The recogniser wrote more than 1 MB of text, far more than any dictation; "
                "nothing was inserted."},
        RunCase{"OutputWithoutEnd",
                "yes hello",
                {},
                "The recogniser wrote more than 1 MB of "
                "text, far more than any dictation; nothing "
                "was inserted."}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Stopping a run -------------------------------------------------------------------------

// A recogniser that never ends, with a helper of its own in its process group; both write
// their process ids.
const QByteArray kHungRecogniser = "sleep 600 & echo $! > helper.pid\n"
                                   "echo $$ > recogniser.pid\n"
                                   "wait\n";

// transcribe blocks until the child ends, so it runs on its own thread while the main thread
// requests the stop. The script starts a background sleep and waits on it, so a stop that killed
// only the direct child would leave the sleep running.
TEST(WhisperCLITranscriber, AStopKillsTheRecogniserAndEverythingItStarted)
{
    ScratchDirectory scratch;
    scratch.program(kResourceProgram, kHungRecogniser);
    scratch.write(kResourceModel, "m");
    const WhisperCLITranscriber transcriber(scratch.path("res"));
    const QString audio = scratch.audio();
    ChildProcessStop stop;
    std::optional<Result<QString>> result;
    // Only this thread writes result, and the main thread reads it after join, which orders the
    // two.
    std::thread run([&] { result = transcriber.transcribe(audio, stop); });

    // Waiting for both pid files means the stop arrives while the script sits in wait, not before
    // it has started.
    ASSERT_TRUE(waitUntil([&] {
        return pidFrom(scratch.path("recogniser.pid")) > 0 &&
               pidFrom(scratch.path("helper.pid")) > 0;
    }));
    const qint64 recogniser = pidFrom(scratch.path("recogniser.pid"));
    const qint64 helper = pidFrom(scratch.path("helper.pid"));
    EXPECT_TRUE(processAlive(recogniser));

    stop.requestStop();
    run.join();

    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().message, "Transcription was cancelled");
    EXPECT_FALSE(processAlive(recogniser));
    // The direct child is checked at once. The helper is polled, because its end is only expected
    // to follow shortly after.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(helper); }));
}

// A stop requested before transcribe is called yields the cancelled error. The file ran is never
// created, so the script was never launched.
TEST(WhisperCLITranscriber, AStopBeforeTheRunStartsRunsNothing)
{
    ScratchDirectory scratch;
    scratch.program(kResourceProgram, "touch ran; echo text");
    scratch.write(kResourceModel, "m");
    ChildProcessStop stop;
    stop.requestStop();

    const Result<QString> result =
        WhisperCLITranscriber(scratch.path("res")).transcribe(scratch.audio(), stop);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Transcription was cancelled");
    EXPECT_FALSE(QFile::exists(scratch.path("ran")));
}

// --- Where the program and the model are found ---------------------------------------------

enum class Entry
{
    // An executable script that answers when run.
    Program,
    // A file without run bits, whose body would print if it were ever run.
    PlainFile,
    // A folder at a path where a file is expected.
    Directory
};

// When program is empty, the run must fail and error is only a prefix of the message. Otherwise,
// program and model are the paths that must be used.
struct LookupCase
{
    const char* name;
    bool withResourceDirectory;
    bool withUserDataDirectory;
    std::vector<std::pair<QString, Entry>> entries;
    QString program; // what must run, with
    QString model;   // this model; or, with no program,
    QString error;   // a message that starts with this
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhisperCLILookup : public ::testing::TestWithParam<LookupCase>
{
};

TEST_P(WhisperCLILookup, TriesTheCandidatesInOrder)
{
    ScratchDirectory scratch;
    for (const auto& [path, entry] : GetParam().entries) {
        switch (entry) {
        case Entry::Program:
            // Answers with its own path and the model it was given.
            scratch.program(path, "printf '%s %s' \"$0\" \"$2\"");
            break;
        case Entry::PlainFile:
            scratch.write(path, "#!/bin/sh\necho should not run\n");
            break;
        case Entry::Directory:
            QDir().mkpath(scratch.path(path));
            break;
        }
    }
    // An empty directory string leaves that location out of the search, as
    // ResourceAndUserCandidatesIgnoredWithoutTheirDirectories shows.
    const WhisperCLITranscriber transcriber(
        GetParam().withResourceDirectory ? scratch.path("res") : QString(),
        GetParam().withUserDataDirectory ? scratch.path("data") : QString());

    const Result<QString> result = transcriber.transcribe(scratch.audio());

    if (GetParam().program.isEmpty()) {
        ASSERT_FALSE(result.ok()) << result.value().toStdString();
        EXPECT_TRUE(result.error().message.startsWith(GetParam().error))
            << result.error().message.toStdString();
    } else {
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        // The expected value is built from absolute paths, so the program and the model must both
        // reach the script by absolute path.
        EXPECT_EQ(result.value(),
                  scratch.path(GetParam().program) + " " + scratch.path(GetParam().model));
    }
}

// Programs are tried in res/Whisper, then build-static, then build. Models are tried in
// res/Whisper, then data/Whisper, then the development models folder. A candidate counts only if
// it is a regular file, and a program only if it also has run bits. A whisper-cli in the user data
// folder is never run. The program is resolved before the model, so when nothing is present the
// error names the program.
INSTANTIATE_TEST_SUITE_P(
    Candidates, WhisperCLILookup,
    ::testing::Values(
        LookupCase{"ResourceDirectoryFirst",
                   true,
                   true,
                   {{kResourceProgram, Entry::Program},
                    {kStaticProgram, Entry::Program},
                    {kResourceModel, Entry::PlainFile},
                    {kUserModel, Entry::PlainFile},
                    {kDevelopmentModel, Entry::PlainFile}},
                   kResourceProgram,
                   kResourceModel,
                   {}},
        LookupCase{"UserDataModelBeforeDevelopmentModel",
                   true,
                   true,
                   {{kResourceProgram, Entry::Program},
                    {kUserModel, Entry::PlainFile},
                    {kDevelopmentModel, Entry::PlainFile}},
                   kResourceProgram,
                   kUserModel,
                   {}},
        LookupCase{"UserDataModelWithoutResourceDirectory",
                   false,
                   true,
                   {{kBuildProgram, Entry::Program}, {kUserModel, Entry::PlainFile}},
                   kBuildProgram,
                   kUserModel,
                   {}},
        // Only the model is the user's to place; a program there is never run.
        LookupCase{"UserDataProgramNeverRun",
                   true,
                   true,
                   {{kUserProgram, Entry::Program}, {kUserModel, Entry::PlainFile}},
                   {},
                   {},
                   "Bundled whisper-cli not found"},
        LookupCase{"BuildStaticBeforeBuild",
                   false,
                   false,
                   {{kStaticProgram, Entry::Program},
                    {kBuildProgram, Entry::Program},
                    {kDevelopmentModel, Entry::PlainFile}},
                   kStaticProgram,
                   kDevelopmentModel,
                   {}},
        LookupCase{"ResourceProgramWithoutRunBitSkipped",
                   true,
                   true,
                   {{kResourceProgram, Entry::PlainFile},
                    {kBuildProgram, Entry::Program},
                    {kResourceModel, Entry::PlainFile}},
                   kBuildProgram,
                   kResourceModel,
                   {}},
        LookupCase{"DirectoriesInPlaceOfFilesSkipped",
                   true,
                   true,
                   {{kResourceProgram, Entry::Directory},
                    {kStaticProgram, Entry::Program},
                    {kResourceModel, Entry::Directory},
                    {kUserModel, Entry::Directory},
                    {kDevelopmentModel, Entry::PlainFile}},
                   kStaticProgram,
                   kDevelopmentModel,
                   {}},
        LookupCase{"ResourceAndUserCandidatesIgnoredWithoutTheirDirectories",
                   false,
                   false,
                   {{kResourceProgram, Entry::Program},
                    {kResourceModel, Entry::PlainFile},
                    {kUserModel, Entry::PlainFile},
                    {kBuildProgram, Entry::Program}},
                   {},
                   {},
                   "Bundled large-v3-turbo model not found"},
        LookupCase{
            "ProgramLookedUpBeforeModel", true, true, {}, {}, {}, "Bundled whisper-cli not found"},
        LookupCase{"OnlyProgramWithoutRunBit",
                   true,
                   true,
                   {{kResourceProgram, Entry::PlainFile}, {kResourceModel, Entry::PlainFile}},
                   {},
                   {},
                   "Bundled whisper-cli not found"},
        LookupCase{"ProgramButNoModel",
                   true,
                   true,
                   {{kResourceProgram, Entry::Program}},
                   {},
                   {},
                   "Bundled large-v3-turbo model not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// The package ships without the model, so this text is what a new user meets first.
TEST(WhisperCLITranscriber, MissingFilesSayWhereTheyGoAndWhatGetsTheModel)
{
    ScratchDirectory scratch;
    // The transcriber is built once, yet adding the program before the second call changes the
    // error. Files are therefore looked up afresh on each transcribe.
    const WhisperCLITranscriber transcriber(scratch.path("res"), scratch.path("data"));

    const Result<QString> noProgram = transcriber.transcribe(scratch.audio());
    ASSERT_FALSE(noProgram.ok());
    // The message names the absolute path where the resource directory expects the program.
    EXPECT_EQ(noProgram.error().message,
              "Bundled whisper-cli not found (expected at " + scratch.path(kResourceProgram) + ")");

    scratch.program(kResourceProgram, "echo should not run");
    const Result<QString> noModel = transcriber.transcribe(scratch.audio());
    ASSERT_FALSE(noModel.ok());
    // The model message points at the user data folder's Whisper folder, with a trailing slash.
    // For the default model, it names the fetch command without a model argument.
    EXPECT_EQ(noModel.error().message,
              "Bundled large-v3-turbo model not found. Put ggml-large-v3-turbo.bin into " +
                  scratch.path("data/Whisper") +
                  "/ (run wendlo-fetch-model to download it there).");
}

// --- A chosen model --------------------------------------------------------------------------

struct ChosenModelCase
{
    const char* name;
    // The model name the source returns; empty means no choice was made.
    QString chosen;    // what the model source answers
    QStringList files; // model files present
    QString model;     // the file that must be used, or
    QString error;     // the whole error, with DATA for the data folder's Whisper folder
};

void PrintTo(const ChosenModelCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhisperCLIChosenModel : public ::testing::TestWithParam<ChosenModelCase>
{
};

// The script prints its second argument, the model path, so the transcript shows which file was
// chosen.
TEST_P(WhisperCLIChosenModel, UsesTheChosenModelsFileInTheSameOrder)
{
    const ChosenModelCase& c = GetParam();
    ScratchDirectory scratch;
    scratch.program(kResourceProgram, "printf '%s' \"$2\"");
    for (const QString& file : c.files)
        scratch.write(file, "model");
    WhisperCLITranscriber transcriber(scratch.path("res"), scratch.path("data"));
    const QString chosen = c.chosen;
    // The lambda holds its own copy of the name, so it stays valid for as long as the transcriber
    // keeps it.
    transcriber.setModelSource([chosen] { return chosen; });

    const Result<QString> result = transcriber.transcribe(scratch.audio());

    if (!c.model.isEmpty()) {
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result.value(), scratch.path(c.model));
    } else {
        ASSERT_FALSE(result.ok()) << result.value().toStdString();
        // DATA is replaced by the absolute data/Whisper path before comparing.
        EXPECT_EQ(result.error().message,
                  QString(c.error).replace("DATA", scratch.path("data/Whisper")));
    }
}

// A model name NAME maps to ggml-NAME.bin and is searched in the same three folders as the
// default; an empty choice means large-v3-turbo. A missing chosen model is an error even when the
// default model is present. Its message names the model and passes it to the fetch command.
// Choosing large-v3-turbo by name keeps the default's "Bundled" message.
INSTANTIATE_TEST_SUITE_P(
    Models, WhisperCLIChosenModel,
    ::testing::Values(
        ChosenModelCase{"NoneChosenMeansLargeV3Turbo",
                        QString(),
                        {"res/Whisper/ggml-small.bin", kUserModel},
                        kUserModel,
                        {}},
        ChosenModelCase{"ResourceFolderFirst",
                        "small",
                        {"res/Whisper/ggml-small.bin", "data/Whisper/ggml-small.bin"},
                        "res/Whisper/ggml-small.bin",
                        {}},
        ChosenModelCase{"ThenTheDataFolder",
                        "base-q5_1",
                        {kResourceModel, "data/Whisper/ggml-base-q5_1.bin"},
                        "data/Whisper/ggml-base-q5_1.bin",
                        {}},
        ChosenModelCase{"ThenTheDevelopmentFolder",
                        "tiny",
                        {"experiment/vendor/whisper.cpp/models/ggml-tiny.bin"},
                        "experiment/vendor/whisper.cpp/models/ggml-tiny.bin",
                        {}},
        // The default model beside it is not a stand-in for the one the user chose.
        ChosenModelCase{"MissingChosenModelIsNamed",
                        "small",
                        {kResourceModel, kUserModel},
                        {},
                        "Chosen small model not found. Put ggml-small.bin into DATA/ (run "
                        "wendlo-fetch-model small to download it there)."},
        ChosenModelCase{"MissingDefaultKeepsItsText",
                        "large-v3-turbo",
                        {"data/Whisper/ggml-small.bin"},
                        {},
                        "Bundled large-v3-turbo model not found. Put ggml-large-v3-turbo.bin "
                        "into DATA/ (run wendlo-fetch-model to download it there)."}),
    [](const auto& info) { return std::string(info.param.name); });

// modelPath can be called on its own. With no data folder there is no place to name, so the
// message gives only the command and the model.
TEST(WhisperCLITranscriber, MissingChosenModelWithoutADataFolderNamesTheCommand)
{
    ScratchDirectory scratch;
    const Result<QString> model =
        WhisperCLITranscriber(scratch.path("res"), QString()).modelPath("medium");
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().message,
              "Chosen medium model not found. Run wendlo-fetch-model medium to download it.");
}

// A file named ggml-NAME.bin yields NAME. Partial downloads, an empty name, other files, folders
// and broken links are skipped, but a link to a real file counts. small is in both folders but
// listed once, in the resource folder's place. The expected order, base before small and
// large-v3-turbo before linked, matches name order within each folder.
TEST(WhisperCLITranscriber, ListsTheInstalledModelsByNameResourceFolderFirst)
{
    ScratchDirectory scratch;
    scratch.write("res/Whisper/ggml-small.bin", "model");
    scratch.write("res/Whisper/ggml-base.bin", "model");
    scratch.write("data/Whisper/ggml-small.bin", "model");
    scratch.write("data/Whisper/ggml-large-v3-turbo.bin", "model");
    scratch.write("data/Whisper/ggml-tiny.bin.part", "half");
    scratch.write("data/Whisper/ggml-.bin", "no name");
    scratch.write("data/Whisper/notes.txt", "not a model");
    QDir().mkpath(scratch.path("data/Whisper/ggml-folder.bin"));
    QFile::link(scratch.path("gone.bin"), scratch.path("data/Whisper/ggml-broken.bin"));
    QFile::link(scratch.path("res/Whisper/ggml-base.bin"),
                scratch.path("data/Whisper/ggml-linked.bin"));

    EXPECT_EQ(WhisperCLITranscriber(scratch.path("res"), scratch.path("data")).installedModels(),
              QStringList({"base", "small", "large-v3-turbo", "linked"}));
    // With no resource folder and a data folder that does not exist, the list is empty rather than
    // an error.
    EXPECT_EQ(WhisperCLITranscriber(QString(), scratch.path("missing")).installedModels(),
              QStringList());
}

// The environment is passed in, so the test sets HOME and XDG_DATA_HOME without touching the
// process's own.
TEST(WhisperCLITranscriber, UserDataDirectoryFollowsTheXdgRules)
{
    const struct
    {
        const char* xdgDataHome; // nullptr: unset
        QString expected;
    } cases[] = {
        {"/data/alice", "/data/alice/wendlo"},
        {"/data/alice/", "/data/alice/wendlo"},
        {nullptr, "/home/alice/.local/share/wendlo"},
        {"", "/home/alice/.local/share/wendlo"},
        // Relative values are to be ignored, not taken against the working directory.
        {"data", "/home/alice/.local/share/wendlo"},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        environment.insert("HOME", "/home/alice");
        if (c.xdgDataHome)
            environment.insert("XDG_DATA_HOME", c.xdgDataHome);
        // An absolute XDG_DATA_HOME, with or without a trailing slash, gets wendlo appended.
        // Unset, empty or relative values fall back to HOME/.local/share/wendlo.
        EXPECT_EQ(WhisperCLITranscriber::userDataDirectory(environment), c.expected)
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
    }
}

// --- The graphics card and the processor -----------------------------------------------------

// A stand-in whose graphics-card run behaves as the case says and whose processor run (-ng)
// prints "cpu text"; every run appends its arguments and VK_DRIVER_FILES to "runs".
struct GpuCase
{
    const char* name;
    // What the GPU source answers for this case.
    bool gpuAllowed;
    QByteArray gpuRun; // the stand-in's body when it was not told -ng
    QByteArray cpuRun;
    std::optional<QString> text; // the transcript, or
    QString error;               // the error message
    // How many launches the runs file must record.
    int runs;
};

void PrintTo(const GpuCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhisperCLIGpu : public ::testing::TestWithParam<GpuCase>
{
};

// ggml's list of the Vulkan devices it found, as whisper-cli prints it while loading.
const QByteArray kVulkanListed =
    "echo 'load_backend: loaded Vulkan backend from /x/libggml-vulkan.so' >&2; "
    "echo 'ggml_vulkan: 0 = AMD Radeon 780M (RADV PHOENIX) (radv) | uma: 1 | fp16: 1' >&2; ";

// Each run appends its arguments and two Vulkan loader variables to runs, then picks the processor
// body when -ng is among its arguments. Padding $* with spaces lets the pattern match -ng as a
// whole word wherever it falls.
TEST_P(WhisperCLIGpu, FallsBackToTheProcessorWhenTheCardFails)
{
    const GpuCase& c = GetParam();
    ScratchDirectory scratch;
    scratch.program(kResourceProgram,
                    "echo \"$*|${VK_DRIVER_FILES:-}|${VK_LOADER_LAYERS_DISABLE:-}\""
                    " >> runs\n"
                    "case \" $* \" in *\" -ng \"*) " +
                        c.cpuRun + " ;; *) " + c.gpuRun + " ;; esac");
    const QString model = scratch.write(kResourceModel, "m");
    const QString audio = scratch.audio();
    WhisperCLITranscriber transcriber(scratch.path("res"));
    // c refers to the suite's parameter, which outlives the transcribe call below.
    transcriber.setGpuSource([&] { return c.gpuAllowed; });

    const Result<QString> result = transcriber.transcribe(audio);

    if (c.text) {
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result.value(), *c.text);
    } else {
        ASSERT_FALSE(result.ok()) << result.value().toStdString();
        EXPECT_EQ(result.error().message, c.error);
    }
    QFile runs(scratch.path("runs"));
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(runs.readAll()).trimmed().split('\n');
    // The number of lines tells a single run from a retry.
    ASSERT_EQ(lines.size(), c.runs) << lines.join('\n').toStdString();
    const QString plain = QStringList{"-m", model, "-f", audio, "-nt", "-np"}.join(' ');
    // A run on the processor alone says so to whisper-cli and hides every Vulkan driver and
    // layer from the loader; one that may use the card changes nothing.
    const QString cpuRun = plain + " -ng|/nonexistent/wendlo-no-vulkan-driver.json|~all~";
    const QString gpuRun = plain + "||";
    // The first run may use the card only when the GPU source allows it. A second run is always
    // the processor run.
    EXPECT_EQ(lines.first(), c.gpuAllowed ? gpuRun : cpuRun);
    if (c.runs == 2) {
        EXPECT_EQ(lines.last(), cpuRun);
    }
}

// A successful card run's output is used. A failed card run is retried once with -ng when a Vulkan
// device was listed, or when it crashed before printing anything. A failure whose diagnostics show
// only the processor back end is returned after one run, without the load_backend line. When the
// retry fails too, the retry's error is reported.
INSTANTIATE_TEST_SUITE_P(
    Devices, WhisperCLIGpu,
    ::testing::Values(
        GpuCase{"CardAnswers",
                true,
                kVulkanListed + "echo ' gpu text'",
                "echo ' cpu text'",
                QString("gpu text"),
                {},
                1},
        GpuCase{"CardTurnedOff",
                false,
                "echo ' gpu text'",
                "echo ' cpu text'",
                QString("cpu text"),
                {},
                1},
        // A lost device: ggml gives up with an error and a non-zero status.
        GpuCase{"CardLostWhileRunning",
                true,
                kVulkanListed + "echo ' half'; echo 'vk::Queue::submit: ErrorDeviceLost' >&2; "
                                "exit 1",
                "echo ' cpu text'",
                QString("cpu text"),
                {},
                2},
        // A driver can crash before anything is printed.
        GpuCase{
            "DriverCrashes", true, "kill -SEGV $$", "echo ' cpu text'", QString("cpu text"), {}, 2},
        // Without a card in play a failure is the recogniser's own: it is not run again.
        GpuCase{"FailureWithoutACard",
                true,
                "echo 'load_backend: loaded CPU backend from /x/libggml-cpu-haswell.so' >&2; "
                "echo 'error: failed to initialize whisper context' >&2; exit 1",
                "echo ' cpu text'",
                {},
                // ggml's report of its back ends is left out of the message.
                "error: failed to initialize whisper context",
                1},
        // When the processor fails too, its own error is the one reported.
        GpuCase{"ProcessorFailsToo",
                true,
                kVulkanListed + "exit 1",
                "echo 'error: failed to read audio' >&2; exit 2",
                {},
                "error: failed to read audio",
                2}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeviceCase
{
    const char* name;
    const char* diagnostic;
    bool gpuAllowed;
    const char* device;
};

// deviceIn reads only the diagnostics text. A listed Vulkan device gives "GPU " plus the name up
// to the first " |", unless the card is not allowed or whisper found none. Otherwise the answer is
// "CPU", followed in parentheses by the suffix of a loaded libggml-cpu-NAME.so when one appears.
TEST(WhisperCLITranscriber, NamesTheDeviceFromTheDiagnostics)
{
    const DeviceCase cases[] = {
        {"ListedDeviceWithPrintsOff",
         "load_backend: loaded Vulkan backend from /p/libggml-vulkan.so\n"
         "ggml_vulkan: Found 1 Vulkan devices:\n"
         "ggml_vulkan: 0 = AMD Radeon 780M (RADV PHOENIX) (radv) | uma: 1 | fp16: 1 | warp size: "
         "64\n"
         "load_backend: loaded CPU backend from /p/libggml-cpu-haswell.so\n",
         true, "GPU AMD Radeon 780M (RADV PHOENIX) (radv)"},
        {"ChosenBackendWithPrintsOn",
         "ggml_vulkan: 0 = llvmpipe (LLVM 15.0.6, 256 bits) (llvmpipe) | uma: 0\n"
         "whisper_backend_init_gpu: using Vulkan0 backend\n",
         true, "GPU llvmpipe (LLVM 15.0.6, 256 bits) (llvmpipe)"},
        {"NoDeviceListed",
         "load_backend: loaded Vulkan backend from /p/libggml-vulkan.so\n"
         "load_backend: loaded CPU backend from /p/libggml-cpu-skylakex.so\n",
         true, "CPU (skylakex)"},
        {"WhisperFoundNone",
         "ggml_vulkan: 0 = Some GPU | uma: 0\nwhisper_backend_init_gpu: no GPU found\n", true,
         "CPU"},
        {"CardNotAllowed",
         "ggml_vulkan: 0 = Some GPU | uma: 0\n"
         "load_backend: loaded CPU backend from /p/libggml-cpu-x64.so\n",
         false, "CPU (x64)"},
        {"NothingSaid", "", true, "CPU"},
    };
    for (const DeviceCase& c : cases)
        EXPECT_EQ(WhisperCLITranscriber::deviceIn(QString::fromUtf8(c.diagnostic), c.gpuAllowed),
                  c.device)
            << c.name;
}

// --- The command line and bad input ---------------------------------------------------------

TEST(WhisperCLITranscriber, PassesExactlySixArgumentsWhateverThePathsHold)
{
    ScratchDirectory scratch;
    // The folder name holds spaces, both kinds of quote and $HOME, and the audio name a glob
    // character. Any shell quoting or word splitting would change the count or the words.
    const QString resources = scratch.path("res with space 'single' \"double\" $HOME");
    scratch.program(resources + "/Whisper/whisper-cli", "printf '%s\\n' \"$#\" \"$@\"");
    const QString model = scratch.write(resources + "/Whisper/ggml-large-v3-turbo.bin", "m");
    const QString audio = scratch.write("a b \"c\" 'd' *.wav", "RIFF");

    const Result<QString> result = WhisperCLITranscriber(resources).transcribe(audio);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    // Six arguments: -m, the model, -f, the audio, -nt and -np, each passed whole.
    EXPECT_EQ(result.value().split('\n'),
              QStringList({"6", "-m", model, "-f", audio, "-nt", "-np"}));
}

TEST(WhisperCLITranscriber, AppendsTheChosenLanguageAskedAfreshForEachRun)
{
    ScratchDirectory scratch;
    // The C++ \n puts a real newline inside the single-quoted format, which printf prints as is:
    // one argument per line.
    scratch.program(kResourceProgram, "printf '%s\n' \"$@\"");
    const QString model = scratch.write(kResourceModel, "m");
    const QString audio = scratch.audio();
    WhisperCLITranscriber transcriber(scratch.path("res"));
    QString language;
    // The lambda reads language by reference, so changing it between calls proves the source is
    // asked on every run.
    transcriber.setLanguageSource([&] { return language; });

    const QStringList plain{"-m", model, "-f", audio, "-nt", "-np"};
    for (const QString& code : {QString(), QStringLiteral("de"), QStringLiteral("auto")}) {
        language = code;
        const Result<QString> result = transcriber.transcribe(audio);
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        // An empty code adds nothing. Any other code, "auto" included, appends -l and the code.
        const QStringList expected = code.isEmpty() ? plain : plain + QStringList{"-l", code};
        EXPECT_EQ(result.value().split('\n'), expected);
        // The static arguments function builds the same list without running anything.
        EXPECT_EQ(WhisperCLITranscriber::arguments(model, audio, {code}), expected);
    }
}

// The stand-in writes each argument it got, NUL-terminated, where the test reads them back.
TEST(WhisperCLITranscriber, PassesTheWordsAndTranslationAsWholeArguments)
{
    // NUL terminators keep apart arguments that themselves contain newlines, quotes or spaces.
    ScratchDirectory scratch;
    const QString argv = scratch.path("argv");
    scratch.program("res/Whisper/whisper-cli", "printf '%s\\0' \"$@\" > '" + argv.toUtf8() + "'");
    const QString turbo = scratch.write(kResourceModel, "m");
    const QString large = scratch.write("res/Whisper/ggml-large-v3.bin", "m");
    const QString audio = scratch.audio();
    WhisperCLITranscriber transcriber(scratch.path("res"));
    QString model;
    transcriber.setModelSource([&] { return model; });
    // A leading dash, typographic and plain quotes, an apostrophe, $HOME, backticks, a backslash
    // and shell metacharacters must all reach the program unchanged.
    const QString words = QStringLiteral("-Dr. \u201cZo\u00eb\u201d O'Brien \"Kubernetes\" "
                                         "$HOME `x` \\n;*");
    transcriber.setHintsSource([&] {
        // The second line is blank, and the third has spaces and a no-break space around its word.
        // The prompt becomes the first line, a comma, then the trimmed third line. The true flag
        // asks for translation.
        return WhisperCLITranscriber::Hints{words + "\n\n  Siobh\u00e1n\u00a0 \n", true};
    });
    const auto ranWith = [&] {
        QFile file(argv);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList list = QString::fromUtf8(file.readAll()).split(QChar(0));
        // Splitting on NUL leaves an empty string after the final terminator.
        list.removeLast(); // after the last terminator
        return list;
    };

    model = "large-v3";
    ASSERT_TRUE(transcriber.transcribe(audio).ok());
    const QStringList run = {"-m", large, "-f", audio, "-nt", "-np"};
    // --prompt and its text follow the six fixed arguments, then comes --translate.
    EXPECT_EQ(ranWith(), run + QStringList({"--prompt", words + ", Siobh\u00e1n", "--translate"}));

    // A model that cannot translate is not asked to.
    model = QString();
    // The empty model source selects large-v3-turbo, which cannot translate, so --translate is
    // left off even though the hints ask for it.
    ASSERT_TRUE(transcriber.transcribe(audio).ok());
    EXPECT_EQ(ranWith(), QStringList({"-m", turbo, "-f", audio, "-nt", "-np", "--prompt",
                                      words + ", Siobh\u00e1n"}));
}

struct PromptCase
{
    const char* name;
    QString vocabulary;
    QString prompt;
    bool cut;
};

void PrintTo(const PromptCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecogniserPrompt : public ::testing::TestWithParam<PromptCase>
{
};

// whisper.cpp's tokens are at least one byte long: a prompt of 223 bytes is never more
// than its 223 tokens.
TEST_P(RecogniserPrompt, FitsTheRecogniserAndSaysWhenItWasCut)
{
    const PromptCase& c = GetParam();
    const WhisperCLITranscriber::Prompt prompt = WhisperCLITranscriber::prompt(c.vocabulary);
    EXPECT_EQ(prompt.text, c.prompt);
    EXPECT_EQ(prompt.cut, c.cut);
    // Whatever the input, the prompt's UTF-8 length stays within the limit.
    EXPECT_LE(prompt.text.toUtf8().size(), WhisperCLITranscriber::promptTokenLimit);
}

const int kLimit = WhisperCLITranscriber::promptTokenLimit;
const QString kWord = QStringLiteral("word ");       // 5 bytes
const QString kE = QStringLiteral("\u00e9");         // 2 bytes
const QString kEmoji = QStringLiteral("\U0001F600"); // 4 bytes, two code units

// Lines are trimmed, blank ones dropped, and the rest joined with ", ". Past the 223-byte limit,
// whole trailing words are dropped and cut is set. A single over-long word is cut at a character
// boundary instead. For example, 50 "word " are 250 bytes, and 44 words trimmed are 219 while 45
// would be 224. Likewise 112 é are 224 bytes, so 111 remain, and 56 emoji would be 224, so 55
// remain.
INSTANTIATE_TEST_SUITE_P(
    Table, RecogniserPrompt,
    ::testing::Values(
        PromptCase{"Empty", "", "", false}, PromptCase{"BlankLines", " \n\t\n", "", false},
        PromptCase{"LinesBecomeAList", "Zo\u00eb\n  Kubernetes \nPostgreSQL",
                   "Zo\u00eb, Kubernetes, PostgreSQL", false},
        PromptCase{"ExactlyTheLimit", QString(kLimit, 'a'), QString(kLimit, 'a'), false},
        PromptCase{"OneByteOverCutsTheWord", QString(kLimit - 4, 'a') + " bcde",
                   QString(kLimit - 4, 'a'), true},
        PromptCase{"WordsCutAtTheLastWholeWord", kWord.repeated(50), kWord.repeated(44).trimmed(),
                   true},
        PromptCase{"AccentsCountTheirBytes", kE.repeated(111), kE.repeated(111), false},
        PromptCase{"AccentsOverTheLimit", kE.repeated(112), kE.repeated(111), true},
        PromptCase{"NeverHalfACharacter", kEmoji.repeated(60), kEmoji.repeated(55), true},
        PromptCase{"NoTrailingComma", "a\n" + QString(kLimit - 2, 'b'), "a", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Names with .en, with or without a further suffix, and every large-v3-turbo variant cannot
// translate. The other names, quantised or not, can.
TEST(WhisperCLITranscriber, OnlyModelsTrainedToTranslateAreAskedTo)
{
    for (const char* name :
         {"large-v3", "large-v2", "medium", "small-q5_1", "base", "tiny", "medium-q5_0"})
        EXPECT_TRUE(WhisperCLITranscriber::canTranslate(name)) << name;
    for (const char* name : {"tiny.en", "base.en-q5_1", "small.en-tdrz", "medium.en",
                             "large-v3-turbo", "large-v3-turbo-q5_0", "large-v3-turbo-q8_0"})
        EXPECT_FALSE(WhisperCLITranscriber::canTranslate(name)) << name;
}

TEST(WhisperCLITranscriber, ReportsTheLaunchFailureInItsOwnWords)
{
    ScratchDirectory scratch;
    // The file is executable but names an interpreter that does not exist, so the launch itself
    // fails.
    scratch.write(kResourceProgram, "#!/nonexistent/interpreter\n", true);
    scratch.write(kResourceModel, "m");

    const Result<QString> result =
        WhisperCLITranscriber(scratch.path("res")).transcribe(scratch.audio());

    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().message.isEmpty());
    // The message is the launch error, not the generic failure text.
    EXPECT_NE(result.error().message, "Transcription failed");
}

// A missing path and a folder both count as not found, and an empty file gets its own message. In
// every case the absent ran file shows that the program never ran.
TEST(WhisperCLITranscriber, RefusesAMissingOrEmptyRecordingWithoutRunningTheProgram)
{
    ScratchDirectory scratch;
    scratch.program(kResourceProgram, "touch ran; echo text");
    scratch.write(kResourceModel, "m");
    const WhisperCLITranscriber transcriber(scratch.path("res"));
    QDir().mkpath(scratch.path("folder.wav"));

    const struct
    {
        QString audio;
        QString message;
    } cases[] = {
        {scratch.path("missing.wav"), "Recorded audio file not found"},
        {scratch.path("folder.wav"), "Recorded audio file not found"},
        {scratch.write("empty.wav", ""), "Recorded audio file is empty"},
    };
    for (const auto& c : cases) {
        const Result<QString> result = transcriber.transcribe(c.audio);
        ASSERT_FALSE(result.ok()) << c.audio.toStdString();
        EXPECT_EQ(result.error().message, c.message);
    }
    EXPECT_FALSE(QFile::exists(scratch.path("ran")));
}

// --- Sized to what was said -----------------------------------------------------------------

// A recording of `seconds` of quiet with speech-loud noise for a second from `from` and for
// the second before `to` (none when `to` is not after `from`).
QString spokenRecording(ScratchDirectory& scratch, double seconds, double from, double to)
{
    using namespace SpokenAudio;
    const QString path = scratch.path("spoken.wav");
    // A -70 dB floor under the whole recording.
    PcmWav wav{rate, hiss(seconds, -70)};
    if (to > from) {
        // One loud second starting at from and another ending at to bound the span that
        // SpeechDetection will find.
        wav.samples = mix(wav.samples, hiss(1, -20, 3), std::size_t(from * rate));
        wav.samples = mix(wav.samples, hiss(1, -20, 5), std::size_t((to - 1) * rate));
    }
    EXPECT_TRUE(wav.write(path));
    return path;
}

struct WindowRunCase
{
    const char* name;
    // What the stand-in prints with a short window, and with the full one.
    QByteArray shortAnswer, fullAnswer;
    // What the short-window setting answers.
    bool fast;
    double seconds, speechFrom, speechTo;
    std::optional<QString> text; // none: nothing heard
    // The run's arguments after "-m MODEL -f AUDIO -nt -np", one list per run.
    QList<QStringList> runs;
    // Whether each run must get a cut copy of the recording instead of the original path.
    bool trimmed;
};

void PrintTo(const WindowRunCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShortWindowRun : public ::testing::TestWithParam<WindowRunCase>
{
};

// A trimmed short dictation adds whisper-cli's audio-context size of 600 frames, -mc 0 and -sns.
// The full window keeps only -sns.
const QStringList kShort{"-ac", "600", "-mc", "0", "-sns"};
const QStringList kFull{"-sns"};

// The script logs each run's arguments and whether the audio path it got exists. It answers
// shortAnswer when -ac is among its arguments and fullAnswer otherwise.
TEST_P(ShortWindowRun, SizesTheWindowAndGuardsIt)
{
    const WindowRunCase& c = GetParam();
    ScratchDirectory scratch;
    // Logs each run's arguments (and whether its audio exists), then answers.
    scratch.program(kResourceProgram,
                    "{ printf '%s ' \"$@\"; [ -f \"$4\" ] && printf 'exists'; echo; } >> runs\n"
                    "case \" $* \" in *' -ac '*) printf '%s' '" + c.shortAnswer +
                        "' ;; *) printf '%s' '" + c.fullAnswer + "' ;; esac");
    const QString model = scratch.write(kResourceModel, "m");
    const QString audio = spokenRecording(scratch, c.seconds, c.speechFrom, c.speechTo);
    WhisperCLITranscriber transcriber(scratch.path("res"));
    transcriber.setShortWindowSource([&] { return c.fast; });
    QStringList timed;
    // The sink records the model name of each timed transcription.
    transcriber.setTimingSink([&](const QString& name, qint64) { timed << name; });

    const Result<QString> result = transcriber.transcribe(audio);

    if (c.text) {
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result.value(), *c.text);
    } else {
        ASSERT_FALSE(result.ok());
        // Nothing heard is reported as the transcriber's own nothingHeard error.
        EXPECT_EQ(result.error(), OneShotWhisperTranscriber::nothingHeard());
    }
    QFile log(scratch.path("runs"));
    QStringList lines;
    // When the recogniser never ran, there is no log to read.
    if (log.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), c.runs.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringList words = lines[i].split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(words.size(), 7);
        EXPECT_EQ(words.mid(0, 3), (QStringList{"-m", model, "-f"}));
        EXPECT_EQ(words.last(), "exists") << "the audio is there while it runs";
        // The fourth argument is the audio path. It differs from the original exactly when a
        // trimmed copy was used.
        EXPECT_EQ(words[3] != audio, c.trimmed) << words[3].toStdString();
        // Between the audio path and the trailing "exists" come -nt, -np and the case's extra
        // arguments.
        EXPECT_EQ(words.mid(4, words.size() - 5), QStringList({"-nt", "-np"}) + c.runs[i]);
        if (c.trimmed) {
            // The trimmed copy exists while the program runs and is deleted afterwards.
            EXPECT_FALSE(QFile::exists(words[3])) << "the trimmed copy is removed";
        }
    }
    // One timing per transcription that ran the recogniser, even when it ran twice, and none when
    // it never ran.
    EXPECT_EQ(timed, c.runs.isEmpty() ? QStringList() : QStringList{"large-v3-turbo"});
}

// Speech from 1 s to 2 s of a 4 s recording is trimmed and run with the 600-frame window. An empty
// or looping short answer is rerun once with the full window, and that answer stands. Silence
// never launches the program, with the setting on or off. A non-speech answer counts as nothing
// heard, with no rerun. With the setting off, the whole file runs with the plain arguments. 25 s
// of speech is still trimmed, but past 20 s the window size is 0, so it runs with the full window.
INSTANTIATE_TEST_SUITE_P(
    Runs, ShortWindowRun,
    ::testing::Values(
        WindowRunCase{"ShortDictation", "hello", "", true, 4, 1, 2, "hello", {kShort}, true},
        // The setting off: the exact command on the whole recording.
        WindowRunCase{"SettingOff", "", "hello", false, 4, 1, 2, "hello", {{}}, false},
        WindowRunCase{"LoopRerunsTheFullWindow",
                      "X. X. X. X. X.", "hello", true, 4, 1, 2, "hello", {kShort, kFull}, true},
        WindowRunCase{"EmptyRerunsTheFullWindow", "", "hello", true, 4, 1, 2, "hello",
                      {kShort, kFull}, true},
        // Once only: the full window's answer stands.
        WindowRunCase{"LoopOnBothRunsTwiceOnly", "X. X. X. X.", "X. X. X. X.", true, 4, 1, 2,
                      "X. X. X. X.", {kShort, kFull}, true},
        WindowRunCase{"SilenceNeverRunsTheRecogniser", "hello", "hello", true, 2, 0, 0, {}, {},
                      false},
        WindowRunCase{"SilenceWithTheSettingOff", "hello", "hello", false, 2, 0, 0, {}, {}, false},
        WindowRunCase{"NonSpeechAnswer", "[BLANK_AUDIO]", "", true, 4, 1, 2, {}, {kShort}, true},
        WindowRunCase{"LongDictationKeepsTheFullWindow", "", "hello", true, 26, 0.5, 25.5,
                      "hello", {kFull}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests live in <build>/tests, whose ../share/wendlo is where the build installs whisper-cli.
TEST(WhisperCLITranscriber, DefaultResourceDirectoryIsTheBuildsResourceDirectory)
{
    // Both paths are made absolute before comparing, so relative and absolute spellings of the
    // same folder match.
    EXPECT_EQ(QFileInfo(WhisperCLITranscriber::defaultResourceDirectory()).absoluteFilePath(),
              QFileInfo(QStringLiteral(WENDLO_RESOURCE_DIR)).absoluteFilePath());
}

} // namespace
