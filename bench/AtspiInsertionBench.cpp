// A 500-character transcript into a real Qt field: through AT-SPI (trust check and focused
// field search included) against `xdotool type` at its default delay, the way other Linux
// dictation tools type. Run inside a desktop with the accessibility bus, e.g.
//   tests/integration/desktop-session build/bench/AtspiInsertionBench
#include "Median.h"
#include "dictation/FocusedTextInserter.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeSyntheticKeys.h"
#include "integration/FieldApp.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiAccessibilityTrust.h"
#include "support/FocusedField.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

// The sentence is 45 characters, so 12 copies make 540 and left(500) cuts them to exactly 500.
// That matches the "500 characters" that main prints and the caret offset 500 in BM_AtspiSteps.
QString transcript()
{
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    return sentence.repeated(12).left(500);
}

// These are kept at file scope so main can compare them after all benchmarks have run. Each stays
// 0 when its benchmark skips before its median is taken, and that leaves out the summary line.
double atspiMedianMs = 0;
double xdotoolMedianMs = 0;

void BM_AtspiInsert(benchmark::State& state)
{
    FieldApp app(FieldApp::Toolkit::Qt, "line", "");
    // Ownership passes to the inserter on the next line, and the raw pointer lets the benchmark
    // use the same backend for the focus search and for clearing the field.
    auto* a11y = new AtspiAccessibility(std::make_unique<AtspiAccessibilityTrust>());
    FocusedTextInserter inserter(std::unique_ptr<AccessibilityBackend>(a11y),
                                 std::make_unique<FakeClipboard>(),
                                 std::make_unique<FakeSyntheticKeys>());
    const auto hasField = [](FocusedTextElement* e) { return e != nullptr; };
    // The loop waits up to 10000 ms until the focus search finds a text element, because without
    // one every insertion would fail.
    if (!app.started() ||
        !waitUntil([&] { return readFocusedField(*a11y, hasField) == true; }, 10000)) {
        state.SkipWithError("the test field never had focus (no accessibility bus?)");
        return;
    }
    const QString text = transcript();
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::optional<Failure> failure;
        inserter.insert(text, [&](Failure f) { failure = std::move(f); });
        // The result of the wait is ignored here: a timeout shows up below as an empty failure.
        waitUntil([&] { return failure.has_value(); }, 10000);
        // Nanoseconds divided by 1e6 give milliseconds, and SetIterationTime takes seconds, so 2.5
        // ms is reported as 0.0025.
        const double ms = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
        // A round counts as failed when there was no report within 10 s, when the reported Failure
        // tests true, or when the field never showed the text.
        if (!failure || *failure || !app.waitForText(text)) {
            state.SkipWithError("the text did not arrive through accessibility");
            return;
        }
        // Back to an empty field, so every round inserts into the same state.
        readFocusedField(*a11y, [](FocusedTextElement* element) {
            if (element && element->value())
                element->setValue(QString());
            return true;
        });
        // This waits for the cleared field before the next round starts its clock.
        app.waitForText(QString());
    }
    atspiMedianMs = median(samples);
    state.counters["median_ms"] = atspiMedianMs;
}
// With manual time, only the SetIterationTime values are reported, over a fixed 40 rounds.
BENCHMARK(BM_AtspiInsert)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// The parts of an insertion, to see where the time goes: the trust (answered from what the
// bus said last), the hand-over to the accessibility thread with the focus search, and the
// steps on that thread.
void BM_AtspiSteps(benchmark::State& state)
{
    // The benchmark runs once with Arg 0 for a "line" field and once with Arg 1 for a "plain"
    // field.
    FieldApp app(FieldApp::Toolkit::Qt, state.range(0) ? "plain" : "line", "");
    AtspiAccessibility a11y(std::make_unique<AtspiAccessibilityTrust>());
    const auto hasField = [](FocusedTextElement* e) { return e != nullptr; };
    if (!app.started() ||
        !waitUntil([&] { return readFocusedField(a11y, hasField) == true; }, 10000)) {
        state.SkipWithError("the test field never had focus (no accessibility bus?)");
        return;
    }
    const QString text = transcript();
    std::vector<double> trust, find, read, write, caret;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Each lap stores the milliseconds since the previous lap and restarts the clock, so each
        // vector holds one step. For example, "find" covers the time from the trust answer until
        // the callback runs.
        const auto lap = [&clock](std::vector<double>& v) {
            v.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
        };
        a11y.isTrusted();
        lap(trust);
        readFocusedField(a11y, [&](FocusedTextElement* element) {
            lap(find);
            if (!element)
                return false;
            element->value();
            element->selectedRange();
            lap(read);
            element->setValue(text);
            lap(write);
            // This places the caret at offset 500, the end of the transcript.
            element->setSelectedRange({500, 0});
            lap(caret);
            return true;
        });
        app.waitForText(text);
        readFocusedField(a11y, [](FocusedTextElement* element) {
            // Clearing counts only when the write reports ValueWrite::Exact.
            return element && element->setValue(QString()) == ValueWrite::Exact;
        });
        app.waitForText(QString());
    }
    state.counters["trust"] = median(trust);
    state.counters["find"] = median(find);
    state.counters["read"] = median(read);
    state.counters["write"] = median(write);
    state.counters["caret"] = median(caret);
}
BENCHMARK(BM_AtspiSteps)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_XdotoolType(benchmark::State& state)
{
    FieldApp app(FieldApp::Toolkit::Qt, "line", "");
    if (!app.started()) {
        state.SkipWithError("the test field did not start");
        return;
    }
    // There is no focus check here, so a fixed 300 ms pause comes before the first keystrokes.
    spinFor(300);
    const QString text = transcript();
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess xdotool;
        // The "--" keeps a transcript that starts with a dash from being read as an option.
        xdotool.start("xdotool", {"type", "--", text});
        // xdotool gets up to 60 s to exit and the field then 10 s to show the text. The text wait
        // is skipped when xdotool does not finish.
        const bool arrived = xdotool.waitForFinished(60000) && app.waitForText(text, 10000);
        const double ms = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
        if (!arrived) {
            state.SkipWithError("xdotool's keystrokes did not arrive");
            return;
        }
        // Select all, then BackSpace, empties the field for the next round.
        QProcess::execute("xdotool", {"key", "ctrl+a", "BackSpace"});
        app.waitForText(QString());
    }
    xdotoolMedianMs = median(samples);
    state.counters["median_ms"] = xdotoolMedianMs;
}
BENCHMARK(BM_XdotoolType)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratio appears only when both medians were recorded. For example, 2500 ms for xdotool
    // against 4 ms for AT-SPI prints 625x.
    if (atspiMedianMs > 0 && xdotoolMedianMs > 0) {
        std::printf("500 characters: AT-SPI median %.3f ms (goal < 5 ms), xdotool type median "
                    "%.1f ms, ratio %.0fx (goal >= 500x)\n",
                    atspiMedianMs, xdotoolMedianMs, xdotoolMedianMs / atspiMedianMs);
    }
    return 0;
}
