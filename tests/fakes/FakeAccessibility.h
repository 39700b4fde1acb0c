#pragma once

#include "platform/AccessibilityBackend.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

// A text field held by the test; the fake element edits it.
struct FakeTextField
{
    std::optional<QString> value = QString();
    std::optional<TextRange> selection;
    bool refuseValueWrite = false;
    bool refuseSelectionWrite = false;
    bool secret = false;
    // What the field makes of a write (e.g. upper-casing it); none keeps it as written.
    std::function<QString(const QString&)> transform;
    int valueWrites = 0;
    int reads = 0; // of the value or selection
};

class FakeFocusedElement : public FocusedTextElement
{
public:
    explicit FakeFocusedElement(std::shared_ptr<FakeTextField> field) : m_field(std::move(field)) {}

    bool isSecret() override { return m_field->secret; }
    std::optional<QString> value() override
    {
        ++m_field->reads;
        return m_field->value;
    }
    std::optional<TextRange> selectedRange() override
    {
        ++m_field->reads;
        return m_field->selection;
    }
    ValueWrite setValue(const QString& text) override
    {
        if (m_field->refuseValueWrite)
            return ValueWrite::Refused;
        ++m_field->valueWrites;
        m_field->value = m_field->transform ? m_field->transform(text) : text;
        return m_field->value == text ? ValueWrite::Exact : ValueWrite::Changed;
    }
    bool setSelectedRange(TextRange range) override
    {
        if (m_field->refuseSelectionWrite)
            return false;
        m_field->selection = range;
        return true;
    }

private:
    std::shared_ptr<FakeTextField> m_field;
};

// Control face: trust, whether a field has focus, and the field itself.
class FakeAccessibility : public AccessibilityBackend
{
public:
    bool isTrusted() override { return trusted; }
    bool isTrustedWithPrompt() override
    {
        ++prompts;
        return trusted;
    }
    // Runs the edit at once (as a quick bus would) and answers as a task, unless `stalled`:
    // then, as with a bus that never answers, the edit never runs and the answer comes when
    // the caller's wait is over.
    void editFocused(std::function<void(FocusedTextElement*)> edit, int waitMs,
                     std::function<void(bool)> done) override
    {
        ++turns;
        if (stalled) {
            lastWaitMs = waitMs;
            QTimer::singleShot(0, &m_context, [done = std::move(done)] { done(false); });
            return;
        }
        if (field) {
            FakeFocusedElement element(field);
            edit(&element);
        } else {
            edit(nullptr);
        }
        QTimer::singleShot(0, &m_context, [done = std::move(done)] { done(true); });
    }
    void whenChanged(std::function<void()> listener) override { listeners.push_back(listener); }

    bool trusted = true;
    bool stalled = false;
    int prompts = 0;
    int turns = 0;
    int lastWaitMs = 0;
    std::vector<std::function<void()>> listeners;
    std::shared_ptr<FakeTextField> field = std::make_shared<FakeTextField>();

private:
    QObject m_context;
};

// The coordinator's own trust prompt.
class FakeAccessibilityTrust : public AccessibilityTrust
{
public:
    bool isTrusted() override { return trusted; }
    bool isTrustedWithPrompt() override
    {
        ++prompts;
        return trusted;
    }

    bool trusted = true;
    int prompts = 0;
};
