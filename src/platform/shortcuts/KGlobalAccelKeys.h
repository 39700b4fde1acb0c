#pragma once

#include <QDBusConnection>
#include <QKeyCombination>
#include <QObject>
#include <QStringList>
#include <functional>

// What KDE's shortcut daemon (kglobalaccel, inside KWin on Plasma) really gave a portal
// shortcut. KDE's portal describes the key it asked kglobalaccel for, even when kglobalaccel
// gave none because another action holds it; only kglobalaccel knows. Asynchronous: every
// step is a call on the session bus.
class KGlobalAccelKeys : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        enum class Kind
        {
            Unknown, // no kglobalaccel, or no entry of the portal's for this shortcut
            Held,    // the entry holds the key
            Other,   // the entry holds another key (chosen in the desktop's settings)
            None,    // the entry holds no key: `holder` has it, if the desktop says who
        };
        Kind kind = Kind::Unknown;
        QString holder; // e.g. KWin's "Peek at Desktop"
    };
    using Done = std::function<void(const Outcome&)>;

    explicit KGlobalAccelKeys(QDBusConnection bus, QObject* parent = nullptr);

    // Looks up the portal's entry for `shortcutId` in the component named after the session
    // token (KDE's portal names it app id + token). An entry with no key, or any entry when
    // `replace`, is asked to take `key`, which kglobalaccel grants only when no one holds it.
    void check(const QString& sessionToken, const QString& shortcutId, QKeyCombination key,
               bool replace, Done done);
    // An answer still due is dropped.
    void cancel() { ++m_generation; }

private:
    struct Lookup;
    void call(const QString& method, const QVariantList& arguments,
              std::function<void(const QVariant&)> next, const std::shared_ptr<Lookup>& lookup);
    void readKeys(const std::shared_ptr<Lookup>& lookup, bool afterClaim);
    void findHolder(const std::shared_ptr<Lookup>& lookup);

    QDBusConnection m_bus;
    quint64 m_generation = 0;
};
