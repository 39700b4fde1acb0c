/*
 * Records one input into a WAV file in stages. prepareToRecord creates the writer on the caller's
 * thread, and record starts the connection. The connection's callback, on its own thread with its
 * lock held, looks up the chosen source by name and then opens a 16-bit mono stream on it or on
 * the default. Read callbacks drain the stream into the writer and update the atomic frame count
 * that other threads read. The first frames report onStarted(true), and a failure before any frame
 * reports false. stop drains and closes under the lock, destroys the connection, then closes the
 * file and turns an empty capture into a failure.
 */
#include "platform/pulse/PulseAudioRecording.h"

#include "common/DebugLog.h"
#include "platform/AudioSources.h"
#include "platform/pulse/WavFileWriter.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

namespace {

// Small fragments: the first samples arrive quickly and little is left in flight on stop.
constexpr std::uint32_t fragmentMs = 10;

// Signed 16-bit little-endian mono at the writer's rate, so a buffered fragment's bytes are
// written to the file as samples without conversion.
const pa_sample_spec captureSpec{PA_SAMPLE_S16LE, WavFileWriter::sampleRate, 1};

} // namespace

PulseAudioRecording::PulseAudioRecording(QString path, QString server,
                                         std::shared_ptr<AudioSourceChoice> choice)
    : m_path(std::move(path)), m_server(std::move(server)), m_choice(std::move(choice)),
      m_connection(std::make_unique<PulseConnection>())
{
}

PulseAudioRecording::~PulseAudioRecording()
{
    stop();
}

bool PulseAudioRecording::prepareToRecord()
{
    // A second call keeps the writer already made; after stop it refuses, so no file is created
    // once the recording is over.
    if (m_writer)
        return true;
    if (m_stopped)
        return false;
    Result<std::unique_ptr<WavFileWriter>> writer = WavFileWriter::create(m_path);
    if (!writer) {
        DebugLog::write(QStringLiteral("audio capture error=") + writer.error().message);
        m_startFailure = writer.error(); // a full disk, say: the user is told why
        return false;
    }
    m_writer = std::move(writer).value();
    return true;
}

bool PulseAudioRecording::record(std::function<void(bool capturing)> onStarted)
{
    // Needs a prepared writer and runs at most once; m_recording also tells stop that an empty
    // file means nothing was heard.
    if (!m_writer || m_recording || m_stopped)
        return false;
    m_recording = true;
    // Stored before beginConnect: once the connection is under way, its callbacks on the other
    // thread may call it.
    m_onStarted = std::move(onStarted);
    if (Failure failure = m_connection->beginConnect(m_server, [this] { onConnectionState(); })) {
        // Nothing was started, so no callback can race these writes.
        DebugLog::write(QStringLiteral("audio capture error=") + failure->message);
        m_startFailure = failure;
        m_onStarted = nullptr;
        return false;
    }
    return true;
}

void PulseAudioRecording::onConnectionState()
{
    // m_opening makes the lookup and the stream happen once even if the state callback repeats,
    // and m_closed keeps anything from opening after stop; a lost connection is a start failure
    // while no frame has arrived, else an early end that keeps the file.
    if (m_connection->isReady() && !m_opening && !m_closed) {
        m_opening = true;
        // No choice, or an empty name, means the server's default source.
        m_sourceName = m_choice ? m_choice->name().toUtf8() : QByteArray();
        if (m_sourceName.isEmpty()) {
            openStream({});
            return;
        }
        // One question to the server before the stream: a stream on a missing source would
        // fail, where the default one still hears the user.
        pa_operation* operation = pa_context_get_source_info_by_name(
            m_connection->context(), m_sourceName.constData(), onSourceInfo, this);
        // If the lookup cannot even be sent, the default source is used instead of failing.
        if (operation)
            pa_operation_unref(operation);
        else
            openStream({});
    } else if (m_connection->hasFailed() && m_framesCaptured.load() == 0)
        failToStart(QStringLiteral("Could not connect to the sound server: %1")
                        .arg(m_connection->lastError()));
    else if (m_connection->hasFailed())
        endEarly(m_connection->lastError());
}

// Called with eol 0 for the source found, then once more with eol non-zero; only that last call
// acts, opening the chosen source if it was seen, else reporting it missing and falling back to
// the default.
void PulseAudioRecording::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* self = static_cast<PulseAudioRecording*>(data);
    if (eol == 0 && info) {
        self->m_sourceFound = true;
        return;
    }
    // The end of the answer, or an error ("no such entity").
    if (self->m_closed)
        return;
    if (self->m_sourceFound) {
        self->openStream(self->m_sourceName);
        return;
    }
    DebugLog::write(QStringLiteral("chosen microphone not found: recording from the default"));
    if (self->m_choice)
        self->m_choice->reportMissing(QString::fromUtf8(self->m_sourceName));
    self->openStream({});
}

