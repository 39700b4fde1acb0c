// Choosing the microphone and the sound cues on a real sound server: a PulseAudio of the
// test's own with a default output whose monitor is the default source (as in the private
// desktop), and two more null outputs whose monitors are remapped as a "USB headset" and a
// "Built-in microphone" source. Tones played into an output reach its source.
#include "platform/AudioSources.h"
#include "platform/pulse/PulseAudioRecording.h"
#include "platform/pulse/PulseAudioSources.h"
#include "platform/pulse/PulseSoundCues.h"
#include "support/Wait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Runs a PulseAudio daemon of its own, listening only on a socket in a temporary folder;
// everything else talks to it through `address()`.
class Server
{
public:
    Server()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // "-n" skips the default startup script, so only the modules listed here load: the
        // anonymous native socket, and three null outputs, each with a source remapped from its
        // monitor.
        m_process.start(
            "pulseaudio",
            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
             "module-native-protocol-unix auth-anonymous=1 socket=" + m_dir.path() + "/pulse.sock",
             "-L", "module-null-sink sink_name=vsink rate=48000", "-L",
             "module-remap-source master=vsink.monitor source_name=vmic", "-L",
             "module-null-sink sink_name=headset_out rate=48000", "-L",
             "module-remap-source master=headset_out.monitor source_name=usb_headset "
             "source_properties='device.description=\"USB headset\"'",
             "-L", "module-null-sink sink_name=builtin_out rate=48000", "-L",
             "module-remap-source master=builtin_out.monitor source_name=builtin_mic "
             "source_properties='device.description=\"Built-in microphone\"'"});
        // The server counts as ready only if the process starts within 3 s, `pactl info` succeeds
        // within 10 s, and both defaults are set; `&&` stops at the first failure.
        m_ready = m_process.waitForStarted(3000) &&
                  waitUntil([this] { return pactl({"info"}); }, 10000) &&
                  pactl({"set-default-sink", "vsink"}) && pactl({"set-default-source", "vmic"});
        // Streams of silence keep the outputs running, so captures deliver data at once.
        for (const char* sink : {"vsink", "headset_out", "builtin_out"}) {
            // Each keep-alive is created with new and then owned by `m_keepAlive`.
            auto* keepAlive = new QProcess;
            // Playing /dev/zero sends endless silence to one output at 20 ms latency.
            keepAlive->start("pacat", {"--server=" + address(), "--playback",
                                       QStringLiteral("--device=%1").arg(sink), "--latency-msec=20",
                                       "/dev/zero"});
            m_keepAlive.emplace_back(keepAlive);
        }
    }
    ~Server()
    {
        // Keep-alives are stopped before the daemon they play into.
        for (auto& process : m_keepAlive) {
            process->kill();
            process->waitForFinished(3000);
        }
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool ready() const { return m_ready; }
    QString address() const { return "unix:" + m_dir.path() + "/pulse.sock"; }

    // Counts as success only on a normal exit with code 0 within 3 s; `out`, if given, receives
    // standard output even when the command failed.
    bool pactl(const QStringList& args, QByteArray* out = nullptr) const
    {
        QProcess p;
        p.start("pactl", QStringList{"--server=" + address()} + args);
        const bool ok =
            p.waitForFinished(3000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out)
            *out = p.readAllStandardOutput();
        return ok;
    }

    // Recording streams open on the server (ours, the meters' and the keep-alives' none).
    int recordStreams() const
    {
        // "list short" prints one line per recording stream; if pactl fails, `out` stays empty and
        // the count is 0.
        QByteArray out;
        pactl({"list", "short", "source-outputs"}, &out);
        return int(out.count('\n'));
    }

private:
    // Holds the socket; the folder is removed only after the destructor body has killed every
    // process.
    QTemporaryDir m_dir;
    QProcess m_process;
    std::vector<std::unique_ptr<QProcess>> m_keepAlive;
    bool m_ready = false;
};

// A 440 Hz tone into one output while it lasts.
class Tone
{
public:
    // Renders the whole tone up front: `seconds` × 48000 mono samples of two bytes each, so 1.7 s
    // gives 81600 samples in 163200 bytes.
    Tone(const Server& server, const QString& sink, double seconds)
    {
        QByteArray pcm(qsizetype(seconds * 48000) * 2, Qt::Uninitialized);
        auto* samples = reinterpret_cast<qint16*>(pcm.data());
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            samples[i] = qToLittleEndian(qint16(8000 * std::sin(2 * M_PI * 440 * i / 48000.0)));
        m_process.start("pacat",
                        {"--server=" + server.address(), "--playback", "--device=" + sink,
                         "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=20"});
        m_process.waitForStarted(3000);
        m_process.write(pcm);
        // Closing the write channel lets pacat finish once it has played the data.
        m_process.closeWriteChannel();
    }
    // Killing stops the tone at scope exit, even if audio is still left to play.
    ~Tone()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
};

