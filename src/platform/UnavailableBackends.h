/*
 * Back ends the factory installs when a service cannot work in this session. Each one overrides
 * its interface to refuse or to report nothing. Those built with a reason hand it back wherever
 * the interface has a way to say why.
 */
#pragma once

#include "platform/AccessibilityBackend.h"
#include "platform/AudioCaptureBackend.h"
#include "platform/ClipboardBackend.h"
#include "platform/HotKeyBackend.h"
#include "platform/OverlayWindowBackend.h"
#include "platform/RecordPermission.h"
#include "platform/SettingsLinkOpener.h"
#include "platform/SyntheticKeys.h"

#include <QObject>
#include <QTimer>

// Back ends for services this session cannot offer. Each one fails every request with the
// reason, so the user sees why instead of a silent no-op.

class UnavailableHotKey : public HotKeyBackend
{
public:
    explicit UnavailableHotKey(QString reason) : m_reason(std::move(reason)) {}
    // Every call returns the reason, so no handler is kept and the grab is refused each time it is
    // tried.
    std::optional<QString> registerHotKey(QKeyCombination, Handler) override { return m_reason; }

private:
    QString m_reason;
};

class UnavailableAudioCapture : public AudioCaptureBackend
{
public:
    explicit UnavailableAudioCapture(QString reason) : m_reason(std::move(reason)) {}
    Result<std::unique_ptr<AudioRecording>> makeRecording(const QString&) override
    {
        // Every recording request fails with the stored reason.
        return QuorError{m_reason};
    }

private:
    QString m_reason;
};

class UnavailableRecordPermission : public RecordPermission
{
public:
    // Reports Denied at every query.
    MicrophonePermissionState state() const override { return MicrophonePermissionState::Denied; }
    // completion runs with false before requestAccess returns.
    void requestAccess(std::function<void(bool)> completion) override { completion(false); }
};

class UnavailableAccessibility : public AccessibilityBackend
{
public:
    bool isTrusted() override { return false; }
    bool isTrustedWithPrompt() override { return false; }
    void editFocused(std::function<void(FocusedTextElement*)> edit, int,
                     std::function<void(bool)> done) override
    {
        // `edit` runs at once with no element.
        edit(nullptr);
        // `done` is posted to the event loop instead of being called here, so it never runs before
        // editFocused returns. It reports true because `edit` did run.
        QTimer::singleShot(0, &m_context, [done = std::move(done)] { done(true); });
    }

private:
    QObject m_context; // drops the answer once this is gone
};

class UnavailableClipboard : public ClipboardBackend
{
public:
    explicit UnavailableClipboard(QString reason = QStringLiteral("no clipboard in this session"))
        : m_reason(std::move(reason))
    {
    }
    // A count stuck at 0 means no change is ever seen. Reads return nothing and writes are
    // dropped, while unavailableReason carries the message.
    qint64 changeCount(Selection) const override { return 0; }
    QList<ClipboardItem> items(Selection) const override { return {}; }
    void clearContents(Selection) override {}
    void writeItems(Selection, const QList<ClipboardItem>&) override {}
    void setTransientText(Selection, const QString&) override {}
    bool ownsSelection(Selection) const override { return false; }
    bool reportsReads() const override { return false; }
    std::optional<QString> unavailableReason() const override { return m_reason; }

private:
    QString m_reason;
};

class UnavailableKeys : public SyntheticKeys
{
public:
    // Gives an empty target, and every post returns false.
    PasteTarget pasteTarget() override { return {}; }
    bool postPaste(PasteChord) override { return false; }
    bool postHotKey(QKeyCombination, bool) override { return false; }
};

class UnavailableSettingsLinks : public SettingsLinkOpener
{
public:
    bool openPrivacySecurity(const QString&) override { return false; }
};

// The pill stays hidden: better no pill than one that takes the focus from the user's field.
class UnavailableOverlayWindow : public OverlayWindowBackend
{
public:
    // Never shows, so prepareToShow has nothing to do.
    bool canShow() override { return false; }
    void prepareToShow(QWidget*) override {}
};
