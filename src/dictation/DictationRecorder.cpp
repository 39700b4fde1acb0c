/*
 * Records dictation audio into uniquely named WAV files in the app's private temp folder, and runs
 * a probe capture that asks for microphone access and checks that samples arrive.
 * promptForPermission starts that probe as a PendingCapture. settle, reached through a task posted
 * to m_context or through the timeout, resolves it and answers its waiters. When the probe is kept
 * for a recording, start() takes it over through adopt instead of opening a second capture. stop()
 * returns the file's path, which takeFile wraps so the file goes with its last holder, and unless
 * files are kept, dispose removes every path given up.
 */
#include "dictation/DictationRecorder.h"

#include "common/DebugLog.h"
#include "common/MainThreadTask.h"
#include "common/PrivateTempDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

// The file lives as long as the last shared holder from takeFile and stays on disk only when
// keepFiles was set.
RecordingFile::~RecordingFile()
{
    if (!m_keep)
        QFile::remove(m_path);
}

struct DictationRecorder::PendingCapture
{
    // Waiting until the capture answers or the timeout fires; Capturing only while a confirmed
    // probe is kept for a recording; Failed only while a recording was to take it over.
    enum class Status
    {
        Waiting,
        Capturing,
        Failed
    };

    quint64 id = 0;
    QString path;
    std::unique_ptr<AudioRecording> recording; // gone once failed
    bool keepForRecording = false;
    Status status = Status::Waiting;
    // Completions of every promptForPermission call made while the probe waits; each gets the one
    // answer settle reaches.
    std::vector<std::function<void(bool)>> waiters;
};

DictationRecorder::DictationRecorder(std::unique_ptr<AudioCaptureBackend> backend, bool keepFiles)
    : m_backend(std::move(backend)), m_keepFiles(keepFiles)
{
}

DictationRecorder::~DictationRecorder()
{
    // Captures end before the context that their callbacks post to.
    if (m_pending)
        closePending();
    // A recording still running when Wendlo ends (a quit, a session's end) is nobody's.
    if (m_recorder) {
        // Released before its file is removed, so the capture has stopped writing to it.
        m_recorder.reset();
        dispose(m_audioFile);
    }
}

Result<std::unique_ptr<AudioRecording>> DictationRecorder::makeRecorder()
{
    const Result<QString> folder = PrivateTempDir::ensureAppFolder();
    if (!folder)
        return folder.error();
    // An uppercase UUID without braces, 8-4-4-4-12 hex digits, the one shape removeLeftovers will
    // delete.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return m_backend->makeRecording(folder.value() + QLatin1Char('/') + name +
                                    QStringLiteral(".wav"));
}

Failure DictationRecorder::start()
{
    // A probe kept for this recording becomes the recording, so the microphone is not opened
    // twice, and a probe that failed becomes this start's error; a probe not kept is left running.
    if (m_pending && m_pending->keepForRecording) {
        std::unique_ptr<PendingCapture> pending = std::move(m_pending);
        if (pending->status == PendingCapture::Status::Failed) {
            DebugLog::write(QStringLiteral("recorder start failed path=") + pending->path);
            return QuorError{QStringLiteral("Could not start recording")};
        }
        adopt(std::move(pending->recording));
        return std::nullopt;
    }

    Result<std::unique_ptr<AudioRecording>> made = makeRecorder();
    if (!made)
        return made.error();
    std::unique_ptr<AudioRecording> recording = std::move(made).value();
    // The start callback is ignored: unlike the probe, a recording does not wait for its first
    // samples.
    if (!recording->prepareToRecord() || !recording->record([](bool) {})) {
        const QString path = recording->path();
        DebugLog::write(QStringLiteral("recorder start failed path=") + path);
        // Read before the recording is released, since the reason comes from it.
        const Failure reason = recording->failure();
        recording.reset();
        dispose(path);
        return QuorError{reason ? QStringLiteral("Could not start recording: ") + reason->message
                                : QStringLiteral("Could not start recording")};
    }
    adopt(std::move(recording));
    return std::nullopt;
}

void DictationRecorder::adopt(std::unique_ptr<AudioRecording> recording)
{
    // Overlapping start sequences replace the earlier recording; releasing it ends its
    // capture, and nobody will transcribe its file.
    if (m_recorder) {
        m_recorder.reset();
        dispose(m_audioFile);
    }
    m_audioFile = recording->path();
    m_recorder = std::move(recording);
}

Result<QString> DictationRecorder::stop()
{
    // A stop with no running recording, or a second stop, gets this error.
    if (!m_recorder || m_audioFile.isEmpty())
        return QuorError{QStringLiteral("Recording was not active")};

    const QString location = m_audioFile;
    m_recorder->stop();
    // Copied out before the recorder is released, so they stay readable after it is gone.
    m_lastRecordedMs = m_recorder->recordedMs();
    m_lastEndedEarly = m_recorder->endedEarly();
    // A file cut short by a write fault must not reach the transcriber as if it were whole.
    const Failure fault = m_recorder->failure();
    m_recorder.reset();
    m_audioFile.clear();
    if (fault) {
        dispose(location);
        return *fault;
    }
    return location;
}

