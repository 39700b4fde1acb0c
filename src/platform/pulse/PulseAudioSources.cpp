/*
 * Lists the sound server's inputs and meters the loudness of one input, each over a
 * PulseConnection of its own. A listing asks for all sources once its connection is ready, skips
 * sink monitors and passes the rest, or an error, to its callback once. Listings stay in
 * m_listings until finished and are dropped on the next listSources; destruction clears each
 * pending callback under its lock. The level meter opens a float stream with server-side peak
 * detection at 25 values a second and passes each latest peak, capped at 1, to its callback on the
 * connection's thread.
 */
#include "platform/pulse/PulseAudioSources.h"

#include "common/DebugLog.h"
#include "platform/pulse/PulseConnection.h"

#include <atomic>
#include <cmath>
#include <pulse/introspect.h>
#include <pulse/stream.h>

namespace {

// Peak detection by the server: one value per period, at this rate.
constexpr std::uint32_t meterRate = 25;
// Float mono at 25 Hz: with peak detection, each value the server sends is the peak of one 40 ms
// period.
const pa_sample_spec meterSpec{PA_SAMPLE_FLOAT32LE, meterRate, 1};

class PulseLevelMeter : public AudioLevelMeter
{
public:
    PulseLevelMeter(QString source, std::function<void(float)> onLevel)
        : m_source(std::move(source)), m_onLevel(std::move(onLevel))
    {
    }

    // Clears the callback and closes the stream under the lock, so no later read calls the
    // callback; the connection is reset after the lock is released.
    ~PulseLevelMeter() override
    {
        // A meter whose start never ran has no connection to lock.
        if (!m_connection)
            return;
        {
            PulseConnection::Lock lock(*m_connection);
            m_onLevel = nullptr;
            closeStream();
        }
        m_connection.reset();
    }

    void start(const QString& server)
    {
        m_connection = std::make_unique<PulseConnection>();
        // A connect failure is only logged; the meter then never reports a level.
        if (Failure failure = m_connection->beginConnect(server, [this] { onConnectionState(); }))
            DebugLog::write(QStringLiteral("level meter: ") + failure->message);
    }

private:
    // On the connection's thread, lock held.
    void onConnectionState()
    {
        // Opens once: state changes after the stream exists do nothing, and a failed pa_stream_new
        // leaves the meter silent.
        if (!m_connection->isReady() || m_stream)
            return;
        m_stream = pa_stream_new(m_connection->context(), "Microphone level", &meterSpec, nullptr);
        if (!m_stream)
            return;
        pa_stream_set_read_callback(m_stream, onRead, this);
        pa_buffer_attr buffer{};
        buffer.maxlength = std::uint32_t(-1);
        // One float per fragment, so each peak can be delivered as soon as it is measured.
        buffer.fragsize = sizeof(float);
        const QByteArray device = m_source.toUtf8();
        // DONT_MOVE keeps the meter on this source; PEAK_DETECT makes the server send peaks
        // instead of samples.
        const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT |
                                             PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(m_stream, device.isEmpty() ? nullptr : device.constData(),
                                     &buffer, flags) < 0) {
            DebugLog::write(QStringLiteral("level meter: ") + m_connection->lastError());
            closeStream();
        }
    }

    static void onRead(pa_stream* stream, std::size_t, void* data)
    {
        auto* self = static_cast<PulseLevelMeter*>(data);
        const void* bytes = nullptr;
        std::size_t length = 0;
        // -1 marks no value read yet; when several fragments are waiting, only the newest is
        // reported, since each fragment's last float overwrites it.
        float peak = -1;
        while (pa_stream_readable_size(stream) > 0 &&
               pa_stream_peek(stream, &bytes, &length) == 0) {
            if (length == 0)
                break;
            if (bytes && length >= sizeof(float))
                peak = std::fabs(static_cast<const float*>(bytes)[length / sizeof(float) - 1]);
            pa_stream_drop(stream);
        }
        if (peak >= 0 && self->m_onLevel)
            self->m_onLevel(std::min(peak, 1.0f));
    }

