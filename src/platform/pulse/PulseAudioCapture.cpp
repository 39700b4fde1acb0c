/*
 * Each recording is a PulseAudioRecording of its own, given this backend's server name and the
 * source choice set at that moment.
 */
#include "platform/pulse/PulseAudioCapture.h"

#include "platform/AudioSources.h"
#include "platform/pulse/PulseAudioRecording.h"

PulseAudioCapture::PulseAudioCapture(QString server) : m_server(std::move(server)) {}

Result<std::unique_ptr<AudioRecording>> PulseAudioCapture::makeRecording(const QString& path)
{
    return std::unique_ptr<AudioRecording>(
        std::make_unique<PulseAudioRecording>(path, m_server, m_choice));
}
