#pragma once

#include "common/QuorError.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

// One input of the sound server: its stable name (what is stored) and what the user reads.
struct AudioSource
{
    QString name;
    QString description;

    friend bool operator==(const AudioSource&, const AudioSource&) = default;
};

// Open while it lives: a stream that only measures how loud a source is. Releasing it closes
// the stream; no level is reported after that.
class AudioLevelMeter
{
public:
    virtual ~AudioLevelMeter() = default;
};

// The sound server's input sources, for choosing a microphone.
class AudioSourceBackend
{
public:
    virtual ~AudioSourceBackend() = default;

    // The microphones and other inputs, never the monitors of outputs. `done` runs once, on
    // any thread, unless this object is gone first.
    virtual void listSources(std::function<void(Result<std::vector<AudioSource>>)> done) = 0;
    // Reports the peak level (0 to 1) of `source` (empty: the default) about twenty times a
    // second, on any thread, while the meter lives. Nothing is kept of the sound.
    virtual std::unique_ptr<AudioLevelMeter> meter(const QString& source,
                                                   std::function<void(float level)> onLevel) = 0;
};

// Which source dictation records from, set on the main thread and read by the capture on its
// own; and where it says that the chosen one is gone.
class AudioSourceChoice
{
public:
    virtual ~AudioSourceChoice() = default;
    // Empty: the default source.
    virtual QString name() const = 0;
    // The capture found no source of that name and records from the default instead. Any
    // thread.
    virtual void reportMissing(const QString& name) = 0;
    // Whether what the microphone hears now is a sound cue of ours: the capture records
    // silence in its place. Any thread.
    virtual bool muted() const { return false; }
};
