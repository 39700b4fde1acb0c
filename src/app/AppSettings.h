#pragma once

#include "dictation/HotKey.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <memory>

// The user's choices beside the onboarding version: the hot key, the recogniser's language,
// its model and whether it may use the graphics card. Unreadable values read as the defaults,
// with the reason logged.
class AppSettings
{
public:
    static QString hotKeyKey() { return QStringLiteral("Wendlo.HotKey"); }
    static QString languageKey() { return QStringLiteral("Wendlo.Language"); }
    static QString modelKey() { return QStringLiteral("Wendlo.Model"); }
    static QString shortWindowKey() { return QStringLiteral("Wendlo.FasterShortDictations"); }
    static QString useGpuKey() { return QStringLiteral("Wendlo.UseGPU"); }
    // The desktop's grant of its remote-desktop keyboard, for the next run.
    static QString keyboardRestoreTokenKey()
    {
        return QStringLiteral("Wendlo.KeyboardRestoreToken");
    }
    static QString recentDictationsKey() { return QStringLiteral("Wendlo.RecentDictations"); }
    static QString vocabularyKey() { return QStringLiteral("Wendlo.Vocabulary"); }
    static QString translateKey() { return QStringLiteral("Wendlo.TranslateToEnglish"); }
    static QString microphoneKey() { return QStringLiteral("Wendlo.Microphone"); }
    // The chosen source's description when it was chosen, for saying which one is missing.
    static QString microphoneDescriptionKey()
    {
        return QStringLiteral("Wendlo.MicrophoneDescription");
    }
    static QString soundsKey() { return QStringLiteral("Wendlo.Sounds"); }

    AppSettings(std::unique_ptr<QSettings> store, QProcessEnvironment environment);

    // WENDLO_HOTKEY for this run when it holds a key, else the stored key, else Super+D.
    HotKey hotKey() const;
    // Whether WENDLO_HOTKEY decides the key of this run.
    bool hotKeyFromEnvironment() const;
    void setHotKey(const HotKey& key);

    // The code whisper-cli is given ("de", "auto"), or empty for its own default.
    QString language() const;
    // Empty removes the choice.
    void setLanguage(const QString& code);
    // The same, from any settings object (the recogniser reads it on its own thread).
    static QString languageIn(QSettings& store);

    // The published name of the chosen model; large-v3-turbo when none is chosen.
    QString model() const;
    // Empty removes the choice.
    void setModel(const QString& name);
    // The same, from any settings object (the recogniser reads it on its own thread).
    static QString modelIn(QSettings& store);

    // "Faster recognition of short dictations": on unless turned off.
    bool shortWindow() const;
    void setShortWindow(bool enabled);
    static bool shortWindowIn(QSettings& store);
    // Whether the recogniser may run on the graphics card; yes unless turned off.
    bool useGpu() const;
    void setUseGpu(bool enabled);
    // The same, from any settings object (the recogniser reads it on its own thread).
    static bool useGpuIn(QSettings& store);
    // Whether the tray keeps the last dictations (in memory only); on unless turned off.
    bool recentDictations() const;
    void setRecentDictations(bool enabled);

    // The words the recogniser should know, as the user wrote them; empty when none.
    QString vocabulary() const;
    void setVocabulary(const QString& text);
    static QString vocabularyIn(QSettings& store);

    // Whether the recogniser translates into English; off unless turned on.
    bool translate() const;
    void setTranslate(bool enabled);
    static bool translateIn(QSettings& store);

    // The sound server's name of the chosen input source; empty follows the system default.
    QString microphone() const;
    QString microphoneDescription() const;
    // Empty name: back to the system default.
    void setMicrophone(const QString& name, const QString& description);
    static QString microphoneIn(QSettings& store);
    static QString microphoneDescriptionIn(QSettings& store);

    // Start and stop sounds; off unless turned on.
    bool sounds() const;
    void setSounds(bool enabled);

private:
    bool flag(const QString& key, bool fallback) const;
    void setFlag(const QString& key, bool enabled);

    std::unique_ptr<QSettings> m_store;
    QProcessEnvironment m_environment;
};
