#pragma once

#include "platform/AudioCaptureBackend.h"

// Recordings on the chosen source, else the sound server's default one (PulseAudio, or PipeWire's
// PulseAudio service). Each recording has a connection of its own, opened when it starts recording,
// so a probe can run beside a dictation.
class PulseAudioCapture : public AudioCaptureBackend
{
public:
    // `server` empty: the session's server. Tests and benchmarks name a private one.
    explicit PulseAudioCapture(QString server = {});

    Result<std::unique_ptr<AudioRecording>> makeRecording(const QString& path) override;
    void setSourceChoice(std::shared_ptr<AudioSourceChoice> choice) override
    {
        m_choice = std::move(choice);
    }

private:
    QString m_server;
    std::shared_ptr<AudioSourceChoice> m_choice;
};
