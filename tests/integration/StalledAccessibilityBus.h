#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QList>
#include <csignal>

// Stops this session's accessibility bus as a hung one looks: the bus launcher, its bus daemon
// and the registry (everything the launcher started) get SIGSTOP, and SIGCONT when this goes.
// Found through this session's own bus, so the other desktops on the machine are untouched.
class StalledAccessibilityBus
{
public:
    StalledAccessibilityBus()
    {
        const QDBusReply<uint> launcher =
            QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.a11y.Bus"));
        if (!launcher.isValid())
            return;
        m_stopped = withDescendants(qint64(launcher.value()));
        // A registry started through the session bus instead.
        const QDBusReply<uint> sessionBus = QDBusConnection::sessionBus().interface()->servicePid(
            QStringLiteral("org.freedesktop.DBus"));
        if (sessionBus.isValid()) {
            for (qint64 pid : withDescendants(qint64(sessionBus.value()))) {
                if (name(pid).startsWith("at-spi2-registr") && !m_stopped.contains(pid))
                    m_stopped << pid;
            }
        }
        for (qint64 pid : m_stopped)
            ::kill(pid_t(pid), SIGSTOP);
    }
    ~StalledAccessibilityBus()
    {
        for (qint64 pid : m_stopped)
            ::kill(pid_t(pid), SIGCONT);
    }

    // The processes stopped: the launcher, its bus, and the registry once the bus started it.
    const QList<qint64>& stopped() const { return m_stopped; }

private:
    static QByteArray name(qint64 pid)
    {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
    }
    static qint64 parentOf(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
    }
    static QList<qint64> withDescendants(qint64 root)
    {
        QList<qint64> found{root};
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (qsizetype i = 0; i < found.size(); ++i) {
            for (const QString& entry : entries) {
                bool number = false;
                const qint64 pid = entry.toLongLong(&number);
                if (number && parentOf(pid) == found.at(i) && !found.contains(pid))
                    found << pid;
            }
        }
        return found;
    }

    QList<qint64> m_stopped;
};
