#pragma once

// Short sounds that tell the user the microphone started or stopped listening.
class SoundCues
{
public:
    enum class Cue
    {
        Start,
        Stop
    };

    virtual ~SoundCues() = default;

    // Starts playing `cue` and returns at once; a cue that cannot be played is skipped.
    virtual void play(Cue cue) = 0;
    // Whether a cue of ours may be reaching the microphone now (it plays, or its last
    // samples are still on their way). Any thread.
    virtual bool isSounding() const = 0;
};
