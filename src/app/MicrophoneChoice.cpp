/*
 * Keeps the chosen source's name and description under a mutex, so the capture thread can read the
 * name while the main thread sets it. A missing-source report from the capture is moved to the
 * main thread, and onMissing fires at most once per chosen name.
 */
#include "app/MicrophoneChoice.h"

#include "common/MainThreadTask.h"

void MicrophoneChoice::set(const QString& name, const QString& description)
{
    std::lock_guard lock(m_mutex);
    // Choosing a different name allows a new notice; setting the same name again keeps the earlier
    // one silenced.
    if (name != m_name)
        m_told = false;
    m_name = name;
    m_description = description.isEmpty() ? name : description;
}

QString MicrophoneChoice::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void MicrophoneChoice::reportMissing(const QString& name)
{
    // Queued to run later in this object's context, so tellMissing runs on the main thread and the
    // caller never calls onMissing itself.
    postTask(this, [this, name] { tellMissing(name); });
}

void MicrophoneChoice::tellMissing(const QString& name)
{
    QString description;
    {
        std::lock_guard lock(m_mutex);
        // A report about a choice that has changed since, or one already told.
        if (name != m_name || m_told)
            return;
        m_told = true;
        description = m_description;
    }
    if (onMissing)
        onMissing(
            QStringLiteral("%1 not found \u2014 using the default microphone").arg(description));
}
