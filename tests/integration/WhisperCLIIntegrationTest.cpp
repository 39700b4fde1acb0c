// The real whisper-cli (built by scripts/build-whisper) run through the app's transcriber,
// with tiny generated models that make it print a chosen text whatever the audio says; the
// recording holds a second of speech-loud sound, so the short window and its options run.
#include "dictation/WhisperCLITranscriber.h"
#include "dictation/WhisperTranscriber.h"
#include "support/SpokenAudio.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

namespace {

// The path of the built program comes from a build definition; SetUp skips every case when nothing
// executable is there.
const QString kWhisperCli = QStringLiteral(WENDLO_WHISPER_CLI);
const QString kModelTool = QStringLiteral(WENDLO_TINY_MODEL_TOOL);
// Relative paths, resolved against the temporary directory that SetUp makes current; the
// transcriber is given empty paths and has to find the program and the model at these places.
const QString kProgramPath = "experiment/vendor/whisper.cpp/build-static/bin/whisper-cli";
const QString kModelPath = "experiment/vendor/whisper.cpp/models/ggml-large-v3-turbo.bin";

enum class Damage
{
    None,
    CutInHalf,
    CutInVocabulary
};

// A case expects success with `text` when that is set, and otherwise a failure whose message
// equals `error`.
struct RealCase
{
    const char* name;
    QString modelText;
    Damage damage;
    std::optional<QString> text; // the transcript, or
    QString error;               // the error message
};

// Lets googletest show a failing case by its name.
void PrintTo(const RealCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhisperCLIIntegration : public ::testing::TestWithParam<RealCase>
{
protected:
    // The skips come before the working directory changes, so a skipped case leaves `m_previous`
    // empty and the directory untouched.
    void SetUp() override
    {
        if (!QFileInfo(kWhisperCli).isExecutable())
            GTEST_SKIP() << "whisper-cli not built at " << kWhisperCli.toStdString()
                         << " (run scripts/build-whisper)";
        if (!QFileInfo::exists(kModelTool))
            GTEST_SKIP() << "tiny model tool missing at " << kModelTool.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());

        // Laid out as the development builds below the working directory.
        QDir().mkpath(QFileInfo(kProgramPath).path());
        QDir().mkpath(QFileInfo(kModelPath).path());
        // Each case has a fresh `m_dir`, so the link never meets an existing file.
        ASSERT_TRUE(QFile::link(kWhisperCli, kProgramPath));
        using namespace SpokenAudio;
        ASSERT_TRUE((PcmWav{rate, mix(hiss(3, -70), hiss(1, -20, 3), rate)}.write("audio.wav")));
    }

    // Only a SetUp that got as far as recording the old directory has anything to restore.
    void TearDown() override
    {
        if (!m_previous.isEmpty())
            QDir::setCurrent(m_previous);
    }

    // `s_models[text]` inserts an empty array on first use, so an empty entry means the tool has
    // not yet produced that text; a failed run leaves it empty and a later case runs the tool
    // again.
    void makeModel(const QString& text, Damage damage)
    {
        // Generating takes a while; each text is made once and cut as the case needs.
        QByteArray& bytes = s_models[text];
        if (bytes.isEmpty()) {
            QProcess tool;
            tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            tool.start("python3", {kModelTool, kModelPath, "--text", text});
            ASSERT_TRUE(tool.waitForFinished(60000));
            ASSERT_EQ(tool.exitCode(), 0);
            QFile generated(kModelPath);
            ASSERT_TRUE(generated.open(QIODevice::ReadOnly));
            bytes = generated.readAll();
            // A real generated model is well over a megabyte, which also keeps both cuts below
            // inside the bytes.
            ASSERT_GT(bytes.size(), 1000000);
        }
        // The vocabulary starts about 64 kB in and runs for about 400 kB.
        qsizetype size = bytes.size();
        // For a 1,200,000-byte model, CutInHalf writes 600,000 bytes, while CutInVocabulary always
        // writes 200,000, which falls between about 64 kB and 464 kB, inside the vocabulary.
        if (damage == Damage::CutInHalf)
            size /= 2;
        else if (damage == Damage::CutInVocabulary)
            size = 200000;
        QFile model(kModelPath);
        ASSERT_TRUE(model.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(model.write(bytes.first(size)), size);
    }

private:
    // Shared by all parameter cases in the process, so the two cases with " some words" generate
    // once.
    static inline std::map<QString, QByteArray> s_models;
    QTemporaryDir m_dir;
    QString m_previous;
};

TEST_P(WhisperCLIIntegration, TranscribesThroughTheRealProgram)
{
    makeModel(GetParam().modelText, GetParam().damage);
    WhisperTranscriber transcriber(std::make_shared<WhisperCLITranscriber>(QString(), QString()));
    // `answer` is set by the callback; waitUntil turns the event loop for up to a minute while the
    // program runs.
    QObject context;
    std::optional<Result<QString>> answer;

    transcriber.transcribe(QDir::current().filePath("audio.wav"), &context,
                           [&](Result<QString> result) { answer = std::move(result); });

    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 60000));
    // Which branch runs depends only on whether the case sets `text`.
    if (GetParam().text) {
        ASSERT_TRUE(answer->ok()) << answer->error().message.toStdString();
        EXPECT_EQ(answer->value(), *GetParam().text);
    } else {
        ASSERT_FALSE(answer->ok()) << answer->value().toStdString();
        EXPECT_EQ(answer->error().message, GetParam().error);
    }
}

// Test names come from `name`, so each name must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    TinyModels, WhisperCLIIntegration,
    ::testing::Values(
        RealCase{
            "ChosenTextComesBackTrimmed", " some words", Damage::None, QString("some words"), {}},
        RealCase{"NonAsciiText",
                 QString::fromUtf8(" Grüße aus Köln"),
                 Damage::None,
                 QString::fromUtf8("Grüße aus Köln"),
                 {}},
        RealCase{"TruncatedModelGivesTheProgramsDiagnostic",
                 " some words",
                 Damage::CutInHalf,
                 {},
                 "error: failed to initialize whisper context"},
        RealCase{"NonSpeechAnnotationIsNothingHeard",
                 " [BLANK_AUDIO]",
                 Damage::None,
                 {},
                 OneShotWhisperTranscriber::nothingHeard().message},
        // whisper-cli exits 0 without text here; the coordinator reports the empty transcript.
        RealCase{"ModelCutInVocabularyGivesNoText",
                 " some words",
                 Damage::CutInVocabulary,
                 QString(),
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