// Stands in for the user's choice: `name` gives the chosen source, missing sources are collected
// under the mutex the test also reads them with, and `muted` is true only while cues are given and
// sounding.
struct Choice : AudioSourceChoice
{
    QString source;
    std::shared_ptr<const SoundCues> cues;
    std::mutex mutex;
    QStringList missing;

    QString name() const override { return source; }
    void reportMissing(const QString& name) override
    {
        std::lock_guard lock(mutex);
        missing << name;
    }
    bool muted() const override { return cues && cues->isSounding(); }
};

// The 16-bit samples of a WAV file this app wrote (44-byte header).
std::vector<qint16> samplesOf(const QString& path)
{
    // An unreadable file gives no samples.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skips the fixed 44-byte header; an odd trailing byte is dropped by the division below.
    const QByteArray data = file.readAll().mid(44);
    std::vector<qint16> samples(std::size_t(data.size() / 2));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(data.constData() + 2 * i);
    return samples;
}

// `to` is clamped to the sample count, and an empty or inverted range gives 0; samples {3, -4}
// give sqrt((9+16)/2) ≈ 3.54.
double rms(const std::vector<qint16>& samples, std::size_t from, std::size_t to)
{
    to = std::min(to, samples.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

class AudioSources : public ::testing::Test
{
protected:
    // Every test needs the server running.
    void SetUp() override { ASSERT_TRUE(server.ready()); }

    // Records `ms` from the choice while `toneSink` (if any) plays; returns the samples.
    std::vector<qint16> record(Choice& choice, const QString& toneSink, int ms)
    {
        // Each take gets its own file, numbered 1, 2, ….
        const QString path = dir.filePath(QStringLiteral("take%1.wav").arg(++takes));
        // The no-op deleter stops the recording from deleting `choice`, which lives on the
        // caller's stack.
        PulseAudioRecording recording(path, server.address(),
                                      std::shared_ptr<AudioSourceChoice>(&choice, [](auto*) {}));
        EXPECT_TRUE(recording.prepareToRecord());
        // -1 means the capture has not answered yet; 1 means it is capturing, 0 that it failed.
        std::atomic<int> started{-1};
        EXPECT_TRUE(recording.record([&](bool capturing) { started = capturing ? 1 : 0; }));
        EXPECT_TRUE(waitUntil([&] { return started.load() >= 0; }, 5000));
        EXPECT_EQ(started.load(), 1);
        {
            std::optional<Tone> tone;
            if (!toneSink.isEmpty())
                tone.emplace(server, toneSink, ms / 1000.0 + 1);
            spinFor(ms);
        }
        // The tone is already killed at this point, since its scope has ended.
        recording.stop();
        EXPECT_EQ(recording.failure(), std::nullopt);
        return samplesOf(path);
    }

    Server server;
    QTemporaryDir dir;
    int takes = 0;
};

TEST_F(AudioSources, ListsTheInputsByDescriptionAndNoMonitor)
{
    PulseAudioSources sources(server.address());
    std::mutex mutex;
    std::optional<Result<std::vector<AudioSource>>> answer;
    sources.listSources([&](Result<std::vector<AudioSource>> result) {
        std::lock_guard lock(mutex);
        answer = std::move(result);
    });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return answer.has_value();
    }));
    std::lock_guard lock(mutex);
    ASSERT_TRUE(answer->ok()) << answer->error().message.toStdString();
    QStringList names;
    for (const AudioSource& source : answer->value())
        names << source.name;
    // Sources are listed in loading order, with no monitor sources among them.
    EXPECT_EQ(names, QStringList({"vmic", "usb_headset", "builtin_mic"}));
    const auto& list = answer->value();
    EXPECT_EQ(list[1].description, "USB headset");
    EXPECT_EQ(list[2].description, "Built-in microphone");
}

