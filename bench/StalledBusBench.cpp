// The main thread while the accessibility bus is stalled (launcher, bus and registry stopped):
// its longest pause during three insertions and trust checks, against the blocking trust call
// every state change made before (the baseline, measured in the same run). Goal: under 100 ms.
// Run inside a desktop with the accessibility bus, e.g.
//   tests/integration/desktop-session build/bench/StalledBusBench
#include "Median.h"
#include "dictation/FocusedTextInserter.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeSyntheticKeys.h"
#include "integration/FieldApp.h"
#include "integration/StalledAccessibilityBus.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiAccessibilityTrust.h"
#include "support/FocusedField.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// The longest time between two turns of the event loop while `work` runs.
class LoopWatch
{
public:
    // The 1 ms precise timer can only fire when the event loop turns. So each timeout measures the
    // gap since the last turn, and a main thread blocked for 80 ms shows up as a gap of about 80
    // ms.
    LoopWatch()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, m_since.nsecsElapsed() / 1e6);
            m_since.restart();
        });
        // Measuring starts at construction, so one watch covers exactly the iteration it is
        // created in.
        m_since.start();
        m_timer.start();
    }
    double longestMs() const { return m_longestMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longestMs = 0;
};

void BM_BlockingTrustCallWhileStalled(benchmark::State& state)
{
    // It is created before the loop, so every call below is made while the bus is stalled.
    StalledAccessibilityBus stalled;
    std::vector<double> samples;
    for (auto _ : state) {
        // This is the same property read of the accessibility status that the blocking trust check
        // made, built as a raw D-Bus call.
        QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QString("org.a11y.Status") << QString("IsEnabled");
        QElapsedTimer clock;
        clock.start();
        // The call blocks for at most 1000 ms, so each sample is close to that cap when no reply
        // comes. The reply itself is ignored.
        QDBusConnection::sessionBus().call(get, QDBus::Block, 1000);
        samples.push_back(clock.nsecsElapsed() / 1e6);
        state.SetIterationTime(samples.back() / 1000);
    }
    state.counters["median_ms"] = median(samples);
}
BENCHMARK(BM_BlockingTrustCallWhileStalled)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_MainThreadWhileStalled(benchmark::State& state)
{
    FieldApp app(FieldApp::Toolkit::Qt, "line", "");
    auto* a11y = new AtspiAccessibility(std::make_unique<AtspiAccessibilityTrust>());
    FocusedTextInserter inserter(std::unique_ptr<AccessibilityBackend>(a11y),
                                 std::make_unique<FakeClipboard>(),
                                 std::make_unique<FakeSyntheticKeys>());
    const auto hasField = [](FocusedTextElement* e) { return e != nullptr; };
    if (!app.started() ||
        !waitUntil([&] { return readFocusedField(*a11y, hasField) == true; }, 10000)) {
        state.SkipWithError("the test field never had focus (no accessibility bus?)");
        return;
    }
    StalledAccessibilityBus stalled;
    std::vector<double> longest, insertMs;
    for (auto _ : state) {
        LoopWatch watch;
        QElapsedTimer clock;
        clock.start();
        std::optional<Failure> failure;
        inserter.insert(QStringLiteral("hello"), [&](Failure f) { failure = std::move(f); });
        while (!failure) {
            a11y->isTrusted(); // as every state change asks
            // A predicate that is never true turns this into a 20 ms wait that keeps events
            // running, so the watch keeps measuring between trust checks.
            waitUntil([] { return false; }, 20);
        }
        insertMs.push_back(clock.nsecsElapsed() / 1e6);
        longest.push_back(watch.longestMs());
        // The iteration time is the longest main-thread pause; the insertion's own duration is
        // reported separately as insert_ms.
        state.SetIterationTime(longest.back() / 1000);
    }
    // The maximum over rounds is reported rather than the median, because the goal is an upper
    // bound on any pause.
    state.counters["longest_pause_ms"] = *std::max_element(longest.begin(), longest.end());
    state.counters["insert_ms"] = median(insertMs);
}
BENCHMARK(BM_MainThreadWhileStalled)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
