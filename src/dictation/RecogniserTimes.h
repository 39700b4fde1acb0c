#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What each model's recogniser takes on this computer: the last few dictations' times per
// model, kept in the settings (times only, never words), and the one hint per model towards a
// faster one after a slow dictation. Any thread.
class RecogniserTimes
{
public:
    // A fresh settings object per use: each thread reads and writes through its own.
    using Store = std::function<std::unique_ptr<QSettings>()>;

    static constexpr int kept = 5;
    // A recogniser slower than this gets the user a hint.
    static constexpr qint64 slowMs = 8000;

    static QString timesGroup() { return QStringLiteral("Wendlo.RecogniserTimes"); }
    static QString hintedGroup() { return QStringLiteral("Wendlo.FasterModelHinted"); }

    // `installed` names the models there are; `fetchCommand` is what downloads one.
    RecogniserTimes(Store store, std::function<QStringList()> installed, QString fetchCommand);

    void record(const QString& model, qint64 ms);
    // The median of the kept times; none before the first dictation with `model`.
    std::optional<qint64> typicalMs(const QString& model) const;
    // "typically 1.2 s on this computer", or "not yet measured".
    QString typicalWaitText(const QString& model) const;
    // The hint the last slow dictation earned, once; empty when there is none.
    QString takeNote();

    // "1.2 s" below ten seconds, "41 s" above.
    static QString secondsText(qint64 ms);

private:
    QString hintAfter(QSettings& store, const QString& model, qint64 ms) const;

    Store m_store;
    std::function<QStringList()> m_installed;
    QString m_fetchCommand;
    std::mutex m_mutex;
    QString m_note;
};
