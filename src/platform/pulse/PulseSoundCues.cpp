#include "platform/pulse/PulseSoundCues.h"

#include "common/DebugLog.h"
#include "platform/pulse/PulseConnection.h"

#include <QtEndian>
#include <chrono>
#include <cmath>
#include <pulse/context.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

namespace {

constexpr std::uint32_t cueRate = 48000;
const pa_sample_spec cueSpec{PA_SAMPLE_S16LE, cueRate, 1};
// About -14 dBFS: heard beside speech, never startling.
constexpr double cueAmplitude = 0.2;

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// One cue being played; it frees itself (and its stream) once the stream is done.
struct PulseSoundCues::Playback
{
    PulseSoundCues* owner = nullptr;
    QByteArray pcm;
};

PulseSoundCues::PulseSoundCues(QString server) : m_server(std::move(server)) {}

PulseSoundCues::~PulseSoundCues()
{
    // Streams still playing end with the connection; their playbacks are freed by it below.
    m_connection.reset();
}

QByteArray PulseSoundCues::samples(Cue cue)
{
    // Two short notes, rising for the start and falling for the stop.
    const double first = cue == Cue::Start ? 660.0 : 880.0;
    const double second = cue == Cue::Start ? 880.0 : 660.0;
    const int count = int(cueRate) * cueMs / 1000;
    const int fade = int(cueRate) * 8 / 1000;
    QByteArray pcm(qsizetype(count) * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    double phase = 0;
    for (int i = 0; i < count; ++i) {
        const double frequency = i < count / 2 ? first : second;
        phase += 2 * M_PI * frequency / cueRate;
        const int fromEdge = std::min(i, count - 1 - i);
        // The notes' seam is smoothed by the continuous phase; the ends fade.
        const double envelope = fromEdge < fade ? double(fromEdge) / fade : 1.0;
        out[i] =
            qToLittleEndian(qint16(std::lround(32767 * cueAmplitude * envelope * std::sin(phase))));
    }
    return pcm;
}

void PulseSoundCues::play(Cue cue)
{
    // Sounding from now on, for at most the cue and its tail beyond what the server reports.
    quietAfter(cueMs + tailMs + 400);
    if (!m_connection) {
        m_connection = std::make_unique<PulseConnection>();
        {
            // Nothing runs on the connection's thread before beginConnect.
            m_waiting = cue;
        }
        if (Failure failure =
                m_connection->beginConnect(m_server, [this] { onConnectionState(); })) {
            DebugLog::write(QStringLiteral("sound cue skipped: ") + failure->message);
            m_connection.reset();
        }
        return;
    }
    PulseConnection::Lock lock(*m_connection);
    if (m_connection->isReady())
        start(cue);
    else if (m_connection->hasFailed())
        DebugLog::write(QStringLiteral("sound cue skipped: no sound server"));
    else
        m_waiting = cue;
}

bool PulseSoundCues::isSounding() const
{
    return nowNs() < m_soundingUntil.load();
}

void PulseSoundCues::quietAfter(int ms)
{
    m_soundingUntil.store(nowNs() + (long long)ms * 1000000);
}

void PulseSoundCues::onConnectionState()
{
    if (m_connection->isReady()) {
        if (const std::optional<Cue> cue = std::exchange(m_waiting, std::nullopt))
            start(*cue);
    } else if (m_connection->hasFailed() && m_waiting) {
        m_waiting.reset();
        DebugLog::write(QStringLiteral("sound cue skipped: ") + m_connection->lastError());
    }
}

void PulseSoundCues::start(Cue cue)
{
    pa_proplist* properties = pa_proplist_new();
    // Sound servers and mixers treat it as a notification, not as media.
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    pa_stream* stream = pa_stream_new_with_proplist(
        m_connection->context(), cue == Cue::Start ? "Listening" : "Stopped listening", &cueSpec,
        nullptr, properties);
    pa_proplist_free(properties);
    if (!stream) {
        DebugLog::write(QStringLiteral("sound cue skipped: ") + m_connection->lastError());
        return;
    }
    auto* playback = new Playback{this, samples(cue)};
    pa_stream_set_state_callback(stream, onStreamState, playback);
    pa_buffer_attr buffer{};
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &cueSpec));
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    if (pa_stream_connect_playback(stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
        DebugLog::write(QStringLiteral("sound cue skipped: ") + m_connection->lastError());
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        delete playback;
    }
}

void PulseSoundCues::onStreamState(pa_stream* stream, void* data)
{
    auto* playback = static_cast<Playback*>(data);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: {
        pa_stream_write(stream, playback->pcm.constData(), std::size_t(playback->pcm.size()),
                        nullptr, 0, PA_SEEK_RELATIVE);
        if (pa_operation* drained = pa_stream_drain(stream, onDrained, playback))
            pa_operation_unref(drained);
        return;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        delete playback;
        return;
    default:
        return;
    }
}

void PulseSoundCues::onDrained(pa_stream* stream, int, void* data)
{
    auto* playback = static_cast<Playback*>(data);
    playback->owner->quietAfter(tailMs);
    // Terminated now: the state callback lets go of the stream and the playback.
    pa_stream_disconnect(stream);
}
