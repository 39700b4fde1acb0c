#pragma once

#include <QString>

// The rules that size whisper-cli's work to what was said, and that read its answer.
namespace RecogniserRules {

// The encoder's full window: 30 s at 50 frames a second.
constexpr int fullWindowFrames = 1500;
constexpr int framesPerSecond = 50;
// Stock models loop ("X. X. X.") on windows much shorter than 10 s; 10 s plus a 2 s margin
// loses no accuracy in published measurements.
constexpr double floorSeconds = 10.0;
constexpr double marginSeconds = 2.0;
// Longer recordings keep the full window: little to gain, and no accuracy risk.
constexpr double longestShortSeconds = 20.0;

// The `-ac` frames for a recording of `seconds` (after trimming), or 0 for the full window.
int audioContextFrames(double seconds);

// Whether `text` shows the short window's known failure: a phrase of one to four words
// repeated at least four times in a row, or more words than anyone says in `seconds`.
bool looksLikeRepetitionLoop(const QString& text, double seconds);

// Whether `text` holds nothing but non-speech annotations ("[BLANK_AUDIO]", "(music)",
// "*laughs*", "♪") and punctuation: what the models write for silence and noise.
bool isNonSpeechOnly(const QString& text);

} // namespace RecogniserRules
