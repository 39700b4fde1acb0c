/*
 * Measures each 20 ms frame's loudness, derives a noise floor and a threshold from those levels,
 * and reports whether speech occurs and which samples hold it. It also reads and writes the 16-bit
 * mono PCM WAV files that detection and trimming work on. read walks the RIFF chunks and returns
 * at the first data chunk after a usable format chunk. write emits the fixed 44-byte header that
 * read accepts back.
 */
#include "dictation/SpeechDetection.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace SpeechDetection {

QString Finding::levelsText() const
{
    return QStringLiteral("floor %1 dBFS, peak %2 dBFS, threshold %3 dBFS, speech %4 ms")
        .arg(floorDb, 0, 'f', 1)
        .arg(peakDb, 0, 'f', 1)
        .arg(thresholdDb, 0, 'f', 1)
        .arg(speechMs);
}

Finding find(std::span<const std::int16_t> samples, int sampleRate)
{
    Finding finding;
    finding.end = samples.size();
    // At 16000 Hz a frame is 320 samples; max keeps a frame at least one sample long when the rate
    // is so low that the product rounds to zero. Samples after the last whole frame get no level.
    const std::size_t frame = std::size_t(std::max(1, sampleRate * frameMs / 1000));
    const std::size_t frames = samples.size() / frame;
    if (frames == 0)
        return finding;

    std::vector<double> levels(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (std::size_t s = i * frame; s < (i + 1) * frame; ++s)
            sum += double(samples[s]) * double(samples[s]);
        const double rms = std::sqrt(sum / double(frame)) / 32768.0;
        levels[i] = rms > 0 ? std::max(silenceDb, 20.0 * std::log10(rms)) : silenceDb;
    }
    std::vector<double> sorted = levels;
    const std::size_t tenth = frames / 10;
    std::nth_element(sorted.begin(), sorted.begin() + tenth, sorted.end());
    // This is index frames/10 of the levels in order: with 100 frames, the eleventh quietest.
    finding.floorDb = sorted[tenth];
    finding.peakDb = *std::max_element(levels.begin(), levels.end());
    // A floor of -70 dBFS gives a threshold of -58. A floor of -80 would give -68, so -60 holds
    // instead.
    finding.thresholdDb = std::max(finding.floorDb + aboveFloorDb, absoluteMinimumDb);

    std::optional<std::size_t> first, last;
    std::size_t speechFrames = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (levels[i] < finding.thresholdDb)
            continue;
        ++speechFrames;
        if (!first)
            first = i;
        last = i;
    }
    finding.speechMs = int(speechFrames) * frameMs;
    // Speech frames need not be adjacent: 8 frames (160 ms) are enough, and 7 (140 ms) are not.
    finding.heard = finding.speechMs >= minimumSpeechMs;
    if (!finding.heard)
        return finding;
    const std::size_t pad = std::size_t(sampleRate) * padMs / 1000;
    // At 16000 Hz the pad is 4800 samples, so a first speech frame of 50 (sample 16000) begins at
    // 11200. The start is clamped to 0 near the beginning and the end to the recording's length.
    finding.begin = *first * frame > pad ? *first * frame - pad : 0;
    finding.end = std::min(samples.size(), (*last + 1) * frame + pad);
    return finding;
}

} // namespace SpeechDetection

std::optional<PcmWav> PcmWav::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    // Chunks in any order, as writers other than ours may add some ("LIST", "fact").
    PcmWav wav;
    bool formatOk = false;
    qsizetype at = 12;
    // Each chunk starts with an 8-byte id and size. If the walk ends without reaching a data
    // chunk, the read fails.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            const char* f = bytes.constData() + body;
            // The format tag must be 1 (PCM), with one channel and 16 bits per sample. Anything
            // else leaves formatOk false, so the data chunk that follows is refused.
            formatOk = qFromLittleEndian<quint16>(f) == 1 &&
                       qFromLittleEndian<quint16>(f + 2) == 1 &&
                       qFromLittleEndian<quint16>(f + 14) == 16;
            wav.sampleRate = int(qFromLittleEndian<quint32>(f + 4));
        } else if (id == "data") {
            // A data chunk before a usable format chunk ends the read rather than guessing the
            // layout.
            if (!formatOk || wav.sampleRate <= 0)
                return std::nullopt;
            // A header whose size was never rewritten (an interrupted writer) claims more
            // than the file holds: the samples that are there count.
            const qsizetype available = std::min<qsizetype>(size, bytes.size() - body);
            wav.samples.resize(std::size_t(available / 2));
            for (std::size_t i = 0; i < wav.samples.size(); ++i)
                wav.samples[i] = qFromLittleEndian<qint16>(bytes.constData() + body + 2 * i);
            return wav;
        }
        // A chunk of odd size is followed by one pad byte, which is skipped here. An odd trailing
        // data byte is likewise dropped by the division above.
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

bool PcmWav::write(const QString& path) const
{
    QByteArray bytes;
    const quint32 data = quint32(samples.size() * 2);
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes.append("RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the sample
    // bytes.
    u32(36 + data);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(sampleRate));
    u32(quint32(sampleRate) * 2);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(data);
    for (const std::int16_t s : samples)
        u16(quint16(s));
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
    // leaves any earlier file as it was.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