// The chosen source is what is recorded; a missing one is reported and the default records.
TEST_F(AudioSources, RecordsFromTheChosenSourceOrTheDefaultWhenItIsGone)
{
    // Cases such as usb_headset with the tone into vsink must stay silent; an empty choice records
    // the default vmic, which hears vsink; an unknown name is reported missing and the default
    // source records instead.
    struct Case
    {
        const char* chosen;
        const char* toneInto;
        bool hearsTone;
        bool reportedMissing;
    };
    for (const Case& c :
         {Case{"usb_headset", "headset_out", true, false},
          Case{"usb_headset", "vsink", false, false},
          Case{"builtin_mic", "builtin_out", true, false}, Case{"", "vsink", true, false},
          Case{"unplugged_headset", "vsink", true, true}}) {
        SCOPED_TRACE(std::string(c.chosen) + " with the tone into " + c.toneInto);
        Choice choice;
        choice.source = c.chosen;
        const std::vector<qint16> samples = record(choice, c.toneInto, 700);
        // More than 8000 samples means more than half a second at the 16000 samples a second the
        // cue test also assumes; 700 ms gives about 11200.
        ASSERT_GT(samples.size(), 16000 / 2u);
        // The tone's level is about 5600; silence is 0.
        const double level = rms(samples, samples.size() / 2, samples.size());
        // The threshold of 1000 lies well between silence (0) and the tone (about 5600).
        EXPECT_EQ(level > 1000, c.hearsTone) << "rms " << level;
        std::lock_guard lock(choice.mutex);
        EXPECT_EQ(choice.missing, c.reportedMissing ? QStringList{c.chosen} : QStringList());
    }
}

TEST_F(AudioSources, TheLevelMeterFollowsTheSourceAndClosesItsStream)
{
    PulseAudioSources sources(server.address());
    const int before = server.recordStreams();
    std::atomic<float> peak{0};
    {
        std::unique_ptr<AudioLevelMeter> meter =
            sources.meter("usb_headset", [&](float level) { peak = std::max(peak.load(), level); });
        // Creating the meter adds one recording stream on the server.
        ASSERT_TRUE(waitUntil([&] { return server.recordStreams() == before + 1; }));
        spinFor(300);
        EXPECT_LT(peak.load(), 0.01f) << "silence before the tone";
        Tone tone(server, "headset_out", 2);
        EXPECT_TRUE(waitUntil([&] { return peak.load() > 0.1f; }, 3000)) << peak.load();
    }
    // Destroying the meter at scope exit must close its stream, bringing the count back.
    EXPECT_TRUE(waitUntil([&] { return server.recordStreams() == before; }));
}

// The start cue goes to the default output, which the default source hears: without muting
// it fills the recording's first moments, with it they hold nothing. Both in the same run.
TEST_F(AudioSources, TheStartCueIsKeptOutOfTheRecording)
{
    // A single cue player is shared by both runs, so each run hears the same output.
    auto cues = std::make_shared<PulseSoundCues>(server.address());
    const auto firstMoments = [&](bool muting) {
        Choice choice;
        // Only in the muting run does the choice see the cues, so only then can `muted` report
        // them sounding.
        choice.cues = muting ? cues : nullptr;
        const QString path = dir.filePath(QStringLiteral("cue%1.wav").arg(++takes));
        PulseAudioRecording recording(path, server.address(),
                                      std::shared_ptr<AudioSourceChoice>(&choice, [](auto*) {}));
        EXPECT_TRUE(recording.prepareToRecord());
        std::atomic<int> started{-1};
        recording.record([&](bool capturing) { started = capturing ? 1 : 0; });
        EXPECT_TRUE(waitUntil([&] { return started.load() >= 0; }, 5000));
        // As the app does: the cue when the recording shows.
        const std::int64_t before = recording.framesCaptured();
        cues->play(SoundCues::Cue::Start);
        spinFor(800);
        recording.stop();
        const std::vector<qint16> samples = samplesOf(path);
        // The 300 ms after the cue was asked for, and everything after it.
        const std::size_t from = std::size_t(before);
        // 16000 × 300 / 1000 = 4800 samples, the first 300 ms after the cue was asked for.
        return std::pair(rms(samples, from, from + 16000 * 300 / 1000),
                         rms(samples, from, samples.size()));
    };
    // The unmuted run comes first, then the muted run, against the same server.
    const auto [baseline, baselineAll] = firstMoments(false);
    const auto [muted, mutedAll] = firstMoments(true);
    EXPECT_LT(mutedAll, 1.0) << "no part of the cue is in the recording";
    EXPECT_GT(baselineAll, 100);
    // Both levels are stored in the test report as well as printed.
    RecordProperty("cue_rms_unmuted", QString::number(baseline, 'f', 1).toStdString());
    RecordProperty("cue_rms_muted", QString::number(muted, 'f', 1).toStdString());
    std::printf("first 300 ms after the start cue: rms %.1f without muting, %.1f with\n", baseline,
                muted);
    // The cue reaches the default source through the default output's monitor.
    EXPECT_GT(baseline, 1000) << "the cue reaches the microphone";
    EXPECT_LT(muted, 1.0);
}

} // namespace