void DictationRecorder::promptForPermission(std::function<void(bool confirmed)> completion,
                                            bool keepForRecording)
{
    if (m_pending && m_pending->status == PendingCapture::Status::Failed)
        closePending(); // a fresh attempt
    if (m_pending) {
        m_pending->keepForRecording = m_pending->keepForRecording || keepForRecording;
        // Already confirmed: the answer is posted rather than called here, but the failure paths
        // below answer at once, so a completion may run inside this call.
        if (m_pending->status == PendingCapture::Status::Capturing)
            postTask(&m_context, [completion = std::move(completion)] { completion(true); });
        else
            m_pending->waiters.push_back(std::move(completion));
        return;
    }

    Result<std::unique_ptr<AudioRecording>> made = makeRecorder();
    if (!made) {
        DebugLog::write(QStringLiteral("recorder prompt probe error=") +
                        made.error().localizedDescription());
        completion(false);
        return;
    }
    std::unique_ptr<AudioRecording> recording = std::move(made).value();
    const quint64 id = m_nextCaptureId++;
    // The capture reports from its own thread; the answer is handled on ours.
    const auto onStarted = [this, id](bool capturing) {
        postTask(&m_context, [this, id, capturing] { settle(id, capturing); });
    };
    if (!recording->prepareToRecord() || !recording->record(onStarted)) {
        DebugLog::write(QStringLiteral("recorder prompt probe failed to start"));
        const QString path = recording->path();
        recording.reset();
        dispose(path);
        completion(false);
        return;
    }
    m_pending = std::make_unique<PendingCapture>();
    m_pending->id = id;
    m_pending->path = recording->path();
    m_pending->recording = std::move(recording);
    m_pending->keepForRecording = keepForRecording;
    m_pending->waiters.push_back(std::move(completion));
    // Fails the probe when no samples come in time; with a timeout of 2500 the reason reads 2.5 s.
    // If the capture answered first, settle ignores this because the status is no longer Waiting.
    postDelayed(&m_context, firstSamplesTimeoutMs, [this, id] {
        settle(id, false,
               QStringLiteral("no sound from the microphone within %1 s")
                   .arg(firstSamplesTimeoutMs / 1000.0));
    });
}

void DictationRecorder::settle(quint64 id, bool capturing, const QString& reason)
{
    // Only the first of the capture's answer and the timeout counts for a probe that is still
    // current.
    if (!m_pending || m_pending->id != id || m_pending->status != PendingCapture::Status::Waiting)
        return;
    if (!reason.isEmpty())
        DebugLog::write(QStringLiteral("recorder prompt probe error=") + reason);
    DebugLog::write(QStringLiteral("recorder prompt probe confirmed=") +
                    DebugLog::boolText(capturing));
    // Taken out before the state changes and before any waiter runs, so a waiter that calls
    // promptForPermission again sees the settled state and does not add to this list.
    const std::vector<std::function<void(bool)>> waiters = std::exchange(m_pending->waiters, {});
    if (!capturing) {
        // Kept as failed for a recording that was to take it over, so that its start fails.
        m_pending->status = PendingCapture::Status::Failed;
        m_pending->recording.reset();
        dispose(m_pending->path);
        if (!m_pending->keepForRecording)
            m_pending.reset();
    } else if (m_pending->keepForRecording) {
        m_pending->status = PendingCapture::Status::Capturing;
    } else {
        // Only access needed confirming: releasing the probe ends its capture and removes its
        // file.
        closePending();
    }
    for (const auto& waiter : waiters)
        waiter(capturing);
}

void DictationRecorder::discardPendingCapture()
{
    if (m_pending)
        closePending();
}

// Needs m_pending to be set; callers check it first.
void DictationRecorder::closePending()
{
    std::unique_ptr<PendingCapture> pending = std::move(m_pending);
    pending->recording.reset();
    dispose(pending->path);
}

void DictationRecorder::dispose(const QString& path) const
{
    // An empty path means no file was ever named, so there is nothing to remove.
    if (!m_keepFiles && !path.isEmpty())
        QFile::remove(path);
}

std::shared_ptr<RecordingFile> DictationRecorder::takeFile(const QString& path) const
{
    return std::make_shared<RecordingFile>(path, m_keepFiles);
}

void DictationRecorder::removeLeftovers() const
{
    // With keepFiles set, every recording stays on disk, those of earlier runs included.
    if (m_keepFiles)
        return;
    // Checked like every use of the folder: never delete in a folder that is not ours.
    const Result<QString> folder = PrivateTempDir::ensureAppFolder();
    if (!folder)
        return;
    // Only names shaped like makeRecorder's match, so any other WAV file in the folder, such as
    // notes.wav, stays.
    static const QRegularExpression recordingName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    QDir dir(folder.value());
    int removed = 0;
    for (const QString& name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files)) {
        if (recordingName.match(name).hasMatch() && dir.remove(name))
            ++removed;
    }
    if (removed > 0)
        DebugLog::write(
            QStringLiteral("removed %1 recordings left by an earlier run").arg(removed));
}
