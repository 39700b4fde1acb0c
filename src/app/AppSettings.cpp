/*
 * Reads and writes the user's choices in a QSettings store, with WENDLO_HOTKEY in the captured
 * environment able to override the hot key for one run. Each getter is a thin wrapper over a
 * static `...In(QSettings&)` reader, so another QSettings object over the same settings gets the
 * same checks and defaults. Readers validate the stored value's type and content, log why a value
 * was rejected and fall back to a default. Every setter calls sync() straight after writing, so
 * the change reaches storage at once rather than waiting in this object.
 */
#include "app/AppSettings.h"

#include "common/DebugLog.h"
#include "dictation/WhisperCLITranscriber.h"
#include "dictation/WhisperLanguages.h"

namespace {

// Empty when the key was never set, is not a string, or does not parse as a hot key; the caller
// then uses the standard key.
std::optional<HotKey> storedHotKey(QSettings& store)
{
    const QVariant value = store.value(AppSettings::hotKeyKey());
    if (!value.isValid())
        return std::nullopt;
    // Only a string is accepted, so a number or list written by hand is rejected here rather than
    // parsed from its text form.
    if (value.typeId() != QMetaType::QString) {
        DebugLog::write(QStringLiteral("hot key setting ignored: not a text"));
        return std::nullopt;
    }
    const Result<HotKey> key = HotKey::parse(value.toString());
    if (!key) {
        DebugLog::write(QStringLiteral("hot key setting ignored: ") + key.error().message);
        return std::nullopt;
    }
    return key.value();
}

// A switch stored by us or written by hand ("true", 1); anything else reads as `fallback`.
bool storedFlag(QSettings& store, const QString& key, bool fallback)
{
    // Accepts a real bool or the text "true", "false", "1" or "0" in any case and with surrounding
    // spaces; " TRUE " reads as true, while "yes" or 2 is logged and gives `fallback`.
    const QVariant value = store.value(key);
    if (!value.isValid())
        return fallback;
    const QString text = value.toString().trimmed().toLower();
    // A real bool's toString() is "true" or "false", so the single comparison below serves both
    // bools and text.
    if (value.typeId() == QMetaType::Bool || text == QLatin1String("true") ||
        text == QLatin1String("false") || text == QLatin1String("1") || text == QLatin1String("0"))
        return text == QLatin1String("true") || text == QLatin1String("1");
    DebugLog::write(key + QStringLiteral(" setting ignored: not a switch"));
    return fallback;
}

QString storedText(QSettings& store, const QString& key)
{
    // Empty for an unset key or a value that is not a string; nothing is trimmed here, so callers
    // trim when they need it.
    const QVariant value = store.value(key);
    if (!value.isValid())
        return QString();
    if (value.typeId() != QMetaType::QString) {
        DebugLog::write(key + QStringLiteral(" setting ignored: not a text"));
        return QString();
    }
    return value.toString();
}

} // namespace

AppSettings::AppSettings(std::unique_ptr<QSettings> store, QProcessEnvironment environment)
    : m_store(std::move(store)), m_environment(std::move(environment))
{
}

// Uses the same test as hotKey(): the variable is true only when it is non-blank and parses, so a
// malformed value reports false and the stored key takes over.
bool AppSettings::hotKeyFromEnvironment() const
{
    const QString value = m_environment.value(QStringLiteral("WENDLO_HOTKEY"));
    return !value.trimmed().isEmpty() && HotKey::parse(value).ok();
}

HotKey AppSettings::hotKey() const
{
    // A blank or whitespace-only variable counts as unset; a malformed one is logged and the
    // stored key is used instead.
    const QString overriding = m_environment.value(QStringLiteral("WENDLO_HOTKEY"));
    if (!overriding.trimmed().isEmpty()) {
        const Result<HotKey> key = HotKey::parse(overriding);
        if (key)
            return key.value();
        DebugLog::write(QStringLiteral("WENDLO_HOTKEY ignored: ") + key.error().message);
    }
    return storedHotKey(*m_store).value_or(HotKey::standard());
}

void AppSettings::setHotKey(const HotKey& key)
{
    // Stored as the key's portable text, the form storedHotKey parses back.
    m_store->setValue(hotKeyKey(), key.portableText());
    m_store->sync();
}

QString AppSettings::languageIn(QSettings& store)
{
    // The stored code is trimmed and lowercased before the check, so " DE " is accepted and
    // returned as "de" when whisper knows it; an unknown code reads as empty, which leaves the
    // language to whisper.
    const QVariant value = store.value(languageKey());
    if (!value.isValid())
        return QString();
    const QString code = value.toString().trimmed().toLower();
    if (value.typeId() != QMetaType::QString || !WhisperLanguages::isKnown(code)) {
        DebugLog::write(QStringLiteral("language setting ignored: not one of whisper's "
                                       "languages"));
        return QString();
    }
    return code;
}

QString AppSettings::language() const
{
    return languageIn(*m_store);
}

void AppSettings::setLanguage(const QString& code)
{
    // An empty code removes the entry, so language() then returns empty rather than a stored
    // blank.
    if (code.isEmpty())
        m_store->remove(languageKey());
    else
        m_store->setValue(languageKey(), code);
    m_store->sync();
}

