#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A text range in UTF-16 code units, whatever the toolkit counts in.
struct TextRange
{
    qsizetype location = 0;
    qsizetype length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// What a write did to a field, as read back.
enum class ValueWrite
{
    Exact,   // the field holds the text asked for
    Changed, // the field took the write but altered it (a field that upper-cases, say)
    Refused, // nothing changed
};

// The text field that has keyboard focus in some application.
class FocusedTextElement
{
public:
    virtual ~FocusedTextElement() = default;

    // A password or otherwise masked field: its text must be neither read nor rewritten
    // (it reads back as bullets, and writing those back would destroy the real text).
    virtual bool isSecret() = 0;
    // The whole text, or nothing when the element has no readable text. Readable is not
    // writable: setValue() may still refuse.
    virtual std::optional<QString> value() = 0;
    // The selection (length 0: the caret), or nothing when the element reports none.
    virtual std::optional<TextRange> selectedRange() = 0;
    // Makes the field hold `text` and reports what it holds afterwards (Refused where it
    // cannot be edited through accessibility).
    virtual ValueWrite setValue(const QString& text) = 0;
    virtual bool setSelectedRange(TextRange range) = 0;
};

// Whether this process may read and edit other applications' fields. Answered at once from
// what the desktop last said: the question itself travels without waiting, so a stalled bus
// never holds the caller up. Until the first answer the trust counts as given (an insertion
// then tries and falls back to the paste); `whenChanged` hears every later change.
class AccessibilityTrust
{
public:
    virtual ~AccessibilityTrust() = default;

    virtual bool isTrusted() = 0;
    // Like isTrusted(), but when untrusted also asks the desktop to grant it.
    virtual bool isTrustedWithPrompt() = 0;
    // Called on the main thread whenever the answer changes.
    virtual void whenChanged(std::function<void()> listener) { (void)listener; }
};

// The accessibility interface the text inserter uses.
class AccessibilityBackend : public AccessibilityTrust
{
public:
    // Runs `edit` with the focused field (nullptr when no field has focus or none can be
    // reached) where the back end talks to the desktop, which may be a thread of its own:
    // `edit` touches only the element and what it owns. Then `done` runs on the caller's
    // thread, after the caller has returned: true once `edit` ran; false when the desktop did
    // not let it begin within `waitMs` (a stalled bus), and then nothing in the field was or
    // will be changed. Once a change has begun, `done` waits for it whatever the time.
    virtual void editFocused(std::function<void(FocusedTextElement*)> edit, int waitMs,
                             std::function<void(bool ran)> done) = 0;
};