    void closeStream()
    {
        if (!m_stream)
            return;
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    QString m_source;
    std::function<void(float)> m_onLevel; // lock held
    std::unique_ptr<PulseConnection> m_connection;
    pa_stream* m_stream = nullptr;
};

} // namespace

// One listing's state, used by the connect callback and the source callback on its connection's
// thread.
struct PulseAudioSources::Listing
{
    std::unique_ptr<PulseConnection> connection;
    std::function<void(Result<std::vector<AudioSource>>)> done; // lock held; cleared once called
    std::vector<AudioSource> sources;
    bool asked = false;
    // Atomic because listSources reads it on the caller's thread to prune.
    std::atomic<bool> finished{false};

    void finish(Result<std::vector<AudioSource>> result)
    {
        // Marked finished even when done was already cleared, so the listing is still pruned.
        finished = true;
        if (auto call = std::exchange(done, nullptr))
            call(std::move(result));
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
    {
        auto* self = static_cast<Listing*>(data);
        // eol below 0 is an error, above 0 the end of the list, and 0 one source.
        if (eol < 0) {
            self->finish(QuorError{QStringLiteral("The sound server did not list its inputs: ") +
                                   self->connection->lastError()});
            return;
        }
        if (eol > 0) {
            self->finish(std::move(self->sources));
            return;
        }
        // What a sink plays is no microphone.
        if (info->monitor_of_sink != PA_INVALID_INDEX)
            return;
        const QString name = QString::fromUtf8(info->name);
        const QString description =
            info->description ? QString::fromUtf8(info->description) : QString();
        // Shown by its description, else by its name.
        self->sources.push_back({name, description.isEmpty() ? name : description});
    }
};

PulseAudioSources::PulseAudioSources(QString server) : m_server(std::move(server)) {}

PulseAudioSources::~PulseAudioSources()
{
    // Each pending callback is cleared under its connection's lock so none is called after this
    // object is gone; then the connections are destroyed.
    for (const auto& listing : m_listings) {
        PulseConnection::Lock lock(*listing->connection);
        listing->done = nullptr;
    }
    m_listings.clear();
}

void PulseAudioSources::listSources(std::function<void(Result<std::vector<AudioSource>>)> done)
{
    // Finished listings from earlier calls are freed here; unfinished ones stay until their answer
    // or until destruction.
    std::erase_if(m_listings, [](const auto& listing) { return listing->finished.load(); });
    auto listing = std::make_unique<Listing>();
    // The callbacks hold this raw pointer; the listing stays alive because m_listings owns it
    // until it is pruned after finishing.
    Listing* raw = listing.get();
    raw->connection = std::make_unique<PulseConnection>();
    raw->done = std::move(done);
    const Failure failure = raw->connection->beginConnect(m_server, [raw] {
        // asked keeps the list request to one per listing, however often the state changes.
        if (raw->connection->isReady() && !raw->asked) {
            raw->asked = true;
            pa_operation* operation = pa_context_get_source_info_list(raw->connection->context(),
                                                                      &Listing::onSource, raw);
            if (operation)
                pa_operation_unref(operation);
            else
                raw->finish(QuorError{QStringLiteral("The sound server did not list its "
                                                     "inputs: ") +
                                      raw->connection->lastError()});
        } else if (raw->connection->hasFailed()) {
            raw->finish(QuorError{QStringLiteral("Could not connect to the sound server: ") +
                                  raw->connection->lastError()});
        }
    });
    // A connect that fails at once answers through done immediately, and the listing is not kept.
    if (failure) {
        raw->finish(*failure);
        return;
    }
    m_listings.push_back(std::move(listing));
}

std::unique_ptr<AudioLevelMeter> PulseAudioSources::meter(const QString& source,
                                                          std::function<void(float)> onLevel)
{
    // The meter is returned even if connecting failed; it then reports nothing.
    auto meter = std::make_unique<PulseLevelMeter>(source, std::move(onLevel));
    meter->start(m_server);
    return meter;
}
