#pragma once

#include "platform/SoundCues.h"

#include <vector>

// Remembers the cues asked for, in order; never sounding.
class FakeSoundCues : public SoundCues
{
public:
    void play(Cue cue) override { played.push_back(cue); }
    bool isSounding() const override { return false; }

    std::vector<Cue> played;
};
