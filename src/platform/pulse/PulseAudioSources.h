#pragma once

#include "platform/AudioSources.h"

#include <QString>
#include <memory>
#include <vector>

class PulseConnection;

// The sound server's sources and level meters on them, each over a connection of its own so
// that the caller never waits on the server.
class PulseAudioSources : public AudioSourceBackend
{
public:
    // `server` empty: the session's server.
    explicit PulseAudioSources(QString server = {});
    ~PulseAudioSources() override;

    void listSources(std::function<void(Result<std::vector<AudioSource>>)> done) override;
    std::unique_ptr<AudioLevelMeter> meter(const QString& source,
                                           std::function<void(float level)> onLevel) override;

private:
    struct Listing;

    QString m_server;
    // A connection cannot be closed from its own thread: listings end here, on the caller's.
    std::vector<std::unique_ptr<Listing>> m_listings;
};