QString AppSettings::modelIn(QSettings& store)
{
    // Both an unset key and an invalid name give the default model; only the unset case goes
    // unlogged. The name is trimmed but its case is kept.
    const QVariant value = store.value(modelKey());
    if (!value.isValid())
        return WhisperCLITranscriber::defaultModel();
    const QString name = value.toString().trimmed();
    if (value.typeId() != QMetaType::QString || !WhisperCLITranscriber::isModelName(name)) {
        DebugLog::write(QStringLiteral("model setting ignored: not a model name"));
        return WhisperCLITranscriber::defaultModel();
    }
    return name;
}

QString AppSettings::model() const
{
    return modelIn(*m_store);
}

void AppSettings::setModel(const QString& name)
{
    // Empty removes the entry, so model() then returns the default model.
    if (name.isEmpty())
        m_store->remove(modelKey());
    else
        m_store->setValue(modelKey(), name);
    m_store->sync();
}

bool AppSettings::shortWindowIn(QSettings& store)
{
    // Defaults to on; unlike the other readers, any stored value is taken through QVariant::toBool
    // without a check or a log line.
    return store.value(shortWindowKey(), true).toBool();
}

bool AppSettings::shortWindow() const
{
    return shortWindowIn(*m_store);
}

void AppSettings::setShortWindow(bool enabled)
{
    m_store->setValue(shortWindowKey(), enabled);
    m_store->sync();
}

bool AppSettings::useGpuIn(QSettings& store)
{
    const QVariant value = store.value(useGpuKey());
    if (!value.isValid())
        return true;
    // QSettings reads a boolean back from the file as the text "true" or "false".
    const QString text = value.toString().trimmed().toLower();
    // Unset or unreadable values read as true; only the text "false" in any case turns the card
    // off.
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    DebugLog::write(QStringLiteral("graphics card setting ignored: not true or false"));
    return true;
}

bool AppSettings::useGpu() const
{
    return useGpuIn(*m_store);
}

void AppSettings::setUseGpu(bool enabled)
{
    // Only the choice away from the default is kept.
    if (enabled)
        m_store->remove(useGpuKey());
    else
        m_store->setValue(useGpuKey(), false);
    m_store->sync();
}
// Shared reader for the plain switches; its `fallback` is each switch's default when unset or
// unreadable.
bool AppSettings::flag(const QString& key, bool fallback) const
{
    return storedFlag(*m_store, key, fallback);
}

void AppSettings::setFlag(const QString& key, bool enabled)
{
    // Stores a real bool, which storedFlag reads back either as a bool or as its text.
    m_store->setValue(key, enabled);
    m_store->sync();
}

bool AppSettings::recentDictations() const
{
    return flag(recentDictationsKey(), true);
}

void AppSettings::setRecentDictations(bool enabled)
{
    setFlag(recentDictationsKey(), enabled);
}

QString AppSettings::vocabularyIn(QSettings& store)
{
    return storedText(store, vocabularyKey());
}

QString AppSettings::vocabulary() const
{
    return vocabularyIn(*m_store);
}

void AppSettings::setVocabulary(const QString& text)
{
    // Whitespace-only text removes the entry; other text is kept exactly as typed, spaces
    // included.
    if (text.trimmed().isEmpty())
        m_store->remove(vocabularyKey());
    else
        m_store->setValue(vocabularyKey(), text);
    m_store->sync();
}

bool AppSettings::translateIn(QSettings& store)
{
    // Off unless a readable switch says otherwise.
    return storedFlag(store, translateKey(), false);
}

bool AppSettings::translate() const
{
    return translateIn(*m_store);
}

void AppSettings::setTranslate(bool enabled)
{
    setFlag(translateKey(), enabled);
}

QString AppSettings::microphoneIn(QSettings& store)
{
    return storedText(store, microphoneKey()).trimmed();
}

QString AppSettings::microphoneDescriptionIn(QSettings& store)
{
    // Falls back to the source name when no description was stored or it is blank, so a
    // missing-source message always has something to show.
    const QString description = storedText(store, microphoneDescriptionKey()).trimmed();
    return description.isEmpty() ? microphoneIn(store) : description;
}

QString AppSettings::microphone() const
{
    return microphoneIn(*m_store);
}

QString AppSettings::microphoneDescription() const
{
    return microphoneDescriptionIn(*m_store);
}

void AppSettings::setMicrophone(const QString& name, const QString& description)
{
    // An empty name clears both keys together, so the description never outlives its name.
    if (name.isEmpty()) {
        m_store->remove(microphoneKey());
        m_store->remove(microphoneDescriptionKey());
    } else {
        m_store->setValue(microphoneKey(), name);
        // An empty description is still written; reading it back gives the name instead.
        m_store->setValue(microphoneDescriptionKey(), description);
    }
    m_store->sync();
}

bool AppSettings::sounds() const
{
    // Off unless a readable switch turns it on.
    return flag(soundsKey(), false);
}

void AppSettings::setSounds(bool enabled)
{
    setFlag(soundsKey(), enabled);
}