void PulseAudioRecording::openStream(const QByteArray& device)
{
    // Guards against a second open and against an open after stop.
    if (m_stream || m_closed)
        return;
    m_stream = pa_stream_new(m_connection->context(), "Dictation", &captureSpec, nullptr);
    if (!m_stream) {
        failToStart(
            QStringLiteral("Could not open the microphone: %1").arg(m_connection->lastError()));
        return;
    }
    pa_stream_set_state_callback(m_stream, onStreamState, this);
    pa_stream_set_read_callback(m_stream, onRead, this);

    pa_buffer_attr buffer{};
    // maxlength -1 leaves the limit to the server; fragsize asks for about 10 ms of samples per
    // read, which at 16000 Hz would be 160 samples, 320 bytes.
    buffer.maxlength = std::uint32_t(-1);
    buffer.fragsize = std::uint32_t(pa_usec_to_bytes(fragmentMs * PA_USEC_PER_MSEC, &captureSpec));
    if (pa_stream_connect_record(m_stream, device.isEmpty() ? nullptr : device.constData(), &buffer,
                                 PA_STREAM_ADJUST_LATENCY) < 0) {
        failToStart(
            QStringLiteral("Could not open the microphone: %1").arg(m_connection->lastError()));
        // m_stream goes back to null, but m_opening stays set, so no other open is tried for this
        // recording.
        closeStream();
    }
}

void PulseAudioRecording::onStreamState(pa_stream* stream, void* data)
{
    auto* self = static_cast<PulseAudioRecording*>(data);
    // Creating and ready are good states; a failed or terminated stream counts as a start failure
    // if no frame arrived, else as an early end.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        return;
    if (self->m_framesCaptured.load() == 0)
        self->failToStart(QStringLiteral("Could not open the microphone: %1")
                              .arg(self->m_connection->lastError()));
    else
        self->endEarly(self->m_connection->lastError());
}

void PulseAudioRecording::endEarly(const QString& reason)
{
    // Acts once, and never for a stop we asked for ourselves; it only logs, endedEarly() reports
    // the flag. Example: 8000 frames at 16000 Hz log 500 ms.
    if (m_stopping.load() || m_endedEarly.exchange(true))
        return;
    DebugLog::write(QStringLiteral("audio capture ended after %1 ms: %2")
                        .arg(m_framesCaptured.load() * 1000 / WavFileWriter::sampleRate)
                        .arg(reason));
}

void PulseAudioRecording::failToStart(const QString& reason)
{
    // The first reason is kept; onStarted is exchanged out, so it is called at most once, with
    // false.
    if (!m_startFailure) {
        DebugLog::write(QStringLiteral("audio capture error=") + reason);
        m_startFailure = QuorError{reason};
    }
    if (auto onStarted = std::exchange(m_onStarted, nullptr))
        onStarted(false);
}

void PulseAudioRecording::onRead(pa_stream* stream, std::size_t, void* data)
{
    static_cast<PulseAudioRecording*>(data)->drain(stream);
}

void PulseAudioRecording::drain(pa_stream* stream)
{
    const void* bytes = nullptr;
    std::size_t length = 0;
    // Takes every fragment buffered now: peek, write, drop.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &length) == 0) {
        if (length == 0)
            break; // nothing buffered after all
        // Mono 16-bit: a 320-byte fragment is 160 frames.
        const std::size_t frames = length / sizeof(std::int16_t);
        if (frames > 0) {
            // A hole (no data) keeps its duration as silence, and so does our own cue.
            if (bytes && !(m_choice && m_choice->muted()))
                m_writer->write(static_cast<const std::int16_t*>(bytes), frames);
            else
                m_writer->writeSilence(frames);
            // Taken from the writer's own count, so silence counts too and recordedMs follows the
            // file's length.
            m_framesCaptured.store(m_writer->framesWritten());
        }
        pa_stream_drop(stream);
    }
    // onStarted(true) fires only once something reached the file, and the exchange makes it fire
    // once.
    if (m_framesCaptured.load() > 0) {
        if (auto onStarted = std::exchange(m_onStarted, nullptr))
            onStarted(true);
    }
}

void PulseAudioRecording::closeStream()
{
    if (!m_stream)
        return;
    // Callbacks are cleared first so no callback reaches this object while the stream is torn
    // down.
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    // Only a stream still connecting or connected is disconnected; a failed one is just released.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseAudioRecording::stop()
{
    // Runs once, whether from the owner or from the destructor.
    if (m_stopped)
        return;
    m_stopped = true;
    // Set before the stream closes, so a failure seen while stopping is not logged as an early
    // end.
    m_stopping = true;
    {
        // The lock keeps the connection's thread out while the flags change, the last data is
        // drained and the stream closes.
        PulseConnection::Lock lock(*m_connection);
        m_closed = true;
        m_onStarted = nullptr;
        if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
            drain(m_stream); // keep what already reached us
        closeStream();
    }
    // No callback can run any more: the connection goes, then the file is completed.
    m_connection.reset();
    // A close error is kept as the failure and takes precedence over the empty-file check below,
    // which prefers a known start failure to the general message.
    if (m_writer)
        m_failure = m_writer->close();
    // An empty file is no recording: say why instead of handing it on.
    if (!m_failure && m_recording && m_framesCaptured.load() == 0)
        m_failure =
            m_startFailure
                ? m_startFailure
                : QuorError{QStringLiteral("Nothing was recorded: the sound server sent no sound")};
}

std::optional<qint64> PulseAudioRecording::recordedMs() const
{
    // Derived from frames: 24000 frames at 16000 Hz give 1500 ms.
    return m_framesCaptured.load() * 1000 / WavFileWriter::sampleRate;
}

Failure PulseAudioRecording::failure() const
{
    // After stop the settled failure is returned without the lock, since the connection is gone.
    if (m_stopped)
        return m_failure;
    // Before stop, a writer error such as a failed write mid-capture comes before any start
    // failure.
    PulseConnection::Lock lock(*m_connection);
    if (m_writer && m_writer->failure())
        return m_writer->failure();
    return m_startFailure;
}
