#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Whether a recording holds speech, told by its energy over the recording's own noise floor;
// needs no model and takes milliseconds.
//
// The rule: the recording is cut into 20 ms frames and each frame's RMS level taken in dBFS.
// The noise floor is the 10th percentile of those levels (what the room and the microphone
// give when nobody speaks; a dictation always has pauses). A frame is speech when it is at
// least `aboveFloorDb` over the floor and louder than `absoluteMinimumDb`; the recording
// holds speech when at least `minimumSpeechMs` of frames are speech. A constant hum raises
// the floor with it, so it never counts; a quiet microphone lowers both, so quiet speech over
// digital silence still does; clipping only makes speech louder.
namespace SpeechDetection {

constexpr int frameMs = 20;
constexpr double aboveFloorDb = 12.0;
constexpr double absoluteMinimumDb = -60.0;
constexpr int minimumSpeechMs = 150;
// Silence kept before the first and after the last speech frame: soft word edges (an "s",
// an "f") lie under the threshold, and the recogniser wants a moment of quiet around speech.
constexpr int padMs = 300;
// Levels below this count as this (digital silence has no level).
constexpr double silenceDb = -96.0;

struct Finding
{
    bool heard = false;
    double floorDb = silenceDb;
    double peakDb = silenceDb;
    double thresholdDb = silenceDb;
    int speechMs = 0;
    // The speech with its pad, as sample indices [begin, end); the whole recording when
    // nothing was heard.
    std::size_t begin = 0;
    std::size_t end = 0;

    // The measured levels for the log: never anything of what was said.
    QString levelsText() const;
};

Finding find(std::span<const std::int16_t> samples, int sampleRate);

} // namespace SpeechDetection

// A 16-bit PCM mono WAV file, as the recorder writes it.
struct PcmWav
{
    int sampleRate = 16000;
    std::vector<std::int16_t> samples;

    // Empty when the file is not 16-bit PCM mono WAV (or cannot be read).
    static std::optional<PcmWav> read(const QString& path);
    bool write(const QString& path) const;
    double seconds() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0; }
};
