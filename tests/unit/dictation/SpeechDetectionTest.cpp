/*
 * Checks SpeechDetection::find, which decides whether 16-bit samples hold speech and which span to
 * keep. It also checks that PcmWav reads back what it writes and refuses a file claiming two
 * channels. Recordings are built with SpokenAudio helpers that make silence, hiss, hum and a
 * synthesized voice at given dB levels, then mix them at sample offsets. When voice() returns
 * nothing, the tests that need a voice are skipped.
 */
#include "dictation/SpeechDetection.h"

#include "support/SpokenAudio.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using namespace SpokenAudio;
using Samples = std::vector<std::int16_t>;

const QString kSentence = QStringLiteral("so i think we should move the meeting to thursday");

struct DetectionCase
{
    const char* name;
    // Builds each case's recording from the shared voice; cases without speech ignore it.
    std::function<Samples(const Samples& voice)> recording;
    bool heard;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const DetectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpeechDetectionRule : public ::testing::TestWithParam<DetectionCase>
{
public:
    // The voice is synthesized once per suite. Its peak sits 3 dB under full scale, so amplifying
    // it by -27 dB below gives the quiet case's -30 dB.
    static void SetUpTestSuite() { s_voice = voice(kSentence, -3.0); }
    static Samples s_voice;
};
Samples SpeechDetectionRule::s_voice;

TEST_P(SpeechDetectionRule, TellsSpeechFromTheRoom)
{
    if (s_voice.empty())
        GTEST_SKIP() << "espeak-ng and sox make the voice (scripts/install-deps)";
    const Samples recording = GetParam().recording(s_voice);
    const SpeechDetection::Finding found = SpeechDetection::find(recording, rate);
    // On a mismatch, the measured levels are printed.
    EXPECT_EQ(found.heard, GetParam().heard) << found.levelsText().toStdString();
}

// Offsets passed to mix are in samples, so rate / 2 starts the voice half a second in. Cases
// without speech must stay unheard however loud they are, because a constant level is the floor
// and a 0.03 s burst is too short for a word.
INSTANTIATE_TEST_SUITE_P(
    Recordings, SpeechDetectionRule,
    ::testing::Values(
        DetectionCase{"DigitalSilence", [](const Samples&) { return silence(2); }, false},
        DetectionCase{"MicrophoneHiss", [](const Samples&) { return hiss(2, -70); }, false},
        // A loud constant hum is no speech, however loud: it is the floor.
        DetectionCase{"RoomHum", [](const Samples&) { return mix(hum(3, -20), hiss(3, -65)); },
                      false},
        // The release's key click: loud, but far too short for a word.
        DetectionCase{"KeyClick",
                      [](const Samples&) {
                          // The 30 ms burst is placed 30000 samples into the recording.
                          return mix(hiss(2, -70), amplified(hiss(0.03, -20, 7), 0), 30000);
                      },
                      false},
        DetectionCase{"NormalVoice",
                      [](const Samples& v) { return mix(hiss(4, -70), v, rate / 2); }, true},
        // A quiet microphone: the voice's peak 30 dB under full scale.
        DetectionCase{
            "QuietVoice",
            [](const Samples& v) { return mix(hiss(4, -75), amplified(v, -27), rate / 2); }, true},
        DetectionCase{
            "VoiceOverHum",
            [](const Samples& v) { return mix(mix(hum(4, -30), hiss(4, -65)), v, rate / 2); },
            true},
        DetectionCase{
            "ClippedLoudVoice",
            [](const Samples& v) { return mix(hiss(4, -60), amplified(v, 20), rate / 2); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechDetection, TrimsToTheSpeechWithAPadAndKeepsLongPausesInside)
{
    const Samples word = voice(QStringLiteral("hello"));
    if (word.empty())
        GTEST_SKIP() << "espeak-ng and sox make the voice (scripts/install-deps)";
    // 1.5 s of quiet, a word, 4 s of pause, a word, 2 s of quiet.
    const Samples recording =
        mix(hiss(1.5 + 4 + 2, -70), join({silence(1.5), word, silence(4), word, silence(2)}));
    const SpeechDetection::Finding found = SpeechDetection::find(recording, rate);
    ASSERT_TRUE(found.heard) << found.levelsText().toStdString();

    // Converts SpeechDetection's millisecond constants to samples: rate times milliseconds over
    // 1000.
    const std::size_t pad = rate * SpeechDetection::padMs / 1000;
    const std::size_t frame = rate * SpeechDetection::frameMs / 1000;
    const std::size_t firstWord = std::size_t(1.5 * rate);
    // The second word ends after 1.5 s of quiet, two words and the 4 s pause.
    const std::size_t lastWordEnd = firstWord + 2 * word.size() + 4 * rate;
    // The words' soft edges fall under the threshold: the pad is what keeps them.
    EXPECT_LE(found.begin, firstWord);
    // begin may sit at most one pad plus one frame before the first word, and end at most as far
    // after the last. Since one span covers both words, the 4 s pause stays inside it.
    EXPECT_GE(found.begin + pad + frame, firstWord);
    EXPECT_GE(found.end, lastWordEnd);
    EXPECT_LE(found.end, lastWordEnd + pad + frame);
}

TEST(SpeechDetection, TooShortForAFrameIsNothingHeard)
{
    // A hundred loud samples are shorter than one frame, and an empty recording has no frame at
    // all, so neither is heard.
    EXPECT_FALSE(SpeechDetection::find(Samples(100, 20000), rate).heard);
    EXPECT_FALSE(SpeechDetection::find(Samples(), rate).heard);
}

TEST(PcmWav, ReadsWhatItWritesAndRefusesOtherFormats)
{
    QTemporaryDir dir;
    // The samples include both ends of the 16-bit range, so the round trip is checked at the
    // extremes.
    const PcmWav written{rate, {0, 1, -1, 32767, -32768}};
    ASSERT_TRUE(written.write(dir.filePath("a.wav")));
    const std::optional<PcmWav> read = PcmWav::read(dir.filePath("a.wav"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->samples, written.samples);
    EXPECT_EQ(read->sampleRate, rate);

    // The same file saying it has two channels.
    QFile a(dir.filePath("a.wav"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    QByteArray bytes = a.readAll();
    // In a canonical WAV header, byte 22 is the low byte of the channel count. Setting it to 2
    // makes the file claim stereo, which read refuses.
    bytes[22] = 2;
    QFile stereo(dir.filePath("b.wav"));
    ASSERT_TRUE(stereo.open(QIODevice::WriteOnly));
    stereo.write(bytes);
    stereo.close();
    EXPECT_FALSE(PcmWav::read(dir.filePath("b.wav")));
    // A file that does not exist also gives no result.
    EXPECT_FALSE(PcmWav::read(dir.filePath("missing.wav")));
}

} // namespace
