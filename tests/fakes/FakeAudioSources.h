#pragma once

#include "platform/AudioSources.h"

#include <QStringList>
#include <memory>

// Sources answered at once from a list; meters that only record which source they measure
// and whether they are still open. The test drives their levels.
class FakeAudioSources : public AudioSourceBackend
{
public:
    struct State
    {
        std::vector<AudioSource> sources;
        std::optional<QString> listingError;
        // The source of each meter opened, in order, and the one open now (if any).
        QStringList metersOpened;
        std::optional<QString> openMeter;
        std::function<void(float)> onLevel;
    };

    explicit FakeAudioSources(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void listSources(std::function<void(Result<std::vector<AudioSource>>)> done) override
    {
        if (m_state->listingError)
            done(QuorError{*m_state->listingError});
        else
            done(m_state->sources);
    }

    std::unique_ptr<AudioLevelMeter> meter(const QString& source,
                                           std::function<void(float)> onLevel) override
    {
        m_state->metersOpened << source;
        m_state->openMeter = source;
        m_state->onLevel = std::move(onLevel);
        return std::make_unique<Meter>(m_state);
    }

private:
    struct Meter : AudioLevelMeter
    {
        explicit Meter(std::shared_ptr<State> state) : state(std::move(state)) {}
        ~Meter() override
        {
            state->openMeter.reset();
            state->onLevel = nullptr;
        }
        std::shared_ptr<State> state;
    };

    std::shared_ptr<State> m_state;
};
