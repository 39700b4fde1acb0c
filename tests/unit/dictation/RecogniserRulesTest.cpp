/*
 * Checks three static rules in RecogniserRules against tables. They decide how many audio-context
 * frames a recording of a given length gets, whether a transcript looks like the recogniser
 * repeating itself, and whether a transcript holds only non-speech markers.
 */
#include "dictation/RecogniserRules.h"

#include <gtest/gtest.h>

namespace {

TEST(RecogniserRules, WindowSizedToTheRecording)
{
    struct Row
    {
        double seconds;
        int frames;
    };
    // The 10 s floor plus the 2 s margin up to 20 s, then the full window.
    const Row rows[] = {{0.3, 600}, {3, 600},   {8, 600},  {10, 600}, {10.01, 601},
                        {15, 850},  {20, 1100}, {20.5, 0}, {25, 0},   {300, 0}};
    // The rows fit 50 frames a second over the recording plus 2 s, with 600 frames as the floor.
    // For example, 15 s gives 17 s, which is 850 frames, and 10.01 s gives 12.01 s, which is 600.5
    // frames rounded up to 601. Past 20 s the answer is 0.
    for (const Row& row : rows)
        EXPECT_EQ(RecogniserRules::audioContextFrames(row.seconds), row.frames) << row.seconds;
}

TEST(RecogniserRules, RepetitionLoops)
{
    struct Row
    {
        const char* text;
        double seconds;
        bool loop;
    };
    // The two counting rows differ only in duration. Sixteen words in 2 s is eight words a second
    // and is flagged; the same words over 8 s are two a second and are not. Empty text is never a
    // loop.
    const Row rows[] = {
        {"X. X. X. X.", 3, true},
        {"Thank you. Thank you. Thank you. Thank you.", 3, true},
        {"move the meeting, move the meeting, move the meeting, move the meeting", 8, true},
        {"So I think we should move the meeting to Thursday afternoon.", 3, false},
        // People do say a word three times.
        {"No, no, no, I meant Tuesday.", 3, false},
        {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
         "fifteen sixteen",
         2, true},
        {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
         "fifteen sixteen",
         8, false},
        {"", 3, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(
            RecogniserRules::looksLikeRepetitionLoop(QString::fromUtf8(row.text), row.seconds),
            row.loop)
            << row.text;
}

TEST(RecogniserRules, NonSpeechTranscripts)
{
    struct Row
    {
        const char* text;
        bool nonSpeech;
    };
    // Bracketed, parenthesised, starred and music-note markers count as non-speech, alone or
    // several together with whitespace, and so does "...". A real word beside a marker, or
    // parentheses around digits, makes the text speech.
    const Row rows[] = {
        {"[BLANK_AUDIO]", true},
        {"(music)", true},
        {" [Music]\n (applause) ", true},
        {"*laughs*", true},
        {"♪ ♪", true},
        {"(Musik)", true},
        {"...", true},
        {"Thank you.", false},
        {"[BLANK_AUDIO] move the meeting", false},
        {"Call (555) 1234", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RecogniserRules::isNonSpeechOnly(QString::fromUtf8(row.text)), row.nonSpeech)
            << row.text;
}

} // namespace
