/*
 * Checks RecentDictations. It holds dictated texts newest first, up to RecentDictations::capacity,
 * and calls its onChange callback once for each change. Turning it off makes it forget everything,
 * and its static title shortens a text to one line. The tests use only add, clear, setEnabled,
 * entries and title.
 */
#include "dictation/RecentDictations.h"

#include <gtest/gtest.h>

namespace {

TEST(RecentDictations, KeepsTheTenNewestNewestFirst)
{
    RecentDictations recent;
    int changes = 0;
    // Counts every onChange call, so the test can tell which operations count as a change.
    recent.onChange = [&] { ++changes; };
    for (int i = 1; i <= 12; ++i)
        recent.add(QStringLiteral("dictation %1").arg(i));
    // Twelve adds into a list of ten push out dictations 1 and 2, leaving 12 down to 3.
    ASSERT_EQ(recent.entries().size(), RecentDictations::capacity);
    EXPECT_EQ(recent.entries().first(), "dictation 12");
    EXPECT_EQ(recent.entries().last(), "dictation 3");
    // Every add notifies, including the adds that also drop the oldest entry.
    EXPECT_EQ(changes, 12);

    // The same text twice is two dictations: both stay.
    recent.add("dictation 12");
    EXPECT_EQ(recent.entries().mid(0, 2), QStringList({"dictation 12", "dictation 12"}));

    recent.clear();
    EXPECT_TRUE(recent.entries().isEmpty());
    // Twelve adds, one more add and one clear make fourteen changes. The second clear finds the
    // list empty and must not notify.
    EXPECT_EQ(changes, 14);
    recent.clear(); // nothing to clear: nothing changes
    EXPECT_EQ(changes, 14);
}

TEST(RecentDictations, TurnedOffForgetsAndKeepsNothing)
{
    RecentDictations recent;
    recent.add("kept while on");
    // Turning it off drops what was kept, and adds made while it is off are not stored.
    recent.setEnabled(false);
    EXPECT_TRUE(recent.entries().isEmpty());
    recent.add("said while off");
    EXPECT_TRUE(recent.entries().isEmpty());
    recent.setEnabled(true);
    recent.add("said again");
    EXPECT_EQ(recent.entries(), QStringList{"said again"});
}

struct TitleCase
{
    const char* name;
    QString text;
    QString title;
};

class RecentTitle : public ::testing::TestWithParam<TitleCase>
{
};

TEST_P(RecentTitle, IsOneLineOfAtMostSixtyCharacters)
{
    EXPECT_EQ(RecentDictations::title(GetParam().text), GetParam().title);
}

const QString sixty = QString(60, QLatin1Char('a'));
// "e" with a combining acute accent: one character of two code units.
const QString accented = QStringLiteral("e\u0301");
// A family emoji: one character of seven code points.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");

// Titles keep the first sixty user-visible characters and append U+2026 only when something was
// cut. Newlines and tabs become single spaces, and a space left at the cut is dropped. A letter
// with a combining accent, or a joined emoji sequence, counts as one character and is never split:
// 59 letters, the family emoji and "z" make sixty-one, so the first sixty are kept with the emoji
// whole.
INSTANTIATE_TEST_SUITE_P(
    Table, RecentTitle,
    ::testing::Values(
        TitleCase{"Short", "Hello there.", "Hello there."}, TitleCase{"ExactlySixty", sixty, sixty},
        TitleCase{"SixtyOne", sixty + "b", sixty + QChar(0x2026)},
        TitleCase{"LinesBecomeOneLine", "First line.\nSecond\tline.", "First line. Second line."},
        TitleCase{"CutAtAWordEndDropsTheSpace", QString(59, 'a') + " and more",
                  QString(59, 'a') + QChar(0x2026)},
        TitleCase{"CombiningAccentsCountOnce", QString(60, 'x').replace(0, 1, accented) + "tail",
                  accented + QString(59, 'x') + QChar(0x2026)},
        TitleCase{"EmojiNeverSplit", QString(59, 'y') + family + "z",
                  QString(59, 'y') + family + QChar(0x2026)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
