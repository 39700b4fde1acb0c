#pragma once

#include "dictation/SpeechDetection.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

// Recordings made for tests in the recorder's format (16 kHz mono 16-bit): a real voice from
// espeak-ng (resampled by sox), and the sounds a room adds.
namespace SpokenAudio {

constexpr int rate = 16000;

// `text` spoken by espeak-ng with its loudest sample at `peakDb` dBFS; empty when espeak-ng
// or sox is missing.
inline std::vector<std::int16_t> voice(const QString& text, double peakDb = -3.0)
{
    QTemporaryDir dir;
    const QString spoken = dir.filePath("spoken.wav");
    const QString resampled = dir.filePath("16k.wav");
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess p;
        p.start(program, arguments);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    };
    if (!run("espeak-ng", {"-w", spoken, "--", text}) ||
        !run("sox", {spoken, "-r", QString::number(rate), "-c", "1", "-b", "16", resampled}))
        return {};
    std::optional<PcmWav> wav = PcmWav::read(resampled);
    if (!wav || wav->samples.empty())
        return {};
    int peak = 1;
    for (const std::int16_t s : wav->samples)
        peak = std::max(peak, std::abs(int(s)));
    const double gain = 32767.0 * std::pow(10.0, peakDb / 20.0) / peak;
    for (std::int16_t& s : wav->samples)
        s = std::int16_t(std::lround(s * gain));
    return wav->samples;
}

inline std::vector<std::int16_t> silence(double seconds)
{
    return std::vector<std::int16_t>(std::size_t(seconds * rate), 0);
}

// A microphone's own hiss: white noise of `rmsDb` dBFS.
inline std::vector<std::int16_t> hiss(double seconds, double rmsDb, unsigned seed = 1)
{
    std::vector<std::int16_t> out(std::size_t(seconds * rate));
    // Uniform noise in [-a, a] has an RMS of a / sqrt(3).
    const double amplitude = 32767.0 * std::pow(10.0, rmsDb / 20.0) * std::sqrt(3.0);
    unsigned state = seed;
    for (std::int16_t& s : out) {
        state = state * 1664525u + 1013904223u;
        s = std::int16_t(std::lround(amplitude * (double(state >> 8) / double(1u << 24) * 2 - 1)));
    }
    return out;
}

// Mains hum: 50 Hz and its first harmonics, the loudest sample at `peakDb` dBFS.
inline std::vector<std::int16_t> hum(double seconds, double peakDb)
{
    std::vector<std::int16_t> out(std::size_t(seconds * rate));
    const double amplitude = 32767.0 * std::pow(10.0, peakDb / 20.0) / 1.75;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        out[i] = std::int16_t(std::lround(amplitude * (std::sin(2 * M_PI * 50 * t) +
                                                       0.5 * std::sin(2 * M_PI * 100 * t) +
                                                       0.25 * std::sin(2 * M_PI * 150 * t))));
    }
    return out;
}

// `b` added onto `a` from sample `at` on, clipped to 16 bits as a converter would.
inline std::vector<std::int16_t> mix(std::vector<std::int16_t> a,
                                     const std::vector<std::int16_t>& b, std::size_t at = 0)
{
    if (a.size() < at + b.size())
        a.resize(at + b.size(), 0);
    for (std::size_t i = 0; i < b.size(); ++i)
        a[at + i] = std::int16_t(std::clamp(int(a[at + i]) + int(b[i]), -32768, 32767));
    return a;
}

inline std::vector<std::int16_t> join(std::initializer_list<std::vector<std::int16_t>> parts)
{
    std::vector<std::int16_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Louder by `db`, clipped.
inline std::vector<std::int16_t> amplified(std::vector<std::int16_t> samples, double db)
{
    const double gain = std::pow(10.0, db / 20.0);
    for (std::int16_t& s : samples)
        s = std::int16_t(std::clamp(std::lround(s * gain), -32768L, 32767L));
    return samples;
}

// Plays samples into the session's default sink, which the test desktops' microphone hears;
// `start` returns at once, and the playback is waited for when this goes.
class Playback
{
public:
    ~Playback() { m_player.waitForFinished(10000); }
    bool start(const std::vector<std::int16_t>& samples)
    {
        const QString path = m_dir.filePath("played.wav");
        if (samples.empty() || !PcmWav{rate, samples}.write(path))
            return false;
        m_player.start("paplay", {path});
        return m_player.waitForStarted(5000);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_player;
};

} // namespace SpokenAudio
