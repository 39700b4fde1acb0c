// The real whisper-cli (scripts/build-whisper) on its devices: Vulkan on Mesa's software driver
// (lavapipe, a stand-in for a graphics card) against the processor, through the app's
// transcriber; and the processor alone where the Vulkan loader cannot be found.
#include "dictation/WhisperCLITranscriber.h"
#include "support/SpokenAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

const QString kWhisperCli = QStringLiteral(WENDLO_WHISPER_CLI);
const QString kModelTool = QStringLiteral(WENDLO_MODEL_TOOL);

struct ShapeCase
{
    const char* model; // a published model name, as tests/tools/make-whisper-model.py makes it
    const char* text;  // what the stand-in is steered to print
};

void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.model;
}

// Runs a program to its end; its standard output, or why it failed in `error`.
QByteArray run(const QString& program, const QStringList& arguments, QString* error,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = program + " " + arguments.join(' ') + " failed: " + process.errorString() + "\n" +
                 QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    *error = QString::fromUtf8(process.readAllStandardError());
    return process.readAllStandardOutput();
}

class WhisperDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(kWhisperCli).isExecutable())
            GTEST_SKIP() << "whisper-cli not built at " << kWhisperCli.toStdString()
                         << " (run scripts/build-whisper)";
        ASSERT_TRUE(m_dir.isValid());
        // Loud enough to count as speech: a silent hold never reaches the recogniser.
        using namespace SpokenAudio;
        ASSERT_TRUE((PcmWav{rate, mix(hiss(2, -70), hiss(1, -20, 3), rate)}.write(audio())));
    }

    QString audio() const { return m_dir.filePath("audio.wav"); }

    // A stand-in of the published model `name` steered to `text`, in a resource folder
    // "res/Whisper" beside which whisper-cli is linked, as an installed app has them.
    QString makeModel(const QString& name, const QString& text)
    {
        const QString folder = m_dir.filePath("res/Whisper");
        QDir().mkpath(folder);
        const QString model = folder + "/ggml-" + name + ".bin";
        QString error;
        run("python3", {kModelTool, name, model, "--text", text}, &error);
        EXPECT_TRUE(QFileInfo::exists(model)) << error.toStdString();
        // A link: whisper-cli finds its libraries and modules beside its real file.
        QFile::link(kWhisperCli, folder + "/whisper-cli");
        return model;
    }

    QTemporaryDir m_dir;
};

class WhisperOnLavapipe : public WhisperDevices, public ::testing::WithParamInterface<ShapeCase>
{
};

