/*
 * Keeps a bounded, newest-first list of transcripts, reports each real change through onChange,
 * and cuts entries into one-line menu titles.
 */
#include "dictation/RecentDictations.h"

#include "common/CharacterBreaks.h"

void RecentDictations::add(const QString& text)
{
    if (!m_enabled || text.isEmpty())
        return;
    // The oldest falls off the end: with a capacity of 10, the eleventh add drops the first one.
    m_entries.prepend(text);
    while (m_entries.size() > capacity)
        m_entries.removeLast();
    changed();
}

void RecentDictations::clear()
{
    if (m_entries.isEmpty())
        return;
    m_entries.clear();
    changed();
}

void RecentDictations::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Disabling empties the list; clear() reports only when there was something to drop.
    if (!enabled)
        clear();
}

void RecentDictations::changed()
{
    if (onChange)
        onChange();
}

QString RecentDictations::title(const QString& text)
{
    const QString line = text.simplified();
    // Cut between user-perceived characters: never inside an accent's pair or an emoji.
    icu::BreakIterator* breaks = characterBreakIterator();
    qsizetype end = line.size();
    if (breaks) {
        const icu::UnicodeString unicode(false, reinterpret_cast<const char16_t*>(line.utf16()),
                                         int32_t(line.size()));
        breaks->setText(unicode);
        int32_t position = breaks->first();
        // Steps over titleLength character breaks; if the text runs out first, position is DONE
        // and the whole line stays.
        for (int count = 0; count < titleLength && position != icu::BreakIterator::DONE; ++count)
            position = breaks->next();
        if (position != icu::BreakIterator::DONE)
            end = position;
    } else if (line.size() > titleLength) {
        end = titleLength;
        if (line.at(end - 1).isHighSurrogate())
            --end;
    }
    if (end >= line.size())
        return line;
    return line.left(end).trimmed() + QChar(0x2026);
}
