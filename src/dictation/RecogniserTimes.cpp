/*
 * Keeps each model's last few recogniser times in the settings and turns them into a typical wait
 * and a one-time hint towards a faster model. Every call opens its own settings object from the
 * store factory. record appends the new time under the model's key and keeps only the newest
 * `kept`. For a run over `slowMs` it asks hintAfter for advice once per model, marks the model in
 * the hinted group, and leaves the hint in m_note under the mutex until takeNote hands it out and
 * clears it.
 */
#include "dictation/RecogniserTimes.h"

#include "common/DebugLog.h"

#include <algorithm>
#include <utility>

namespace {

// Entries that are not whole numbers, or are negative, are dropped, so a damaged setting yields
// fewer times rather than a failure.
QList<qint64> timesIn(QSettings& store, const QString& model)
{
    QList<qint64> times;
    const QStringList values =
        store.value(RecogniserTimes::timesGroup() + QLatin1Char('/') + model).toStringList();
    for (const QString& value : values) {
        bool ok = false;
        const qint64 ms = value.toLongLong(&ok);
        if (ok && ms >= 0)
            times << ms;
    }
    return times;
}

std::optional<qint64> median(QList<qint64> times)
{
    if (times.isEmpty())
        return std::nullopt;
    std::sort(times.begin(), times.end());
    // With an even count this is the upper of the two middle values, so times of 1, 2, 3 and 4 s
    // give 3 s.
    return times[times.size() / 2];
}

// The published sizes in order; an unknown name ranks as the largest.
int sizeRank(const QString& model)
{
    static const QStringList order{QStringLiteral("tiny"), QStringLiteral("base"),
                                   QStringLiteral("small"), QStringLiteral("medium")};
    // Keeps the text before the first '-' and then before the first '.': "base.en" gives "base"
    // and "small-q5_1" gives "small". "large-v3-turbo" gives "large", which is not listed, so it
    // ranks 4, above medium.
    const QString shape = model.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('.'), 0, 0);
    const qsizetype rank = order.indexOf(shape);
    return rank < 0 ? int(order.size()) : int(rank);
}

} // namespace

RecogniserTimes::RecogniserTimes(Store store, std::function<QStringList()> installed,
                                 QString fetchCommand)
    : m_store(std::move(store)), m_installed(std::move(installed)),
      m_fetchCommand(std::move(fetchCommand))
{
}

QString RecogniserTimes::secondsText(qint64 ms)
{
    // Below ten seconds one decimal is shown, so 1234 ms gives "1.2 s". From ten seconds on, whole
    // seconds are rounded half up: 41499 ms gives "41 s" and 41500 ms gives "42 s".
    if (ms < 10000)
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    return QStringLiteral("%1 s").arg((ms + 500) / 1000);
}

void RecogniserTimes::record(const QString& model, qint64 ms)
{
    const std::unique_ptr<QSettings> store = m_store();
    QList<qint64> times = timesIn(*store, model);
    times << ms;
    while (times.size() > kept)
        times.removeFirst();
    QStringList values;
    for (const qint64 t : times)
        values << QString::number(t);
    store->setValue(timesGroup() + QLatin1Char('/') + model, values);
    // The hinted flag is set only once a hint is actually given, so a slow model with nothing
    // better installed can still earn its one hint on a later slow run.
    if (ms <= slowMs || store->value(hintedGroup() + QLatin1Char('/') + model).toBool())
        return;
    const QString hint = hintAfter(*store, model, ms);
    if (hint.isEmpty())
        return;
    store->setValue(hintedGroup() + QLatin1Char('/') + model, true);
    DebugLog::write(QStringLiteral("faster model hint: ") + hint);
    std::lock_guard lock(m_mutex);
    m_note = hint;
}

std::optional<qint64> RecogniserTimes::typicalMs(const QString& model) const
{
    const std::unique_ptr<QSettings> store = m_store();
    return median(timesIn(*store, model));
}

QString RecogniserTimes::typicalWaitText(const QString& model) const
{
    const std::optional<qint64> typical = typicalMs(model);
    if (!typical)
        return QStringLiteral("not yet measured");
    return QStringLiteral("typically %1 on this computer").arg(secondsText(*typical));
}

QString RecogniserTimes::takeNote()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_note, QString());
}

QString RecogniserTimes::hintAfter(QSettings& store, const QString& model, qint64 ms) const
{
    const QString took = QStringLiteral("%1 took %2.").arg(model, secondsText(ms));
    const QStringList installed = m_installed ? m_installed() : QStringList();
    // A model measured here at under half this time, the fastest of them.
    std::optional<std::pair<qint64, QString>> measured;
    // Else one of a smaller published size not yet measured, the largest of them.
    std::optional<std::pair<int, QString>> smaller;
    for (const QString& other : installed) {
        if (other == model)
            continue;
        if (const std::optional<qint64> typical = median(timesIn(store, other))) {
            // The other model must be strictly under half: after a 12000 ms run, a median of 5000
            // ms qualifies and one of 6000 ms does not. A measured model is never also counted as
            // an unmeasured smaller size.
            if (*typical * 2 < ms && (!measured || *typical < measured->first))
                measured = std::pair{*typical, other};
        } else if (sizeRank(other) < sizeRank(model) &&
                   (!smaller || sizeRank(other) > smaller->first)) {
            smaller = std::pair{sizeRank(other), other};
        }
    }
    if (measured)
        return took + QStringLiteral(" %1 takes %2 here: choose it in Settings.")
                          .arg(measured->second, secondsText(measured->first));
    if (smaller)
        return took + QStringLiteral(" The smaller %1 is faster: choose it in Settings.")
                          .arg(smaller->second);
    // Base ranks 1, so this advice goes only with small, medium or an unlisted name such as
    // large-v3-turbo. The check is for the exact name base, so an installed base.en still leads to
    // this advice.
    if (sizeRank(model) > sizeRank(QStringLiteral("base")) &&
        !installed.contains(QStringLiteral("base")))
        return took + QStringLiteral(" For faster text: %1 base, then choose base in Settings.")
                          .arg(m_fetchCommand);
    return QString();
}
