/*
 * Checks RecogniserTimes. It stores each model's measured recogniser waits in QSettings, reports
 * the typical wait as the median of the last five, and leaves at most one note per model
 * suggesting a faster model after a slow run. The fixture gives it a settings factory, a callback
 * listing installed models and the name of the fetch command. The note is read with takeNote,
 * which empties it.
 */
#include "dictation/RecogniserTimes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Times
{
    // times is declared before models, so it is built first. That is fine because both lambdas
    // capture this and read file() and models only when called, after every member exists. Each
    // settings call opens a new QSettings on the same INI file.
    explicit Times(QStringList installed = {})
        : times([this] { return std::make_unique<QSettings>(file(), QSettings::IniFormat); },
                [this] { return models; }, QStringLiteral("wendlo-fetch-model")),
          models(std::move(installed))
    {
    }
    QString file() const { return dir.filePath("settings.ini"); }

    QTemporaryDir dir;
    RecogniserTimes times;
    QStringList models;
};

TEST(RecogniserTimes, TypicalWaitIsTheMedianOfTheLastFive)
{
    Times t;
    EXPECT_EQ(t.times.typicalWaitText("base"), "not yet measured");
    // Six records keep only the last five, so the 90000 ms outlier drops out. Sorted, 900 1000
    // 1100 1300 5000 have 1100 as their median, shown as "1.1 s".
    for (const qint64 ms : {90000, 900, 1100, 1300, 1000, 5000})
        t.times.record("base", ms);
    // The first is gone; 900 1000 1100 1300 5000.
    EXPECT_EQ(t.times.typicalMs("base"), 1100);
    EXPECT_EQ(t.times.typicalWaitText("base"), "typically 1.1 s on this computer");
    EXPECT_FALSE(t.times.typicalMs("small"));
    // 41400 ms is shown as whole seconds, unlike the single decimal used for 1100 ms.
    EXPECT_EQ(RecogniserTimes::secondsText(41400), "41 s");

    // Kept across runs, as times only.
    QSettings stored(t.file(), QSettings::IniFormat);
    EXPECT_EQ(stored.value("Wendlo.RecogniserTimes/base").toStringList(),
              (QStringList{"900", "1100", "1300", "1000", "5000"}));
}

TEST(RecogniserTimes, SlowDictationHintsOncePerModel)
{
    struct Row
    {
        const char* name;
        QStringList installed;
        QList<std::pair<QString, qint64>> before; // times already measured
        QString model;
        qint64 ms;
        QString note;
    };
    // With a faster model already measured, the note names it and its typical time. With only a
    // smaller unmeasured model installed, it names that one. With nothing else installed, it gives
    // the fetch command for base. An 8 s run, or a slow run of base itself, leaves no note.
    const QList<Row> rows{
        {"fast enough", {"large-v3-turbo", "base"}, {}, "large-v3-turbo", 8000, ""},
        {"a faster one measured",
         {"large-v3-turbo", "small", "base"},
         {{"base", 1200}, {"small", 3500}},
         "large-v3-turbo",
         41000,
         "large-v3-turbo took 41 s. base takes 1.2 s here: choose it in Settings."},
        {"a smaller one not yet measured",
         {"large-v3-turbo", "small", "base"},
         {},
         "large-v3-turbo",
         41000,
         "large-v3-turbo took 41 s. The smaller small is faster: choose it in Settings."},
        {"none installed",
         {"large-v3-turbo"},
         {},
         "large-v3-turbo",
         12000,
         "large-v3-turbo took 12 s. For faster text: wendlo-fetch-model base, then choose base "
         "in Settings."},
        {"nothing faster to offer", {"base"}, {}, "base", 9000, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh fixture, so notes and times from one row never reach the next.
        Times t(row.installed);
        for (const auto& [model, ms] : row.before)
            t.times.record(model, ms);
        t.times.record(row.model, row.ms);
        EXPECT_EQ(t.times.takeNote(), row.note);
        EXPECT_EQ(t.times.takeNote(), "") << "shown once";
        // The same slow run again gives no second note for that model.
        t.times.record(row.model, row.ms);
        EXPECT_EQ(t.times.takeNote(), "") << "once per model";
    }
}

} // namespace
