#pragma once

#include "platform/AccessibilityBackend.h"
#include "support/Wait.h"

#include <memory>
#include <optional>

// Runs `read` with the focused field on the back end's own thread and waits for its answer;
// nothing when the back end gave up on the turn.
template <typename Read>
auto readFocusedField(AccessibilityBackend& a11y, Read read, int waitMs = 3000)
    -> std::optional<decltype(read(static_cast<FocusedTextElement*>(nullptr)))>
{
    using Answer = decltype(read(static_cast<FocusedTextElement*>(nullptr)));
    auto answer = std::make_shared<std::optional<Answer>>();
    std::optional<bool> ran;
    a11y.editFocused([answer, read](FocusedTextElement* element) { *answer = read(element); },
                     waitMs, [&ran](bool r) { ran = r; });
    waitUntil([&] { return ran.has_value(); }, waitMs + 5000);
    if (!ran.value_or(false))
        return std::nullopt;
    return *answer;
}
