#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The last few cleaned transcripts, newest first, so that text that went to the wrong window
// or was never inserted can be had again. Held in memory only: nothing here is written to a
// file or the log, and quitting forgets it. Main thread only.
class RecentDictations
{
public:
    static constexpr int capacity = 10;
    // What a menu line shows of one, in user-perceived characters.
    static constexpr int titleLength = 60;

    // Does nothing while turned off.
    void add(const QString& text);
    void clear();
    // Turning it off forgets what it held.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // Newest first.
    const QStringList& entries() const { return m_entries; }

    // One line of at most `titleLength` characters, line breaks as spaces, "…" where cut.
    static QString title(const QString& text);

    // After every change of the entries.
    std::function<void()> onChange;

private:
    void changed();

    QStringList m_entries;
    bool m_enabled = true;
};
