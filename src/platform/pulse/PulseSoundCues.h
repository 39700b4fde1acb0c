#pragma once

#include "platform/SoundCues.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class PulseConnection;
struct pa_stream;

// The cues as short tones through the sound server's default output, at a modest level
// (about -14 dBFS, the output's own volume untouched). The connection is opened at the first
// cue and kept; each cue is a playback stream of its own on the connection's thread.
class PulseSoundCues : public SoundCues
{
public:
    // How long a cue sounds.
    static constexpr int cueMs = 120;
    // After the server says a cue has played: what the output and a microphone hearing it
    // may still hold.
    static constexpr int tailMs = 120;

    // `server` empty: the session's server.
    explicit PulseSoundCues(QString server = {});
    ~PulseSoundCues() override;

    void play(Cue cue) override;
    bool isSounding() const override;

    // The samples of a cue: 48 kHz mono signed 16-bit, faded in and out.
    static QByteArray samples(Cue cue);

private:
    struct Playback;

    // On the connection's thread, lock held.
    void onConnectionState();
    void start(Cue cue);
    static void onStreamState(pa_stream* stream, void* data);
    static void onDrained(pa_stream* stream, int success, void* data);
    void quietAfter(int ms);

    QString m_server;
    std::unique_ptr<PulseConnection> m_connection;
    std::optional<Cue> m_waiting; // lock held: asked for before the connection was up
    // steady_clock time (ns) until which a cue may still be heard.
    std::atomic<long long> m_soundingUntil{0};
};
