/*
 * Heuristics over recogniser output: how many audio frames a short clip needs, whether a
 * transcript looks like a decoder loop, and whether it holds only annotations and punctuation.
 */
#include "dictation/RecogniserRules.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace RecogniserRules {

namespace {

constexpr int loopRepeats = 4;
constexpr int longestLoopPhrase = 4;
// Fast speech is about 4 words a second; a loop runs to the decoder's limit.
constexpr double mostWordsPerSecond = 6.0;
constexpr int wordsAlwaysPlausible = 12;

QStringList wordsOf(const QString& text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\w']+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().split(nonWord, Qt::SkipEmptyParts);
}

} // namespace

int audioContextFrames(double seconds)
{
    // Written as a negation so that NaN also returns 0, like any clip longer than
    // longestShortSeconds.
    if (!(seconds <= longestShortSeconds))
        return 0;
    const double window = std::max(seconds, floorSeconds) + marginSeconds;
    return std::min(fullWindowFrames, int(std::ceil(window * framesPerSecond)));
}

bool looksLikeRepetitionLoop(const QString& text, double seconds)
{
    const QStringList words = wordsOf(text);
    const int count = int(words.size());
    // Too many words for the time: with 2 s, 13 words exceed both 12 and 6 × 2 = 12 and count as a
    // loop; up to 12 words always pass.
    if (count > wordsAlwaysPlausible && count > mostWordsPerSecond * std::max(seconds, 1.0))
        return true;
    for (int phrase = 1; phrase <= longestLoopPhrase; ++phrase) {
        // Looks for any phrase of one to four words repeated four times in a row, such as "no no
        // no no".
        for (int start = 0; start + phrase * loopRepeats <= count; ++start) {
            int repeats = 1;
            while (start + (repeats + 1) * phrase <= count &&
                   std::equal(words.begin() + start, words.begin() + start + phrase,
                              words.begin() + start + repeats * phrase))
                ++repeats;
            if (repeats >= loopRepeats)
                return true;
        }
    }
    return false;
}

bool isNonSpeechOnly(const QString& text)
{
    static const QRegularExpression annotations(
        QStringLiteral("\\[[^\\]]*\\]|\\([^)]*\\)|\\*[^*]*\\*|[♪♫]"));
    static const QRegularExpression punctuation(QStringLiteral("[\\s\\p{P}\\p{S}]+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    QString rest = text;
    // Annotations go first, then punctuation, symbols and spaces; empty text also counts as
    // non-speech only.
    rest.remove(annotations);
    rest.remove(punctuation);
    return rest.isEmpty();
}

} // namespace RecogniserRules