// ggml leaves devices that say they are processors out unless they are named: lavapipe is
// named here (GGML_VK_VISIBLE_DEVICES), so the transcriber's "GPU" run goes to it.
TEST_P(WhisperOnLavapipe, GivesTheProcessorsText)
{
    const ShapeCase& c = GetParam();
    makeModel(c.model, QString::fromUtf8(c.text));
    WhisperCLITranscriber transcriber(m_dir.filePath("res"), QString());
    transcriber.setModelSource([&] { return QString::fromUtf8(c.model); });

    // The device each way, from the same diagnostics the transcriber logs.
    QString diagnostic;
    const QString model = m_dir.filePath(QStringLiteral("res/Whisper/ggml-%1.bin").arg(c.model));
    QProcessEnvironment lavapipe = QProcessEnvironment::systemEnvironment();
    lavapipe.insert("GGML_VK_VISIBLE_DEVICES", "0");
    // A short audio context: the full 30-second window only adds time on the software driver.
    const QStringList shortWindow = {"-ac", "64"};
    const QByteArray onCard =
        run(kWhisperCli, WhisperCLITranscriber::arguments(model, audio(), {}) + shortWindow,
            &diagnostic, lavapipe);
    ASSERT_TRUE(WhisperCLITranscriber::deviceIn(diagnostic, true).startsWith("GPU llvmpipe"))
        << "lavapipe was not used (is mesa-vulkan-drivers installed?):\n"
        << diagnostic.toStdString();
    QProcessEnvironment processorOnly = QProcessEnvironment::systemEnvironment();
    WhisperCLITranscriber::keepOffGpu(processorOnly);
    const QByteArray onProcessor = run(kWhisperCli,
                                       WhisperCLITranscriber::arguments(model, audio(), {}) +
                                           shortWindow + WhisperCLITranscriber::cpuOnlyArguments(),
                                       &diagnostic, processorOnly);
    EXPECT_TRUE(WhisperCLITranscriber::deviceIn(diagnostic, false).startsWith("CPU"));
    EXPECT_FALSE(diagnostic.contains("ggml_vulkan: 0 = ")) << diagnostic.toStdString();
    EXPECT_EQ(QString::fromUtf8(onCard).trimmed(), QString::fromUtf8(c.text).trimmed());
    EXPECT_EQ(onCard, onProcessor);

    // Through the transcriber, with the card allowed (its full window: the smallest shape only).
    if (QString::fromUtf8(c.model) != "tiny")
        return;
    qputenv("GGML_VK_VISIBLE_DEVICES", "0");
    const Result<QString> text = transcriber.transcribe(audio());
    qunsetenv("GGML_VK_VISIBLE_DEVICES");
    ASSERT_TRUE(text.ok()) << text.error().message.toStdString();
    EXPECT_EQ(text.value(), QString::fromUtf8(c.text).trimmed());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WhisperOnLavapipe,
    ::testing::Values(ShapeCase{"tiny", " hello from the card"},
                      ShapeCase{"base", " i think i'm done"},
                      ShapeCase{"tiny-q8_0", " one two three"}),
    [](const auto& info) {
        return QString::fromUtf8(info.param.model).replace('-', '_').toStdString();
    });

// Where the Vulkan loader (libvulkan1) is not installed, the Vulkan module cannot load and the
// processor runs alone. The loader is hidden in a mount namespace of the run's own, by /dev/null
// mounted over its library file.
TEST_F(WhisperDevices, RunsOnTheProcessorWithoutTheVulkanLoader)
{
    const QString folder = QFileInfo(kWhisperCli).canonicalPath();
    const QString module = folder + "/libggml-vulkan.so";
    ASSERT_TRUE(QFileInfo::exists(module))
        << "no Vulkan module beside " << kWhisperCli.toStdString();
    QString error;
    const QString needs = QString::fromUtf8(run("ldd", {module}, &error));
    const QRegularExpressionMatch found =
        QRegularExpression("libvulkan\\.so\\.1 => (\\S+)").match(needs);
    ASSERT_TRUE(found.hasMatch()) << "the Vulkan loader is not installed here: "
                                  << needs.toStdString();
    const QString loader = QFileInfo(found.captured(1)).canonicalFilePath();

    const QString model = makeModel("tiny", " no loader needed");
    const QString script = "mount --bind /dev/null \"$1\" || exit 77; shift; exec \"$@\"";
    QProcess hidden;
    hidden.start("unshare", {"--mount", "--map-root-user", "sh", "-c", script, "sh", loader,
                             kWhisperCli, "-m", model, "-f", audio(), "-nt", "-np"});
    ASSERT_TRUE(hidden.waitForFinished(120000));
    const QString diagnostic = QString::fromUtf8(hidden.readAllStandardError());
    if (hidden.exitStatus() == QProcess::NormalExit && hidden.exitCode() == 77)
        GTEST_SKIP() << "no mount namespace here: " << diagnostic.toStdString();
    ASSERT_EQ(hidden.exitStatus(), QProcess::NormalExit) << diagnostic.toStdString();
    ASSERT_EQ(hidden.exitCode(), 0) << diagnostic.toStdString();
    EXPECT_EQ(QString::fromUtf8(hidden.readAllStandardOutput()).trimmed(), "no loader needed");
    EXPECT_FALSE(diagnostic.contains("loaded Vulkan backend")) << diagnostic.toStdString();
    EXPECT_TRUE(diagnostic.contains("loaded CPU backend")) << diagnostic.toStdString();
}

} // namespace
