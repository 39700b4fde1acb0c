#pragma once

#include "platform/AudioSources.h"
#include "platform/SoundCues.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

// The microphone the settings chose, as the capture reads it from its own thread. A missing
// source is told on the main thread, once per choice: every press would say the same again.
class MicrophoneChoice : public QObject, public AudioSourceChoice
{
    Q_OBJECT

public:
    // While one of `cues` sounds, the capture records silence. May be empty.
    explicit MicrophoneChoice(std::shared_ptr<const SoundCues> cues = {}) : m_cues(std::move(cues))
    {
    }

    // Main thread. Empty name: the default source.
    void set(const QString& name, const QString& description);

    QString name() const override;
    void reportMissing(const QString& name) override;
    bool muted() const override { return m_cues && m_cues->isSounding(); }

    // Main thread: the text for the tray status, e.g. "USB headset not found — using the
    // default microphone".
    std::function<void(const QString& notice)> onMissing;

private:
    void tellMissing(const QString& name);

    const std::shared_ptr<const SoundCues> m_cues;
    mutable std::mutex m_mutex;
    QString m_name;
    QString m_description;
    bool m_told = false; // main thread
};
