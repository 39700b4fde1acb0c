#pragma once

#include <QString>

// What the dictation pipeline is doing; `message` is set for Error, and for Idle when the
// last dictation ended with a note for the user (nothing was heard, a faster model).
struct DictationState
{
    enum class Kind { Idle, Recording, Transcribing, Error };

    Kind kind = Kind::Idle;
    QString message;

    static DictationState idle(QString note = {}) { return {Kind::Idle, std::move(note)}; }
    static DictationState recording() { return {Kind::Recording, {}}; }
    static DictationState transcribing() { return {Kind::Transcribing, {}}; }
    static DictationState error(QString message) { return {Kind::Error, std::move(message)}; }

    bool isIdle() const { return kind == Kind::Idle; }
    bool isRecording() const { return kind == Kind::Recording; }
    bool isTranscribing() const { return kind == Kind::Transcribing; }
    bool isError() const { return kind == Kind::Error; }

    // "Idle" (or the note), "Recording", "Transcribing" or "Error: " + message.
    QString label() const
    {
        switch (kind) {
        case Kind::Idle: return message.isEmpty() ? QStringLiteral("Idle") : message;
        case Kind::Recording: return QStringLiteral("Recording");
        case Kind::Transcribing: return QStringLiteral("Transcribing");
        case Kind::Error: return QStringLiteral("Error: ") + message;
        }
        return {};
    }

    friend bool operator==(const DictationState&, const DictationState&) = default;
};
